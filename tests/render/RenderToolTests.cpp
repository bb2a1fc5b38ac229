// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind.
#include "../host/HostTestSupport.h"
#include "../../plugin/EngineMath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <limits>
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
        file (name).deleteFile();   // a file stream would append to it
        auto stream = file (name).createOutputStream();
        ASSERT_NE (stream, nullptr);
        auto* format = formats().findFormatForFileExtension (file (name).getFileExtension());
        ASSERT_NE (format, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), audioRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::String& name) const
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats().createReaderFor (file (name)));
    }

    juce::AudioBuffer<float> readAudio (const juce::String& name) const
    {
        const auto reader = openAudio (name);

        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << name;
            return {};
        }

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    static juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;

        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();

        return manager;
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

        const auto out = readAudio ("echoes.wav");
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
    file ("fake.vst3").getChildFile (reelsmear::host::vst3ArchitectureFolder()).getChildFile ("fake.so").create();

    // A genuine preset whose class ID names another plug-in.
    ASSERT_EQ (run ({ "--save-preset", "foreign.vstpreset" }).exitCode, 0);
    juce::MemoryBlock foreign;
    file ("foreign.vstpreset").loadFileAsData (foreign);
    static_cast<char*> (foreign.getData())[8] = static_cast<char*> (foreign.getData())[8] == 'F' ? 'E' : 'F';
    file ("foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize());

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] {
        { { "missing.wav", "out.wav" },                         "missing.wav: no such file" },
        { { "in.mp3", "out.wav" },                              "not a valid MP3 file" },
        { { "junk.wav", "out.wav" },                            "not a valid WAV" },
        { { "three.wav", "out.wav" },                           "has 3 channels; REELSMEAR takes mono or stereo" },
        { { "in.wav", "out.wav", "--shiny" },                   "unknown option --shiny" },
        { { "in.wav", "out.wav", "--stretch", "5" },            "--stretch 5 is outside its range: 10 to 2000 ms" },
        { { "in.wav", "out.wav", "--feedback=120.5" },          "--feedback 120.5 is outside its range: 0 to 120 %" },
        { { "in.wav", "out.wav", "--warp", "-1" },              "--warp -1 is outside its range: 0 to 100 %" },
        { { "in.wav", "out.wav", "--warp", "lots" },            "--warp expects a number, not 'lots'" },
        { { "in.wav", "out.wav", "--block", "0" },              "--block 0 is outside its range" },
        { { "in.wav", "out.wav", "--tail", "-1" },              "--tail -1 is outside its range" },
        { { "in.wav", "out.wav", "--tail", "auto:0" },          "the longest automatic tail must be more than 0 seconds" },
        { { "in.wav", "out.wav", "--tail", "auto:4000" },       "--tail auto:4000 is outside its range: 0 to 3600 seconds" },
        { { "in.wav", "out.wav", "--tail", "automatic" },       "--tail expects SECONDS, auto or auto:SECONDS" },
        { { "in.wav", "out.wav", "--preset", "foreign.vstpreset" }, "a preset for another plug-in" },
        { { "in.wav", "out.wav", "--preset", "junk.vstpreset" }, "not a VST3 preset file" },
        { { "in.wav", "out.wav", "--plugin", "nowhere.vst3" },  "no such bundle" },
        { { "in.wav", "out.wav", "--plugin", "fake.vst3" },     "cannot load the plug-in" },
        { { "in.wav", "in.wav", "--force" },                    "is the input file" },
        { { "in.wav", "./in.wav", "--force" },                  "is the input file" },
        { { "in.wav", "exists.wav" },                           "exists.wav exists; add --force to overwrite it" },
        { { "in.wav", "out.mp3" },                              "unsupported format '.mp3'" },
        { { "in.wav", "out.flac", "--bits", "32" },             "cannot write 32-bit float FLAC; use --bits 16 or --bits 24" },
        { { "in.wav" },                                         "expected an input and an output file" },
        { { "in.wav", "out.wav", "--seed", "281474976710656" }, "--seed 281474976710656 is outside its range: "
                                                                "a whole number from 0 to 281474976710655" },
        { { "in.wav", "out.wav", "--seed", "-1" },              "--seed expects a whole number from 0 to 281474976710655" },
        { { "in.wav", "out.wav", "--seed", "7", "--plugin", reelsmear::host::builtLv2Bundle().getFullPathName() },
                                                                "--seed needs the VST3 bundle" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);

    EXPECT_EQ (file ("exists.wav").loadFileAsString(), juce::String ("keep me"));
}

TEST_F (RenderTool, InterruptedRenderLeavesNoFile)
{
    writeWav ("long.wav", impulse (2, 60 * (int) rate));
    const auto before = listing();

    // One-sample blocks keep the render busy long enough to be caught in the middle.
    const auto pid = startTool ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                  "--block", "1", "--quiet" });
    ASSERT_TRUE (interruptWhileWriting (pid, file ("out.wav"))) << "the render ended before it could be interrupted";
    EXPECT_EQ (listing(), before);
}

TEST_F (RenderTool, DemoWithPlotGivesAPictureOfTheExpectedSize)
{
    const auto result = run ({ "--demo", "demo.wav", "--plot", "demo.png" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto demo = readAudio ("demo.wav");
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

//==============================================================================
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (c + 1) * i / sampleRate));

    return audio;
}

/** The seed a run printed after its settings: "Warp 25.0 %, ..., seed N". */
juce::String printedSeed (const juce::String& output)
{
    return output.fromFirstOccurrenceOf (", seed ", false, false).initialSectionContainingOnly ("0123456789");
}

TEST_F (RenderTool, SeededRenderAtFullWarpRepeatsAtAnyBlockSizeAloneOrInABatch)
{
    writeWav ("stereo.wav", sine (2, 24000, rate));
    writeWav ("stereo-again.wav", sine (2, 24000, rate));
    writeWav ("mono.wav", sine (1, 20000, rate));
    const juce::StringArray settings { "--warp", "100", "--stretch", "40", "--feedback", "90", "--tail", "0.5" };
    const juce::String seed = "123456789";

    const auto renderAlone = [&] (const juce::String& input, const juce::String& output, const juce::String& seedText,
                                  const juce::String& block)
    {
        auto arguments = juce::StringArray { input, output, "--seed", seedText, "--block", block };
        arguments.addArray (settings);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("Feedback 90.0 %, seed " + seedText)) << result.output;
    };

    renderAlone ("stereo.wav", "first.wav", seed, "512");

    for (auto block : { "64", "512", "4096" })
    {
        renderAlone ("stereo.wav", juce::String ("block-") + block + ".wav", seed, block);
        EXPECT_TRUE (file (juce::String ("block-") + block + ".wav").hasIdenticalContentTo (file ("first.wav"))) << block;
    }

    // The seed is what repeats it: the next one gives other bytes.
    renderAlone ("stereo.wav", "next-seed.wav", "123456790", "512");
    EXPECT_FALSE (file ("next-seed.wav").hasIdenticalContentTo (file ("first.wav")));

    // In a batch every file starts from the seed, whichever thread renders it after whatever.
    auto arguments = juce::StringArray { "stereo.wav", "mono.wav", "stereo-again.wav", "--out-dir", "out", "--jobs", "2",
                                         "--seed", seed };
    arguments.addArray (settings);
    const auto batch = run (arguments);
    ASSERT_EQ (batch.exitCode, 0) << batch.output;
    EXPECT_TRUE (file ("out/stereo.wav").hasIdenticalContentTo (file ("first.wav")));
    EXPECT_TRUE (file ("out/stereo-again.wav").hasIdenticalContentTo (file ("first.wav")));

    renderAlone ("mono.wav", "mono-alone.wav", seed, "512");
    EXPECT_TRUE (file ("out/mono.wav").hasIdenticalContentTo (file ("mono-alone.wav")));
}

TEST_F (RenderTool, UnseededRendersDifferAndTheSeedEachPrintsRepeatsIt)
{
    writeWav ("in.wav", sine (2, 24000, rate));
    const juce::StringArray settings { "--warp", "100", "--stretch", "40", "--tail", "0.5" };

    const auto render = [&] (juce::StringArray arguments)
    {
        arguments.addArray (settings);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return result.output;
    };

    const auto seedA = printedSeed (render ({ "in.wav", "a.wav" }));
    const auto seedB = printedSeed (render ({ "in.wav", "b.wav" }));
    ASSERT_TRUE (seedA.isNotEmpty() && seedB.isNotEmpty());
    EXPECT_NE (seedA, seedB);
    EXPECT_FALSE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));

    render ({ "in.wav", "a-again.wav", "--seed", seedA });
    render ({ "in.wav", "b-again.wav", "--seed", seedB });
    EXPECT_TRUE (file ("a-again.wav").hasIdenticalContentTo (file ("a.wav")));
    EXPECT_TRUE (file ("b-again.wav").hasIdenticalContentTo (file ("b.wav")));

    // A batch prints its seed with the settings and again at the end of its summary.
    const auto batchOutput = render ({ "in.wav", "--out-dir", "out" });
    const auto seed = printedSeed (batchOutput);
    const auto summary = batchOutput.fromFirstOccurrenceOf ("1 file: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (summary.endsWith (", seed " + seed)) << batchOutput;

    render ({ "in.wav", "batch-again.wav", "--seed", seed });
    EXPECT_TRUE (file ("batch-again.wav").hasIdenticalContentTo (file ("out/in.wav")));
}

TEST_F (RenderTool, BatchRendersEveryReadableFileAsItsOwnSingleRender)
{
    writeAudio ("mono.wav", sine (1, 30000, 44100.0), 44100.0, 16);
    writeAudio ("stereo.aiff", sine (2, 24000, 48000.0), 48000.0, 24);
    writeAudio ("stereo.flac", sine (2, 20000, 44100.0), 44100.0, 16);
    file ("broken.wav").replaceWithText ("RIFF, but nothing after it");

    const juce::StringArray settings { "--warp", "0", "--stretch", "90", "--feedback", "70", "--tail", "0.5" };
    const juce::StringArray inputs { "mono.wav", "broken.wav", "stereo.aiff", "stereo.flac" };
    auto arguments = inputs;
    arguments.addArray ({ "--out-dir", "out", "--jobs", "2" });
    arguments.addArray (settings);

    const auto result = run (arguments);
    EXPECT_NE (result.exitCode, 0) << "one file failed";
    EXPECT_TRUE (result.output.contains ("FAILED  broken.wav  cannot read")) << result.output;
    EXPECT_TRUE (result.output.contains ("not a valid WAV file")) << result.output;
    EXPECT_TRUE (result.output.contains ("4 files: 3 rendered, 1 failed")) << result.output;
    EXPECT_TRUE (result.output.contains ("1 of 4 files failed")) << result.output;

    struct Expected { const char* name; int channels; double sampleRate; int inputSamples; };
    const Expected expected[] { { "mono.wav", 1, 44100.0, 30000 }, { "stereo.aiff", 2, 48000.0, 24000 },
                                { "stereo.flac", 2, 44100.0, 20000 } };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        EXPECT_TRUE (result.output.contains (juce::String ("ok      ") + e.name)) << result.output;
        const auto reader = openAudio (juce::String ("out/") + e.name);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, e.channels);
        EXPECT_EQ (reader->sampleRate, e.sampleRate);
        EXPECT_EQ (reader->lengthInSamples, e.inputSamples + juce::roundToInt (0.5 * e.sampleRate));

        // Nothing passes from one file to the next: each is what a render of it alone gives.
        auto single = juce::StringArray { e.name, juce::String ("single-") + e.name };
        single.addArray (settings);
        ASSERT_EQ (run (single).exitCode, 0);
        EXPECT_TRUE (file (juce::String ("out/") + e.name).hasIdenticalContentTo (file (juce::String ("single-") + e.name)));
    }

    EXPECT_FALSE (file ("out/broken.wav").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
}

TEST_F (RenderTool, BatchRefusesBeforeRenderingAnything)
{
    writeWav ("a.wav", impulse (1, 4800));
    writeWav ("b.wav", impulse (1, 4800));
    ASSERT_TRUE (file ("sub").createDirectory());
    writeWav ("sub/a.wav", impulse (1, 4800));
    writeWav ("sub/c.wav", impulse (1, 4800));
    writeAudio ("c.aiff", impulse (1, 4800), rate, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    file ("out/b.wav").replaceWithText ("keep me");

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] {
        { { "a.wav", "sub/a.wav", "--out-dir", "elsewhere" },           "would both be rendered into" },
        { { "c.aiff", "sub/c.wav", "--out-dir", "sub", "--format", "wav", "--force" }, "sub/c.wav is an input" },
        { { "a.wav", "--out-dir", ".", "--force" },                      "would overwrite its own input" },
        { { "a.wav", "b.wav", "--out-dir", "out" },                      "out/b.wav exists; add --force to overwrite it" },
        { { "a.wav", "--out-dir", "out", "--format", "mp3" },            "--format mp3 is not one of wav, aiff, flac or ogg" },
        { { "a.wav", "--out-dir", "out", "--jobs", "0" },                "--jobs 0 is outside its range" },
        { { "a.wav", "--out-dir", "out", "--plot", "p.png" },            "are for a single render" },
        { { "a.wav", "--out-dir", "out", "--stretch", "5" },             "--stretch 5 is outside its range" },
        { { "a.wav", "--out-dir", "no/such/folder" },                    "does not exist" },
        { { "a.wav", "x.wav", "--jobs", "2" },                           "--format and --jobs are for a batch" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);
}

TEST_F (RenderTool, InterruptedBatchKeepsFinishedFilesAndLeavesNoPartialOne)
{
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, 60 * (int) rate));
    ASSERT_TRUE (file ("out").createDirectory());

    // One job renders in order: the short file is done before the long one begins.
    const auto pid = startTool ({ file ("short.wav").getFullPathName(), file ("long.wav").getFullPathName(),
                                  "--out-dir", file ("out").getFullPathName(), "--jobs", "1", "--block", "1", "--quiet" });
    ASSERT_TRUE (interruptWhileWriting (pid, file ("out/long.wav"))) << "the batch ended before it could be interrupted";

    EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800 + 2 * (int) rate);
    EXPECT_FALSE (file ("out/long.wav").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
}

//==============================================================================
TEST_F (RenderTool, AutomatedChangeLandsAtItsExactSample)
{
    // Two impulses one sample apart give two adjacent echoes one Stretch later. Feedback steps
    // from 0 to 100 % at the second echo's sample: it alone is fed back into a second round. The
    // plug-in glides its loop gain towards a new Feedback from the sample the change reaches it,
    // so the second round is quiet, but the echo one sample earlier is not fed back at all.
    constexpr int delaySamples = 4800;   // 100 ms
    juce::AudioBuffer<float> twoClicks (1, 3 * delaySamples);
    twoClicks.clear();
    twoClicks.setSample (0, 0, 0.5f);
    twoClicks.setSample (0, 1, 0.5f);
    writeWav ("clicks.wav", twoClicks);

    const auto stepSample = delaySamples + 1;
    file ("step.txt").replaceWithText ("# the second echo is fed back, the first is not\n"
                                       + juce::String ((double) stepSample / rate, 12) + "  Feedback  100\n");

    for (auto block : { "512", "64" })
    {
        SCOPED_TRACE (juce::String ("blocks of ") + block);
        const auto result = run ({ "clicks.wav", "out.wav", "--force", "--warp", "0", "--stretch", "100", "--feedback", "0",
                                   "--tail", "0", "--block", block, "--automate", "step.txt" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = readAudio ("out.wav");
        ASSERT_EQ (out.getNumSamples(), 3 * delaySamples);
        EXPECT_EQ (out.getSample (0, delaySamples), 0.5f);
        EXPECT_EQ (out.getSample (0, delaySamples + 1), 0.5f);
        EXPECT_EQ (out.getSample (0, 2 * delaySamples), 0.0f) << "the echo before the step is not fed back";
        EXPECT_GT (out.getSample (0, 2 * delaySamples + 1), 0.0f) << "the echo at the step is";
    }
}

TEST_F (RenderTool, RampMovesAParameterInSmallStepsBetweenPoints)
{
    // A steady tone through Feedback 0 with Warp 0 is the dry signal plus one echo; a ramp of
    // Stretch moves the echo's read point, which bends its pitch only while the ramp runs.
    writeWav ("tone.wav", sine (1, 3 * (int) rate, rate));
    file ("ramp.txt").replaceWithText ("1 Stretch 100\n2 Stretch 400\n");
    const juce::StringArray common { "tone.wav", "--force", "--warp", "0", "--feedback", "0", "--stretch", "100",
                                     "--tail", "0", "--automate", "ramp.txt" };

    auto steps = common, ramp = common;
    steps.insert (1, "steps.wav");
    ramp.insert (1, "ramp.wav");
    ramp.add ("--automate-ramp");
    ASSERT_EQ (run (steps).exitCode, 0);
    const auto result = run (ramp);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto a = readAudio ("steps.wav"), b = readAudio ("ramp.wav");
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    int firstDifference = -1;

    for (int i = 0; i < a.getNumSamples() && firstDifference < 0; ++i)
        if (a.getSample (0, i) != b.getSample (0, i))
            firstDifference = i;

    // Up to the first point the two agree; the ramp moves off it within its first few steps
    // of 32 samples (Stretch snaps to whole milliseconds), a second before the step would.
    EXPECT_GT (firstDifference, (int) rate);
    EXPECT_LE (firstDifference, (int) rate + 4 * 32);

    // Rendered on other threads in a batch, each step still lands where it did.
    ASSERT_TRUE (file ("tone.wav").copyFileTo (file ("tone-2.wav")));
    auto batch = common;
    batch.addArray ({ "tone-2.wav", "--out-dir", "out", "--jobs", "2", "--automate-ramp" });
    ASSERT_EQ (run (batch).exitCode, 0);
    EXPECT_TRUE (file ("out/tone.wav").hasIdenticalContentTo (file ("ramp.wav")));
    EXPECT_TRUE (file ("out/tone-2.wav").hasIdenticalContentTo (file ("ramp.wav")));
}

TEST_F (RenderTool, MalformedAutomationIsRefusedWithItsLineBeforeAnyAudio)
{
    writeWav ("in.wav", impulse (1, 4800));

    struct Case { const char* text; const char* message; };
    const Case cases[] {
        { "0 Stretch 300\n1.5 Strech 600\n",          "auto.txt:2: 'Strech' is not a parameter" },
        { "# fine\n\n0 Stretch\n",                    "auto.txt:3: expected SECONDS PARAMETER VALUE" },
        { "0 Stretch 300 ms\n",                       "auto.txt:1: expected SECONDS PARAMETER VALUE" },
        { "-1 Warp 10\n",                             "auto.txt:1: the time '-1' is not a number of seconds" },
        { "soon Warp 10\n",                           "auto.txt:1: the time 'soon' is not a number" },
        { "0 Warp lots\n",                            "auto.txt:1: the value 'lots' is not a number" },
        { "0 Feedback 40\n2 Feedback 121\n",          "auto.txt:2: Feedback 121 is outside its range: 0 to 120 %" },
        { "0 Stretch 5\n",                            "auto.txt:1: Stretch 5 is outside its range: 10 to 2000 ms" },
        { "1 Warp 10\n1 Warp 20\n",                   "auto.txt:2: a second value for Warp at 1 s (line 1)" },
        { "# nothing but a comment\n",                "auto.txt: no automation points" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        file ("auto.txt").replaceWithText (c.text);
        expectRefused ({ "in.wav", "out.wav", "--automate", "auto.txt" }, c.message);
        expectRefused ({ "in.wav", "--out-dir", "out", "--automate", "auto.txt" }, c.message);
    }
}

//==============================================================================
/** Overwrites bytes of a file at an offset. */
void patch (const juce::File& f, juce::int64 offset, const std::vector<juce::uint8>& bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (f.loadFileAsData (data));
    ASSERT_LE (offset + (juce::int64) bytes.size(), (juce::int64) data.getSize());
    std::memcpy (static_cast<char*> (data.getData()) + offset, bytes.data(), bytes.size());
    ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
}

juce::int64 offsetOf (const juce::File& f, const char* text)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* found = std::search (begin, begin + data.getSize(), text, text + std::strlen (text));
    return found == begin + data.getSize() ? -1 : found - begin;
}

std::vector<juce::uint8> littleEndian (juce::uint32 value)
{
    return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
}

TEST_F (RenderTool, DamagedHeadersRenderOnlyTheAudioTheFileHolds)
{
    constexpr int held = 12000;
    const auto tone = sine (2, held, rate);
    const auto tailSamples = juce::roundToInt (0.25 * rate);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        int held;              // the frames left in the file
        const char* warning;   // empty: none expected
    };

    const auto dataSize = [] (juce::uint32 size)
    {
        return [size] (const juce::File& f) { patch (f, offsetOf (f, "data") + 4, littleEndian (size)); };
    };

    const Case cases[] {
        // A file of 48 KB whose data chunk claims 2 GB; streaming writers' 0 and 0xFFFFFFFF.
        { "huge.wav", dataSize (0x7fffffff), held, "the header claims 11184.81 s of audio but the file holds 0.25 s" },
        { "streamed.wav", dataSize (0), held, "the header gives no length" },
        { "streamed-ff.wav", dataSize (0xffffffff), held, "the header claims" },
        // STREAMINFO's 36-bit total (after 16 bits per sample): 13 hours at 48 kHz.
        { "hours.flac", [] (const juce::File& f)
          {
              constexpr juce::uint64 claimed = 13ull * 3600 * 48000;
              patch (f, 8 + 13, { (juce::uint8) (0xf0 | (claimed >> 32)), (juce::uint8) (claimed >> 24),
                                  (juce::uint8) (claimed >> 16), (juce::uint8) (claimed >> 8), (juce::uint8) claimed });
          }, held, "the header claims 46800.00 s of audio but the file holds 0.25 s" },
        // A copy cut short in the middle of its samples.
        { "cut.aiff", [] (const juce::File& f)
          {
              juce::MemoryBlock data;
              f.loadFileAsData (data);
              f.replaceWithData (data.getData(), (size_t) offsetOf (f, "SSND") + 16 + 4800 * 4);
          }, 4800, "the header claims 0.25 s of audio but the file holds 0.10 s" },
        { "intact.flac", [] (const juce::File&) {}, held, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        writeAudio (name, tone, rate, 16);
        c.damage (file (name));

        // WAV out, so that this process reads every output with the framework's WAV reader.
        const auto output = "out-" + name + ".wav";
        const auto result = run ({ name, output, "--force", "--tail", "0.25", "--bits", "16" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (openAudio (output)->lengthInSamples, c.held + tailSamples);

        if (juce::String (c.warning).isNotEmpty())
        {
            EXPECT_TRUE (result.output.contains ("warning: " + name + ": " + c.warning)) << result.output;
            EXPECT_EQ (result.output.indexOf ("warning"), result.output.lastIndexOf ("warning")) << "one line of warning";
        }
        else
        {
            EXPECT_FALSE (result.output.contains ("warning")) << result.output;
        }

        // The audio the file holds comes through: the dry tone, before the first echo.
        EXPECT_NEAR (readAudio (output).getSample (1, 1000), tone.getSample (1, 1000), 1.0e-3f);
    }
}

/** A WAV file put together chunk by chunk, as damaged or hostile files are. */
struct RawWav
{
    juce::MemoryOutputStream bytes;

    void chunk (const char* id, const juce::MemoryBlock& body, juce::uint32 sizeField)
    {
        bytes.write (id, 4);
        bytes.writeInt ((int) sizeField);
        bytes.write (body.getData(), body.getSize());
    }

    void chunk (const char* id, const juce::MemoryBlock& body)  { chunk (id, body, (juce::uint32) body.getSize()); }

    static juce::MemoryBlock format (int tag, int channels, bool extensible)
    {
        juce::MemoryOutputStream fmt;
        fmt.writeShort ((short) tag);
        fmt.writeShort ((short) channels);
        fmt.writeInt (48000);
        fmt.writeInt (48000 * 2 * channels);
        fmt.writeShort ((short) (2 * channels));
        fmt.writeShort (16);

        if (extensible)
        {
            fmt.writeShort (22);
            fmt.writeShort (16);
            fmt.writeInt (0);   // no speaker positions: every channel is a discrete one
            const juce::uint8 pcm[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            fmt.write (pcm, sizeof (pcm));
        }

        return fmt.getMemoryBlock();
    }

    void writeTo (const juce::File& f, const char* form) const
    {
        juce::MemoryOutputStream out;
        out.write (form, 4);
        out.writeInt (std::strcmp (form, "RF64") == 0 ? -1 : (int) bytes.getDataSize() + 4);
        out.write ("WAVE", 4);
        out << bytes.getMemoryBlock();
        ASSERT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
    }
};

TEST_F (RenderTool, ChannelCountsBeyondTheFirstFormatChunkAreRefused)
{
    // The framework's reader takes every format chunk it meets, including one after the samples,
    // and must never be left to lay out hundreds of discrete channels.
    const juce::MemoryBlock samples (400, true);

    RawWav riff;
    riff.chunk ("fmt ", RawWav::format (1, 2, false));
    riff.chunk ("data", samples);
    riff.chunk ("fmt ", RawWav::format (0xfffe, 300, true));
    riff.writeTo (file ("second-format.wav"), "RIFF");

    // RF64 steps past its samples by the size in "ds64", not by the data chunk's own field.
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (1000);                           // RIFF size: the reader walks this far
    ds64.writeInt64 ((juce::int64) samples.getSize());
    ds64.writeInt64 (100);                            // frames
    ds64.writeInt (0);                                // no table
    RawWav rf64;
    rf64.chunk ("ds64", ds64.getMemoryBlock());
    rf64.chunk ("fmt ", RawWav::format (1, 2, false));
    rf64.chunk ("data", samples, 0xffffffff);
    rf64.chunk ("fmt ", RawWav::format (0xfffe, 300, true));
    rf64.writeTo (file ("rf64-second-format.wav"), "RF64");

    for (auto name : { "second-format.wav", "rf64-second-format.wav" })
        expectRefused ({ name, juce::String ("out-") + name }, "has 300 channels; REELSMEAR takes mono or stereo");
}

TEST_F (RenderTool, SampleRatesNoInterfaceRunsAtAreRefusedWithTheRate)
{
    for (auto oddRate : { 4000u, 1000000u })
    {
        writeWav ("odd.wav", impulse (1, 4800));
        patch (file ("odd.wav"), offsetOf (file ("odd.wav"), "fmt ") + 12, littleEndian (oddRate));
        const auto result = run ({ "odd.wav", "out.wav", "--force" });
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains ("its sample rate, " + juce::String (oddRate) + " Hz, is one no audio interface runs at"))
            << result.output;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

//==============================================================================
TEST_F (RenderTool, AutomaticTailEndsOnceTheEchoesStayBelowTheFloor)
{
    writeWav ("click.wav", impulse (1, 4800));
    constexpr int stretchMs = 400;
    const auto result = run ({ "click.wav", "out.wav", "--force", "--warp", "0", "--stretch", juce::String (stretchMs),
                               "--feedback", "50", "--tail", "auto" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto out = readAudio ("out.wav");
    const auto floor = juce::Decibels::decibelsToGain (-90.0f);
    int lastLoud = -1;

    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) >= floor)
            lastLoud = i;

    // The echoes halve each round (0.5, tanh (0.25), ...): a dozen rounds reach the floor.
    const auto quietNeeded = juce::roundToInt ((stretchMs / 1000.0 + 0.1) * rate);
    EXPECT_GT (lastLoud, 10 * stretchMs * (int) rate / 1000);
    EXPECT_EQ (out.getNumSamples(), lastLoud + 1 + quietNeeded + 1) << "longer than the quiet time, then no more";
    EXPECT_FALSE (result.output.contains ("cut")) << result.output;
}

TEST_F (RenderTool, AutomaticTailRunsToItsCapWhereFeedbackReachesAHundredPercent)
{
    // A click at -100 dBFS starts below the -90 dBFS floor; at Feedback 120 it climbs round by
    // round all the same, so that only the cap can end its tail.
    auto quiet = impulse (2, 4800);
    quiet.applyGain (juce::Decibels::decibelsToGain (-100.0f, -200.0f) / quiet.getMagnitude (0, 1));
    writeWav ("quiet.wav", quiet);
    writeWav ("click.wav", impulse (2, 4800));
    file ("rises.txt").replaceWithText ("0.5 Feedback 100\n");

    struct Case { const char* input; juce::StringArray settings; double capSeconds; };
    const Case cases[] {
        { "quiet.wav", { "--stretch", "500", "--feedback", "120", "--tail", "auto" },   60.0 },
        { "quiet.wav", { "--stretch", "500", "--feedback", "120", "--tail", "auto:5" }, 5.0 },
        { "click.wav", { "--stretch", "250", "--feedback", "50", "--automate", "rises.txt", "--tail", "auto:3" }, 3.0 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { c.input, "out.wav", "--force", "--warp", "0" };
        arguments.addArray (c.settings);
        SCOPED_TRACE (arguments.joinIntoString (" "));

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto out = readAudio ("out.wav");
        EXPECT_EQ (out.getNumSamples(), 4800 + juce::roundToInt (c.capSeconds * rate));
        EXPECT_TRUE (result.output.contains ("the tail ran to its cap of " + juce::String (c.capSeconds, 2) + " s"))
            << result.output;

        if (juce::String (c.input) == "quiet.wav")
        {
            const auto firstEcho = out.getMagnitude (0, 0, juce::roundToInt (0.6 * rate));
            const auto lastSecond = out.getMagnitude (0, out.getNumSamples() - (int) rate, (int) rate);
            EXPECT_GT (lastSecond, 4.0f * firstEcho) << "the echoes climb: " << result.output;
        }
    }
}

/** A copy of a preset whose chunk list places the plug-in state's bytes (field 0: their offset,
    field 1: their size) at value. */
void damagePresetChunk (const juce::File& preset, const juce::File& copy, int field, juce::int64 value)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (preset.loadFileAsData (data));
    const auto* bytes = static_cast<const char*> (data.getData());

    // The header: "VST3", a version, 32 characters of class ID, then the chunk list's offset;
    // the list: "List", a count, then entries of a tag, a 64-bit offset and a 64-bit size.
    constexpr size_t listOffsetField = 40, listHeader = 8, entrySize = 20, tagSize = 4;
    const auto list = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + listOffsetField);
    ASSERT_EQ (std::memcmp (bytes + list, "List", tagSize), 0);
    const auto count = (size_t) juce::ByteOrder::littleEndianInt (bytes + list + tagSize);

    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = list + listHeader + i * entrySize;

        if (std::memcmp (bytes + entry, "Comp", tagSize) == 0)
        {
            const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
            data.copyFrom (&little, (int) (entry + tagSize + (size_t) field * sizeof (little)), sizeof (little));
            ASSERT_TRUE (copy.replaceWithData (data.getData(), data.getSize()));
            return;
        }
    }

    FAIL() << "no plug-in state in " << preset.getFullPathName();
}

TEST_F (RenderTool, DamagedPresetsAreRefusedWithOneLineInSingleAndBatchRuns)
{
    writeWav ("in.wav", impulse (2, 4800));
    ASSERT_EQ (run ({ "--save-preset", "good.vstpreset", "--quiet" }).exitCode, 0);

    // Near 2^63, where adding the two fields overflows: an offset, and a size.
    constexpr auto huge = std::numeric_limits<juce::int64>::max() - 15;
    damagePresetChunk (file ("good.vstpreset"), file ("far.vstpreset"), 0, huge);
    damagePresetChunk (file ("good.vstpreset"), file ("big.vstpreset"), 1, huge);

    for (auto preset : { "far.vstpreset", "big.vstpreset" })
    {
        for (const auto& arguments : { juce::StringArray { "in.wav", "out.wav", "--preset", preset },
                                       juce::StringArray { "in.wav", "--out-dir", "out", "--preset", preset } })
        {
            SCOPED_TRACE (arguments.joinIntoString (" "));
            const auto before = listing();
            const auto result = run (arguments);
            EXPECT_EQ (result.exitCode, 2) << "a refused preset is the command line's fault";
            EXPECT_TRUE (result.output.contains ("a damaged VST3 preset file (its plug-in state lies outside the file)"))
                << result.output;
            EXPECT_EQ (withoutBundleLine (result.output).trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
            EXPECT_EQ (listing(), before);
        }
    }
}

//==============================================================================
TEST_F (RenderTool, WithoutPluginOptionTheFirstBundleFoundIsLoadedAndNamed)
{
    writeWav ("in.wav", impulse (1, 480));
    const auto emptyHome = file ("empty-home");
    const auto userHome = file ("user-home");
    const auto userBundle = userHome.getChildFile (".vst3/REELSMEAR.vst3");
    ASSERT_TRUE (emptyHome.createDirectory() && userBundle.getParentDirectory().createDirectory());
    ASSERT_TRUE (reelsmear::host::builtBundle().createSymbolicLink (userBundle, false));

    // With nothing in ~/.vst3, the one that came with the tool: here the build tree's.
    struct Case { juce::File home, expected; };
    const Case cases[] { { emptyHome, reelsmear::host::builtBundle() }, { userHome, userBundle } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.home.getFullPathName());
        const juce::StringArray home { "env", "HOME=" + c.home.getFullPathName() };
        auto result = run ({ "in.wav", "out.wav", "--force", "--tail", "0" }, home, Bundle::searched);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (juce::StringArray::fromLines (result.output).contains (bundleLine (c.expected))) << result.output;

        result = run ({ "in.wav", "out.wav", "--force", "--tail", "0", "--quiet" }, home, Bundle::searched);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_FALSE (result.output.contains ("plug-in")) << result.output;
    }
}

//==============================================================================
TEST_F (RenderTool, FileSizeLimitFailsTheFileWithAMessageAndLeavesNoneOfIt)
{
    // 196 KiB, as a nearly full disk gives it: the short input rendered without a tail fits,
    // with the 2 s tail it does not, nor does the longer input.
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, (int) rate));
    ASSERT_TRUE (file ("out").createDirectory());
    const auto tooLarge = [this] (const juce::String& name) { return "cannot write " + file (name).getFullPathName() + ": File too large"; };

    // Whether or not the caller ignores SIGXFSZ, the tool's own writes see the error.
    for (auto trap : { "", "trap '' XFSZ; " })
    {
        SCOPED_TRACE (trap);
        const juce::StringArray limited { "bash", "-c", juce::String (trap) + "ulimit -f 196; exec \"$0\" \"$@\"" };

        auto result = run ({ "short.wav", "single.wav", "--force" }, limited);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains (tooLarge ("single.wav"))) << result.output;
        EXPECT_FALSE (result.output.contains ("wrote")) << result.output;

        result = run ({ "short.wav", "long.wav", "--out-dir", "out", "--tail", "0", "--jobs", "1", "--force" }, limited);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains ("FAILED  long.wav  " + tooLarge ("out/long.wav"))) << result.output;
        EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800) << "the file that fits is complete";

        EXPECT_FALSE (file ("single.wav").exists() || file ("out/long.wav").exists());
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
        EXPECT_TRUE (file ("out/short.wav").deleteFile());
    }
}

TEST_F (RenderTool, BatchIntoAClosedPipeKeepsFinishedFilesAndLeavesNoHiddenOne)
{
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, 60 * (int) rate));

    // head takes the settings line and goes; the next result line finds the pipe closed.
    const juce::StringArray intoHead { "bash", "-c", "\"$0\" \"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\"" };
    const auto result = run ({ "short.wav", "long.wav", "--out-dir", "out", "--jobs", "2", "--block", "4" }, intoHead);

    EXPECT_EQ (result.exitCode, 141) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot write to standard output: Broken pipe")) << result.output;
    EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800 + 2 * (int) rate);
    EXPECT_FALSE (file ("out/long.wav").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no hidden file left";
}
}
