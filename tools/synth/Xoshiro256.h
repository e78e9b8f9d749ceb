// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// xoshiro256** seeded through splitmix64, as published by Blackman and Vigna. The generator's
// own, so that the noise is the same with every compiler and standard library.
class Xoshiro256
{
public:
    explicit Xoshiro256(std::uint64_t seed)
    {
        for (auto &word : state)
            word = splitMix64(seed);
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
        const std::uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return result;
    }

    // Approximately standard normal: the standardised sum of eight uniform 16-bit numbers.
    // Integer sums keep it exact on every platform; its tails end at 4.9 sigma, and its excess
    // kurtosis is -0.15, which is of no consequence for counting noise.
    double normal()
    {
        const std::uint64_t a = next();
        const std::uint64_t b = next();
        const std::int64_t sum = std::int64_t(quarterSum(a) + quarterSum(b)) - 262140;
        // 1 / sqrt(8 (65536^2 - 1) / 12)
        constexpr double invSigma = 1.8688123650118534e-05;
        return double(sum) * invSigma;
    }

    // One value of splitmix64, advancing its state; also used to derive independent seeds.
    static std::uint64_t splitMix64(std::uint64_t &x)
    {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t quarterSum(std::uint64_t x)
    {
        return (x & 0xffff) + ((x >> 16) & 0xffff) + ((x >> 32) & 0xffff) + (x >> 48);
    }

    std::uint64_t state[4];
};
