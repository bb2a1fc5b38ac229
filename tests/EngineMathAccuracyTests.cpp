// The engine's sine and tanh over every float of their ranges, against the platform's double-
// precision functions rounded to float. Some ten seconds of work, so the sweeps run in two
// threads and only in the optimised build.
#include "../plugin/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <thread>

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

    void fail (float x)
    {
        if (failures++ == 0)
            firstFailure = x;
    }
};

/** Runs check over every float whose bits lie in [first, last], split between two threads. */
Findings sweep (std::uint32_t first, std::uint32_t last, const std::function<void (float, Findings&)>& check)
{
    const auto middle = first + (last - first) / 2;
    Findings parts[2];

    std::thread other ([&] { for (auto bits = first; bits < middle; ++bits) check (floatOf (bits), parts[0]); });
    for (auto bits = middle; bits <= last; ++bits)
        check (floatOf (bits), parts[1]);
    other.join();

    auto& worse = parts[0].worstUlps >= parts[1].worstUlps ? parts[0] : parts[1];
    Findings total = worse;
    total.failures = parts[0].failures + parts[1].failures;
    total.firstFailure = parts[0].failures > 0 ? parts[0].firstFailure : parts[1].firstFailure;
    return total;
}

TEST (EngineMathAccuracy, TanhIsWithinTwoUlpOddBoundedAndMonotonicOverEveryFiniteFloat)
{
    const auto findings = sweep (0, bitsOf (std::numeric_limits<float>::max()), [] (float x, Findings& f)
    {
        const float result = EngineMath::tanh (x);
        const auto expected = static_cast<float> (std::tanh (static_cast<double> (x)));
        const auto ulps = ulpsApart (result, expected);

        if (ulps > f.worstUlps)
        {
            f.worstUlps = ulps;
            f.worstInput = x;
        }

        // Odd exactly, never beyond 1, and never below its value one float further down.
        const bool odd = bitsOf (EngineMath::tanh (-x)) == (bitsOf (result) ^ 0x80000000u);
        const bool monotonic = x == 0.0f || EngineMath::tanh (std::nextafter (x, 0.0f)) <= result;

        if (ulps > 2 || ! odd || result > 1.0f || ! monotonic)
            f.fail (x);
    });

    std::cout << "tanh: worst " << findings.worstUlps << " ulp, at " << findings.worstInput << "\n";
    EXPECT_EQ (findings.failures, 0) << "first at " << findings.firstFailure;
}

TEST (EngineMathAccuracy, SinIsWithinTwoUlpOrTinyAbsoluteErrorOverOneTurn)
{
    const double nearZeroBound = std::ldexp (1.0, -24);

    const auto findings = sweep (0, bitsOf (6.2831855f), [nearZeroBound] (float x, Findings& f)
    {
        const float result = EngineMath::sin (x);
        const double exact = std::sin (static_cast<double> (x));
        const auto expected = static_cast<float> (exact);

        // Near the zeros at pi and 2 pi the result is tiny and may carry the other sign.
        if (std::abs (static_cast<double> (result) - exact) <= nearZeroBound)
            return;

        const auto ulps = std::signbit (result) == std::signbit (expected) ? ulpsApart (result, expected)
                                                                            : std::numeric_limits<std::uint32_t>::max();
        if (ulps > f.worstUlps)
        {
            f.worstUlps = ulps;
            f.worstInput = x;
        }

        if (ulps > 2)
            f.fail (x);
    });

    std::cout << "sin: worst " << findings.worstUlps << " ulp beyond 2^-24 absolute, at " << findings.worstInput << "\n";
    EXPECT_EQ (findings.failures, 0) << "first at " << findings.firstFailure;
}
} // namespace
