// The host's bypass switch, toggled at random blocks through the built bundle while the input
// and the block sizes vary: a bypassed block passes the input unchanged, and every other block
// keeps the output bounded. Reproduce with REELSMEAR_STRESS_SEED=<the seed printed>.
#include "HostTestSupport.h"
#include "../stress/SignalKinds.h"

namespace
{
constexpr int numBlocks = 400;

TEST_F (HostedPlugin, BypassToggledAtRandomBlocks)
{
    const auto seed = seedFromEnvironment();
    SCOPED_TRACE ("reproduce with REELSMEAR_STRESS_SEED=" + std::to_string (seed));
    juce::Random random (seed);

    plugin->prepareToPlay (sampleRate, maxBlockSamples);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    juce::AudioBuffer<float> input, output;
    int bypassedBlocks = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const bool bypassed = random.nextBool();
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        for (int i = 0; i < 3; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost (random.nextBool() ? (float) random.nextInt (2) : random.nextFloat());

        input.setSize (2, random.nextInt (maxBlockSamples + 1));
        const auto kind = fillInput (input, random);

        output.makeCopyOf (input);
        process (output);

        SCOPED_TRACE ("block " + juce::String (block) + ", " + signalName (kind) + (bypassed ? ", bypassed" : ""));

        if (bypassed)
        {
            ++bypassedBlocks;

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                ASSERT_EQ (std::memcmp (input.getReadPointer (ch), output.getReadPointer (ch),
                                        sizeof (float) * (size_t) input.getNumSamples()), 0) << "channel " << ch;
        }
        else
        {
            const auto violation = findOutputViolation (input, output, outputLimit);
            ASSERT_TRUE (violation.isEmpty()) << violation;
        }
    }

    EXPECT_GT (bypassedBlocks, 0);
    EXPECT_LT (bypassedBlocks, numBlocks);
}
} // namespace
