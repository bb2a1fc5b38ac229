// The tape loop runs over stretches of samples and takes a stretch whole where no read can see
// what the same stretch writes; and Warp and Feedback glide instead of stepping at block
// boundaries, all the way to their settings.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace engine_test;

struct RunCase
{
    const char* name;
    double rate;
    float warp, stretch, feedback;
};

void PrintTo (const RunCase& c, std::ostream* os)  { *os << c.name; }

const RunCase runCases[] = {
    { "Defaults",      48000.0, 25.0f,  300.0f, 40.0f },
    // The reads that come closest to the write head that the parameters allow.
    { "ClosestReads",  48000.0, 100.0f, 10.0f,  120.0f },
    // A delay of some twenty samples, swinging by fifteen: shorter than a whole run, so the
    // runs go sample by sample, each able to read what the sample before it wrote.
    { "ShortRing",     2000.0,  100.0f, 10.0f,  110.0f },
};

class TapeRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P (TapeRuns, GiveTheSameBitsForAnyRunLengthBlockSplitChannelCountAndVectorWidth)
{
    const auto& e = GetParam();
    constexpr juce::int64 seed = 77;
    constexpr int wholeRuns = 1 << 20;   // as long as the engine makes them
    const auto input = noise (2, (int) (2.5 * e.rate), 0.7f, 5);

    const bool machineHasWideVectors = EngineProbe::usesWideVectors (*makeProcessor());

    const auto run = [&] (const juce::AudioChannelSet& layout, int runLimit, bool wide, const std::vector<int>& blocks,
                          const Signal& signal, juce::int64& seedAfter)
    {
        auto processor = prepared (e.rate, layout);
        EngineProbe::seed (*processor, seed);
        EngineProbe::limitRuns (*processor, runLimit);
        EngineProbe::useWideVectors (*processor, wide);
        setTape (*processor, e.warp, e.stretch, e.feedback);
        auto output = process (*processor, signal, blocks);
        seedAfter = EngineProbe::seedOf (*processor);
        return output;
    };

    // One sample per run, with the narrower vectors, is the plain sample-by-sample loop.
    juce::int64 referenceSeed = 0;
    const auto reference = run (juce::AudioChannelSet::stereo(), 1, false, { 1 << 20 }, input, referenceSeed);

    struct Variant
    {
        const char* name;
        int runLimit;
        bool wide;
        std::vector<int> blocks;
    };

    const Variant variants[] = {
        { "whole runs, blocks of 512",                wholeRuns, false, { 512 } },
        { "whole runs, blocks of 512, AVX2",          wholeRuns, true,  { 512 } },
        { "whole runs, irregular blocks, AVX2",       wholeRuns, true,  { 1, 7, 0, 480, 13, 4096, 0, 333, 63, 64, 65, 127 } },
        { "runs of 5, blocks of 100",                 5,         false, { 100 } },
    };

    for (const auto& variant : variants)
    {
        // Every path that this machine can run.
        if (variant.wide && ! machineHasWideVectors)
            continue;

        juce::int64 seedAfter = 0;
        const auto output = run (juce::AudioChannelSet::stereo(), variant.runLimit, variant.wide, variant.blocks, input,
                                 seedAfter);

        for (size_t c = 0; c < 2; ++c)
        {
            const int mismatch = firstBitMismatch (output[c], reference[c]);
            EXPECT_EQ (mismatch, -1) << variant.name << ", channel " << c << " sample " << mismatch;
        }

        EXPECT_EQ (seedAfter, referenceSeed) << variant.name;
    }

    // A channel's output does not depend on how many channels run beside it.
    juce::int64 monoSeed = 0;
    const auto mono = run (juce::AudioChannelSet::mono(), wholeRuns, machineHasWideVectors, { 512 }, Signal { input[0] },
                           monoSeed);
    EXPECT_EQ (firstBitMismatch (mono[0], reference[0]), -1);
}

INSTANTIATE_TEST_SUITE_P (Engine, TapeRuns, ::testing::ValuesIn (runCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// A slow ramp on the tape makes the read position audible: Catmull-Rom returns a straight line
// exactly, so the delayed signal is the ramp's slope times where the head reads.
constexpr double sweepRate = 48000.0;
constexpr float rampSlope = 1.0f / 262144.0f;   // 2^-18 per sample: 0.27 after 1.5 s, under the ceiling

/** Sweeps Warp from 0 to 100 % over one second in blocks of 512 and returns the read head's
    delay per sample, measured from the output. */
std::vector<double> readDelaysDuringWarpSweep()
{
    const int length = (int) (1.5 * sweepRate);
    const int blockSize = 512;
    auto processor = prepared (sweepRate, juce::AudioChannelSet::mono());
    setTape (*processor, 0.0f, 10.0f, 0.0f);

    std::vector<double> delays;
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        storeRaw (*processor, ParamIDs::warp, juce::jmin (100.0f, 100.0f * (float) start / (float) sweepRate));
        juce::AudioBuffer<float> buffer (1, blockSize);

        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, (float) (start + i) * rampSlope);

        processor->processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            const float dry = (float) (start + i) * rampSlope;
            const double readPosition = (double) (buffer.getSample (0, i) - dry) / rampSlope;
            delays.push_back ((double) (start + i) - readPosition);
        }
    }

    return delays;
}

TEST (Engine, WarpSweepMovesTheReadHeadByAFractionOfASamplePerSample)
{
    const auto delays = readDelaysDuringWarpSweep();

    // Wow, flutter and drift at full Warp move the head by about 0.12 samples per sample at
    // most; stepping Warp once per block would jump it by samples at every block boundary.
    // The first samples read from before the ramp began.
    double largestStep = 0.0;
    const size_t settled = 2000;

    for (size_t i = settled; i < delays.size(); ++i)
        largestStep = std::max (largestStep, std::abs (delays[i] - delays[i - 1]));

    EXPECT_LT (largestStep, 0.2);

    // And the sweep did move the head: at full Warp it swings by hundreds of samples.
    const auto [lowest, highest] = std::minmax_element (delays.begin() + (long) settled, delays.end());
    EXPECT_GT (*highest - *lowest, 100.0);
}
//==============================================================================
// At high rates one step of a glide is far finer than at low ones, and a single-precision
// one-pole step rounds to nothing thousandths short of its setting (at 768 kHz Feedback 100 %
// would stay at 99.93 %, and a loop set to sustain would die). The glides must still arrive.
class GlideArrival : public ::testing::TestWithParam<double> {};

TEST_P (GlideArrival, WarpAndFeedbackLandExactlyOnTheirSettings)
{
    const double rate = GetParam();

    struct Move
    {
        float warpFrom, warpTo, feedbackFrom, feedbackTo;   // percent
    };

    const Move moves[] = {
        { 0.0f, 100.0f, 40.0f, 100.0f },
        { 100.0f, 0.0f, 120.0f, 0.0f },
        { 25.0f, 37.3f, 0.0f, 120.0f },
    };

    const int warpTimeConstant = (int) (0.05 * rate);
    const int blockSize = 4096;
    const Signal silence { std::vector<float> ((size_t) blockSize, 0.0f) };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (juce::String (move.warpFrom) + " -> " + juce::String (move.warpTo) + " % Warp, "
                      + juce::String (move.feedbackFrom) + " -> " + juce::String (move.feedbackTo) + " % Feedback");
        const auto processor = prepared (rate, juce::AudioChannelSet::mono());
        storeRaw (*processor, ParamIDs::warp, move.warpFrom);
        storeRaw (*processor, ParamIDs::feedback, move.feedbackFrom);
        process (*processor, silence, { 64 });

        storeRaw (*processor, ParamIDs::warp, move.warpTo);
        storeRaw (*processor, ParamIDs::feedback, move.feedbackTo);
        const float warpFrom = move.warpFrom * 0.01f, warpTo = move.warpTo * 0.01f;
        const float feedbackTo = move.feedbackTo * 0.01f;

        // Still a glide, not a jump: one time constant covers 1 - 1/e of the way.
        process (*processor, Signal { std::vector<float> ((size_t) warpTimeConstant, 0.0f) }, { blockSize });
        const float covered = (EngineProbe::read (*processor).smoothedWarp - warpFrom) / (warpTo - warpFrom);
        EXPECT_NEAR (covered, 1.0f - std::exp (-1.0f), 2.0e-3f);

        // Twenty time constants of the slower glide, then they are there and stay there.
        process (*processor, Signal { std::vector<float> ((size_t) (20 * warpTimeConstant), 0.0f) }, { blockSize });
        EXPECT_EQ (EngineProbe::read (*processor).smoothedWarp, warpTo);
        EXPECT_EQ (EngineProbe::read (*processor).smoothedFeedback, feedbackTo);

        process (*processor, silence, { blockSize });
        EXPECT_EQ (EngineProbe::read (*processor).smoothedWarp, warpTo);
        EXPECT_EQ (EngineProbe::read (*processor).smoothedFeedback, feedbackTo);
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, GlideArrival, ::testing::Values (8000.0, 48000.0, 192000.0, 768000.0),
                          [] (const auto& testCase) { return "Rate" + std::to_string ((int) testCase.param); });
} // namespace
