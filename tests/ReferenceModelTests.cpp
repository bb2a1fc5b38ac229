// An independent, deliberately plain scalar model of the tape engine (preparation, tape loop
// and output ceiling), written step by step from the algorithm's description and sharing no
// code with the plug-in. The plug-in must match it bit for bit.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace engine_test;

struct TapeModel
{
    double rate = 44100.0;
    int L = 0, writeIndex = 0;
    bool primed = false;
    float minDelay = 0, maxDelay = 0, smoothed = 0, delayCoeff = 0;
    float wowDepth = 0, flutterDepth = 0, driftDepth = 0;
    float wowPhase = 0, flutterPhase = 0, drift = 0, driftCoeff = 0;
    std::vector<std::vector<float>> ring;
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
        smoothed = minDelay;
    }

    static float ceiling (float x)
    {
        const float T = 0.891251f;
        const float K = 0.09874898f;
        const float a = fabsf (x);
        if (a <= T)
            return x;
        const float y = tanhf ((a - T) / K) * K + T;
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
                const float w = sinf (wowPhase * 6.2831855f);
                const float f = sinf (flutterPhase * 6.2831855f);
                wowPhase += wowInc;
                if (wowPhase >= 1.0f)
                    wowPhase -= 1.0f;
                flutterPhase += flutterInc;
                if (flutterPhase >= 1.0f)
                    flutterPhase -= 1.0f;
                const float m = ((f * flutterDepth + w * wowDepth) + drift * driftDepth) * warpAmount;
                float d = m + smoothed;
                if (d < 2.0f)
                    d = 2.0f;
                else if ((float) (L - 3) < d)
                    d = (float) (L - 3);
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
                    ring[(size_t) c][(size_t) writeIndex] = tanhf (feedbackGain * wet) + x;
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
};

void PrintTo (const ReferenceCase& c, std::ostream* os)  { *os << c.name; }

class ReferenceModel : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (ReferenceModel, PluginMatchesBitForBit)
{
    const auto& e = GetParam();
    constexpr juce::int64 seed = 20261212;
    const float feedback = e.feedback;
    const int blockSizes[] = { 512, 17, 1024, 1, 480, 3000, 0, 64 };
    const float stretches[] = { 300.0f, 10.0f, 2000.0f, 742.0f, 47.0f, 1333.0f };

    const int length = (int) (3.0 * e.rate);
    const auto input = testSignal (2, length, e.rate);

    auto processor = prepared (e.rate);
    EngineProbe::seed (*processor, seed);
    TapeModel model (e.rate, 2, seed);

    Signal pluginOutput = input, modelOutput = input;
    juce::MidiBuffer midi;
    int block = 0;

    for (int start = 0; start < length; ++block)
    {
        const int size = juce::jmin (blockSizes[block % (int) std::size (blockSizes)], length - start);

        // Stretch moves at block boundaries, every few blocks.
        const float stretch = stretches[(block / 3) % (int) std::size (stretches)];
        storeRaw (*processor, ParamIDs::warp, e.warp);
        storeRaw (*processor, ParamIDs::stretch, stretch);
        storeRaw (*processor, ParamIDs::feedback, feedback);

        juce::AudioBuffer<float> buffer (2, size);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, size);

        processor->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + size, pluginOutput[(size_t) c].begin() + start);

        model.block (modelOutput, start, size, e.warp, stretch, feedback);
        start += size;
    }

    for (int c = 0; c < 2; ++c)
    {
        const int mismatch = firstBitMismatch (pluginOutput[(size_t) c], modelOutput[(size_t) c]);
        EXPECT_EQ (mismatch, -1) << "channel " << c << " sample " << mismatch;
    }

    // The run must exercise the loop's ranges: loud enough to reach the ceiling.
    const auto peak = std::max_element (modelOutput[0].begin(), modelOutput[0].end());
    EXPECT_GT (*peak, 0.891251f);
}

INSTANTIATE_TEST_SUITE_P (Engine, ReferenceModel,
                          ::testing::Values (ReferenceCase { "Rate44100", 44100.0, 0.0f, 90.0f },
                                             ReferenceCase { "Rate48000", 48000.0, 0.0f, 90.0f },
                                             ReferenceCase { "Rate96000", 96000.0, 0.0f, 90.0f },
                                             // Same noise seed on both sides, so drift, wow and flutter count too;
                                             // feedback values whose 0.01f product differs from a division by 100.
                                             ReferenceCase { "Rate48000Warp60", 48000.0, 60.0f, 40.0f },
                                             ReferenceCase { "Rate44100Warp100", 44100.0, 100.0f, 112.7f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
