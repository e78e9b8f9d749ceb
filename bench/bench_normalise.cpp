// SPDX-License-Identifier: GPL-3.0-or-later
// bench_normalise: one normalisation of a spectrum (background lines, edge position, edge jump,
// normalised curves), the step every per-pixel run takes once per box, by the current code and
// by a copy of the code before it was made faster (bench/old), measured in the same run. First
// checks that both give the same results, bit for bit. See bench/README.md.
//
// A plain program rather than a Google Benchmark: the ratio compares the two codes measured in
// the same round, one right after the other, because the machine's speed drifts from minute to
// minute.
#include "bench/old/NormaliseOld.h"
#include "spectrum/XafsSpectrum.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A Cu K edge on a falling background from 8830 to 9280 eV with a white line and a little
// EXAFS wiggle, as the detector records it.
Spectrum edge(int points)
{
    Spectrum s;
    s.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double e = 8830.0 + 450.0 * i / (points - 1);
        const double k = e > 8979 ? std::sqrt(0.2625 * (e - 8979)) : 0.0;
        const double mu = 0.3 * std::pow(8979.0 / e, 3) + 0.5
            + std::atan((e - 8979) / 2) / 3.1415926535
            + 0.4 * std::exp(-std::pow((e - 8983) / 3, 2))
            + 0.05 * std::sin(2 * k * 2.5) * std::exp(-0.02 * k * k);
        s.append(e, mu);
    }
    return s;
}

// Processor time of the calling thread, s: on a shared machine it leaves out the time the
// thread waits for a processor.
double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// ---- The check: old and new give the same results ------------------------------------------

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePoints(const QVector<QPointF> &a, const QVector<QPointF> &b)
{
    return a.size() == b.size()
        && (a.isEmpty()
            || std::memcmp(a.constData(), b.constData(), sizeof(QPointF) * size_t(a.size())) == 0);
}

bool sameSpectrum(const Spectrum &a, const Spectrum &b)
{
    return samePoints(a.points, b.points) && sameBits(a.minX, b.minX) && sameBits(a.maxX, b.maxX)
        && sameBits(a.minY, b.minY) && sameBits(a.maxY, b.maxY) && a.iMinY == b.iMinY
        && a.iMaxY == b.iMaxY && a.shifted == b.shifted && sameBits(a.shift, b.shift);
}

bool sameLine(const VictLine &a, const normalise_old::VictLine &b)
{
    return sameSpectrum(a.curve, b.curve) && a.fitOk == b.fitOk && a.isLinear == b.isLinear
        && sameBits(a.a0, b.a0) && sameBits(a.c3, b.c3) && sameBits(a.c4, b.c4)
        && sameBits(a.slope, b.slope) && sameBits(a.rms, b.rms) && a.nUsed == b.nUsed
        && sameBits(a.rangeStart, b.rangeStart) && sameBits(a.rangeEnd, b.rangeEnd)
        && a.corrOn == b.corrOn && a.corrAbove == b.corrAbove && samePoints(a.ctrl, b.ctrl);
}

// Everything a normalisation writes: the record normalised by the new code against the record
// and lines of the old code. The first difference, or nothing.
const char *difference(const XafsSpectrum &a, const XafsSpectrum &b,
    const normalise_old::VictLine &pre, const normalise_old::VictLine &post)
{
    if (a.lineType != b.lineType)
        return "lineType";
    if (a.smoothed.size() != b.smoothed.size()
        || (!a.smoothed.isEmpty()
            && std::memcmp(a.smoothed.constData(), b.smoothed.constData(),
                   sizeof(double) * size_t(a.smoothed.size()))
                != 0))
        return "smoothed";
    if (!sameSpectrum(a.normalized, b.normalized))
        return "normalized";
    if (!sameSpectrum(a.doubleNormalizedPreBase, b.doubleNormalizedPreBase))
        return "doubleNormalizedPreBase";
    if (!sameSpectrum(a.normalizedPostBase, b.normalizedPostBase))
        return "normalizedPostBase";
    if (!sameSpectrum(a.doubleNormalizedPostBase, b.doubleNormalizedPostBase))
        return "doubleNormalizedPostBase";
    if (!sameBits(a.midx, b.midx))
        return "midx";
    if (!sameBits(a.dMut, b.dMut))
        return "dMut";
    if (!sameLine(a.preLine, pre))
        return "preLine";
    if (!sameLine(a.postLine, post))
        return "postLine";
    return nullptr;
}

struct CheckCase
{
    std::string name;
    Spectrum curve;
    bool shifted = false;
    double shift = 0;
    bool suggest = false;
    double dPreE = -10;
    double dPostS = 10;
};

// The bench edges, and spectra that take the other ways through the code: shifted energies, the
// edge suggestion, noise, background lines that cross and get bridged at either end, very short
// spectra, energies out of order, repeated and NaN energies, NaN values and NaN fit ranges.
std::vector<CheckCase> checkCases()
{
    std::vector<CheckCase> cases;
    const auto add = [&cases](std::string name, Spectrum curve) {
        CheckCase c;
        c.name = std::move(name);
        c.curve = std::move(curve);
        cases.push_back(c);
        return &cases.back();
    };
    for (int points : { 200, 500, 1000, 37 }) {
        const std::string n = std::to_string(points);
        add("edge " + n, edge(points));
        CheckCase *c = add("edge " + n + ", shifted", edge(points));
        c->shifted = true;
        c->shift = 3.25;
        c = add("edge " + n + ", suggestion", edge(points));
        c->suggest = true;
        c = add("edge " + n + ", suggestion, shifted", edge(points));
        c->suggest = true;
        c->shifted = true;
        c->shift = -7.5;
    }
    std::mt19937 random(20261215);
    std::normal_distribution<double> noise(0, 0.02);
    for (int k = 0; k < 20; ++k) {
        Spectrum s = edge(150 + 37 * k);
        Spectrum noisy;
        for (const QPointF &p : s.points)
            noisy.append(p.x(), p.y() + noise(random));
        CheckCase *c = add("noisy edge " + std::to_string(k), noisy);
        c->dPreE = -5 - k;
        c->dPostS = 3 + 2 * k;
    }
    // Straight backgrounds whose lines meet above or below the edge: post falling or rising
    // steeply against pre, so that one line is bridged.
    for (double postSlope : { -0.02, -0.008, -0.004, 0.004, 0.01, 0.03 }) {
        for (double preSlope : { -0.002, 0.0, 0.003 }) {
            Spectrum s;
            for (int i = 0; i < 240; ++i) {
                const double e = 8900.0 + i;
                const double pre = 0.5 + preSlope * (e - 8900);
                const double post = 1.5 + postSlope * (e - 8990);
                s.append(e, e < 8990 ? pre : post);
            }
            add("crossing lines " + std::to_string(postSlope) + " " + std::to_string(preSlope), s);
        }
    }
    for (int points = 1; points <= 9; ++points) {
        Spectrum s;
        for (int i = 0; i < points; ++i)
            s.append(8970.0 + 3 * i, i < points / 2 ? 0.2 + 0.01 * i : 1.1 - 0.01 * i);
        add("short " + std::to_string(points), s);
    }
    {
        Spectrum s = edge(200);
        std::swap(s.points[50], s.points[51]);
        std::swap(s.points[150], s.points[120]);
        add("two pairs out of order", s);
    }
    {
        Spectrum s = edge(200);
        std::reverse(s.points.begin(), s.points.end());
        add("descending", s);
    }
    {
        Spectrum s = edge(200);
        s.points[100].setX(s.points[99].x());
        s.points[101].setX(s.points[99].x());
        add("repeated energies", s);
    }
    {
        Spectrum s = edge(200);
        s.points[30].setX(std::numeric_limits<double>::quiet_NaN());
        add("NaN energy", s);
    }
    {
        Spectrum s = edge(200);
        s.points[120].setY(std::numeric_limits<double>::quiet_NaN());
        add("NaN value", s);
    }
    {
        CheckCase *c = add("NaN fit ranges", edge(200));
        c->dPreE = std::numeric_limits<double>::quiet_NaN();
        c->dPostS = std::numeric_limits<double>::quiet_NaN();
    }
    {
        CheckCase *c = add("empty fit ranges", edge(200));
        c->dPreE = -1000;
        c->dPostS = 1000;
    }
    {
        Spectrum s = edge(200);
        for (QPointF &p : s.points)
            p.setY(0.7);
        add("flat", s);
    }
    {
        // Ascending energies ending in -0 and +0, which compare equal: the largest abscissa
        // is the first of them.
        Spectrum s;
        for (int i = 0; i < 40; ++i)
            s.append(i < 38 ? -40.0 + i : i == 38 ? -0.0 : 0.0, i < 20 ? 0.1 : 0.9);
        add("signed zeros", s);
    }
    return cases;
}

// Every case with straight lines, Victoreen curves and line type 2, each normalised three
// times in a row with changing types (so that the curves' arrays are reused, and once
// shared with a copy), by both codes. Prints what differs; true when nothing does.
bool check()
{
    int compared = 0;
    int failed = 0;
    int bridged = 0;
    for (const CheckCase &c : checkCases()) {
        for (int type : { 1, 0, 2 }) {
            Spectrum curve = c.curve;
            curve.shifted = c.shifted;
            curve.shift = c.shift;
            SuggestElm suggest;
            suggest.use = c.suggest;
            XafsSpectrum fresh(curve, QStringLiteral("check"), type, 0, suggest);
            fresh.dPreE = c.dPreE;
            fresh.dPostS = c.dPostS;
            XafsSpectrum current = fresh;
            XafsSpectrum old = fresh;
            normalise_old::VictLine pre;
            normalise_old::VictLine post;
            XafsSpectrum held; // a copy that shares the arrays of the second normalisation
            int step = 0;
            for (int t : { type, 1 - std::min(type, 1), type }) {
                current.normalize(t);
                normalise_old::normalize(old, pre, post, t);
                ++compared;
                if (current.preLine.corrOn || current.postLine.corrOn)
                    ++bridged;
                if (const char *what = difference(current, old, pre, post)) {
                    std::printf("DIFFERENT: %s, line type %d, normalisation %d: %s\n",
                        c.name.c_str(), t, step + 1, what);
                    ++failed;
                }
                if (step == 1)
                    held = current;
                ++step;
            }
        }
    }
    std::printf("Check: %d normalisations compared (%d with a bridged line), %d differ (outputs "
                "compared bit for bit)\n",
        compared, bridged, failed);
    return failed == 0;
}

// ---- The timing --------------------------------------------------------------------------

const char *lineName(int lineType)
{
    return lineType == 1 ? "straight" : "Victoreen";
}

struct Runner
{
    XafsSpectrum spectrum;
    normalise_old::VictLine pre;
    normalise_old::VictLine post;
    int lineType;
    bool old;

    Runner(int points, int lineType, bool old)
        : spectrum(edge(points), QStringLiteral("bench"), lineType)
        , lineType(lineType)
        , old(old)
    {
        run(1);
    }
    void run(long iterations)
    {
        if (old) {
            for (long i = 0; i < iterations; ++i)
                normalise_old::normalize(spectrum, pre, post, lineType);
        } else {
            for (long i = 0; i < iterations; ++i)
                spectrum.normalize(lineType);
        }
    }
    // Processor seconds per normalisation over `iterations`.
    double time(long iterations)
    {
        const double t0 = threadSeconds();
        run(iterations);
        return (threadSeconds() - t0) / double(iterations);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Options
{
    std::vector<int> points { 200, 500, 1000 };
    int rounds = 15;
    double batchSeconds = 0.02;
    // --run: only run one code on one case, for callgrind.
    std::string run;
    // --serve: answer timing requests on the standard input (see serve()).
    bool serve = false;
    int runPoints = 200;
    int runLineType = 1;
    long iterations = 1000;
};

const char usageText[]
    = "Usage: bench_normalise [--points N,...] [--rounds R] [--batch-ms T]\n"
      "       bench_normalise --run old|new [--lines straight|victoreen] [--points N]\n"
      "                       [--iterations K]\n"
      "       bench_normalise --serve\n"
      "  --points N,...   spectrum sizes (default 200,500,1000)\n"
      "  --rounds R       each code measured R times per case, interleaved (default 15)\n"
      "  --batch-ms T     processor time of one measurement, ms (default 20)\n"
      "  --run old|new    no check and no table: K normalisations of one case by one code,\n"
      "                   to be counted under valgrind --tool=callgrind (default: straight\n"
      "                   lines, 200 points, 1000 normalisations)\n"
      "  --serve          no check and no table: reads lines \"POINTS straight|victoreen K\"\n"
      "                   and answers each with the processor seconds of one of K\n"
      "                   normalisations by the new code, for a driver that measures an\n"
      "                   anchor in the same run (bench/larch_normalise.py)\n";

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--serve") {
            o.serve = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--points") {
            o.points.clear();
            size_t from = 0;
            while (from <= v.size()) {
                const size_t comma = std::min(v.find(',', from), v.size());
                const int n = std::atoi(v.substr(from, comma - from).c_str());
                if (n < 2)
                    return false;
                o.points.push_back(n);
                from = comma + 1;
            }
            o.runPoints = o.points.front();
        } else if (a == "--rounds") {
            o.rounds = std::atoi(v.c_str());
            if (o.rounds < 1)
                return false;
        } else if (a == "--batch-ms") {
            o.batchSeconds = std::atof(v.c_str()) / 1000;
            if (!(o.batchSeconds > 0))
                return false;
        } else if (a == "--run") {
            if (v != "old" && v != "new")
                return false;
            o.run = v;
        } else if (a == "--lines") {
            if (v != "straight" && v != "victoreen")
                return false;
            o.runLineType = v == "straight" ? 1 : 0;
        } else if (a == "--iterations") {
            o.iterations = std::atol(v.c_str());
            if (o.iterations < 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Timing requests from a driver, one per line: "POINTS straight|victoreen K", answered with
// one line, the processor seconds per normalisation of K normalisations by the new code of
// the record of that case (made at its first request, and normalised again in place as in
// the table). A request it cannot read is answered "error" and ends the serving.
int serve()
{
    std::vector<Runner> runners;
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        int points = 0;
        char lines[32] = {};
        long iterations = 0;
        if (std::sscanf(line, "%d %31s %ld", &points, lines, &iterations) != 3 || points < 2
            || iterations < 1
            || (std::strcmp(lines, "straight") != 0 && std::strcmp(lines, "victoreen") != 0)) {
            std::printf("error\n");
            std::fflush(stdout);
            return 2;
        }
        const int lineType = std::strcmp(lines, "straight") == 0 ? 1 : 0;
        Runner *r = nullptr;
        for (Runner &k : runners) {
            if (k.spectrum.size() == points && k.lineType == lineType)
                r = &k;
        }
        if (!r) {
            runners.emplace_back(points, lineType, false);
            r = &runners.back();
        }
        std::printf("%.9e\n", r->time(iterations));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(usageText, stderr);
        return 2;
    }
    if (o.serve)
        return serve();
    if (!o.run.empty()) {
        Runner r(o.runPoints, o.runLineType, o.run == "old");
        r.run(o.iterations);
        std::printf("%ld normalisations by the %s code, %d points, %s lines\n", o.iterations,
            o.run.c_str(), o.runPoints, lineName(o.runLineType));
        return 0;
    }

    if (!check())
        return 1;

    std::printf("\nOne normalisation, processor time of the thread in us: median of %d rounds;\n"
                "old/new is the median of the ratios within a round\n\n",
        o.rounds);
    std::printf(
        "%7s  %-10s %9s %9s %8s %9s\n", "points", "lines", "old", "new", "old/new", "ratios");
    for (int points : o.points) {
        for (int lineType : { 1, 0 }) {
            Runner oldRun(points, lineType, true);
            Runner newRun(points, lineType, false);
            // Batches of about batchSeconds, sized on the old code.
            oldRun.run(100);
            const double estimate = oldRun.time(200);
            const long iterations = std::max(10L, long(o.batchSeconds / estimate));
            std::vector<double> olds;
            std::vector<double> news;
            std::vector<double> ratios;
            for (int r = 0; r < o.rounds; ++r) {
                double tOld;
                double tNew;
                if (r % 2 == 0) {
                    tOld = oldRun.time(iterations);
                    tNew = newRun.time(iterations);
                } else {
                    tNew = newRun.time(iterations);
                    tOld = oldRun.time(iterations);
                }
                olds.push_back(tOld);
                news.push_back(tNew);
                ratios.push_back(tOld / tNew);
            }
            std::printf("%7d  %-10s %9.2f %9.2f %8.2f %4.2f-%4.2f\n", points, lineName(lineType),
                1e6 * median(olds), 1e6 * median(news), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
        }
    }
    return 0;
}
