// The engine's sine and tanh over every float of their ranges, against the platform's double-
// precision functions rounded to float. Some ten seconds of work, so the sweeps run in two
// threads and only in the optimised build.
#include "../plugin/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

/** Distance in units in the last place between two finite floats of the same sign. */
std::uint32_t ulpsApart (float a, float b)
{
    const auto x = bitsOf (a), y = bitsOf (b);
    return x > y ? x - y : y - x;
}

/** What one thread found over its part of the range. */
struct Findings
{
    std::uint32_t worstUlps = 0;
    float worstInput = 0.0f;
    long failures = 0;
    float firstFailure = 0.0f;

    void record (float x, std::uint32_t ulps, bool passes)
    {
        if (ulps > worstUlps)
        {
            worstUlps = ulps;
            worstInput = x;
        }

        if (! passes && failures++ == 0)
            firstFailure = x;
    }
};

constexpr std::uint32_t chunkFloats = 4096;

/** Checks one chunk in REELSMEAR_SWEEP_STRIDE (every chunk without it): under an emulator the
    full sweeps take far too long, and a strided one still crosses every exponent. */
std::uint32_t chunkStride()
{
    static const auto stride = []
    {
        const auto* text = std::getenv ("REELSMEAR_SWEEP_STRIDE");
        const auto value = text != nullptr ? std::strtoul (text, nullptr, 10) : 1ul;
        const auto chosen = static_cast<std::uint32_t> (std::clamp (value, 1ul, 1ul << 20));

        if (chosen > 1)
            std::cout << "checking one chunk of " << chunkFloats << " floats in " << chosen << std::endl;

        return chosen;
    }();

    return stride;
}

/** Runs check over every float whose bits lie in [first, last], a chunk of consecutive floats
    at a time (so that the function under test runs in vectorised loops), split between two
    threads. */
template <typename Check>
Findings sweep (std::uint32_t first, std::uint32_t last, Check check)
{
    const auto middle = first + (last - first) / 2;
    Findings parts[2];

    const auto sweepPart = [&check] (std::uint32_t from, std::uint32_t to, Findings& findings)
    {
        std::vector<float> inputs (chunkFloats);
        const auto stride = chunkStride();
        std::uint32_t chunk = 0;

        for (auto start = from; start <= to; start += std::min (chunkFloats, to - start + 1))
        {
            const auto count = std::min (chunkFloats, to - start + 1);

            if (chunk++ % stride == 0)
            {
                inputs.resize (count);

                for (std::uint32_t i = 0; i < count; ++i)
                    inputs[i] = floatOf (start + i);

                check (inputs, findings);
            }

            if (to - start < chunkFloats)
                break;
        }
    };

    std::thread other ([&] { sweepPart (first, middle - 1, parts[0]); });
    sweepPart (middle, last, parts[1]);
    other.join();

    Findings total = parts[0].worstUlps >= parts[1].worstUlps ? parts[0] : parts[1];
    total.failures = parts[0].failures + parts[1].failures;
    total.firstFailure = parts[0].failures > 0 ? parts[0].firstFailure : parts[1].firstFailure;
    return total;
}

TEST (EngineMathAccuracy, TanhIsWithinTwoUlpOddBoundedAndMonotonicOverEveryFiniteFloat)
{
    const auto findings = sweep (0, bitsOf (std::numeric_limits<float>::max()),
                                 [] (const std::vector<float>& x, Findings& f)
    {
        std::vector<float> results (x.size()), negated (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            results[i] = EngineMath::tanh (x[i]);

        for (size_t i = 0; i < x.size(); ++i)
            negated[i] = EngineMath::tanh (-x[i]);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto expected = static_cast<float> (std::tanh (static_cast<double> (x[i])));
            const auto ulps = ulpsApart (results[i], expected);

            // Odd exactly, never beyond 1, and never below its value one float further down.
            const bool odd = bitsOf (negated[i]) == (bitsOf (results[i]) ^ 0x80000000u);
            const float below = i > 0 ? results[i - 1] : EngineMath::tanh (std::nextafter (x[i], 0.0f));
            f.record (x[i], ulps, ulps <= 2 && odd && results[i] <= 1.0f && below <= results[i]);
        }
    });

    std::cout << "tanh: worst " << findings.worstUlps << " ulp, at " << findings.worstInput << "\n";
    EXPECT_EQ (findings.failures, 0) << "first at " << findings.firstFailure;
}

TEST (EngineMathAccuracy, SinIsWithinTwoUlpOrTinyAbsoluteErrorOverOneTurn)
{
    const double nearZeroBound = std::ldexp (1.0, -24);

    const auto findings = sweep (0, bitsOf (6.2831855f), [nearZeroBound] (const std::vector<float>& x, Findings& f)
    {
        std::vector<float> results (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            results[i] = EngineMath::sin (x[i]);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const double exact = std::sin (static_cast<double> (x[i]));
            const auto expected = static_cast<float> (exact);

            // Near the zeros at pi and 2 pi the result is tiny and may carry the other sign.
            if (std::abs (static_cast<double> (results[i]) - exact) <= nearZeroBound)
                continue;

            const auto ulps = std::signbit (results[i]) == std::signbit (expected)
                                ? ulpsApart (results[i], expected)
                                : std::numeric_limits<std::uint32_t>::max();
            f.record (x[i], ulps, ulps <= 2);
        }
    });

    std::cout << "sin: worst " << findings.worstUlps << " ulp beyond 2^-24 absolute, at " << findings.worstInput << "\n";
    EXPECT_EQ (findings.failures, 0) << "first at " << findings.firstFailure;
}

TEST (EngineMathAccuracy, SinStaysWithinOneOverEveryFiniteFloatBeyondOneTurn)
{
    // Far beyond one turn the result is no longer the sine of its argument, but the engine
    // sounds such arguments below 6.3 Hz, and they must still give a value within [-1, 1].
    const auto findings = sweep (bitsOf (6.2831855f), bitsOf (std::numeric_limits<float>::max()),
                                 [] (const std::vector<float>& x, Findings& f)
    {
        std::vector<float> results (x.size()), negated (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            results[i] = EngineMath::sin (x[i]);

        for (size_t i = 0; i < x.size(); ++i)
            negated[i] = EngineMath::sin (-x[i]);

        for (size_t i = 0; i < x.size(); ++i)
            f.record (x[i], 0, std::abs (results[i]) <= 1.0f && std::abs (negated[i]) <= 1.0f);
    });

    EXPECT_EQ (findings.failures, 0) << "first at " << findings.firstFailure;
}
} // namespace
