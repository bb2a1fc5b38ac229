#pragma once

#include <cstdint>
#include <cstring>

/** The engine's own single-precision sine and hyperbolic tangent.

    Written once, branch-free (selects are bit masks, the rounding to an integer is the add-and-
    subtract of a large constant), so that a loop calling them vectorises and the sample-by-sample
    code calls the very same arithmetic: every caller gets the same bits, on any x86-64 and at any
    optimisation level, as long as nothing is contracted or reassociated (no -ffast-math, no FMA
    contraction). No integer conversion of a float either, so no input is undefined behaviour.

    Accuracy, measured over every float of the range against the platform's double-precision
    functions rounded to float: tanh within 1 ulp over every finite float, sin within 1 ulp (or
    2^-24 absolute near its zeros) over [0, 2 pi]; the tests hold both to 2 ulp. tanh is odd
    exactly, monotonic, keeps the sign of zero, gives +-1 for +-inf and NaN for NaN. Both stay
    within [-1, 1] for every finite float. */
namespace EngineMath
{
namespace detail
{
    inline std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    inline float floatOf (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    /** All ones where the condition holds, for bitwise selects. */
    inline std::uint32_t maskOf (bool condition)   { return 0u - static_cast<std::uint32_t> (condition); }

    inline float select (std::uint32_t mask, float ifSet, float ifClear)
    {
        return floatOf ((bitsOf (ifSet) & mask) | (bitsOf (ifClear) & ~mask));
    }

    /** Adding and subtracting 1.5 * 2^23 rounds any |x| below 2^22 to the nearest integer, and
        leaves that integer in the low bits of the sum. */
    constexpr float roundingConstant = 12582912.0f;

    struct Rounded
    {
        float value;            // x rounded to an integer, as a float
        std::uint32_t integer;  // the same integer, two's complement, modulo 2^22
    };

    inline Rounded roundToInteger (float x)
    {
        const float shifted = x + roundingConstant;
        return { shifted - roundingConstant, bitsOf (shifted) - bitsOf (roundingConstant) };
    }

    constexpr std::uint32_t signBit = 0x80000000u;

    /** e^x for 0 <= x <= 20 (and NaN for NaN): x = n ln 2 + r with |r| <= ln 2 / 2, a polynomial
        for e^r, then the exponent n put straight into the bits. */
    inline float expForTanh (float x)
    {
        constexpr float log2e = 1.44269504f;
        constexpr float ln2High = 0.693359375f;    // few bits, so that n * ln2High is exact
        constexpr float ln2Low = -2.12194440e-4f;

        const auto n = roundToInteger (x * log2e);
        const float r = (x - n.value * ln2High) - n.value * ln2Low;
        const float r2 = r * r;
        const float p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r
                           + 4.1665795894e-2f) * r + 1.6666665459e-1f) * r + 5.0000001201e-1f) * r2
                        + r + 1.0f;
        const float scale = floatOf (((n.integer + 127u) & 0xffu) << 23);
        return p * scale;
    }
}

/** Hyperbolic tangent: an odd polynomial near zero, 1 - 2 / (e^2|x| + 1) beyond. */
inline float tanh (float x)
{
    using namespace detail;

    constexpr float polynomialLimit = 0.625f;
    constexpr float saturation = 9.5f;   // tanh rounds to 1 from about 9.01 on
    // Below this the polynomial gives x itself (checked over every float), so it runs on the
    // limit instead and x is taken as it is: no denormal ever arises from its squares, which
    // would cost x86 processors many cycles each.
    constexpr float identityLimit = 0x1p-12f;

    const std::uint32_t sign = bitsOf (x) & signBit;
    const float a = floatOf (bitsOf (x) & ~signBit);

    const bool tiny = a < identityLimit;
    const float p = select (maskOf (tiny), identityLimit, a);
    const float z = p * p;
    const float polynomial = ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z
                               + 1.33314422036e-1f) * z - 3.33332819422e-1f) * z * p + p;
    const float nearZero = select (maskOf (tiny), a, polynomial);

    // Written so that a NaN, which fails every comparison, passes on unchanged.
    const float limited = select (maskOf (a > saturation), saturation, a);
    const float beyond = 1.0f - 2.0f / (expForTanh (limited + limited) + 1.0f);

    const float magnitude = select (maskOf (a < polynomialLimit), nearZero, beyond);
    return floatOf (bitsOf (magnitude) | sign);
}

/** Sine: x = q pi/2 + r with |r| <= pi/4, then the sine or cosine polynomial of r by the
    quadrant. Accurate for |x| up to a few thousand, where the engine's arguments lie (0 to 2 pi
    at every rate above 6.3 Hz); beyond, it is no longer the sine of x, but still a value within
    [-1, 1]: below that rate the flutter phase grows without bound. */
inline float sin (float x)
{
    using namespace detail;

    constexpr float twoOverPi = 0.636619772f;
    // pi/2 in three parts, the first two short enough that q times them is exact.
    constexpr float halfPiHigh = 1.5703125f;
    constexpr float halfPiMiddle = 4.837512969970703125e-4f;
    constexpr float halfPiLow = 7.54978995489188216e-8f;

    // The reduced argument lies within pi/4, give or take the reduction's roundings, which grow
    // with x: it first passes +-1 near x = 1.6e6. Beyond 2^22 / (2/pi), where x * 2/pi no longer
    // rounds to an integer, it can be anything, and the polynomials of it anything up to inf and
    // NaN. Replaced by 0 wherever it passes +-1, it keeps both polynomials within [-1, 1] for
    // every finite x and changes no result below 1.6e6; a NaN (from +-inf or NaN) fails the test
    // and passes on. A select against 0 is a single and-not.
    constexpr float reducedLimit = 1.0f;

    const auto q = roundToInteger (x * twoOverPi);
    const float reduced = ((x - q.value * halfPiHigh) - q.value * halfPiMiddle) - q.value * halfPiLow;
    const float reducedMagnitude = floatOf (bitsOf (reduced) & ~signBit);
    const float r = select (maskOf (reducedMagnitude > reducedLimit), 0.0f, reduced);
    const float z = r * r;

    const float sine = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const float cosine = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z
                         - 0.5f * z + 1.0f;

    const float inQuadrant = select (maskOf ((q.integer & 1u) != 0), cosine, sine);
    return floatOf (bitsOf (inQuadrant) ^ ((q.integer & 2u) << 30));
}
} // namespace EngineMath
