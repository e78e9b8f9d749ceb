// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Elementary functions made of +, -, *, / and sqrt only. IEEE 754 rounds these the same way on
// every platform, while the exp, sin and atan of C libraries differ in their last bits between
// implementations and versions; the generator promises byte-identical files everywhere, and its
// text files print doubles with every digit. Accuracy is a few units in the last place.
// The target is compiled with -ffp-contract=off so that no fused multiply-add changes a rounding.
namespace detmath {

constexpr double pi = 3.14159265358979323846;
constexpr double halfPi = 1.57079632679489661923;

inline double exp(double x)
{
    if (x < -745.0)
        return 0.0;
    if (x > 709.0)
        return HUGE_VAL;
    // ln 2 split so that k * ln2Hi is exact for every k this range can produce.
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double invLn2 = 1.44269504088896338700e+00;
    const double k = std::floor(x * invLn2 + 0.5);
    const double r = (x - k * ln2Hi) - k * ln2Lo;
    // |r| <= 0.35: the Taylor series up to r^13 / 13! leaves a remainder below 1e-17.
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // Scaling by an exact power of two; built from its bits where the result stays normal, as
    // ldexp costs a library call per pixel.
    if (k < -1020.0)
        return std::ldexp(p, int(k));
    const std::uint64_t bits = std::uint64_t(std::int64_t(k) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// sin and cos of |r| <= pi/4 by their Taylor series (remainders below 1e-20).
inline double sinReduced(double r)
{
    const double r2 = r * r;
    double q = 1.0 / 121645100408832000.0;
    q = 1.0 / 355687428096000.0 - r2 * q;
    q = 1.0 / 1307674368000.0 - r2 * q;
    q = 1.0 / 6227020800.0 - r2 * q;
    q = 1.0 / 39916800.0 - r2 * q;
    q = 1.0 / 362880.0 - r2 * q;
    q = 1.0 / 5040.0 - r2 * q;
    q = 1.0 / 120.0 - r2 * q;
    q = 1.0 / 6.0 - r2 * q;
    return r - r * r2 * q;
}

inline double cosReduced(double r)
{
    const double r2 = r * r;
    double q = 1.0 / 6402373705728000.0;
    q = 1.0 / 20922789888000.0 - r2 * q;
    q = 1.0 / 87178291200.0 - r2 * q;
    q = 1.0 / 479001600.0 - r2 * q;
    q = 1.0 / 3628800.0 - r2 * q;
    q = 1.0 / 40320.0 - r2 * q;
    q = 1.0 / 720.0 - r2 * q;
    q = 1.0 / 24.0 - r2 * q;
    q = 0.5 - r2 * q;
    return 1.0 - r2 * q;
}

// Arguments up to about 1e6 in magnitude; the generator's stay below a few hundred.
inline double sinQuadrant(double x, int quadrantOffset)
{
    // pi/2 in two parts, the first with 33 significant bits, so that n * part1 is exact.
    constexpr double part1 = 1.57079632673412561417e+00;
    constexpr double part2 = 6.07710050650619224932e-11;
    constexpr double invHalfPi = 6.36619772367581382433e-01;
    const double n = std::floor(x * invHalfPi + 0.5);
    const double r = (x - n * part1) - n * part2;
    const int quadrant = int((static_cast<long long>(n) % 4 + 4 + quadrantOffset) % 4);
    switch (quadrant) {
    case 0:
        return sinReduced(r);
    case 1:
        return cosReduced(r);
    case 2:
        return -sinReduced(r);
    default:
        return -cosReduced(r);
    }
}

inline double sin(double x)
{
    return sinQuadrant(x, 0);
}

inline double cos(double x)
{
    return sinQuadrant(x, 1);
}

inline double atan(double x)
{
    const bool negative = x < 0.0;
    double t = negative ? -x : x;
    const bool inverted = t > 1.0;
    if (inverted)
        t = 1.0 / t;
    double base = 0.0;
    // Above tan(pi/12) the identity atan t = pi/6 + atan((t sqrt3 - 1) / (t + sqrt3)) brings the
    // argument back below tan(pi/12), where the series converges quickly.
    constexpr double sqrt3 = 1.73205080756887729353;
    if (t > 0.26794919243112270) {
        t = (t * sqrt3 - 1.0) / (t + sqrt3);
        base = pi / 6.0;
    }
    const double t2 = t * t;
    double q = 1.0 / 29.0;
    for (int n = 27; n >= 3; n -= 2)
        q = 1.0 / n - t2 * q;
    double result = base + (t - t * t2 * q);
    if (inverted)
        result = halfPi - result;
    return negative ? -result : result;
}

inline double asin(double s)
{
    if (s >= 1.0)
        return halfPi;
    if (s <= -1.0)
        return -halfPi;
    return atan(s / std::sqrt((1.0 - s) * (1.0 + s)));
}

} // namespace detmath
