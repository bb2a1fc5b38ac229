/*
 * Checks the delay engine of ReelsmearAudioProcessor from outside and inside: engine_test helpers
 * run signals through processBlock in chosen block sizes, and EngineProbe reads the private state
 * that prepareToPlay derives from the sample rate. Most tests compare outputs bit for bit against
 * echoes computed here with the engine's own tanh, so any change to the order of the arithmetic
 * shows up. The groups cover sizing on prepare, echoes and feedback through the tape loop, delay
 * smoothing, channel handling, reads across the ring's end, non-finite input and parameters, the
 * record floor, extreme rates and the output ceiling.
 */
#include "EngineTestSupport.h"
#include "../plugin/EngineMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace engine_test;
using Set = juce::AudioChannelSet;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Feedback 40 as the engine forms it: 40 × 0.01f, one bit below 0.4f.
constexpr float feedbackGain40 = 0.39999998f;
// The ceiling's threshold: samples at or below it pass unchanged, and those above bend toward
// 0.99, since this plus the headroom 0.09874898 used below is 0.99.
constexpr float ceilingThreshold = 0.891251f;

// Exact comparison, so a ring holding -0.0 still counts as silent.
bool allZero (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;

    return true;
}

//==============================================================================
struct PrepareCase
{
    const char* name;
    double rate;
    int ringLength;
    float minDelay, maxDelay, wowDepth, flutterDepth, driftDepth, delayCoeff, driftCoeff;
};

const PrepareCase prepareCases[] = {
    { "Rate44100", 44100.0, 90409,  441.0f, 88200.0f,  264.6f, 70.56f, 132.3f, 3.778e-4f, 1.889e-4f },
    { "Rate48000", 48000.0, 98404,  480.0f, 96000.0f,  288.0f, 76.8f,  144.0f, 3.471e-4f, 1.736e-4f },
    { "Rate96000", 96000.0, 196804, 960.0f, 192000.0f, 576.0f, 153.6f, 288.0f, 1.736e-4f, 8.68e-5f },
    // Too slow for the ring's minimum: ceil (2.05) = 3 is raised to 12, plus 4.
    { "Rate1",     1.0,     16,     0.01f,  2.0f,      0.006f, 0.0016f, 0.003f, 0.9999999f, 0.9997627f },
    // Not a usable rate: everything as at 44100 Hz.
    { "RateZero",     0.0,  90409, 441.0f, 88200.0f, 264.6f, 70.56f, 132.3f, 3.778e-4f, 1.889e-4f },
    { "RateNegative", -1.0, 90409, 441.0f, 88200.0f, 264.6f, 70.56f, 132.3f, 3.778e-4f, 1.889e-4f },
    { "RateNaN", std::numeric_limits<double>::quiet_NaN(), 90409, 441.0f, 88200.0f, 264.6f, 70.56f, 132.3f, 3.778e-4f, 1.889e-4f },
};

void PrintTo (const PrepareCase& c, std::ostream* os)  { *os << c.name; }

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P (Prepare, SizesRingAndDerivesRateValues)
{
    const auto& e = GetParam();
    const auto processor = prepared (e.rate);
    const auto s = EngineProbe::read (*processor);
    const auto& memory = EngineProbe::delayMemory (*processor);

    EXPECT_EQ (s.ringLength, e.ringLength);
    EXPECT_EQ (s.channels, 2);
    EXPECT_EQ (memory.getNumChannels(), 2);
    EXPECT_EQ (memory.getNumSamples(), e.ringLength);
    EXPECT_TRUE (allZero (memory));
    EXPECT_EQ (s.writeIndex, 0);
    // Priming waits for the first processBlock, which sets the smoothed delay straight to its
    // target (see ZeroSampleBlockOnlyPrimesTheSmoother).
    EXPECT_FALSE (s.primed);

    EXPECT_EQ (s.minDelay, e.minDelay);
    EXPECT_EQ (s.maxDelay, e.maxDelay);
    EXPECT_EQ (s.smoothedDelay, s.minDelay);
    EXPECT_FLOAT_EQ (s.wowDepth, e.wowDepth);
    EXPECT_FLOAT_EQ (s.flutterDepth, e.flutterDepth);
    EXPECT_FLOAT_EQ (s.driftDepth, e.driftDepth);
    EXPECT_NEAR (s.delayCoeff, e.delayCoeff, e.delayCoeff * 1.0e-3f);
    EXPECT_NEAR (s.driftCoeff, e.driftCoeff, e.driftCoeff * 1.0e-3f);
    EXPECT_EQ (s.wowPhase, 0.0f);
    EXPECT_EQ (s.flutterPhase, 0.0f);
    EXPECT_EQ (s.drift, 0.0f);

    // The ring always leaves room for the interpolator behind the longest delay.
    EXPECT_LT (s.minDelay, s.maxDelay);
    // The interpolation taps around the read position need slots beyond the longest delay; at
    // 44100 Hz, 88200 < 90406.
    EXPECT_LT (s.maxDelay, (float) (s.ringLength - 3));
}

INSTANTIATE_TEST_SUITE_P (Engine, Prepare, ::testing::ValuesIn (prepareCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Engine, DelayMemoryFollowsTheLayout)
{
    EXPECT_EQ (EngineProbe::delayMemory (*prepared (48000.0, Set::mono())).getNumChannels(), 1);
    EXPECT_EQ (EngineProbe::delayMemory (*prepared (48000.0, Set::stereo())).getNumChannels(), 2);
    EXPECT_EQ (EngineProbe::read (*prepared (48000.0, Set::mono())).channels, 1);
}

TEST (Engine, UnpreparedStateHasTheInitialValues)
{
    const auto processor = makeProcessor();
    const auto s = EngineProbe::read (*processor);
    // Before prepareToPlay the state holds the constructor's values, ringLength 44100 among them,
    // while the delay memory is still empty; processBlock in that state applies only the ceiling
    // (see UnpreparedProcessorOnlyAppliesTheCeiling).
    EXPECT_EQ (s.sampleRate, 44100.0);
    EXPECT_EQ (s.ringLength, 44100);
    EXPECT_EQ (s.channels, 2);
    EXPECT_EQ (s.minDelay, 441.0f);
    EXPECT_EQ (s.maxDelay, 88200.0f);
    EXPECT_EQ (s.smoothedDelay, 441.0f);
    EXPECT_EQ (s.delayCoeff, 0.001f);
    EXPECT_EQ (s.driftCoeff, 0.001f);
    EXPECT_EQ (s.wowDepth, 0.0f);
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getNumChannels(), 0);
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getNumSamples(), 0);
}

TEST (Engine, RepreparingReusesMemoryAndResetsRunningState)
{
    const auto processor = prepared (48000.0);
    setTape (*processor, 80.0f, 120.0f, 90.0f);
    process (*processor, noise (2, 5000, 0.5f, 7), { 512 });

    // At the same rate and layout the ring is cleared in place rather than reallocated, so its
    // first channel keeps its address.
    const auto* memoryBefore = EngineProbe::delayMemory (*processor).getReadPointer (0);
    const auto seedBefore = EngineProbe::seedOf (*processor);
    ASSERT_FALSE (allZero (EngineProbe::delayMemory (*processor)));
    ASSERT_NE (EngineProbe::read (*processor).writeIndex, 0);

    processor->prepareToPlay (48000.0, 64);
    auto s = EngineProbe::read (*processor);
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getReadPointer (0), memoryBefore);
    EXPECT_TRUE (allZero (EngineProbe::delayMemory (*processor)));
    EXPECT_EQ (s.writeIndex, 0);
    EXPECT_FALSE (s.primed);
    EXPECT_EQ (s.smoothedDelay, s.minDelay);
    EXPECT_EQ (s.wowPhase, 0.0f);
    EXPECT_EQ (s.flutterPhase, 0.0f);
    EXPECT_EQ (s.drift, 0.0f);
    EXPECT_EQ (EngineProbe::seedOf (*processor), seedBefore) << "the noise sequence continues";

    // A new rate resizes the ring: 96000 × 2.05 = 196800, plus 4.
    processor->prepareToPlay (96000.0, 64);
    s = EngineProbe::read (*processor);
    EXPECT_EQ (s.ringLength, 196804);
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getNumSamples(), 196804);
    EXPECT_EQ (s.maxDelay, 192000.0f);
    EXPECT_TRUE (allZero (EngineProbe::delayMemory (*processor)));
}

TEST (Engine, ReleaseResourcesKeepsEverything)
{
    const auto processor = prepared (44100.0);
    process (*processor, noise (2, 3000, 0.5f, 3), { 256 });

    const auto before = EngineProbe::read (*processor);
    // A copy of the contents, so that the comparison below sees the memory as it stood before
    // releaseResources.
    juce::AudioBuffer<float> memoryBefore (EngineProbe::delayMemory (*processor));

    processor->releaseResources();

    const auto after = EngineProbe::read (*processor);
    EXPECT_EQ (before.tie(), after.tie());
    const auto& memory = EngineProbe::delayMemory (*processor);
    ASSERT_EQ (memory.getNumSamples(), memoryBefore.getNumSamples());

    for (int c = 0; c < memory.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (memory.getReadPointer (c), memoryBefore.getReadPointer (c),
                                sizeof (float) * (size_t) memory.getNumSamples()), 0);
}

TEST (Engine, TailIsTwoSecondsAtAnySetting)
{
    const auto processor = prepared (48000.0);
    // Stretch 2000 ms and Feedback 120 % still report the same fixed tail.
    setTape (*processor, 100.0f, 2000.0f, 120.0f);
    EXPECT_EQ (processor->getTailLengthSeconds(), 2.0);
}

//==============================================================================
// The echoes of an impulse of 0.5 at 48 kHz with Warp 0 and Stretch 300: the read position is
// a whole number of samples, so every echo is exactly the stored sample.
constexpr double impulseRate = 48000.0;
// 300 ms at 48 kHz: 0.3 × 48000 = 14400 samples between echoes.
constexpr int echoSpacing = 14400;

// Sample 0 is the dry impulse and sample 14400 the first echo at the recorded level; each later
// echo is the previous one passed once more through gain and tanh: 0.5, then tanh (0.4 × 0.5) =
// 0.197375, then tanh (0.4 × 0.197375) = 0.078786.
std::vector<float> expectedEchoes (int length, float feedbackGain)
{
    std::vector<float> expected ((size_t) length, 0.0f);
    expected[0] = 0.5f;
    float echo = 0.5f;

    for (int at = echoSpacing; at < length; at += echoSpacing)
    {
        expected[(size_t) at] = echo;
        echo = EngineMath::tanh (feedbackGain * echo);
    }

    return expected;
}

struct BlockPlan
{
    const char* name;
    std::vector<int> sizes;
};

void PrintTo (const BlockPlan& c, std::ostream* os)  { *os << c.name; }

class ImpulseThroughTape : public ::testing::TestWithParam<BlockPlan> {};

TEST_P (ImpulseThroughTape, EchoesAtStretchTimeWhateverTheBlocks)
{
    // Five echoes plus the sample the last one lands on: 72001 samples.
    const int length = echoSpacing * 5 + 1;
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 40.0f);

    // OneBlock asks for a block larger than the signal, which process cuts to the signal's length;
    // Irregular includes empty blocks, which must not disturb the echoes.
    const auto output = process (*processor, impulse (2, length, 0, 0.5f), GetParam().sizes);
    const auto expected = expectedEchoes (length, feedbackGain40);

    EXPECT_NEAR (expected[2 * echoSpacing], 0.197375f, 1.0e-6f);
    EXPECT_NEAR (expected[3 * echoSpacing], 0.078786f, 1.0e-6f);
    // Bit-exact rather than near: the helper must use the same float gain and the same tanh as the
    // engine.
    EXPECT_EQ (expected[2 * echoSpacing], EngineMath::tanh (0.39999998f * 0.5f));

    for (int c = 0; c < 2; ++c)
    {
        const int mismatch = firstBitMismatch (output[(size_t) c], expected);
        EXPECT_EQ (mismatch, -1) << "channel " << c << " sample " << mismatch << ": "
                                 << (mismatch >= 0 ? output[(size_t) c][(size_t) mismatch] : 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, ImpulseThroughTape,
                          ::testing::Values (BlockPlan { "OneBlock", { 1 << 20 } },
                                             BlockPlan { "Blocks512", { 512 } },
                                             BlockPlan { "SingleSamples", { 1 } },
                                             BlockPlan { "Irregular", { 1, 7, 0, 480, 13, 4096, 0, 333, 14400 } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Engine, FeedbackZeroGivesOneEcho)
{
    const int length = echoSpacing * 4;
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 0.0f);

    const auto output = process (*processor, impulse (2, length, 0, 0.5f), { 1000 });
    std::vector<float> expected ((size_t) length, 0.0f);
    // Feedback 0 makes the fed-back value tanh (0) = 0, so only the first echo sounds.
    expected[0] = expected[echoSpacing] = 0.5f;
    EXPECT_EQ (firstBitMismatch (output[0], expected), -1);
    EXPECT_EQ (firstBitMismatch (output[1], expected), -1);
}

TEST (Engine, FeedbackAbove100SettlesAtTheSaturatorsFixedPoint)
{
    const int echoes = 30;
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 120.0f);
    const auto output = process (*processor, impulse (1, echoSpacing * echoes + 1, 0, 0.5f), { 4096 })[0];

    // The positive solution of y = tanh (1.2 y).
    double fixedPoint = 1.0;
    for (int i = 0; i < 1000; ++i)
        fixedPoint = std::tanh (1.2 * fixedPoint);
    ASSERT_NEAR (fixedPoint, 0.6586, 1.0e-4);

    float previous = 0.0f;
    // From the first echo of 0.5, the sequence tanh (1.2 × 0.5) ≈ 0.537 and onward rises toward
    // the fixed point without passing it, so each echo is at least the one before.
    for (int k = 1; k <= echoes; ++k)
    {
        const float echo = output[(size_t) (k * echoSpacing)];
        EXPECT_GE (echo, previous) << "echo " << k;
        EXPECT_LT (echo, fixedPoint + 1.0e-6) << "echo " << k;
        previous = echo;
    }

    EXPECT_EQ (output[echoSpacing], 0.5f);
    EXPECT_NEAR (previous, fixedPoint, 1.0e-4);
}

TEST (Engine, StretchChangeGlidesWithSixtyMillisecondTimeConstant)
{
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 40.0f);
    process (*processor, noise (2, 512, 0.1f, 1), { 512 });
    EXPECT_EQ (EngineProbe::read (*processor).smoothedDelay, 14400.0f) << "the first block starts at the target";

    setParameter (*processor, ParamIDs::stretch, 600.0f);
    // 2880 samples is 60 ms at 48 kHz, one time constant, so the glide from 14400 toward 28800
    // should have covered 1 - e^-1 ≈ 63.2 % of the way.
    process (*processor, noise (2, 2880, 0.1f, 2), { 480 });
    const float covered = (EngineProbe::read (*processor).smoothedDelay - 14400.0f) / 14400.0f;
    EXPECT_NEAR (covered, 1.0f - std::exp (-1.0f), 1.0e-3f);

    // In single precision the smoother stalls a few samples short of 28800, where one step
    // rounds to no change; it stays there.
    process (*processor, noise (2, 480000, 0.1f, 3), { 4096 });
    const float settled = EngineProbe::read (*processor).smoothedDelay;
    // About 2.8 samples short, a step of 3.471e-4 of that distance is about 9.7e-4, just under
    // half the float spacing of 2^-9 at this size, so adding it rounds back to the same value.
    EXPECT_NEAR (settled, 28797.19f, 0.01f);
    process (*processor, noise (2, 4096, 0.1f, 4), { 4096 });
    EXPECT_EQ (EngineProbe::read (*processor).smoothedDelay, settled);
}

TEST (Engine, ZeroSampleBlockOnlyPrimesTheSmoother)
{
    const auto processor = prepared (impulseRate);
    // The target changes before any audio, so the first block must jump to 600 ms = 28800 samples
    // rather than glide.
    setParameter (*processor, ParamIDs::stretch, 600.0f);
    const auto seed = EngineProbe::seedOf (*processor);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);

    const auto s = EngineProbe::read (*processor);
    EXPECT_TRUE (s.primed);
    EXPECT_EQ (s.smoothedDelay, 28800.0f);
    EXPECT_EQ (s.writeIndex, 0);
    EXPECT_EQ (s.wowPhase, 0.0f);
    EXPECT_EQ (s.flutterPhase, 0.0f);
    EXPECT_EQ (s.drift, 0.0f);
    // An unchanged seed shows that no drift noise was drawn.
    EXPECT_EQ (EngineProbe::seedOf (*processor), seed);
    EXPECT_TRUE (allZero (EngineProbe::delayMemory (*processor)));
}

//==============================================================================
TEST (Engine, MonoBufferUsesOnlyTheFirstRingChannel)
{
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 40.0f);
    const int length = echoSpacing * 3 + 1;

    // A one-channel buffer into a processor prepared for stereo.
    const auto output = process (*processor, impulse (1, length, 0, 0.5f), { 512 });
    EXPECT_EQ (firstBitMismatch (output[0], expectedEchoes (length, feedbackGain40)), -1);

    const auto& memory = EngineProbe::delayMemory (*processor);
    // The ring keeps the prepared stereo layout; slot 14400 of channel 0 holds the first echo fed
    // back, which becomes the second echo, and channel 1 is never written.
    ASSERT_EQ (memory.getNumChannels(), 2);
    EXPECT_EQ (memory.getSample (0, echoSpacing), EngineMath::tanh (feedbackGain40 * 0.5f));
    EXPECT_EQ (memory.findMinMax (1, 0, memory.getNumSamples()), juce::Range<float>());
}

TEST (Engine, ChannelsBeyondTheRingOnlyPassTheCeiling)
{
    const auto processor = prepared (impulseRate);
    setTape (*processor, 0.0f, 300.0f, 40.0f);
    const int length = echoSpacing * 3 + 1;

    auto input = impulse (3, length, 0, 0.5f);
    // Channel 2 is a constant 1.0, above the ceiling's threshold, and has no ring channel.
    input[2] = std::vector<float> ((size_t) length, 1.0f);
    const auto output = process (*processor, input, { 700 });

    const auto expected = expectedEchoes (length, feedbackGain40);
    EXPECT_EQ (firstBitMismatch (output[0], expected), -1);
    EXPECT_EQ (firstBitMismatch (output[1], expected), -1);

    // (1 - 0.891251) / 0.09874898 ≈ 1.101, and 0.891251 + 0.09874898 × tanh (1.101) ≈ 0.891251 +
    // 0.079093 = 0.970344.
    const float ceilingOfOne = EngineMath::tanh ((1.0f - ceilingThreshold) / 0.09874898f) * 0.09874898f + ceilingThreshold;
    EXPECT_NEAR (ceilingOfOne, 0.970344f, 1.0e-6f);
    EXPECT_EQ (firstBitMismatch (output[2], std::vector<float> ((size_t) length, ceilingOfOne)), -1);
}

TEST (Engine, ChannelsWithTheSameInputGiveTheSameOutput)
{
    const auto processor = prepared (44100.0);
    setTape (*processor, 100.0f, 37.0f, 110.0f);

    auto input = noise (1, 44100, 0.7f, 11);
    // Channel 1 is a copy of channel 0, so equal outputs show that modulation and feedback are the
    // same on every channel.
    input.push_back (input[0]);
    const auto output = process (*processor, input, { 333 });

    EXPECT_EQ (firstBitMismatch (output[1], output[0]), -1);
    EXPECT_NE (firstBitMismatch (output[0], input[0]), -1) << "the effect is audible";
}

//==============================================================================
// At 100 Hz, Stretch 10 ms is one sample, below the two-sample minimum: the read head trails
// by exactly 2, so the taps straddle the ring's end as the write head wraps.
class ReadPositionFolding : public ::testing::TestWithParam<int> {};

TEST_P (ReadPositionFolding, ShortestDelayReadsAcrossTheRingsEnd)
{
    const auto processor = prepared (100.0);
    // 10 ms at 100 Hz is one sample, raised to the two-sample minimum; the ring is ceil (205) + 4
    // = 209 slots.
    setTape (*processor, 0.0f, 10.0f, 0.0f);
    const int ringLength = EngineProbe::read (*processor).ringLength;
    ASSERT_EQ (ringLength, 209);

    const int position = GetParam();
    const auto output = process (*processor, impulse (1, 2 * ringLength, position, 0.5f), { 64 })[0];

    std::vector<float> expected (output.size(), 0.0f);
    // Feedback 0 leaves the dry impulse and one echo two samples later, also when that echo lands
    // after the write head has wrapped.
    expected[(size_t) position] = expected[(size_t) position + 2] = 0.5f;
    EXPECT_EQ (firstBitMismatch (output, expected), -1);
}

// Impulses in the ring's last slots, where the read taps straddle slot 208 and slot 0.
INSTANTIATE_TEST_SUITE_P (Engine, ReadPositionFolding, ::testing::Values (0, 205, 206, 207, 208));

TEST (Engine, ReadPositionRoundingUpToRingLengthReadsSlotZero)
{
    // A rate at which the shortest delay is the float just above 3: three samples after the
    // impulse the read position is -2.4e-7, which folds to exactly the ring length.
    const auto processor = prepared (300.00002384185791);
    setTape (*processor, 0.0f, 10.0f, 0.0f);
    const auto s = EngineProbe::read (*processor);
    ASSERT_EQ (s.ringLength, 620);
    ASSERT_EQ (s.minDelay, std::nextafter (3.0f, 4.0f));

    const auto output = process (*processor, impulse (1, 8, 0, 0.5f), { 8 })[0];
    // The folded position must read slot 0, so the impulse returns whole at sample 3 and nothing
    // leaks into samples 1 and 2.
    EXPECT_EQ (output[3], 0.5f);
    EXPECT_EQ (output[1], 0.0f);
    EXPECT_EQ (output[2], 0.0f);
}

//==============================================================================
class NonFiniteInput : public ::testing::TestWithParam<float> {};

TEST_P (NonFiniteInput, NeverEntersTheDelayMemory)
{
    const auto processor = prepared (impulseRate);
    setTape (*processor, 25.0f, 300.0f, 40.0f);
    const int length = echoSpacing * 3;

    // Channel 0 starts with the non-finite value and channel 1 with 0.5, so a bad path and a sound
    // path run side by side.
    auto input = impulse (2, length, 0, GetParam());
    input[1][0] = 0.5f;
    const auto output = process (*processor, input, { 512 });

    // Slot 0 of the ring is where sample 0 was recorded: 0 for the non-finite channel, the impulse
    // for the other.
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getSample (0, 0), 0.0f);
    EXPECT_EQ (EngineProbe::delayMemory (*processor).getSample (1, 0), 0.5f);

    if (std::isinf (GetParam()))
    {
        EXPECT_EQ (output[0][0], std::copysign (0.99f, GetParam())) << "the ceiling bounds the instant itself";
    }

    // No echo and no spill into later samples, even through feedback and warp.
    for (size_t i = 1; i < output[0].size(); ++i)
        ASSERT_EQ (output[0][i], 0.0f) << "sample " << i;

    // The other channel stays finite, so nothing non-finite crosses between channels.
    EXPECT_TRUE (std::all_of (output[1].begin(), output[1].end(), [] (float v) { return std::isfinite (v); }));
}

INSTANTIATE_TEST_SUITE_P (Engine, NonFiniteInput, ::testing::Values (nan, inf, -inf));

//==============================================================================
// The host usually calls with flush-to-zero on, and x86 and arm64 flush differently: an echo of
// this level at Feedback 8 % is 2^-126 - 0.75 * 2^-151, which x86 in that mode keeps (as the
// smallest normal float) and arm64 makes 0. Far below the record floor, it never reaches the tape
// on either, and the host gets its mode back after the block.
TEST (Engine, SignalBelowTheRecordFloorLeavesNoEchoWhateverTheHostsMode)
{
    // Flush-to-zero stays on for the whole test, as the host would have it.
    const juce::ScopedNoDenormals hostMode;
    const auto processor = makeProcessor();
    setTape (*processor, 0.0f, 10.0f, 8.0f);   // 480 samples, no drift, from the first sample on
    processor->prepareToPlay (48000.0, 512);

    // 12.5 × 0.08 = 1, and the float gain lies just below 0.08, so the echo lands just under the
    // smallest normal float, the case where x86 and arm64 part ways.
    const float level = std::numeric_limits<float>::min() * 12.5f;
    Signal input (2, std::vector<float> (1440, 0.0f));
    std::fill (input[0].begin(), input[0].begin() + 960, level);

    const auto output = process (*processor, input, { 512 });

    EXPECT_EQ (firstBitMismatch (output[0], input[0]), -1) << "the dry signal alone";
    const auto& ring = EngineProbe::delayMemory (*processor);
    EXPECT_EQ (ring.findMinMax (0, 0, ring.getNumSamples()), juce::Range<float>()) << "nothing recorded";

    // volatile keeps the product from being folded at compile time, so it is computed under the
    // mode in force after the block.
    volatile float smallestNormal = std::numeric_limits<float>::min();
    EXPECT_EQ (smallestNormal * 0.5f, 0.0f) << "the host's flush-to-zero mode is back after the block";
}

TEST (Engine, EchoTailEndsInZerosAtTheRecordFloor)
{
    const auto processor = makeProcessor();
    setTape (*processor, 0.0f, 10.0f, 30.0f);   // about 10 dB quieter every 480 samples
    processor->prepareToPlay (48000.0, 512);

    const auto output = process (*processor, impulse (2, 48000, 0, 1.0f), { 512 });

    const auto& ring = EngineProbe::delayMemory (*processor);
    float quietest = 1.0f;

    for (int c = 0; c < ring.getNumChannels(); ++c)
    {
        for (int i = 0; i < ring.getNumSamples(); ++i)
        {
            const float magnitude = std::abs (ring.getSample (c, i));
            // Every recorded value is either zero or at least 2^-64: the tape keeps nothing below
            // the floor.
            ASSERT_TRUE (magnitude == 0.0f || magnitude >= 0x1p-64f) << "slot " << i << " holds " << magnitude;

            if (magnitude > 0.0f)
                quietest = std::min (quietest, magnitude);
        }
    }

    // Yet some slot came within 2^-60, so the tail did decay down to the floor rather than stop
    // early.
    EXPECT_LT (quietest, 0x1p-60f) << "the tail reached the floor";
    // One second holds 100 echoes at about 10 dB apart, and the last sample is exactly 0.
    EXPECT_EQ (output[0].back(), 0.0f);
}

struct ParameterCase
{
    const char* id;
    float value;
};

void PrintTo (const ParameterCase& c, std::ostream* os)  { *os << c.id << " = " << c.value; }

class NonFiniteParameter : public ::testing::TestWithParam<ParameterCase> {};

TEST_P (NonFiniteParameter, FallsBackToItsDefaultForTheBlock)
{
    // Two processors with identical raw values and drift seeds differ only in the one value stored
    // below; a non-finite value must give the same bits as the default.
    const auto withDefault = prepared (impulseRate);
    const auto withBadValue = prepared (impulseRate);

    for (auto* processor : { withDefault.get(), withBadValue.get() })
    {
        storeRaw (*processor, ParamIDs::warp, ParamDefaults::warpPercent);
        storeRaw (*processor, ParamIDs::stretch, ParamDefaults::stretchMs);
        storeRaw (*processor, ParamIDs::feedback, ParamDefaults::feedbackPercent);
        // Same seed, same drift noise, so the outputs can be compared bit for bit.
        EngineProbe::seed (*processor, 1234);
    }

    storeRaw (*withBadValue, GetParam().id, GetParam().value);

    const auto input = noise (2, 20000, 0.5f, 5);
    const auto expected = process (*withDefault, input, { 512 });
    const auto output = process (*withBadValue, input, { 512 });

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (firstBitMismatch (output[(size_t) c], expected[(size_t) c]), -1);
}

INSTANTIATE_TEST_SUITE_P (Engine, NonFiniteParameter,
                          ::testing::Values (ParameterCase { "WARP", nan }, ParameterCase { "WARP", inf },
                                             ParameterCase { "STRETCH", nan }, ParameterCase { "STRETCH", -inf },
                                             ParameterCase { "FEEDBACK", nan }, ParameterCase { "FEEDBACK", inf }));

//==============================================================================
// Rates that no host uses but that prepareToPlay accepts. Below 6.3 Hz the flutter increment is
// more than a cycle, so the phase grows by some 5 cycles a sample until a float step of it is
// larger than the increment (2^27 at 1 Hz), far beyond where the sine is accurate. Near the
// smallest positive floats the increments overflow to infinity, the sines give NaN, and so does
// the modulated delay.
struct ExtremeRateCase
{
    const char* name;
    double rate;
    juce::int64 samples;
};

void PrintTo (const ExtremeRateCase& c, std::ostream* os)  { *os << c.name; }

// OneHertz runs 2^25 samples so that the flutter phase climbs far past one turn; at the tiny rates
// the increments overflow within the first samples.
const ExtremeRateCase extremeRates[] = {
    { "OneHertz",           1.0,                                              juce::int64 (1) << 25 },
    { "SmallestNormalFloat", (double) std::numeric_limits<float>::min(),        100000 },
    { "SmallestFloat",       (double) std::numeric_limits<float>::denorm_min(), 100000 },
    { "SmallestDouble",      std::numeric_limits<double>::denorm_min(),         100000 },
};

class ExtremeRate : public ::testing::TestWithParam<ExtremeRateCase> {};

TEST_P (ExtremeRate, ReadHeadsStayInTheRingAndTheOutputUnderTheCeiling)
{
    const auto& e = GetParam();
    const auto processor = prepared (e.rate, Set::mono());
    storeRaw (*processor, ParamIDs::warp, 100.0f);
    storeRaw (*processor, ParamIDs::stretch, 2000.0f);
    storeRaw (*processor, ParamIDs::feedback, 120.0f);

    const auto s = EngineProbe::read (*processor);
    const int ringLength = s.ringLength;
    // Every one of these rates falls to the ring's minimum of 12 slots plus 4.
    ASSERT_EQ (ringLength, 16);

    // The read head trails by at least 2 samples, and the modulation takes it at most its three
    // depths beyond the longest delay time.
    const double longestDelay = std::max (2.0, (double) s.maxDelay) + s.wowDepth + s.flutterDepth + s.driftDepth;
    double shortest = ringLength, longest = 0.0;
    juce::int64 tapsOutside = 0;

    EngineProbe::formReadHeads (*processor, e.samples, [&] (const EngineProbe::ReadHead& head)
    {
        // A tap counts as outside unless it lies in the ring and follows tap 0 by its own index
        // modulo the length, as taps 15, 0, 1, 2 do around the end.
        for (int tap = 0; tap < 4; ++tap)
            tapsOutside += head.taps[tap] >= 0 && head.taps[tap] < ringLength
                           && head.taps[tap] == (head.taps[0] + tap) % ringLength ? 0 : 1;

        const double position = head.taps[1] + (double) head.fraction;
        // The delay is the distance back from the write head to the read position; adding two ring
        // lengths keeps fmod's argument positive when the position lies ahead of the write head's
        // slot.
        const double delay = std::fmod (head.writeIndex - position + 2.0 * ringLength, (double) ringLength);
        shortest = std::min (shortest, delay);
        longest = std::max (longest, delay);
    });

    EXPECT_EQ (tapsOutside, 0);
    // 1e-5 of slack for the float fraction.
    EXPECT_GE (shortest, 2.0 - 1.0e-5);
    EXPECT_LE (longest, longestDelay + 1.0e-5);
    EXPECT_GT (EngineProbe::read (*processor).flutterPhase, 1.0e6f) << "the sine was sounded far beyond one turn";

    // And the audio path, from there on: loud noise, the loop above 100 %.
    const auto output = process (*processor, noise (1, 20000, 1.0f, 17), { 512, 1, 37 })[0];
    // Written as not (|y| <= 0.99) so that NaN counts as outside.
    const auto outside = std::find_if (output.begin(), output.end(), [] (float y) { return ! (std::abs (y) <= 0.99f); });
    EXPECT_EQ (outside, output.end()) << "sample " << (outside - output.begin()) << ": " << *outside;
}

INSTANTIATE_TEST_SUITE_P (Engine, ExtremeRate, ::testing::ValuesIn (extremeRates),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Engine, UnpreparedProcessorOnlyAppliesTheCeiling)
{
    const auto processor = makeProcessor();
    // Unprepared, the echo path is skipped and each sample passes the ceiling alone: 0.5 and 0.1
    // pass, 1.0 bends to 0.970344, 2.0 and -10 clip to ±0.99.
    const Signal input { { 0.5f, 1.0f, -10.0f, 0.0f }, { -0.25f, 2.0f, 0.1f, -1.0f } };
    const auto output = process (*processor, input, { 4 });

    EXPECT_EQ (output[0][0], 0.5f);
    EXPECT_NEAR (output[0][1], 0.970344f, 1.0e-6f);
    EXPECT_EQ (output[0][2], -0.99f);
    EXPECT_EQ (output[1][0], -0.25f);
    EXPECT_EQ (output[1][1], 0.99f);
    EXPECT_EQ (output[1][2], 0.1f);
    EXPECT_FALSE (EngineProbe::read (*processor).primed);
}

//==============================================================================
struct CeilingCase
{
    const char* name;
    float input, expected, tolerance;   // tolerance 0: bit for bit
};

// Up to the threshold and one float beyond it the ceiling returns its input, since the bend there
// is below a float step; from 2.0 on it reaches 0.99 exactly, while 1.5 still falls just short.
const CeilingCase ceilingCases[] = {
    { "Half",            0.5f,                                    0.5f,              0.0f },
    { "Threshold",       ceilingThreshold,                        ceilingThreshold,  0.0f },
    { "AboveThreshold",  std::nextafter (ceilingThreshold, 1.0f), std::nextafter (ceilingThreshold, 1.0f), 0.0f },
    { "PointNine",       0.9f,                                    0.899977f,         1.0e-6f },
    { "One",             1.0f,                                    0.970344f,         1.0e-6f },
    { "MinusOne",        -1.0f,                                   -0.970344f,        1.0e-6f },
    { "OneAndAHalf",     1.5f,                                    0.989999f,         1.0e-6f },
    { "Two",             2.0f,                                    0.99f,             0.0f },
    { "Ten",             10.0f,                                   0.99f,             0.0f },
    { "MinusTen",        -10.0f,                                  -0.99f,            0.0f },
    { "Infinity",        inf,                                     0.99f,             0.0f },
    { "MinusInfinity",   -inf,                                    -0.99f,            0.0f },
    { "Zero",            0.0f,                                    0.0f,              0.0f },
    { "MinusZero",       -0.0f,                                   -0.0f,             0.0f },
};

void PrintTo (const CeilingCase& c, std::ostream* os)  { *os << c.name; }

class Ceiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (Ceiling, BendsOnlyAboveTheThreshold)
{
    const auto& e = GetParam();
    const auto processor = prepared (48000.0);

    // A third channel has no ring channel: it passes the ceiling alone.
    const auto output = process (*processor, Signal { { 0.0f }, { 0.0f }, { e.input } }, { 1 })[2];

    // Zero tolerance compares bits, which also tells -0 from 0 in the MinusZero case.
    if (e.tolerance == 0.0f)
        EXPECT_EQ (firstBitMismatch (output, { e.expected }), -1) << output[0];
    else
        EXPECT_NEAR (output[0], e.expected, e.tolerance);
}

INSTANTIATE_TEST_SUITE_P (Engine, Ceiling, ::testing::ValuesIn (ceilingCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Engine, CeilingKeepsNaNAndIgnoresChannelCountAndBlockSplit)
{
    const int length = 4001;
    std::vector<float> ramp ((size_t) length);
    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = -2.0f + 4.0f * (float) i / (float) (length - 1);
    ramp[17] = nan;

    // Unprepared, the processor runs the ceiling alone.
    const auto reference = process (*makeProcessor(), Signal { ramp }, { length })[0];
    EXPECT_TRUE (std::isnan (reference[17]));

    for (size_t i = 1; i < reference.size(); ++i)
    {
        // Sample 17 is the NaN, and sample 18 would be compared against it.
        if (i == 17 || i == 18)
            continue;
        ASSERT_LE (std::abs (reference[i]), 0.99f);
        ASSERT_GE (reference[i], reference[i - 1]) << "monotonic at " << i;
    }

    // The same first channel, under other block splits and beside a loud second channel, must
    // match the mono reference bit for bit.
    for (const auto& sizes : { std::vector<int> { 1 }, std::vector<int> { 3 }, std::vector<int> { 64, 5, 1000 } })
    {
        const auto stereo = process (*makeProcessor(), Signal { ramp, noise (1, length, 3.0f, 9)[0] }, sizes);
        EXPECT_EQ (firstBitMismatch (stereo[0], reference), -1);
    }
}
} // namespace
