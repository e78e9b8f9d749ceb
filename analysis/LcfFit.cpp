// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/LcfFit.h"

#include "spectrum/DenseSolver.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One used row's curve with its lookup cursor: curves whose energies never fall are walked
// along with the ascending sample, the others are searched point by point.
struct Lookup
{
    const Spectrum *curve = nullptr;
    double dE = 0;
    bool ascending = false;
    int cursor = 0;

    void reset(const Spectrum &c, double shift)
    {
        curve = &c;
        dE = shift;
        ascending = c.isAscending();
        cursor = 0;
    }
    double at(double x)
    {
        const double e = x + dE;
        if (std::isnan(e))
            qDebug().noquote() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
        return ascending ? curve->valueAtNear(e, cursor) : curve->valueAt(e);
    }
};

} // namespace

LcfReferenceSnapshot LcfReferenceSnapshot::of(const XafsSpectrum &ref, bool used)
{
    LcfReferenceSnapshot r;
    r.used = used;
    r.dE = ref.shift;
    r.minX = ref.minX;
    r.maxX = ref.maxX;
    r.doubleNormalizedPreBase = ref.doubleNormalizedPreBase;
    r.doubleNormalizedPostBase = ref.doubleNormalizedPostBase;
    return r;
}

LcfResult lcfFit(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm,
    bool contAccess)
{
    LcfResult res;
    res.variant = variant;
    if (s.isEmpty() || rows.size() < 2)
        return res;
    res.produced = true;

    if (variant == LcfVariant::Lcf && s.dMut <= 0) {
        res.noEdge = true;
        res.ratios.fill(0.0, rows.size());
        res.dMuts.fill(0.0, rows.size());
        return res;
    }

    const bool mlcf = variant == LcfVariant::Mlcf;
    std::vector<int> used;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).used)
            used.push_back(r);
    }
    const int n = int(used.size());
    const int first = mlcf ? 2 : 0; // MLCF's constant and slope come first
    const int m = n + first;

    // The fit stays where every used reference has data, the fitted curve too; only the fit
    // is confined to the requested range as well.
    double lo = sE0;
    double hi = eE0;
    double cLo = 0;
    double cHi = 1e300;
    for (int r : used) {
        const LcfReferenceSnapshot &ref = rows.at(r);
        lo = std::max(lo, ref.minX - ref.dE);
        hi = std::min(hi, ref.maxX - ref.dE);
        cLo = std::max(cLo, ref.minX - ref.dE);
        cHi = std::min(cHi, ref.maxX - ref.dE);
    }

    std::vector<Lookup> basis(n);
    for (int j = 0; j < n; ++j) {
        const LcfReferenceSnapshot &ref = rows.at(used[j]);
        basis[j].reset(mlcf ? ref.doubleNormalizedPostBase : ref.doubleNormalizedPreBase, ref.dE);
    }

    // Normal equations accumulated point by point; no design matrix is kept.
    std::vector<double> a(size_t(m) * m, 0.0);
    std::vector<double> b(m, 0.0);
    std::vector<double> q(m, 0.0);
    const double xOffset = s.xOffset() + s.eCorrection;
    const Spectrum &target = s.doubleNormalizedPreBase;
    const int points = s.size();
    for (int i = 0; i < points; ++i) {
        const double x = s.points.at(i).x() - xOffset;
        if (!(lo <= x && x <= hi))
            continue;
        double y;
        if (mlcf) {
            y = s.yAt(i);
            q[0] = 1.0;
            q[1] = x;
        } else {
            y = i < target.size() ? target.yAt(i) : 0.0;
        }
        for (int j = 0; j < n; ++j)
            q[first + j] = basis[j].at(x);
        for (int k = 0; k < m; ++k) {
            double *row = a.data() + size_t(k) * m;
            for (int l = 0; l < m; ++l)
                row[l] += q[k] * q[l];
            b[k] += q[k] * y;
        }
    }

    std::vector<double> c(m, 0.0);
    // A zero pivot is not reported: the unknown concerned keeps its undivided value.
    solveDense(m, a.data(), b.data(), c.data());

    res.ratios.reserve(n);
    res.dMuts.reserve(n);
    if (mlcf) {
        // The sum includes the negative coefficients that the fractions then drop.
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += c[first + j];
        sum = std::max(0.0, sum);
        for (int j = 0; j < n; ++j) {
            const double share = std::max(0.0, c[first + j]);
            res.ratios.append(share / sum);
            res.dMuts.append(share);
        }
    } else {
        const double jump = std::max(0.0, s.dMut);
        for (int j = 0; j < n; ++j) {
            res.ratios.append(c[j]);
            res.dMuts.append(c[j] * jump);
        }
    }
    if (!contAccess) {
        res.rowShares.reserve(n);
        for (int j = 0; j < n; ++j)
            res.rowShares.append({ used[j], res.ratios.at(j), res.dMuts.at(j) });
    }

    // The fitted curve is always the sum of the double-normalised references, for MLCF too.
    for (int j = 0; j < n; ++j)
        basis[j].reset(rows.at(used[j]).doubleNormalizedPreBase, rows.at(used[j]).dE);
    Spectrum curve;
    curve.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double x = s.points.at(i).x() - xOffset;
        if (!(cLo <= x && x <= cHi))
            continue;
        double f = 0;
        for (int j = 0; j < n; ++j)
            f += res.ratios.at(j) * basis[j].at(x);
        curve.append(x, f);
    }
    res.fitted = XafsSpectrum(
        curve, mlcf ? QStringLiteral("anal-MLCF") : QStringLiteral("anal-LCF"), 1, 0.0, sElm);

    // The residual compares the sample's double-normalised curve, whose energies carry its
    // shift but not its energy correction, with the fitted curve; the first and the last point
    // never count.
    const int nNorm = target.size();
    double z = 0;
    if (nNorm >= 3) {
        const bool fittedAscending = res.fitted.isAscending();
        int cursor = 0;
        double sum = 0;
        int count = 0;
        for (int j = 1; j <= nNorm - 2; ++j) {
            const double x = target.xAt(j);
            if (!(lo <= x && x <= hi))
                continue;
            const double y = target.yAt(j);
            if (y != 0) {
                const double f
                    = fittedAscending ? res.fitted.valueAtNear(x, cursor) : res.fitted.valueAt(x);
                const double d = (f - y) / y;
                sum += d * d;
            } else {
                sum += 1;
            }
            ++count;
        }
        z = (count > 0 ? sum / count : 0.0) / points;
    }
    res.z = z;
    return res;
}
