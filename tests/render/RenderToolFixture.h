#pragma once

// The fixture of the render tool's end-to-end tests that run it on single files and small
// batches, with the test signals they feed it.
#include "RenderTestSupport.h"
#include "../host/HostTestSupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

inline constexpr double rate = 48000.0;
inline constexpr int floatBits = 32;
inline constexpr int toolTimeoutMs = 120000;

/** A scratch folder per test, the tool to run in it and the audio files to feed it. */
struct RenderTool : public HostedPlugin
{
    void SetUp() override
    {
        HostedPlugin::SetUp();
        folder = renderTest::makeScratchFolder ("reelsmear-render-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        HostedPlugin::TearDown();
    }

    using Run = renderTest::ToolRun;

    enum class Bundle { built, searched };

    /** Runs the tool, on the built bundle unless the arguments name another or it is to search
        for one itself; prefix goes before the tool (e.g. "env -u DISPLAY"). */
    Run run (const juce::StringArray& arguments, const juce::StringArray& prefix = {}, Bundle bundle = Bundle::built) const
    {
        // Through a shell, whose status tells a crash (128 + signal) from success: JUCE reports
        // a child killed by a signal as exit code 0.
        juce::StringArray command { "sh", "-c", "\"$0\" \"$@\"" };
        command.addArray (prefix);
        command.add (REELSMEAR_RENDER_TOOL);
        command.addArray (arguments);

        if (! arguments.contains ("--plugin") && bundle == Bundle::built)
            command.addArray ({ "--plugin", reelsmear::host::builtBundle().getFullPathName() });

        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();   // relative names land in the scratch folder
        const auto result = renderTest::runCommand (command, toolTimeoutMs);
        previous.setAsCurrentWorkingDirectory();
        return result;
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    /** The tool refuses the request in one line that holds message, and writes nothing. */
    void expectRefused (const juce::StringArray& arguments, const juce::String& message) const
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto before = listing();
        const auto result = run (arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (message)) << result.output;
        EXPECT_EQ (withoutBundleLine (result.output).trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (listing(), before);
    }

    /** The tool's output without the line that names the bundle it loaded, VST3 or LV2. */
    static juce::String withoutBundleLine (const juce::String& output)
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (! line.startsWith (bundleLinePrefix))
                lines.add (line);

        return lines.joinIntoString ("\n");
    }

    static constexpr auto bundleLinePrefix = "reelsmear-render: plug-in ";

    static juce::String bundleLine (const juce::File& bundle)
    {
        return bundleLinePrefix + bundle.getFullPathName();
    }

    /** A 32-bit float WAV at 48 kHz, so that the tool's output keeps every bit of the plug-in's. */
    void writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio) const
    {
        writeAudio (name, audio, rate, floatBits);
    }

    /** A WAV, AIFF or FLAC file, by the name's extension. */
    void writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio, double audioRate, int bits) const
    {
        renderTest::writeAudioFile (file (name), audio, audioRate, bits);
    }

    std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::String& name) const
    {
        return renderTest::openAudioFile (file (name));
    }

    juce::AudioBuffer<float> readAudio (const juce::String& name) const
    {
        return renderTest::readAudioFile (file (name));
    }

    /** Starts the tool without waiting for it, for tests that interrupt it. */
    pid_t startTool (const juce::StringArray& arguments) const
    {
        std::vector<std::string> texts { REELSMEAR_RENDER_TOOL };

        for (const auto& a : arguments)
            texts.push_back (a.toStdString());

        texts.emplace_back ("--plugin");
        texts.push_back (reelsmear::host::builtBundle().getFullPathName().toStdString());

        std::vector<char*> argv;

        for (auto& t : texts)
            argv.push_back (t.data());

        argv.push_back (nullptr);
        pid_t pid = 0;
        EXPECT_EQ (posix_spawn (&pid, texts[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    /** Waits until the tool writes the temporary file of target, then interrupts it; false if
        it ended first. */
    static bool interruptWhileWriting (pid_t pid, const juce::File& target)
    {
        const auto writing = [&target]
        {
            const auto pattern = "." + target.getFileNameWithoutExtension() + "_temp*";
            return target.getParentDirectory().findChildFiles (juce::File::findFiles, false, pattern).size() > 0;
        };

        int status = 0;

        while (! writing() && waitpid (pid, &status, WNOHANG) == 0)
            juce::Thread::sleep (5);

        if (! writing())
            return false;

        kill (pid, SIGINT);
        EXPECT_EQ (waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT);
        return true;
    }

    /** Every file in the scratch folder, hidden ones included, with its size and time. */
    juce::StringArray listing() const
    {
        juce::StringArray entries;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            entries.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String (entry.getFileSize())
                         + " " + juce::String (entry.getModificationTime().toMilliseconds()));

        entries.sort (false);
        return entries;
    }

    juce::File folder;
};

inline juce::AudioBuffer<float> impulse (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    audio.clear();

    for (int c = 0; c < numChannels; ++c)
        audio.setSample (c, 0, 0.5f);

    return audio;
}

inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (c + 1) * i / sampleRate));

    return audio;
}
