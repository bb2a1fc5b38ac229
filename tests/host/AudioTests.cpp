/*
 * Drives audio through the built bundle in each format and compares it sample for sample.
 * HostedTape fixes Warp at 0, Stretch at 300 ms and Feedback at 40 before prepareToPlay, so echoes
 * fall on exact samples. Its run() feeds a mono signal in host-sized blocks, copies it to both
 * channels and collects channel 0. One test checks the echo train of an impulse; the other checks
 * that bypass passes audio untouched and that the tape does not advance while bypassed.
 */
#include "HostTestSupport.h"
#include "../../plugin/EngineMath.h"

#include <cmath>

namespace
{
// At 48 kHz, Stretch 300 ms is 14400 samples; Feedback 40 reaches the engine as 40 × 0.01f.
constexpr int echoSpacing = 14400;
// The checks below use ASSERT_EQ, so this must equal the engine's float product bit for bit rather
// than 0.4.
constexpr float feedbackGain40 = 0.39999998f;

struct HostedTape : public HostedInFormat
{
    void SetUp() override
    {
        HostedInFormat::SetUp();
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_NE (plugin, nullptr);
        setReal ("Warp", 0.0f);
        setReal ("Stretch", 300.0f);
        setReal ("Feedback", 40.0f);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    /** Runs one channel of samples through in host-sized blocks, the same on both channels. */
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> output (input.size());

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            // The last block may be short: the 43201 samples of the impulse test make 84 blocks of
            // 512 and one of 193.
            const auto size = (int) juce::jmin ((size_t) blockSize, input.size() - start);
            juce::AudioBuffer<float> buffer (2, size);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + start, size);

            process (buffer);
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1), sizeof (float) * (size_t) size), 0);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + size, output.begin() + (long) start);
        }

        return output;
    }

    static std::vector<float> impulse (size_t length)
    {
        std::vector<float> signal (length, 0.0f);
        signal[0] = 0.5f;
        return signal;
    }
};

TEST_P (HostedTape, ImpulseEchoesThroughTheBuiltBundle)
{
    const size_t length = echoSpacing * 3 + 1;
    const auto output = run (impulse (length));

    std::vector<float> expected (length, 0.0f);
    // The first repeat returns at full level; each later one is the previous repeat times the
    // feedback gain, passed through tanh.
    expected[0] = expected[echoSpacing] = 0.5f;
    expected[2 * echoSpacing] = EngineMath::tanh (feedbackGain40 * 0.5f);
    expected[3 * echoSpacing] = EngineMath::tanh (feedbackGain40 * expected[2 * echoSpacing]);

    for (size_t i = 0; i < length; ++i)
        ASSERT_EQ (output[i], expected[i]) << "sample " << i;
}

TEST_P (HostedTape, BypassPassesAudioAndLeavesTheTapeAsItWas)
{
    const int before = 10 * blockSize;
    const int bypassed = 8 * blockSize;
    const auto first = run (impulse ((size_t) before));
    ASSERT_EQ (first[0], 0.5f);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);

    juce::Random rng (42);
    std::vector<float> noise ((size_t) bypassed);
    for (auto& sample : noise)
        sample = rng.nextFloat() * 2.0f - 1.0f;

    const auto passed = run (noise);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_EQ (passed[i], noise[i]) << "sample " << i;

    bypass->setValueNotifyingHost (0.0f);

    // The engine rested while bypassed: the echo of the first impulse comes when the engine
    // itself reaches 14400 samples, counting none of the bypassed ones.
    const auto resumed = run (std::vector<float> ((size_t) echoSpacing, 0.0f));
    // The engine has already run the 5120 samples before bypass, so the echo due at 14400 lands at
    // 14400 - 5120 = 9280 of the resumed run.
    const auto echoAt = (size_t) (echoSpacing - before);

    for (size_t i = 0; i < resumed.size(); ++i)
        ASSERT_EQ (resumed[i], i == echoAt ? 0.5f : 0.0f) << "sample " << i;
}
REELSMEAR_TEST_EACH_FORMAT (HostedTape);
} // namespace
