// End to end: reelsmear-render --plugin DIR/REELSMEAR.lv2 renders through that very bundle,
// whatever copy of the plug-in lies in the folders LV2 hosts search (~/.lv2 and /usr/lib/lv2),
// names it, and keeps the LV2 library's own messages off the terminal.
#include "../host/HostTestSupport.h"

#include <unistd.h>

namespace
{
constexpr int toolTimeoutMs = 120000;
constexpr auto systemLv2 = "/usr/lib/lv2";

/** Where copies of the plug-in lie, beside the build tree's bundle. */
struct Copies
{
    const char* name;
    bool inHome, inSystem;
};

void PrintTo (const Copies& copies, std::ostream* out)   { *out << copies.name; }

/** A scratch home and a scratch folder to lay over the system's LV2 folder, either of which may
    hold a copy of the built LV2 bundle whose library cannot be opened: a render through such a
    copy fails, so a render that succeeds did not use it. */
struct Lv2BundleChoice : public ::testing::TestWithParam<Copies>
{
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reelsmear-lv2-choice", {});
        home = folder.getChildFile ("home");
        systemFolder = folder.getChildFile ("system-lv2");
        ASSERT_TRUE (home.createDirectory() && systemFolder.createDirectory());

        if (GetParam().inSystem && ! canLayOverSystemFolder())
            GTEST_SKIP() << "laying a folder over " << systemLv2 << " takes root and a private mount namespace "
                            "(unshare --mount), which this run does not have";

        if (GetParam().inHome)
            copies.add (brokenCopy (home.getChildFile (".lv2"), home.getChildFile (".lv2")));

        if (GetParam().inSystem)
            copies.add (brokenCopy (systemFolder, juce::File (systemLv2)));
    }

    void TearDown() override   { folder.deleteRecursively(); }

    /** Copies the built LV2 bundle into lv2Folder as REELSMEAR.lv2, with a library that is no
        library, and returns the path the tool sees it at (seenFolder/REELSMEAR.lv2). */
    juce::File brokenCopy (const juce::File& lv2Folder, const juce::File& seenFolder) const
    {
        const auto copy = lv2Folder.getChildFile ("REELSMEAR.lv2");
        EXPECT_TRUE (reelsmear::host::builtLv2Bundle().copyDirectoryTo (copy));
        const auto libraries = copy.findChildFiles (juce::File::findFiles, false, "*.so");
        EXPECT_FALSE (libraries.isEmpty());

        for (const auto& library : libraries)
            EXPECT_TRUE (library.replaceWithText ("not a library"));

        return seenFolder.getChildFile ("REELSMEAR.lv2");
    }

    struct Run
    {
        int exitCode;
        juce::String output;   // standard output and standard error
    };

    /** Runs the tool in the folder with the scratch home; with overSystem, in a private mount
        namespace where the scratch folder lies over /usr/lib/lv2. */
    Run run (const juce::StringArray& arguments, bool overSystem) const
    {
        // Through a shell, whose status tells a crash (128 + signal) from success.
        juce::StringArray command;

        if (overSystem)
            command = juce::StringArray { "unshare", "--mount", "--propagation", "private", "sh", "-c",
                                          "mount --bind \"$0\" " + juce::String (systemLv2) + " && \"$@\"",
                                          systemFolder.getFullPathName() };
        else
            command = juce::StringArray { "sh", "-c", "\"$@\"", "sh" };

        command.addArray (juce::StringArray { "env", "HOME=" + home.getFullPathName(), REELSMEAR_RENDER_TOOL });
        command.addArray (arguments);

        juce::ChildProcess process;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        const auto started = process.start (command);
        previous.setAsCurrentWorkingDirectory();

        if (! started)
            return { -1, "could not start " + command.joinIntoString (" ") };

        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (toolTimeoutMs);
        return { (int) process.getExitCode(), output };
    }

    /** Whether a private mount namespace can lay a folder over /usr/lib/lv2 here: it takes root. */
    bool canLayOverSystemFolder() const
    {
        return geteuid() == 0 && juce::File (systemLv2).isDirectory() && run ({ "--version" }, true).exitCode == 0;
    }

    static juce::String bundleLine (const juce::File& bundle)
    {
        return "reelsmear-render: plug-in " + bundle.getFullPathName();
    }

    /** Every line is one the tool prints for a demo render, and none is lilv's. */
    static void expectOnlyOwnLines (const juce::String& output)
    {
        EXPECT_FALSE (output.containsIgnoreCase ("lilv")) << output;

        for (const auto& line : juce::StringArray::fromLines (output.trim()))
            EXPECT_TRUE (line.startsWith ("reelsmear-render: ") || line.startsWith ("Warp ") || line.startsWith ("wrote "))
                << line;
    }

    juce::File folder, home, systemFolder;
    juce::Array<juce::File> copies;   // as the tool sees them
};

TEST_P (Lv2BundleChoice, NamedBundleRendersAndIsNamedWithNoLilvLines)
{
    const auto built = reelsmear::host::builtLv2Bundle();
    const auto result = run ({ "--demo", "out.wav", "--tail", "0", "--plugin", built.getFullPathName() }, GetParam().inSystem);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (juce::StringArray::fromLines (result.output).contains (bundleLine (built))) << result.output;
    EXPECT_GT (folder.getChildFile ("out.wav").getSize(), 0);
    expectOnlyOwnLines (result.output);
}

TEST_P (Lv2BundleChoice, NamedCopyIsTheOneThatPlays)
{
    if (copies.isEmpty())
        GTEST_SKIP() << "no copy to name";

    // Its library fails, and the tool says so in its own line, after the one naming the copy.
    for (const auto& copy : copies)
    {
        SCOPED_TRACE (copy.getFullPathName());
        const auto result = run ({ "--demo", "out.wav", "--tail", "0", "--plugin", copy.getFullPathName() }, GetParam().inSystem);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        ASSERT_EQ (lines.size(), 2) << result.output;
        EXPECT_EQ (lines[0], bundleLine (copy));
        EXPECT_TRUE (lines[1].startsWith ("reelsmear-render: cannot load the plug-in " + copy.getFullPathName() + ": ")) << lines[1];
        expectOnlyOwnLines (result.output);
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
}

TEST_P (Lv2BundleChoice, WithoutPluginOptionTheVst3SearchIsUnchanged)
{
    // The build tree's VST3 bundle, the scratch home having no ~/.vst3.
    const auto result = run ({ "--demo", "out.wav", "--tail", "0" }, GetParam().inSystem);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (juce::StringArray::fromLines (result.output).contains (bundleLine (reelsmear::host::builtBundle())))
        << result.output;
    expectOnlyOwnLines (result.output);
}

INSTANTIATE_TEST_SUITE_P (Copies, Lv2BundleChoice,
    ::testing::Values (Copies { "NoCopy", false, false },
                       Copies { "InHome", true, false },
                       Copies { "InSystemFolder", false, true },
                       // Two copies in the usual folders: the hosting's start-up alone makes lilv complain.
                       Copies { "InHomeAndSystemFolder", true, true }),
    [] (const ::testing::TestParamInfo<Copies>& copies) { return std::string (copies.param.name); });
} // namespace
