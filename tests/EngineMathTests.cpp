// The engine's own sine and tanh: special values, and the same bits whichever way they are called.
#include "../plugin/EngineMath.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

struct SpecialValue
{
    const char* name;
    float (*function) (float);
    float input, expected;
};

const SpecialValue specialValues[] = {
    { "TanhZero",             EngineMath::tanh, 0.0f,  0.0f },
    { "TanhMinusZero",        EngineMath::tanh, -0.0f, -0.0f },
    { "TanhInfinity",         EngineMath::tanh, inf,   1.0f },
    { "TanhMinusInfinity",    EngineMath::tanh, -inf,  -1.0f },
    { "TanhLargest",          EngineMath::tanh, std::numeric_limits<float>::max(), 1.0f },
    { "TanhSmallestNormal",   EngineMath::tanh, std::numeric_limits<float>::min(), std::numeric_limits<float>::min() },
    { "TanhDenormal",         EngineMath::tanh, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min() },
    { "SinZero",              EngineMath::sin,  0.0f,  0.0f },
    { "SinQuarterTurn",       EngineMath::sin,  0.25f * 6.2831855f, 1.0f },
    { "SinThreeQuarterTurn",  EngineMath::sin,  0.75f * 6.2831855f, -1.0f },
};

void PrintTo (const SpecialValue& c, std::ostream* os)  { *os << c.name; }

class EngineMathSpecialValue : public ::testing::TestWithParam<SpecialValue> {};

TEST_P (EngineMathSpecialValue, IsExact)
{
    const auto& e = GetParam();
    const float result = e.function (e.input);
    EXPECT_TRUE (sameBits (result, e.expected)) << result;
}

INSTANTIATE_TEST_SUITE_P (EngineMath, EngineMathSpecialValue, ::testing::ValuesIn (specialValues),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (EngineMath, NaNStaysNaNAndInfinityHasNoSine)
{
    EXPECT_TRUE (std::isnan (EngineMath::tanh (nan)));
    EXPECT_TRUE (std::isnan (EngineMath::tanh (-nan)));
    EXPECT_TRUE (std::isnan (EngineMath::sin (nan)));
    EXPECT_TRUE (std::isnan (EngineMath::sin (inf)));
    EXPECT_TRUE (std::isnan (EngineMath::sin (-inf)));
}

TEST (EngineMath, SinStaysWithinOneFarBeyondWhereItIsAccurate)
{
    // Where the flutter phase grows without bound (rates below 6.3 Hz) the sine is sounded at
    // arguments up to some 8e8, and at the largest floats where the phase overflows on the way.
    // Beyond 2^22 / (2 / pi) the quadrant no longer rounds to an integer, and a reduced argument
    // taken as it comes gives anything: sin (1e9) came out near -117115.
    const float largeArguments[] = { 1647213.4f, 6588397.5f, 16785300.0f, 4.2e8f, 8.4e8f, 1.0e9f, 123456789.0f,
                                     3.0e20f, 1.0e30f, 1.7e38f, std::numeric_limits<float>::max() };

    for (auto x : largeArguments)
    {
        for (auto signedX : { x, -x })
        {
            const float result = EngineMath::sin (signedX);
            EXPECT_TRUE (std::abs (result) <= 1.0f) << "sin (" << signedX << ") = " << result;
        }
    }
}

/** Called through a pointer, one value at a time: never vectorised, never inlined. */
std::vector<float> oneByOne (float (*function) (float), const std::vector<float>& inputs)
{
    float (*volatile call) (float) = function;
    std::vector<float> results;

    for (auto x : inputs)
        results.push_back (call (x));

    return results;
}

TEST (EngineMath, LoopsGiveTheBitsOfSingleCalls)
{
    // Every range the engine meets, including both sides of tanh's switch between its
    // polynomial and its exponential, the arguments that saturate, sines far beyond one turn,
    // and loop lengths that leave a remainder after whole vectors.
    juce::Random rng (42);
    std::vector<float> tanhInputs, sinInputs;

    for (int i = 0; i < 100003; ++i)
    {
        const float magnitude = std::ldexp (rng.nextFloat(), rng.nextInt ({ -30, 5 }));
        tanhInputs.push_back (rng.nextBool() ? magnitude : -magnitude);
        // Mostly one turn, as the engine sounds them; every fourth far beyond, up to the
        // largest floats.
        const float turn = rng.nextFloat() * 6.2831855f;
        sinInputs.push_back (i % 4 != 0 ? turn : std::ldexp (turn, rng.nextInt ({ 0, 125 })));
    }

    std::vector<float> tanhResults (tanhInputs.size()), sinResults (sinInputs.size());

    for (size_t i = 0; i < tanhInputs.size(); ++i)
        tanhResults[i] = EngineMath::tanh (tanhInputs[i]);

    for (size_t i = 0; i < sinInputs.size(); ++i)
        sinResults[i] = EngineMath::sin (sinInputs[i]);

    const auto tanhSingles = oneByOne (EngineMath::tanh, tanhInputs);
    const auto sinSingles = oneByOne (EngineMath::sin, sinInputs);

    for (size_t i = 0; i < tanhInputs.size(); ++i)
    {
        ASSERT_TRUE (sameBits (tanhResults[i], tanhSingles[i])) << "tanh " << tanhInputs[i];
        ASSERT_TRUE (sameBits (sinResults[i], sinSingles[i])) << "sin " << sinInputs[i];
    }
}
} // namespace
