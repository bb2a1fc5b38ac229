/*
 * Checks, once per format, what a host sees of the bundle: its listing, its parameter ranges and
 * defaults in their own units, and its component state. Each edit is followed by runSilentBlock
 * before any state is read or compared, so LV2 reports it as VST3 does. A saved state must restore
 * the edited values and save again identically. Damaged or foreign data must leave both the values
 * and the saved bytes alone.
 */
#include "HostTestSupport.h"

namespace
{
TEST_P (HostedInFormat, DescriptionAsAHostListsIt)
{
    const auto description = reelsmear::host::describe (hostedBundle);
    ASSERT_NE (description, nullptr) << hostedBundle.getFullPathName();

    EXPECT_EQ (description->name, juce::String ("REELSMEAR"));
    EXPECT_EQ (description->manufacturerName, juce::String ("Wexla"));
    // GetParam is "VST3" or "LV2", so the listing must name the same format that the fixture
    // loaded.
    EXPECT_EQ (description->pluginFormatName, juce::String (GetParam()));
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
    EXPECT_EQ (plugin->getName(), juce::String ("REELSMEAR"));
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

TEST_P (HostedInFormat, ParameterRangesAndDefaultsInTheirOwnUnits)
{
    struct Expected { const char* name; float minimum, maximum, defaultValue; };
    const Expected table[] = {
        { "Warp",     0.0f,  100.0f,  25.0f },
        { "Stretch",  10.0f, 2000.0f, 300.0f },
        { "Feedback", 0.0f,  120.0f,  40.0f },
    };

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.name);
        auto* p = parameter (e.name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reelsmear::host::realRange (*p), juce::Range<float> (e.minimum, e.maximum));
        // The default is read back as the host's text for the normalised default, so a non-linear
        // range is still checked in real units.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024).getFloatValue(), e.defaultValue);
        EXPECT_EQ (realValue (e.name), e.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
    }

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST_P (HostedInFormat, StateRoundTripsThroughTheHost)
{
    setReal ("Warp", 70.0f);
    setReal ("Stretch", 1200.0f);
    setReal ("Feedback", 110.0f);
    runSilentBlock();

    const auto saved = reelsmear::host::getComponentState (*plugin);
    ASSERT_GT (saved.getSize(), 8u);
    // Every saved state starts with the four magic bytes "VC2!".
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    setReal ("Warp", 1.0f);
    setReal ("Stretch", 15.0f);
    setReal ("Feedback", 0.0f);
    runSilentBlock();
    // Makes sure the restore below is observable rather than a no-op.
    ASSERT_NE (reelsmear::host::getComponentState (*plugin), saved);

    reelsmear::host::setComponentState (*plugin, saved);
    runSilentBlock();

    EXPECT_EQ (realValue ("Warp"), 70.0f);
    EXPECT_EQ (realValue ("Stretch"), 1200.0f);
    EXPECT_EQ (realValue ("Feedback"), 110.0f);
    EXPECT_EQ (reelsmear::host::getComponentState (*plugin), saved);
}

TEST_P (HostedInFormat, DamagedOrForeignStateChangesNothing)
{
    setReal ("Stretch", 1200.0f);
    runSilentBlock();
    const auto saved = reelsmear::host::getComponentState (*plugin);
    // With more than 16 bytes, halving still leaves more than the 8-byte header, so the truncation
    // falls inside the data.
    ASSERT_GT (saved.getSize(), 16u);

    auto truncated = saved;
    truncated.setSize (saved.getSize() / 2);
    auto wrongMagic = saved;
    wrongMagic[0] = 'X';
    // sizeof counts the terminating NUL, so this block is 25 bytes.
    const char foreign[] = "not a state block at all";

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case table[] = {
        { "Truncated",  truncated },
        { "WrongMagic", wrongMagic },
        { "Foreign",    juce::MemoryBlock (foreign, sizeof (foreign)) },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        reelsmear::host::setComponentState (*plugin, c.block);
        runSilentBlock();
        EXPECT_EQ (realValue ("Stretch"), 1200.0f);
        EXPECT_EQ (reelsmear::host::getComponentState (*plugin), saved);
    }
}

REELSMEAR_TEST_EACH_FORMAT (HostedInFormat);
} // namespace
