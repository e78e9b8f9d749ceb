// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/XafsSpectrum.h"

#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"

#include <QDebug>
#include <QSaveFile>

#include <cmath>
#include <new>

namespace {

// The extremes that appending the values one by one would leave (strict comparisons, so the
// first of equal values keeps the index).
struct CurveRange
{
    double min = 1e300;
    double max = -1e300;
    int iMin = 0;
    int iMax = 0;
    void add(int i, double v)
    {
        if (v < min) {
            min = v;
            iMin = i;
        }
        if (v > max) {
            max = v;
            iMax = i;
        }
    }
};

} // namespace

XafsSpectrum::XafsSpectrum(const Spectrum &curve, const QString &name, int lineType,
    double eCorrection, const SuggestElm &suggest)
    : Spectrum(curve)
    , name(name)
    , suggest(suggest)
    , lineType(lineType)
    , eCorrection(eCorrection)
{
    if (suggest.use) {
        dPreE = suggest.dPreE;
        dPostS = suggest.dPostS;
    }
    if (!points.isEmpty())
        normalize(lineType);
}

bool XafsSpectrum::readDataFile(const QString &path)
{
    try {
        QFile file(path);
        if (openText(file)) {
            QByteArray first;
            LineReader(file).next(first);
            const bool scan9809 = first.simplified().startsWith("9809");
            file.seek(0);
            if (scan9809)
                return read9809(file);
            i0.clear();
            i1.clear();
            clear();
            return readTwoColumns(file);
        }
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << path;
    }
    i0.clear();
    i1.clear();
    clear();
    return false;
}

bool XafsSpectrum::read9809(QFile &file)
{
    clear();
    i0.clear();
    i1.clear();
    double d = 3.13553; // Å, lattice spacing until a "D=" item says otherwise
    bool inData = false;
    LineReader lines(file);
    QByteArray line;
    while (lines.next(line)) {
        const QList<QByteArray> items = itemsOf(line);
        if (!inData) {
            for (int i = 0; i + 1 < items.size(); ++i) {
                if (items.at(i) == "D=") {
                    d = items.at(i + 1).toDouble();
                    break;
                }
            }
            inData = !items.isEmpty() && items.at(0) == "Offset";
            continue;
        }
        if (items.size() < 5)
            continue;
        if (!roomForPoint(file))
            break;
        const double energy = energyOfAngle(items.at(1).toDouble(), d);
        const double intensity0 = items.at(3).toDouble();
        const double intensity1 = items.at(4).toDouble();
        // Two negative readings have a positive ratio but no absorbance.
        const double mu
            = intensity0 > 0 && intensity1 > 0 ? std::log(intensity0 / intensity1) : 1.0;
        append(energy, mu);
        i0.append(energy, intensity0);
        i1.append(energy, intensity1);
    }
    return true;
}

int XafsSpectrum::edgeGuessIndex() const
{
    const int n = points.size();
    const QPointF *p = points.constData();
    int d = 0;
    int end = n - 1;
    if (suggest.use) {
        if (n <= 1)
            return 0;
        // The window is compared with stored energies, hence the shift added to its ends.
        const double s = xOffset();
        const double lower = suggest.e0 + suggest.dPreE + s;
        const double upper = suggest.e0 + suggest.dPostS + s;
        const auto midpoint = [p](int i) { return (p[i].x() + p[i + 1].x()) / 2; };
        if (!(midpoint(0) > lower)) {
            d = n - 1;
            for (int i = 1; i <= n - 2; ++i) {
                if (midpoint(i) > lower) {
                    d = i;
                    break;
                }
            }
        }
        if (midpoint(0) > upper)
            return 0;
        for (int i = 1; i <= n - 2; ++i) {
            if (midpoint(i) > upper) {
                end = i;
                break;
            }
        }
    }
    if (end <= d)
        return 0;
    // Starting at 0, not d: a window without a positive rise falls back to the first point
    // of the whole spectrum.
    const double *sm = smoothed.constData();
    int c = 0;
    double best = 0;
    for (int i = d; i < end; ++i) {
        const double rise = sm[i + 1] - sm[i];
        if (rise > best) {
            best = rise;
            c = i;
        }
    }
    return c;
}

void XafsSpectrum::normalize(int type)
{
    const int n = points.size();
    if (n == 0)
        return;
    lineType = type;
    smooth(2);

    const QPointF *p = points.constData();
    const double *sm = smoothed.constData();
    const double offset = xOffset();

    const double guess = p[edgeGuessIndex()].x() - offset;
    const bool linear = type == 1;
    // A fit leaves what it does not compute (the other kind's coefficients, a refused fit's
    // coefficients, the last control points); starting from new lines makes every
    // normalisation equal that of a fresh spectrum.
    preLine.reset();
    postLine.reset();
    preLine.fit(*this, p[0].x() - offset, guess + dPreE, linear);
    postLine.fit(*this, guess + dPostS, p[n - 1].x() - offset, linear);

    // Lines crossed at the guess would give a negative jump; pushing them apart keeps the
    // order they have.
    const double gap = postLine.value(guess) - preLine.value(guess);
    if (gap < 0) {
        preLine.a0 += 0.55 * std::fabs(gap);
        postLine.a0 -= 0.55 * std::fabs(gap);
    }

    preLine.bridgeAbove(postLine);
    postLine.bridgeBelow(preLine);

    // One pass evaluates both lines at every point: the crossing search uses them at once,
    // and they wait in the y of two normalised curves until the jump is known. The curves
    // keep their capacity, so a second normalisation does not allocate.
    Spectrum *const curves[]
        = { &normalized, &doubleNormalizedPreBase, &normalizedPostBase, &doubleNormalizedPostBase };
    for (Spectrum *c : curves) {
        emptyKeepingCapacity(c->points);
        c->points.resize(n);
        c->shifted = false;
    }
    QPointF *norm = normalized.points.data();
    QPointF *dnPre = doubleNormalizedPreBase.points.data();
    QPointF *normPost = normalizedPostBase.points.data();
    QPointF *dnPost = doubleNormalizedPostBase.points.data();

    int crossing = 0;
    double steepest = 0;
    int preCursor = 0;
    int postCursor = 0;
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
        const double pre = preLine.value(x, preCursor);
        const double post = postLine.value(x, postCursor);
        dnPre[i] = QPointF(x, pre);
        dnPost[i] = QPointF(x, post);
        if (i == 0 || i == n - 1)
            continue;
        const double half = (pre + post) / 2;
        if (sm[i - 1] < half && half < sm[i + 1]) {
            const double rise = sm[i + 1] - sm[i - 1];
            if (rise > steepest) {
                steepest = rise;
                crossing = i;
            }
        }
    }
    midx = p[crossing].x() - offset;
    dMut = postLine.value(midx) - preLine.value(midx);

    CurveRange ranges[4];
    for (int i = 0; i < n; ++i) {
        const double x = dnPre[i].x();
        const double y = p[i].y();
        const double pre = dnPre[i].y();
        const double post = dnPost[i].y();
        norm[i] = QPointF(x, (y - post) / dMut + 1);
        dnPre[i].setY((y - pre) / (post - pre));
        normPost[i] = QPointF(x, (y - post) / dMut);
        dnPost[i].setY((y - post) / (post - pre));
        ranges[0].add(i, norm[i].y());
        ranges[1].add(i, dnPre[i].y());
        ranges[2].add(i, normPost[i].y());
        ranges[3].add(i, dnPost[i].y());
    }
    // The abscissae are the same in all four curves.
    CurveRange xRange;
    for (int i = 0; i < n; ++i)
        xRange.add(i, dnPre[i].x());
    for (int k = 0; k < 4; ++k) {
        Spectrum &c = *curves[k];
        c.minX = xRange.min;
        c.maxX = xRange.max;
        c.minY = ranges[k].min;
        c.maxY = ranges[k].max;
        c.iMinY = ranges[k].iMin;
        c.iMaxY = ranges[k].iMax;
    }

    if (suggest.use) {
        const bool outside
            = midx < suggest.e0 + suggest.dPreE || midx > suggest.e0 + suggest.dPostS;
        const bool lost = dMut < suggest.thJmp * preLine.rms && dMut < suggest.thJmp * postLine.rms;
        if (outside || lost) {
            midx = suggest.e0;
            dMut = 0;
        }
    }
}

double XafsSpectrum::doubleNormalizedPreBaseAt(double eV) const
{
    if (std::isnan(eV))
        qDebug().noquote() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
    return doubleNormalizedPreBase.valueAt(eV);
}

bool XafsSpectrum::save(const QString &path, bool subtractCorrection) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto number = [](double v) { return sixDigits(v).toLatin1(); };
    const auto coefficients = [&number](const VictLine &line) {
        return number(line.a0) + ' ' + number(line.slope) + ' ' + number(line.c3) + ' '
            + number(line.c4) + '\n';
    };
    const int n = points.size();
    QByteArray out;
    out.reserve(256 + 64 * n);
    out += "###Pellucidor::XafsSpectrum\n";
    out += "# midx    : " + number(midx) + '\n';
    out += "# dMut    : " + number(dMut) + '\n';
    out += "# pre   vic : " + coefficients(preLine);
    out += "# poste vic : " + coefficients(postLine);
    out += "#\n";
    out += "# x  double-normalized-pre-base y pre post\n";
    const QPointF *p = points.constData();
    const double offset = xOffset();
    const int nNormalized = doubleNormalizedPreBase.size();
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
        out += number(subtractCorrection ? x - eCorrection : x);
        out += '\t';
        out += number(i < nNormalized ? doubleNormalizedPreBase.yAt(i) : 0.0);
        out += '\t';
        out += number(p[i].y());
        out += '\t';
        out += number(preLine.value(x));
        out += '\t';
        out += number(postLine.value(x));
        out += '\n';
    }
    if (file.write(out) != out.size())
        return false;
    return file.commit();
}
