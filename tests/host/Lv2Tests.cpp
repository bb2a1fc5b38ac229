/*
 * Checks the built LV2 bundle as an LV2 host meets it. The Turtle files must name the plug-in by
 * its URI, with no empty IRI and no empty label. A broken copy in ~/.lv2 must not stand in for the
 * bundle that a load names by path. Once hosted, the plug-in must show its parameters in a fixed
 * order with Bypass first, and its factory presets as programs with exact values.
 */
#include "HostTestSupport.h"

#include <cstdlib>

namespace
{
constexpr auto pluginUri = "urn:wexla:reelsmear";

// A missing file reads as an empty string, which the loop below rejects.
juce::String turtle (const char* fileName)
{
    return reelsmear::host::builtLv2Bundle().getChildFile (fileName).loadFileAsString();
}

TEST (Lv2Bundle, TurtleNamesThePluginByItsUriAndNoEmptyAddress)
{
    // Line endings are normalised so that the exact newline-and-tab layout below matches whether
    // the file has CRLF or LF endings.
    const auto manifest = turtle ("manifest.ttl").replace ("\r\n", "\n");
    EXPECT_TRUE (manifest.contains ("<" + juce::String (pluginUri) + ">\n\ta lv2:Plugin ;")) << manifest;
    EXPECT_FALSE (manifest.contains ("<REELSMEAR>")) << manifest;

    // An empty IRI resolves to the Turtle file's own path.
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl" })
    {
        SCOPED_TRACE (file);
        const auto text = turtle (file);
        ASSERT_TRUE (text.isNotEmpty());
        EXPECT_FALSE (text.contains ("<>"));
        EXPECT_FALSE (text.contains ("rdfs:label \"\""));
    }
}

/** Points the per-user LV2 folder at a scratch folder for one test, and puts it back after. */
struct ScratchLv2Home : public ::testing::Test
{
    void SetUp() override
    {
        // Saved before anything changes, so that TearDown can put it back.
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // The folder is made before HOME moves, so a failed assert returns with HOME untouched.
        ASSERT_TRUE (home.getChildFile (".lv2").createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // A fresh name for each fixture, so leftovers from an earlier run cannot collide.
    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("reelsmear-home", {});
    juce::String previousHome;
};

TEST_F (ScratchLv2Home, NamedBundlePlaysWhereACopyIsFoundFirst)
{
    // A copy in ~/.lv2, which LV2 hosts search first, whose library is no library: an instance
    // made from it would fail.
    const auto built = reelsmear::host::builtLv2Bundle();
    const auto installed = home.getChildFile (".lv2/REELSMEAR.lv2");
    ASSERT_TRUE (built.copyDirectoryTo (installed));
    const auto libraries = installed.findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_FALSE (libraries.isEmpty());

    // Every shared object in the copy becomes plain text, so any instance made from the copy
    // cannot open its library.
    for (const auto& library : libraries)
        ASSERT_TRUE (library.replaceWithText ("not a library"));

    juce::String error;
    // Named by its built path, the bundle must load even with the broken copy sitting in ~/.lv2.
    EXPECT_NE (reelsmear::host::load (built, 48000.0, 512, error), nullptr) << error;

    // Named in turn, the copy is the one that plays.
    ASSERT_NE (reelsmear::host::describe (installed), nullptr);
    // The copy's Turtle is intact, so it still describes, but loading it fails: the load used the
    // named bundle and nothing else.
    EXPECT_EQ (reelsmear::host::load (installed, 48000.0, 512, error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}

struct HostedLv2 : public HostedPlugin
{
    void SetUp() override
    {
        // Assigned before the base SetUp runs, so that the bundle is in place by then.
        hostedBundle = reelsmear::host::builtLv2Bundle();
        HostedPlugin::SetUp();
    }
};

TEST_F (HostedLv2, ParametersAsAnLv2HostSeesThem)
{
    juce::StringArray names;

    for (auto* p : plugin->getParameters())
        names.add (p->getName (1024));

    EXPECT_EQ (names.joinIntoString (","), juce::String ("Bypass,Feedback,Stretch,Warp"));
    // The first parameter is also the one the host treats as bypass.
    EXPECT_EQ (plugin->getBypassParameter(), plugin->getParameters()[0]);
}

TEST_F (HostedLv2, FactoryPresetsAreTheHostsPrograms)
{
    struct Expected { const char* name; float warp, stretch, feedback; };
    const Expected table[] = {
        { "Slapback",    5.0f,   95.0f,  10.0f },
        { "Default",     25.0f,  300.0f, 40.0f },
        { "Wide Warble", 100.0f, 420.0f, 45.0f },
        { "Dub Echo",    20.0f,  750.0f, 100.0f },
        { "Runaway",     35.0f,  380.0f, 120.0f },
    };

    // Equal counts rule out an extra or a missing preset.
    ASSERT_EQ (plugin->getNumPrograms(), (int) std::size (table));

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.name);
        int index = -1;

        // The program is found by name, so program order does not matter; with duplicate names the
        // last index wins.
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == e.name)
                index = i;

        ASSERT_GE (index, 0);
        plugin->setCurrentProgram (index);
        runSilentBlock();
        // Exact equality: preset values must arrive unrounded.
        EXPECT_EQ (realValue ("Warp"), e.warp);
        EXPECT_EQ (realValue ("Stretch"), e.stretch);
        EXPECT_EQ (realValue ("Feedback"), e.feedback);
    }
}
} // namespace
