/*
 * Checks the VST3 instance as a host sees it: its buses, layouts and parameter list, how parameter
 * text rounds and clamps, and the layout of its component state, with the plug-in's block ahead of
 * the wrapper's trailer. The last tests damage the trailer's size field or its private data. They
 * require that the plug-in's values still restore from the block in front, and that the bypass
 * switch still comes back from private data the wrapper wrote itself.
 */
#include "HostTestSupport.h"
#include "../StateBlocks.h"

namespace
{
using Set = juce::AudioChannelSet;

TEST_F (HostedPlugin, BusesMidiAndLatency)
{
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 2.0);
}

TEST_F (HostedPlugin, NegotiatesOnlyMatchingMonoOrStereo)
{
    struct Case { Set in, out; bool accepted; };
    // A layout is accepted only when input and output match, mono with mono or stereo with stereo.
    const Case table[] = {
        { Set::mono(), Set::mono(), true },     { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },  { Set::stereo(), Set::mono(), false },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST_F (HostedPlugin, ParametersAsTheHostSeesThem)
{
    struct Expected { const char* name; const char* id; float defaultValue; const char* text; };
    // Defaults are normalised. Warp 25 of 0..100 gives 0.25 and Feedback 40 of 0..120 gives
    // 0.333333. Stretch 300 of 10..2000 would give 0.1457 if linear, so its 0.509613 shows a
    // skewed mapping. Bypass has no ID or text to check.
    const Expected table[] = {
        { "Warp",     "2656904",   0.25f,     "25.0" },
        { "Stretch",  "983593701", 0.509613f, "300" },
        { "Feedback", "591125381", 0.333333f, "40.0" },
        { "Bypass",   nullptr,     0.0f,      nullptr },
    };

    const auto& params = plugin->getParameters();
    // There are exactly four parameters in this order, so index 3 must be the bypass.
    ASSERT_EQ (params.size(), (int) std::size (table));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = table[i];
        auto* p = params[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p->getName (1024), juce::String (e.name));
        EXPECT_NEAR (p->getDefaultValue(), e.defaultValue, 1.0e-6f);
        EXPECT_TRUE (p->isAutomatable());

        if (e.id != nullptr)
        {
            // Continuous parameters report the processor's default step count.
            EXPECT_EQ (p->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << "continuous";
            EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID(), juce::String (e.id));
            // There is no unit label: units appear nowhere in the host's text, so Stretch shows
            // plain "300".
            EXPECT_TRUE (p->getLabel().isEmpty());
            EXPECT_EQ (p->getCurrentValueAsText(), juce::String (e.text));
        }
    }

    EXPECT_EQ (plugin->getBypassParameter(), params[3]);
}

TEST_F (HostedPlugin, ParameterTextRoundTripsThroughTheWrapper)
{
    // 2500 is past Stretch's 2000 maximum and comes back clamped. Stretch's text has no decimals
    // and Warp's has one, so 33.37 reads as 33.4.
    setReal ("Stretch", 2500.0f);
    EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("2000"));

    setReal ("Warp", 33.37f);
    EXPECT_EQ (parameter ("Warp")->getCurrentValueAsText(), juce::String ("33.4"));
}

TEST_F (HostedPlugin, ComponentStateCarriesTheBlockAndTheWrapperTrailer)
{
    setReal ("Warp", 70.0f);
    setReal ("Stretch", 1200.0f);
    setReal ("Feedback", 110.0f);

    const auto saved = reelsmear::host::getComponentState (*plugin);
    ASSERT_GT (saved.getSize(), 24u);
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    // Bytes 4 to 7 hold the little-endian length of the XML text that starts at byte 8.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                              (int) juce::ByteOrder::littleEndianInt (saved.begin() + 4));
    EXPECT_TRUE (text.contains ("<PARAM id=\"STRETCH\" value=\"1200.0\"/>")) << text;
    // The wrapper's trailer ends with its 15-byte identifier.
    EXPECT_EQ (std::memcmp (saved.begin() + saved.getSize() - 15, "JUCEPrivateData", 15), 0);

    setReal ("Warp", 1.0f);
    setReal ("Stretch", 15.0f);
    setReal ("Feedback", 0.0f);
    reelsmear::host::setComponentState (*plugin, saved);

    EXPECT_EQ (parameter ("Warp")->getCurrentValueAsText(), juce::String ("70.0"));
    EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("1200"));
    EXPECT_EQ (parameter ("Feedback")->getCurrentValueAsText(), juce::String ("110.0"));
    EXPECT_EQ (reelsmear::host::getComponentState (*plugin), saved);
}

TEST_F (HostedPlugin, ForeignComponentStateChangesNothing)
{
    setReal ("Feedback", 90.0f);
    const auto before = reelsmear::host::getComponentState (*plugin);

    const char garbage[] = "not a state block at all";
    reelsmear::host::setComponentState (*plugin, juce::MemoryBlock (garbage, sizeof (garbage)));

    EXPECT_EQ (parameter ("Feedback")->getCurrentValueAsText(), juce::String ("90.0"));
    EXPECT_EQ (reelsmear::host::getComponentState (*plugin), before);
}

/** The saved component state with the size field of the wrapper's private trailer overwritten. */
juce::MemoryBlock withTrailerSize (juce::MemoryBlock state, juce::uint64 size)
{
    const auto identifierBytes = std::strlen (stateBlocks::trailerIdentifier);
    // The 8-byte size field sits just before the identifier at the very end. For a 200-byte state
    // and a 15-byte identifier it starts at 200 - 15 - 8 = 177.
    const auto offset = state.getSize() - identifierBytes - sizeof (size);

    // The field is stored little-endian.
    for (size_t i = 0; i < sizeof (size); ++i)
        state[(int) (offset + i)] = (char) (size >> (8 * i));

    return state;
}

TEST_F (HostedPlugin, DamagedTrailerSizeNeitherCrashesNorLosesTheState)
{
    setReal ("Stretch", 1200.0f);
    const auto saved = reelsmear::host::getComponentState (*plugin);
    const auto savedSize = (juce::uint64) saved.getSize();

    // Sizes that wrap the wrapper's arithmetic around or point before the block's start.
    const juce::uint64 sizes[] = { ~(juce::uint64) 0, (juce::uint64) 1 << 63, 0xfffffff0u,
                                   savedSize, savedSize - 30, savedSize + 1 };

    for (const auto size : sizes)
    {
        // Each size is traced in hex. Stretch is moved away first, so every case must restore 1200
        // again.
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) size));
        setReal ("Stretch", 15.0f);
        reelsmear::host::setComponentState (*plugin, withTrailerSize (saved, size));

        // The plug-in's own block in front of the trailer is intact, so it restores.
        EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("1200"));
    }

    // After all the damaged sizes, a plain save still matches the original bytes.
    EXPECT_EQ (reelsmear::host::getComponentState (*plugin), saved);
}

/** The saved component state with the private data inside the wrapper's trailer replaced. */
juce::MemoryBlock withPrivateData (const juce::MemoryBlock& state, const juce::MemoryBlock& privateData)
{
    // The plug-in's block spans its length field plus 9 bytes, the same span the fuzzer keeps;
    // everything after it is replaced by a new trailer.
    const auto pluginBytes = (size_t) juce::ByteOrder::littleEndianInt (state.begin() + 4) + 9;
    return stateBlocks::withTrailer (juce::MemoryBlock (state.getData(), pluginBytes), privateData);
}

/** Private data in the wrapper's own format (a serialised value tree) with damaged counts. */
juce::MemoryBlock privateTree (int numProperties, int numChildren, int depth = 1)
{
    juce::MemoryOutputStream out;

    // Each level writes the identifier, a property count (nonzero only at level 0) and a child
    // count: 1 to chain to the next level, and numChildren at the last. A depth of 3 thus nests
    // three trees, with the deepest claiming numChildren children.
    for (int level = 0; level < depth; ++level)
    {
        out.writeString (stateBlocks::trailerIdentifier);
        out.writeCompressedInt (level == 0 ? numProperties : 0);
        out.writeCompressedInt (level + 1 < depth ? 1 : numChildren);
    }

    return out.getMemoryBlock();
}

TEST_F (HostedPlugin, DamagedPrivateDataNeitherHangsNorCrashes)
{
    setReal ("Stretch", 1200.0f);
    const auto saved = reelsmear::host::getComponentState (*plugin);

    struct Case { const char* name; juce::MemoryBlock privateData; };
    // Counts near INT_MAX with no data behind them, and 200000 nested levels.
    const Case table[] = {
        { "BillionsOfProperties", privateTree (std::numeric_limits<int>::max(), 0) },
        { "BillionsOfChildren",   privateTree (0, std::numeric_limits<int>::max()) },
        { "DeepNesting",          privateTree (0, 0, 200000) },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        setReal ("Stretch", 15.0f);
        reelsmear::host::setComponentState (*plugin, withPrivateData (saved, c.privateData));
        // The plug-in's block in front of the damaged private data still restores Stretch.
        EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("1200"));
    }

    // What the wrapper writes itself still brings the bypass switch back.
    auto* bypass = plugin->getBypassParameter();
    // The bypass state travels in the wrapper's private data, so this round trip shows that the
    // trailer still works after the damaged cases.
    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = reelsmear::host::getComponentState (*plugin);
    bypass->setValueNotifyingHost (0.0f);
    reelsmear::host::setComponentState (*plugin, bypassed);
    EXPECT_EQ (bypass->getValue(), 1.0f);
}
} // namespace
