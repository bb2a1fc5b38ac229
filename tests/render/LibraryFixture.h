#pragma once

// The scratch folder and shell that the render tool's library tests drive it through.
#include "RenderTestSupport.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <map>

namespace reelsmear::tests
{
/** A scratch folder per test and a shell in it, where "render" runs the tool on the built bundle. */
struct Library : public ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int toolTimeoutMs = 300000;

    void SetUp() override
    {
        folder = renderTest::makeScratchFolder ("reelsmear-library-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override   { folder.deleteRecursively(); }

    using Run = renderTest::ToolRun;

    Run shell (const juce::String& script) const
    {
        const juce::StringArray command { "sh", "-c",
            "cd \"$0\" || exit 1; tool=\"$1\" plugin=\"$2\"; render() { \"$tool\" \"$@\" --plugin \"$plugin\"; }; " + script,
            folder.getFullPathName(), REELSMEAR_RENDER_TOOL, reelsmear::host::builtBundle().getFullPathName() };

        return renderTest::runCommand (command, toolTimeoutMs);
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    /** A short 32-bit float WAV: an impulse of the given height every 0.1 s, so that files
        differ and their echoes show in the output. */
    void writeWav (const juce::String& name, float height, int numSamples = 9600) const
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        audio.clear();

        for (int i = 0; i < numSamples; i += 4800)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, height);

        ASSERT_TRUE (file (name).getParentDirectory().createDirectory());
        renderTest::writeAudioFile (file (name), audio, rate, 32);
    }

    /** Every file under a folder, hidden ones too, as relative paths in order. */
    juce::StringArray filesUnder (const juce::String& name) const
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (file (name), true, "*", juce::File::findFiles))
            paths.add (entry.getFile().getRelativePathFrom (file (name)));

        paths.sort (false);
        return paths;
    }

    /** Every file under two folders is the same, byte for byte, and there is at least one. */
    void expectSameFiles (const juce::String& a, const juce::String& b) const
    {
        const auto files = filesUnder (a);
        EXPECT_FALSE (files.isEmpty());
        EXPECT_EQ (files, filesUnder (b));

        for (const auto& f : files)
            EXPECT_TRUE (file (a).getChildFile (f).hasIdenticalContentTo (file (b).getChildFile (f))) << f;
    }

    juce::File folder;
};

/** The records of a JSON Lines manifest, by output path; a line that does not parse fails. */
inline std::multimap<juce::String, juce::var> readManifest (const juce::File& manifest)
{
    std::multimap<juce::String, juce::var> records;

    for (const auto& line : juce::StringArray::fromLines (manifest.loadFileAsString().trimEnd()))
    {
        juce::var record;
        EXPECT_TRUE (juce::JSON::parse (line, record).wasOk()) << line;
        records.emplace (record["output"].toString(), record);
    }

    return records;
}

}
