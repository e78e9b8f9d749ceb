// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synth/SynthModel.h"

#include "tools/synth/DetMath.h"
#include "tools/synth/Xoshiro256.h"

#include <algorithm>
#include <cmath>

namespace {

// A power of two, so that table energies and positions in the table are exact.
constexpr double tableStep = 1.0 / 64.0;
constexpr double tableMargin = 8.0; // eV beyond the grid, more than the largest shift

// 1 inside the radius, 0 beyond twice the radius, a smooth step between.
double discWeight(double distance, double radius)
{
    if (distance <= radius)
        return 1.0;
    if (distance >= 2.0 * radius)
        return 0.0;
    const double t = (distance - radius) / radius;
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

// Not std::hypot, whose last bit varies between C libraries.
double distance(double x, double y, const QPointF &centre)
{
    const double dx = x - centre.x();
    const double dy = y - centre.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Rounds to the nearest count; truncation is the floor here, as only positive values reach it.
inline quint16 toCounts(double mean, double normal)
{
    const double value = mean + std::sqrt(mean) * normal + 0.5;
    if (value < 1.0)
        return 0;
    if (value >= 65535.0)
        return 65535;
    return quint16(value);
}

double beamProfile(double u, double v)
{
    const double du = (u - 0.45) / 0.35;
    const double dv = (v - 0.55) / 0.30;
    return 0.85 + 0.15 * detmath::exp(-0.5 * (du * du + dv * dv));
}

// 0 up to t = 0, 1 from t = 1 on, smooth between: keeps the zero regions of the jump maps
// exactly zero.
double smoothStep(double t)
{
    if (t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    return t * t * (3.0 - 2.0 * t);
}

// File names carry the energy; the model uses exactly the value that a reader of the name gets
// back.
std::vector<double> roundedToHundredths(const std::vector<double> &raw)
{
    std::vector<double> energies;
    energies.reserve(raw.size());
    long previous = 0;
    for (double e : raw) {
        long m = std::lround(e * 100.0);
        if (!energies.empty() && m <= previous)
            m = previous + 1;
        previous = m;
        energies.push_back(double(m) / 100.0);
    }
    return energies;
}

} // namespace

SynthModel::SynthModel(
    int width, int height, int frames, std::uint64_t seed, Edges edges, Sample sample, bool drift)
    : w(width)
    , h(height)
    , noiseSeed(seed)
    , edgeSet(edges)
    , sampleKind(sample)
    , driftOn(drift)
    , grid(edges == Edges::CuZn ? twoEdgeGrid(frames) : energyGrid(frames))
{
    // No shift in the two-element measurement, so every pixel shares the frame's energy and
    // needs no table.
    if (edgeSet == Edges::CuZn) {
        buildTwoEdgePixels();
    } else {
        buildPixels();
        buildTable();
    }
    // Fractions of the image size chosen so that the six positions stay distinct down to 8 × 8.
    const auto at = [&](double fx, double fy) { return QPoint(int(fx * w), int(fy * h)); };
    hot = { at(0.10, 0.20), at(0.55, 0.85), at(0.90, 0.45) };
    dead = { at(0.30, 0.65), at(0.75, 0.10), at(0.45, 0.40) };
    if (driftOn)
        buildMarks();
}

double SynthModel::markRadius() const
{
    return std::max(3.0, std::min(w, h) / 8.0);
}

std::vector<QPointF> SynthModel::markCentres() const
{
    return { { 0.22 * w, 0.25 * h }, { 0.72 * w, 0.22 * h }, { 0.30 * w, 0.74 * h },
        { 0.78 * w, 0.70 * h } };
}

void SynthModel::buildMarks()
{
    marks.assign(std::size_t(w) * h, 0.0);
    const double r = markRadius();
    for (const QPointF &c : markCentres()) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dist = distance(x + 0.5, y + 0.5, c);
                if (dist < r)
                    marks[std::size_t(y) * w + x] += markAbsorbance * (1.0 - dist / r);
            }
        }
    }
}

std::vector<double> SynthModel::energyGrid(int frames)
{
    const int pre = (frames * 20 + 50) / 100;
    const int edge = (frames * 45 + 50) / 100;
    const int post = frames - pre - edge;
    std::vector<double> raw;
    raw.reserve(std::size_t(frames));
    for (int i = 0; i < pre; ++i)
        raw.push_back(firstEnergy + i * (edgeRegionStart - firstEnergy) / pre);
    for (int i = 0; i < edge; ++i)
        raw.push_back(edgeRegionStart + i * (edgeRegionEnd - edgeRegionStart) / edge);
    const double c = SynthCompound::waveNumberFactor;
    const double kFirst = std::sqrt(c * (edgeRegionEnd - nominalEdge));
    const double kLast = std::sqrt(c * (lastEnergy - nominalEdge));
    for (int j = 0; j < post; ++j) {
        const double k = kFirst + j * (kLast - kFirst) / (post - 1);
        raw.push_back(nominalEdge + k * k / c);
    }
    return roundedToHundredths(raw);
}

double SynthModel::denseStep(int frames)
{
    for (double step : { 0.25, 0.5 }) {
        const int perEdge = int(std::lround(2.0 * twoEdgeHalfWidth / step)) + 1;
        if (2 * perEdge + 28 <= frames)
            return step;
    }
    return 1.0;
}

std::vector<double> SynthModel::twoEdgeGrid(int frames)
{
    const double cu = synthElementEdges()[0].shape.edge;
    const double zn = synthElementEdges()[1].shape.edge;
    const double step = denseStep(frames);
    const int perEdge = int(std::lround(2.0 * twoEdgeHalfWidth / step)) + 1;
    const int coarse = std::max(6, frames - 2 * perEdge);
    const double preWidth = cu - twoEdgeHalfWidth - twoEdgeFirstEnergy;
    const double gapWidth = zn - cu - 2.0 * twoEdgeHalfWidth;
    const double postWidth = twoEdgeLastEnergy - zn - twoEdgeHalfWidth;
    const double total = preWidth + gapWidth + postWidth;
    const int pre = std::max(2, int(std::lround(coarse * preWidth / total)));
    const int post = std::max(2, int(std::lround(coarse * postWidth / total)));
    const int gap = coarse - pre - post;
    std::vector<double> raw;
    raw.reserve(std::size_t(2 * perEdge + coarse));
    for (int i = 0; i < pre; ++i)
        raw.push_back(twoEdgeFirstEnergy + i * preWidth / pre);
    for (int i = 0; i < perEdge; ++i)
        raw.push_back(cu - twoEdgeHalfWidth + i * step);
    for (int i = 1; i <= gap; ++i)
        raw.push_back(cu + twoEdgeHalfWidth + i * gapWidth / (gap + 1));
    for (int i = 0; i < perEdge; ++i)
        raw.push_back(zn - twoEdgeHalfWidth + i * step);
    for (int i = 1; i <= post; ++i)
        raw.push_back(zn + twoEdgeHalfWidth + i * postWidth / post);
    return roundedToHundredths(raw);
}

// Cu on the left, Zn on the right, overlapping in the middle; the v terms make the ratio of the
// two change along the columns too.
double SynthModel::jumpCu(double u, double v)
{
    return (1.2 + 0.3 * v) * (1.0 - smoothStep((u - 0.15) / 0.55));
}

double SynthModel::jumpZn(double u, double v)
{
    return (1.4 - 0.4 * v) * smoothStep((u - 0.3) / 0.55);
}

double SynthModel::twoEdgeAbsorbance(double energy, double jumpCu, double jumpZn)
{
    const auto &edges = synthElementEdges();
    return background(energy) + jumpCu * edges[0].shape.normalized(energy)
        + jumpZn * edges[1].shape.normalized(energy);
}

double SynthModel::incident(double energy)
{
    return incident(energy, firstEnergy, lastEnergy);
}

double SynthModel::incident(double energy, double first, double last)
{
    const double t = (energy - first) / (last - first);
    const double ripple = detmath::sin(2.0 * detmath::pi * (energy - first) / 97.0);
    return 30000.0 * (1.0 - 0.12 * t) * (1.0 + 0.02 * ripple);
}

double SynthModel::firstScanEnergy() const
{
    return edgeSet == Edges::CuZn ? twoEdgeFirstEnergy : firstEnergy;
}

double SynthModel::lastScanEnergy() const
{
    return edgeSet == Edges::CuZn ? twoEdgeLastEnergy : lastEnergy;
}

double SynthModel::background(double energy)
{
    const double r = nominalEdge / energy;
    return 0.3 * r * r * r;
}

QPointF SynthModel::discCentre(int compound) const
{
    return compound == 1 ? QPointF(0.65 * w, 0.30 * h) : QPointF(0.82 * w, 0.76 * h);
}

double SynthModel::discRadius(int compound) const
{
    return (compound == 1 ? 0.15 : 0.14) * std::min(w, h);
}

void SynthModel::buildPixels()
{
    pixels.resize(std::size_t(w) * h);
    const QPointF centreB = discCentre(1);
    const QPointF centreC = discCentre(2);
    const double radiusB = discRadius(1);
    const double radiusC = discRadius(2);
    const double twoPi = 2.0 * detmath::pi;
    for (int y = 0; y < h; ++y) {
        const double cy = y + 0.5;
        const double v = cy / h;
        for (int x = 0; x < w; ++x) {
            const double cx = x + 0.5;
            const double u = cx / w;
            double a = 1.0;
            double c = 0.0;
            if (cx >= pureALimit()) {
                const double t = std::min(1.0, (u - 1.0 / 3.0) * 1.5);
                a = (1.0 - t) * (1.0 - t);
                c = (1.0 - a) * v * v;
            }
            const double wB = discWeight(distance(cx, cy, centreB), radiusB);
            a *= 1.0 - wB;
            c *= 1.0 - wB;
            const double wC = discWeight(distance(cx, cy, centreC), radiusC);
            a *= 1.0 - wC;
            c = c * (1.0 - wC) + wC;
            Pixel &p = pixels[std::size_t(y) * w + x];
            // The standard replaces the composition only; jump, shift and profile below are the
            // mixture's, so that both measurements see the same optics.
            const bool standard = sampleKind == Sample::Standard;
            p.fraction[0] = standard ? 1.0 : a;
            p.fraction[1] = standard ? 0.0 : std::max(0.0, 1.0 - a - c);
            p.fraction[2] = standard ? 0.0 : c;
            const double su = detmath::sin(twoPi * u);
            p.jump = 1.0 + 0.3 * (2.0 * v - 1.0) + 0.2 * su * detmath::sin(detmath::pi * v);
            p.shift = 1.2 * (2.0 * u - 1.0) - 0.8 * (2.0 * v - 1.0)
                + 0.8 * su * detmath::cos(detmath::pi * v);
            p.profile = beamProfile(u, v);
        }
    }
}

void SynthModel::buildTwoEdgePixels()
{
    pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const double v = (y + 0.5) / h;
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w;
            Pixel &p = pixels[std::size_t(y) * w + x];
            p.elementJump[0] = jumpCu(u, v);
            p.elementJump[1] = jumpZn(u, v);
            p.profile = beamProfile(u, v);
        }
    }
}

void SynthModel::buildTable()
{
    tableStart = firstEnergy - tableMargin;
    const auto rows = std::size_t((lastEnergy - firstEnergy + 2.0 * tableMargin) / tableStep) + 2;
    const auto &compounds = synthCompounds();
    table.resize(rows * 4);
    for (std::size_t i = 0; i < rows; ++i) {
        const double e = tableStart + double(i) * tableStep;
        table[4 * i] = background(e);
        for (int c = 0; c < 3; ++c)
            table[4 * i + 1 + c] = compounds[c].normalized(e);
    }
}

std::uint64_t SynthModel::streamSeed(int frame, int stream) const
{
    std::uint64_t state = noiseSeed;
    const std::uint64_t base = Xoshiro256::splitMix64(state);
    return base ^ ((std::uint64_t(frame) * 4 + std::uint64_t(stream)) * 0xd1b54a32d192ed03ULL);
}

QPoint SynthModel::drift(int frame) const
{
    const int last = int(grid.size()) - 1;
    if (!driftOn || last <= 0)
        return {};
    // Slow and unlike in x and y, so that neither follows from the other: x swings out and back
    // a little less than once over the scan, y wanders off one way and back past the start.
    const double t = double(frame) / last;
    const double dx = maxDrift * detmath::sin(2.0 * detmath::pi * 0.9 * t);
    const double dy = -maxDrift * detmath::sin(detmath::pi * 1.3 * t);
    return QPoint(int(std::lround(dx)), int(std::lround(dy)));
}

void SynthModel::renderFrame(int frame, quint16 *i1, quint16 *i0) const
{
    const double energy = grid[std::size_t(frame)];
    const double beam = incident(energy, firstScanEnergy(), lastScanEnergy());
    Xoshiro256 noiseI1(streamSeed(frame, 1));
    Xoshiro256 noiseI0(streamSeed(frame, 0));
    const auto record = [&](std::size_t k, const Pixel &p, double mu) {
        const double incoming = beam * p.profile;
        const double transmitted = incoming * detmath::exp(-mu);
        i1[k] = toCounts(transmitted + darkCounts, noiseI1.normal());
        i0[k] = toCounts(incoming + darkCounts, noiseI0.normal());
    };
    const std::size_t n = pixels.size();
    // The detector pixel k sees the sample pixel drift(frame) before it; the picture's edge
    // rows and columns stretch into the band the drift uncovers.
    const QPoint d = drift(frame);
    const auto source = [&](std::size_t k) {
        if (d.isNull())
            return k;
        const int x = std::clamp(int(k % std::size_t(w)) - d.x(), 0, w - 1);
        const int y = std::clamp(int(k / std::size_t(w)) - d.y(), 0, h - 1);
        return std::size_t(y) * w + x;
    };
    // Without drift nothing is added, so that those images keep their bits.
    const auto withMarks
        = [&](std::size_t from, double mu) { return driftOn ? mu + marks[from] : mu; };
    if (edgeSet == Edges::CuZn) {
        const auto &edges = synthElementEdges();
        const double bg = background(energy);
        const double sCu = edges[0].shape.normalized(energy);
        const double sZn = edges[1].shape.normalized(energy);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t from = source(k);
            const Pixel &p = pixels[from];
            // The sum in the order of twoEdgeAbsorbance, so that it gives the same bits.
            record(k, p, withMarks(from, bg + p.elementJump[0] * sCu + p.elementJump[1] * sZn));
        }
        markBadPixels(i1);
        return;
    }
    const double perStep = 1.0 / tableStep;
    const double origin = (energy - tableStart) * perStep;
    const int lastRow = int(table.size() / 4) - 2;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t from = source(k);
        const Pixel &p = pixels[from];
        const double t = origin - p.shift * perStep;
        const int row = std::clamp(int(t), 0, lastRow);
        const double f = t - row;
        const double *lo = &table[std::size_t(row) * 4];
        const double *hi = lo + 4;
        const double bg = lo[0] + f * (hi[0] - lo[0]);
        const double nA = lo[1] + f * (hi[1] - lo[1]);
        const double nB = lo[2] + f * (hi[2] - lo[2]);
        const double nC = lo[3] + f * (hi[3] - lo[3]);
        const double mu
            = p.jump * (bg + p.fraction[0] * nA + p.fraction[1] * nB + p.fraction[2] * nC);
        record(k, p, withMarks(from, mu));
    }
    markBadPixels(i1);
}

void SynthModel::markBadPixels(quint16 *i1) const
{
    for (const QPoint &q : hot)
        i1[std::size_t(q.y()) * w + q.x()] = 65535;
    for (const QPoint &q : dead)
        i1[std::size_t(q.y()) * w + q.x()] = 0;
}

void SynthModel::renderDark(quint16 *dark) const
{
    Xoshiro256 noise(streamSeed(0, 2));
    const std::size_t n = std::size_t(w) * h;
    for (std::size_t k = 0; k < n; ++k)
        dark[k] = toCounts(darkCounts, noise.normal());
}
