// An independent, deliberately plain scalar model of the tape engine (preparation, tape loop
// and output ceiling), written step by step from the algorithm's description and sharing no
// code with the plug-in but its sine and tanh. The plug-in must match it bit for bit; run with
// the platform's sinf and tanhf instead, it measures what the engine's own math changes.
#include "EngineTestSupport.h"
#include "../plugin/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace engine_test;

/** The single-precision functions a model runs with. */
struct ModelMath
{
    float (*sine) (float);
    float (*tanh) (float);
};

const ModelMath engineMath { EngineMath::sin, EngineMath::tanh };
const ModelMath platformMath { sinf, tanhf };

struct TapeModel
{
    ModelMath math = engineMath;
    bool smoothesWarpAndFeedback = true;
    double rate = 44100.0;
    int L = 0, writeIndex = 0;
    bool primed = false;
    float minDelay = 0, maxDelay = 0, smoothed = 0, delayCoeff = 0;
    float wowDepth = 0, flutterDepth = 0, driftDepth = 0;
    float wowPhase = 0, flutterPhase = 0, drift = 0, driftCoeff = 0;
    float warpState = 0, warpCoeff = 0, feedbackState = 0, feedbackCoeff = 0;
    std::vector<std::vector<float>> ring;
    std::vector<float> delays;   // every sample's modulated delay, in samples
    juce::Random random;

    TapeModel (double sampleRate, int channels, juce::int64 seed) : random (seed)
    {
        rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const int n = (int) std::ceil (2.05 * rate);
        L = (n > 12 ? n : 12) + 4;
        ring.assign ((size_t) channels, std::vector<float> ((size_t) L, 0.0f));
        wowDepth = (float) (0.006 * rate);
        flutterDepth = (float) (0.0016 * rate);
        driftDepth = (float) (0.003 * rate);
        minDelay = (float) (0.01 * rate);
        maxDelay = (float) (2.0 * rate);
        const float s1 = (float) (0.06 * rate);
        delayCoeff = 1.0f - expf (-1.0f / s1);
        const float s2 = (float) (0.12 * rate);
        driftCoeff = 1.0f - expf (-1.0f / s2);
        const float s3 = (float) (0.05 * rate);
        warpCoeff = 1.0f - expf (-1.0f / s3);
        const float s4 = (float) (0.03 * rate);
        feedbackCoeff = 1.0f - expf (-1.0f / s4);
        smoothed = minDelay;
    }

    /** The Warp and Feedback glides: a one-pole step, one float step on where that step rounds
        to nothing, and the setting itself once within 2^-23 of it. */
    static float glideStep (float state, float setting, float coeff)
    {
        const float next = (setting - state) * coeff + state;
        if (fabsf (setting - next) <= 1.0f / 8388608.0f)
            return setting;
        if (next == state)
            return nextafterf (state, setting);
        return next;
    }

    float ceiling (float x) const
    {
        const float T = 0.891251f;
        const float K = 0.09874898f;
        const float a = fabsf (x);
        if (a <= T)
            return x;
        const float y = math.tanh ((a - T) / K) * K + T;
        return x < 0.0f ? -y : y;
    }

    void block (std::vector<std::vector<float>>& io, int start, int count, float warp, float stretch, float feedback)
    {
        const float warpAmount = warp * 0.01f;
        const float feedbackGain = feedback * 0.01f;
        const int channels = (int) (io.size() < ring.size() ? io.size() : ring.size());

        if (channels > 0)
        {
            float target = (float) ((double) stretch * 0.001 * rate);
            if (target < minDelay)
                target = minDelay;
            else if (maxDelay < target)
                target = maxDelay;

            if (! primed)
            {
                smoothed = target;
                warpState = warpAmount;
                feedbackState = feedbackGain;
                primed = true;
            }

            const float wowInc = (float) (0.7 / rate);
            const float flutterInc = (float) (6.3 / rate);

            for (int i = start; i < start + count; ++i)
            {
                smoothed = (target - smoothed) * delayCoeff + smoothed;
                const float r = random.nextFloat();
                const float noiseValue = (r + r) + (-1.0f);
                drift = (noiseValue - drift) * driftCoeff + drift;
                warpState = smoothesWarpAndFeedback ? glideStep (warpState, warpAmount, warpCoeff) : warpAmount;
                feedbackState = smoothesWarpAndFeedback ? glideStep (feedbackState, feedbackGain, feedbackCoeff)
                                                        : feedbackGain;
                const float w = math.sine (wowPhase * 6.2831855f);
                const float f = math.sine (flutterPhase * 6.2831855f);
                wowPhase += wowInc;
                if (wowPhase >= 1.0f)
                    wowPhase -= 1.0f;
                flutterPhase += flutterInc;
                if (flutterPhase >= 1.0f)
                    flutterPhase -= 1.0f;
                const float m = ((f * flutterDepth + w * wowDepth) + drift * driftDepth) * warpState;
                float d = m + smoothed;
                if (d < 2.0f)
                    d = 2.0f;
                else if ((float) (L - 3) < d)
                    d = (float) (L - 3);
                delays.push_back (d);
                const float readPosition = (float) writeIndex - d;

                for (int c = 0; c < channels; ++c)
                {
                    const float x = io[(size_t) c][(size_t) i];
                    float p = readPosition;
                    while (p < 0.0f)
                        p += (float) L;
                    const int k = (int) p;
                    const float t = p - (float) k;
                    float y[4];
                    for (int j = 0; j < 4; ++j)
                    {
                        int index = k - 1 + j;
                        if (index >= L)
                            index -= L;
                        if (index < 0)
                            index += L;
                        y[j] = ring[(size_t) c][(size_t) index];
                    }
                    const float a1 = (y[2] - y[0]) * 0.5f;
                    const float a2 = (((y[1] * -2.5f) + y[0]) + (y[2] + y[2])) + (y[3] * -0.5f);
                    const float a3 = (y[3] - y[0]) * 0.5f + (y[1] - y[2]) * 1.5f;
                    const float wet = ((a3 * t + a2) * t + a1) * t + y[1];
                    ring[(size_t) c][(size_t) writeIndex] = math.tanh (feedbackState * wet) + x;
                    io[(size_t) c][(size_t) i] = wet + x;
                }

                writeIndex = writeIndex + 1 == L ? 0 : writeIndex + 1;
            }
        }

        for (auto& channel : io)
            for (int i = start; i < start + count; ++i)
                channel[(size_t) i] = ceiling (channel[(size_t) i]);
    }
};

/** A few seconds of tones, a sweep and loud bursts that reach the ceiling. */
Signal testSignal (int channels, int length, double rate)
{
    Signal signal ((size_t) channels, std::vector<float> ((size_t) length));

    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            const double time = i / rate;
            double value = 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * time)
                         + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 900.0 * time) * time);

            if ((i / 4000) % 7 == 3)
                value *= 3.0;

            signal[(size_t) c][(size_t) i] = (float) value;
        }
    }

    return signal;
}

struct ReferenceCase
{
    const char* name;
    double rate;
    float warp, feedback;
    bool settingsMove = false;   // Warp and Feedback jump at block boundaries too
    int holdFromBlock = 1 << 30; // from this block on the moving settings hold, so their glides land
};

void PrintTo (const ReferenceCase& c, std::ostream* os)  { *os << c.name; }

constexpr juce::int64 referenceSeed = 20261212;
const int referenceBlockSizes[] = { 512, 17, 1024, 1, 480, 3000, 0, 64 };

/** The settings of one block: Stretch moves every few blocks, Warp and Feedback when asked. */
struct BlockSettings
{
    float warp, stretch, feedback;
};

BlockSettings settingsOfBlock (const ReferenceCase& e, int block)
{
    const float stretches[] = { 300.0f, 10.0f, 2000.0f, 742.0f, 47.0f, 1333.0f };
    const float warps[] = { 0.0f, 100.0f, 35.5f, 80.0f };
    const float feedbacks[] = { 120.0f, 0.0f, 63.3f, 97.0f, 5.0f };
    const float stretch = stretches[(block / 3) % (int) std::size (stretches)];

    if (! e.settingsMove)
        return { e.warp, stretch, e.feedback };

    block = std::min (block, e.holdFromBlock);

    return { warps[(block / 2) % (int) std::size (warps)], stretch, feedbacks[block % (int) std::size (feedbacks)] };
}

/** Runs a few seconds of the test signal through the model, block by block. */
Signal runModel (TapeModel& model, const ReferenceCase& e, const Signal& input)
{
    Signal output = input;
    const int length = (int) input[0].size();

    for (int start = 0, block = 0; start < length; ++block)
    {
        const int size = juce::jmin (referenceBlockSizes[block % (int) std::size (referenceBlockSizes)], length - start);
        const auto settings = settingsOfBlock (e, block);
        model.block (output, start, size, settings.warp, settings.stretch, settings.feedback);
        start += size;
    }

    return output;
}

/** The same through the plug-in, each parameter stored as a host's automation stores it. */
Signal runPlugin (ReelsmearAudioProcessor& processor, const ReferenceCase& e, const Signal& input)
{
    Signal output = input;
    const int length = (int) input[0].size();
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < length; ++block)
    {
        const int size = juce::jmin (referenceBlockSizes[block % (int) std::size (referenceBlockSizes)], length - start);
        const auto settings = settingsOfBlock (e, block);
        storeRaw (processor, ParamIDs::warp, settings.warp);
        storeRaw (processor, ParamIDs::stretch, settings.stretch);
        storeRaw (processor, ParamIDs::feedback, settings.feedback);

        juce::AudioBuffer<float> buffer (2, size);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, size);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + size, output[(size_t) c].begin() + start);

        start += size;
    }

    return output;
}

class ReferenceModel : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (ReferenceModel, PluginMatchesBitForBit)
{
    const auto& e = GetParam();
    const auto input = testSignal (2, (int) (3.0 * e.rate), e.rate);

    auto processor = prepared (e.rate);
    EngineProbe::seed (*processor, referenceSeed);
    const auto pluginOutput = runPlugin (*processor, e, input);

    // Where Warp and Feedback hold still, the plug-in's smoothers must leave no trace: the
    // model without them gives the same bits.
    TapeModel model (e.rate, 2, referenceSeed);
    model.smoothesWarpAndFeedback = e.settingsMove;
    const auto modelOutput = runModel (model, e, input);

    for (int c = 0; c < 2; ++c)
    {
        const int mismatch = firstBitMismatch (pluginOutput[(size_t) c], modelOutput[(size_t) c]);
        EXPECT_EQ (mismatch, -1) << "channel " << c << " sample " << mismatch;
    }

    // The drift noise is juce::Random's own sequence, draw for draw.
    EXPECT_EQ (EngineProbe::seedOf (*processor), model.random.getSeed());

    // The run must exercise the loop's ranges: loud enough to reach the ceiling.
    const auto peak = std::max_element (modelOutput[0].begin(), modelOutput[0].end());
    EXPECT_GT (*peak, 0.891251f);
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

TEST_P (ReferenceModel, EngineMathStaysCloseToThePlatformLibrary)
{
    const auto& e = GetParam();
    const auto input = testSignal (2, (int) (3.0 * e.rate), e.rate);

    TapeModel ownMath (e.rate, 2, referenceSeed);
    TapeModel platform (e.rate, 2, referenceSeed);
    platform.math = platformMath;
    const auto expected = runModel (platform, e, input);
    const auto actual = runModel (ownMath, e, input);

    const float delayDifference = largestDifference (ownMath.delays, platform.delays);
    const float sineLastBits = (platform.wowDepth + platform.flutterDepth) * std::ldexp (1.0f, -22);
    int delaysFurtherApart = 0;

    for (size_t i = 0; i < ownMath.delays.size(); ++i)
    {
        const float delay = platform.delays[i];
        const float step = std::nextafter (delay, INFINITY) - delay;

        if (std::abs (ownMath.delays[i] - delay) > step + sineLastBits)
            ++delaysFurtherApart;
    }
    const float outputDifference = std::max (largestDifference (actual[0], expected[0]),
                                             largestDifference (actual[1], expected[1]));
    std::cout << "largest difference to the platform's sinf and tanhf: " << delayDifference
              << " samples of delay, " << outputDifference << " of output\n";

    // The sines move the read head by up to a few hundred samples; a couple of their last bits
    // (each 2^-24 of their depth) move the delay by that much, plus the delay's own rounding.
    EXPECT_EQ (delaysFurtherApart, 0);

    // Where nothing modulates the read head, only the saturators' last bits differ. Where
    // something does, the read position is a float of up to the ring's length, whose last bit
    // is 1/128 sample or more: a delay difference far below that can still move it by one step,
    // and the signal's slope (about 1 per sample in the loud bursts) turns that into the output.
    const bool readHeadMoves = e.warp > 0.0f || e.settingsMove;
    EXPECT_LT (outputDifference, readHeadMoves ? 0.05f : 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Engine, ReferenceModel,
                          ::testing::Values (ReferenceCase { "Rate44100", 44100.0, 0.0f, 90.0f },
                                             ReferenceCase { "Rate48000", 48000.0, 0.0f, 90.0f },
                                             ReferenceCase { "Rate96000", 96000.0, 0.0f, 90.0f },
                                             // Same noise seed on both sides, so drift, wow and flutter count too;
                                             // feedback values whose 0.01f product differs from a division by 100.
                                             ReferenceCase { "Rate48000Warp60", 48000.0, 60.0f, 40.0f },
                                             ReferenceCase { "Rate44100Warp100", 44100.0, 100.0f, 112.7f },
                                             // Warp and Feedback glide from block to block.
                                             ReferenceCase { "Rate48000SettingsMove", 48000.0, 0.0f, 0.0f, true },
                                             // ... then hold still, so that the glides land on their settings.
                                             ReferenceCase { "Rate48000SettingsLand", 48000.0, 0.0f, 0.0f, true, 10 },
                                             ReferenceCase { "Rate192000SettingsLand", 192000.0, 0.0f, 0.0f, true, 20 },
                                             ReferenceCase { "Rate768000SettingsLand", 768000.0, 0.0f, 0.0f, true, 21 },
                                             // Delays of a few samples: the runs go sample by sample.
                                             ReferenceCase { "Rate1000Warp100", 1000.0, 100.0f, 110.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
