// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: batches of files rendered into a folder.
#include "RenderToolFixture.h"

namespace
{
// One broken input fails on its own while the other three render. Each of those three must match,
// byte for byte, a render of that file alone with the same settings.
TEST_F (RenderTool, BatchRendersEveryReadableFileAsItsOwnSingleRender)
{
    writeAudio ("mono.wav", sine (1, 30000, 44100.0), 44100.0, 16);
    writeAudio ("stereo.aiff", sine (2, 24000, 48000.0), 48000.0, 24);
    writeAudio ("stereo.flac", sine (2, 20000, 44100.0), 44100.0, 16);
    // This file is named and headed like a WAV but holds no valid format data. The tool is
    // expected to report it as "cannot read" with the reader's reason.
    file ("broken.wav").replaceWithText ("RIFF, but nothing after it");

    // The batch and the single renders share these settings, which is what makes the byte
    // comparison meaningful.
    const juce::StringArray settings { "--warp", "0", "--stretch", "90", "--feedback", "70", "--tail", "0.5" };
    const juce::StringArray inputs { "mono.wav", "broken.wav", "stereo.aiff", "stereo.flac" };
    auto arguments = inputs;
    arguments.addArray ({ "--out-dir", "out", "--jobs", "2" });
    arguments.addArray (settings);

    const auto result = run (arguments);
    // A non-zero exit code is expected even though three files were rendered.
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
        // The output is the input plus a 0.5 s tail at the file's own rate. For mono.wav that is
        // 30000 + 22050 = 52050 samples; for stereo.aiff, 24000 + 24000 = 48000.
        EXPECT_EQ (reader->lengthInSamples, e.inputSamples + juce::roundToInt (0.5 * e.sampleRate));

        // Nothing passes from one file to the next: each is what a render of it alone gives.
        auto single = juce::StringArray { e.name, juce::String ("single-") + e.name };
        // The single render is written into the working folder, not into out, so the file count
        // below is unaffected.
        single.addArray (settings);
        ASSERT_EQ (run (single).exitCode, 0);
        EXPECT_TRUE (file (juce::String ("out/") + e.name).hasIdenticalContentTo (file (juce::String ("single-") + e.name)));
    }

    EXPECT_FALSE (file ("out/broken.wav").exists());
    // Counting only visible files, out holds exactly the three rendered outputs.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 3);
    // A dot-named file left in out would be a temporary file from the render.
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
    writeAudio ("sub/d.ogg", impulse (1, 4800), rate, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    // This existing output is what the "exists; add --force" case must refuse to overwrite.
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
        // Known from the names alone, so refused, not failed file by file.
        { { "a.wav", "--out-dir", "out", "--format", "flac", "--bits", "32" },
          "--format flac --bits 32: cannot write 32-bit float FLAC; use --bits 16 or --bits 24 (" },
        { { "a.wav", "sub/d.ogg", "--out-dir", "out", "--bits", "24" },
          "--bits does not apply to Ogg Vorbis: its encoder keeps no bit depth (--quality 0 to 10 sets its size) (" },
    };

    for (const auto& c : cases)
    {
        expectRefused (c.arguments, c.message);
        // A refusal exits with 2, which sets it apart from the exit code of 1 for a batch in which
        // a file failed.
        EXPECT_EQ (run (c.arguments).exitCode, 2) << c.arguments.joinIntoString (" ");
    }
}
}

namespace
{
// taskset -c 0 limits the tool to one core. With no --jobs it then runs one job, and an explicit
// --jobs 2 is honoured anyway.
TEST_F (RenderTool, BatchRunsAsManyFilesAtOnceAsItWasGivenCores)
{
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeWav (name, impulse (1, 4800));

    struct Case { juce::StringArray prefix, jobs; const char* summary; };
    const Case cases[] {
        { { "taskset", "-c", "0" }, {},                "with 1 job" },
        { { "taskset", "-c", "0" }, { "--jobs", "2" }, "with 2 jobs" },   // as asked, whatever the cores
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.summary);
        // out is cleared between cases, so the second run meets no existing outputs that would
        // need --force.
        file ("out").deleteRecursively();
        auto arguments = juce::StringArray { "a.wav", "b.wav", "c.wav", "--out-dir", "out", "--tail", "0" };
        arguments.addArray (c.jobs);
        const auto result = run (arguments, c.prefix);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Both parts must appear in the summary: the counts before the ';' and the number of jobs.
        EXPECT_TRUE (result.output.contains (juce::String ("3 files: 3 rendered, 0 failed; ")) && result.output.contains (c.summary))
            << result.output;
    }
}
}
