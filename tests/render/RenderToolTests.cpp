// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind.
#include "../host/HostTestSupport.h"
#include "../../plugin/EngineMath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr double rate = 48000.0;
constexpr int floatBits = 32;
constexpr int toolTimeoutMs = 120000;

/** A scratch folder per test, the tool to run in it and the audio files to feed it. */
struct RenderTool : public HostedPlugin
{
    void SetUp() override
    {
        HostedPlugin::SetUp();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reelsmear-render-test", {});
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        HostedPlugin::TearDown();
    }

    struct Run
    {
        int exitCode;
        juce::String output;   // standard output and standard error
    };

    /** Runs the tool, on the built bundle unless the arguments name another; prefix goes
        before the tool (e.g. "env -u DISPLAY"). */
    Run run (const juce::StringArray& arguments, const juce::StringArray& prefix = {}) const
    {
        // Through a shell, whose status tells a crash (128 + signal) from success: JUCE reports
        // a child killed by a signal as exit code 0.
        juce::StringArray command { "sh", "-c", "\"$0\" \"$@\"" };
        command.addArray (prefix);
        command.add (REELSMEAR_RENDER_TOOL);
        command.addArray (arguments);

        if (! arguments.contains ("--plugin"))
            command.addArray ({ "--plugin", reelsmear::host::builtBundle().getFullPathName() });

        juce::ChildProcess process;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();   // relative names land in the scratch folder
        const auto started = process.start (command);
        previous.setAsCurrentWorkingDirectory();

        if (! started)
            return { -1, "could not start " + command.joinIntoString (" ") };

        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (toolTimeoutMs);
        return { (int) process.getExitCode(), output };
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    /** A 32-bit float WAV at 48 kHz, so that the tool's output keeps every bit of the plug-in's. */
    void writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio) const
    {
        file (name).deleteFile();   // a file stream would append to it
        auto stream = file (name).createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), rate, (unsigned int) audio.getNumChannels(), floatBits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::String& name) const
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
            file (name).createInputStream().release(), true));

        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << name;
            return {};
        }

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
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

juce::AudioBuffer<float> impulse (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    audio.clear();

    for (int c = 0; c < numChannels; ++c)
        audio.setSample (c, 0, 0.5f);

    return audio;
}

//==============================================================================
TEST_F (RenderTool, ImpulseEchoesAtTheStretchTimeThroughTheFeedbackSaturator)
{
    struct Case { int channels; int stretchMs; float feedback; };
    const Case cases[] { { 1, 300, 40.0f }, { 2, 125, 0.0f }, { 2, 250, 120.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channels " + juce::String (c.channels) + ", stretch " + juce::String (c.stretchMs)
                      + ", feedback " + juce::String (c.feedback));
        writeWav ("impulse.wav", impulse (c.channels, (int) rate));

        const auto result = run ({ "impulse.wav", "echoes.wav", "--force", "--tail", "1", "--warp", "0",
                                   "--stretch", juce::String (c.stretchMs), "--feedback", juce::String (c.feedback) });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = readWav ("echoes.wav");
        ASSERT_EQ (out.getNumChannels(), c.channels);
        ASSERT_EQ (out.getNumSamples(), 2 * (int) rate);

        // Each trip round the loop passes the saturator once; the first echo is the dry write.
        const auto delaySamples = juce::roundToInt (c.stretchMs * rate / 1000.0);
        std::vector<float> expected ((size_t) out.getNumSamples(), 0.0f);
        expected[0] = 0.5f;
        auto echo = 0.5f;

        for (size_t i = (size_t) delaySamples; i < expected.size(); i += (size_t) delaySamples)
        {
            expected[i] = echo;
            echo = EngineMath::tanh ((c.feedback * 0.01f) * echo);
        }

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (out.getSample (ch, i) != expected[(size_t) i])
                    FAIL() << "channel " << ch << ", sample " << i << ": " << out.getSample (ch, i)
                           << " instead of " << expected[(size_t) i];
    }
}

TEST_F (RenderTool, BlockSizeDoesNotChangeTheResultAtWarpZero)
{
    for (auto block : { "1", "512", "4096" })
    {
        const auto result = run ({ "--demo", juce::String ("block-") + block + ".wav", "--block", block, "--bits", "32",
                                   "--warp", "0", "--stretch", "170", "--feedback", "95" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    EXPECT_TRUE (file ("block-1.wav").hasIdenticalContentTo (file ("block-512.wav")));
    EXPECT_TRUE (file ("block-1.wav").hasIdenticalContentTo (file ("block-4096.wav")));
}

TEST_F (RenderTool, PresetWrittenThenReadGivesTheSameParameters)
{
    auto result = run ({ "--save-preset", "mine.vstpreset", "--warp", "12.3", "--stretch", "777", "--feedback", "99.9" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // A host reads it...
    juce::MemoryBlock preset;
    ASSERT_TRUE (file ("mine.vstpreset").loadFileAsData (preset));
    juce::String error;
    ASSERT_TRUE (reelsmear::host::setPresetFile (*plugin, preset, error)) << error;
    EXPECT_EQ (parameter ("Warp")->getCurrentValueAsText(), juce::String ("12.3"));
    EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("777"));
    EXPECT_EQ (parameter ("Feedback")->getCurrentValueAsText(), juce::String ("99.9"));

    // ...and so does the tool: what it reads, it writes back unchanged; an option overrides it.
    result = run ({ "--preset", "mine.vstpreset", "--save-preset", "again.vstpreset" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (file ("again.vstpreset").hasIdenticalContentTo (file ("mine.vstpreset")));

    result = run ({ "--preset", "mine.vstpreset", "--stretch", "40", "--save-preset", "changed.vstpreset" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Warp 12.3 %, Stretch 40 ms, Feedback 99.9 %")) << result.output;
}

TEST_F (RenderTool, BadRequestsFailWithOneLineAndLeaveNoFile)
{
    writeWav ("in.wav", impulse (2, 4800));
    writeWav ("three.wav", impulse (3, 4800));
    file ("junk.wav").replaceWithText ("RIFF? not at all");
    file ("in.mp3").replaceWithText ("ID3");
    file ("exists.wav").replaceWithText ("keep me");
    file ("junk.vstpreset").replaceWithText ("VST3 but nothing after it");
    file ("fake.vst3/Contents/x86_64-linux/fake.so").create();

    // A genuine preset whose class ID names another plug-in.
    ASSERT_EQ (run ({ "--save-preset", "foreign.vstpreset" }).exitCode, 0);
    juce::MemoryBlock foreign;
    file ("foreign.vstpreset").loadFileAsData (foreign);
    static_cast<char*> (foreign.getData())[8] = static_cast<char*> (foreign.getData())[8] == 'F' ? 'E' : 'F';
    file ("foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize());

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] {
        { { "missing.wav", "out.wav" },                         "missing.wav: no such file" },
        { { "in.mp3", "out.wav" },                              "unsupported format '.mp3'" },
        { { "junk.wav", "out.wav" },                            "not a valid WAV" },
        { { "three.wav", "out.wav" },                           "has 3 channels; REELSMEAR takes mono or stereo" },
        { { "in.wav", "out.wav", "--shiny" },                   "unknown option --shiny" },
        { { "in.wav", "out.wav", "--stretch", "5" },            "--stretch 5 is outside its range: 10 to 2000 ms" },
        { { "in.wav", "out.wav", "--feedback=120.5" },          "--feedback 120.5 is outside its range: 0 to 120 %" },
        { { "in.wav", "out.wav", "--warp", "-1" },              "--warp -1 is outside its range: 0 to 100 %" },
        { { "in.wav", "out.wav", "--warp", "lots" },            "--warp expects a number, not 'lots'" },
        { { "in.wav", "out.wav", "--block", "0" },              "--block 0 is outside its range" },
        { { "in.wav", "out.wav", "--tail", "-1" },              "--tail -1 is outside its range" },
        { { "in.wav", "out.wav", "--preset", "foreign.vstpreset" }, "a preset for another plug-in" },
        { { "in.wav", "out.wav", "--preset", "junk.vstpreset" }, "not a VST3 preset file" },
        { { "in.wav", "out.wav", "--plugin", "nowhere.vst3" },  "no such bundle" },
        { { "in.wav", "out.wav", "--plugin", "fake.vst3" },     "cannot load the plug-in" },
        { { "in.wav", "in.wav", "--force" },                    "is the input file" },
        { { "in.wav", "./in.wav", "--force" },                  "is the input file" },
        { { "in.wav", "exists.wav" },                           "exists.wav exists; add --force to overwrite it" },
        { { "in.wav", "out.ogg" },                              "unsupported format '.ogg'" },
        { { "in.wav", "out.flac" },                             "cannot write 32-bit float FLAC; use --bits 16 or --bits 24" },
        { { "in.wav" },                                         "expected an input and an output file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto before = listing();
        const auto result = run (c.arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (listing(), before);
    }

    EXPECT_EQ (file ("exists.wav").loadFileAsString(), juce::String ("keep me"));
}

TEST_F (RenderTool, InterruptedRenderLeavesNoFile)
{
    writeWav ("long.wav", impulse (2, 60 * (int) rate));
    const auto before = listing();

    // One-sample blocks keep the render busy long enough to be caught in the middle.
    const std::string tool = REELSMEAR_RENDER_TOOL, bundle = reelsmear::host::builtBundle().getFullPathName().toStdString(),
                      in = file ("long.wav").getFullPathName().toStdString(), out = file ("out.wav").getFullPathName().toStdString();
    std::vector<std::string> arguments { tool, in, out, "--block", "1", "--quiet", "--plugin", bundle };
    std::vector<char*> argv;

    for (auto& a : arguments)
        argv.push_back (a.data());

    argv.push_back (nullptr);
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Wait for the render to start writing its temporary file, then interrupt it.
    const auto writing = [this]
    {
        return folder.findChildFiles (juce::File::findFiles, false, ".out_temp*").size() > 0;
    };

    int status = 0;

    while (! writing() && waitpid (pid, &status, WNOHANG) == 0)
        juce::Thread::sleep (5);

    ASSERT_TRUE (writing()) << "the render ended before it could be interrupted";
    kill (pid, SIGINT);
    ASSERT_EQ (waitpid (pid, &status, 0), pid);

    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT);
    EXPECT_EQ (listing(), before);
}

TEST_F (RenderTool, DemoWithPlotGivesAPictureOfTheExpectedSize)
{
    const auto result = run ({ "--demo", "demo.wav", "--plot", "demo.png" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto demo = readWav ("demo.wav");
    EXPECT_EQ (demo.getNumChannels(), 2);
    EXPECT_EQ (demo.getNumSamples(), juce::roundToInt ((2.4 + 2.0) * rate)) << "the clip and the 2 s tail";

    juce::MemoryBlock png;
    ASSERT_TRUE (file ("demo.png").loadFileAsData (png));
    ASSERT_GT (png.getSize(), 8u);
    EXPECT_EQ (std::memcmp (png.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    juce::MemoryInputStream stream (png, false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 640);
}

TEST_F (RenderTool, SnapshotShowsThePaintedEditorWindow)
{
    auto result = run ({ "--snapshot", "headless.png" }, { "env", "-u", "DISPLAY" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("--snapshot needs an X display")) << result.output;
    EXPECT_FALSE (file ("headless.png").exists());

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display: run under xvfb-run -a";

    result = run ({ "--snapshot", "editor.png", "--warp", "80" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (file ("editor.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (480, 300)) << "the editor's fixed window";
    int differentFromCorner = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            differentFromCorner += image.getPixelAt (x, y) != image.getPixelAt (0, 0) ? 1 : 0;

    EXPECT_GT (differentFromCorner, image.getWidth() * image.getHeight() / 20) << "a painted window, not a blank one";
}
}
