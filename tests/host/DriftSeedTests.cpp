#include "HostTestSupport.h"
#include "../StateBlocks.h"
#include "../../plugin/DriftSeedInterface.h"

#include <cmath>
#include <cstring>

namespace
{
using reelsmear::host::setDriftSeed;

/** Two instances of the built VST3 bundle, as two tracks of a host, at full Warp so that the
    drift moves the read head as far as it goes. */
struct TwoInstances : public HostedPlugin
{
    void SetUp() override
    {
        HostedPlugin::SetUp();
        ASSERT_NE (plugin, nullptr);

        juce::String error;
        other = reelsmear::host::load (hostedBundle, sampleRate, blockSize, error);
        ASSERT_NE (other, nullptr) << error;

        for (auto* instance : { plugin.get(), other.get() })
        {
            reelsmear::host::setRealValue (*reelsmear::host::findParameter (*instance, "Warp"), 100.0f);
            instance->prepareToPlay (sampleRate, blockSize);
        }
    }

    void TearDown() override
    {
        if (other != nullptr)
            other->releaseResources();

        other.reset();
        HostedPlugin::TearDown();
    }

    /** Stops and starts the instance, as a host does between plays: JUCE's VST3 hosting skips a
        prepareToPlay with unchanged settings while the instance is active. */
    static void restart (juce::AudioPluginInstance& instance)
    {
        instance.releaseResources();
        instance.prepareToPlay (sampleRate, blockSize);
    }

    // Renders are compared with == rather than EXPECT_EQ: a failure would print every byte of both.

    /** Half a second of a sine through the instance in host-sized blocks, both channels in a row. */
    static juce::MemoryBlock render (juce::AudioPluginInstance& instance)
    {
        constexpr int numBlocks = (int) sampleRate / 2 / blockSize;
        juce::MemoryOutputStream output;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = 0.5f * std::sin (0.05f * (float) (b * blockSize + i));
                block.setSample (0, i, sample);
                block.setSample (1, i, sample);
            }

            instance.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                output.write (block.getReadPointer (c), sizeof (float) * (size_t) blockSize);
        }

        return output.getMemoryBlock();
    }

    std::unique_ptr<juce::AudioPluginInstance> other;
};

TEST_F (TwoInstances, HostThatDoesNotAskGetsInstancesWithTheirOwnRandomDrift)
{
    EXPECT_TRUE (render (*plugin) != render (*other));
}

TEST_F (TwoInstances, GivenSeedStartsTheDriftOverWhateverRanBefore)
{
    ASSERT_TRUE (setDriftSeed (*plugin, 42));
    ASSERT_TRUE (setDriftSeed (*other, 42));
    const auto seeded = render (*plugin);
    EXPECT_TRUE (render (*other) == seeded);

    // Without a new seed the sequence runs on across prepareToPlay, as in a host...
    restart (*plugin);
    EXPECT_TRUE (render (*plugin) != seeded);

    // ...and the same seed after that starts it over; another seed gives another drift.
    restart (*plugin);
    ASSERT_TRUE (setDriftSeed (*plugin, 42));
    EXPECT_TRUE (render (*plugin) == seeded);

    restart (*other);
    ASSERT_TRUE (setDriftSeed (*other, 43));
    EXPECT_TRUE (render (*other) != seeded);
}

TEST_F (TwoInstances, StateBlockHoldsTheParametersAndNothingOfTheSeed)
{
    ASSERT_TRUE (setDriftSeed (*plugin, 42));
    const auto expected = stateBlocks::makeBlock (stateBlocks::paramsXml ("<PARAM id=\"FEEDBACK\" value=\"40.0\"/>"
                                                                          "<PARAM id=\"STRETCH\" value=\"300.0\"/>"
                                                                          "<PARAM id=\"WARP\" value=\"100.0\"/>"));

    for (const auto* when : { "before running", "after running" })
    {
        SCOPED_TRACE (when);
        const auto seededState = reelsmear::host::getComponentState (*plugin);
        EXPECT_EQ (seededState, reelsmear::host::getComponentState (*other));

        // The plug-in's own block, ahead of the wrapper's trailer, byte for byte.
        ASSERT_GE (seededState.getSize(), expected.getSize());
        EXPECT_EQ (juce::MemoryBlock (seededState.getData(), expected.getSize()), expected);

        render (*plugin);
        render (*other);
    }
}

TEST_F (HostedPlugin, OnlyTheVst3InstanceTakesASeedAndOnlyInItsRange)
{
    struct Case { juce::int64 seed; bool taken; };
    const Case cases[] { { 0, true }, { reelsmear::maxDriftSeed, true }, { -1, false }, { reelsmear::maxDriftSeed + 1, false } };

    EXPECT_TRUE (reelsmear::host::offersDriftSeed (*plugin));
    plugin->prepareToPlay (sampleRate, blockSize);

    for (const auto& c : cases)
        EXPECT_EQ (setDriftSeed (*plugin, c.seed), c.taken) << c.seed;

    juce::String error;
    const auto lv2 = reelsmear::host::load (reelsmear::host::builtLv2Bundle(), sampleRate, blockSize, error);
    ASSERT_NE (lv2, nullptr) << error;
    EXPECT_FALSE (reelsmear::host::offersDriftSeed (*lv2));
    EXPECT_FALSE (setDriftSeed (*lv2, 42));
}
}
