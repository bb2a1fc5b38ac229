// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: single renders, their seeds, plots, snapshots and the bundle
// they load.
#include "RenderToolFixture.h"
#include "../../plugin/EngineMath.h"

namespace
{
// The expected signal is rebuilt sample by sample and compared exactly, so any change to the
// loop's gain, its saturator or its delay rounding fails here.
TEST_F (RenderTool, ImpulseEchoesAtTheStretchTimeThroughTheFeedbackSaturator)
{
    struct Case { int channels; int stretchMs; float feedback; };
    // The cases cover mono and stereo, a decaying loop (40), no feedback (0, where only the first
    // echo follows the click) and a loop above 100 that climbs instead of dying.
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
        // A one-second input plus the one-second `--tail` gives two seconds of output.
        ASSERT_EQ (out.getNumSamples(), 2 * (int) rate);

        // Each trip round the loop passes the saturator once; the first echo is the dry write.
        const auto delaySamples = juce::roundToInt (c.stretchMs * rate / 1000.0);
        std::vector<float> expected ((size_t) out.getNumSamples(), 0.0f);
        expected[0] = 0.5f;
        auto echo = 0.5f;

        // With feedback 40 the echoes run 0.5, tanh (0.2) ≈ 0.197, tanh (0.079) and so on. With
        // 120 they run 0.5, tanh (0.6) ≈ 0.537, then keep rising.
        for (size_t i = (size_t) delaySamples; i < expected.size(); i += (size_t) delaySamples)
        {
            expected[i] = echo;
            // The comparison is exact, so the next echo must come from the same
            // `EngineMath::tanh`, fed with the feedback percentage turned into a gain.
            echo = EngineMath::tanh ((c.feedback * 0.01f) * echo);
        }

        // `FAIL()` stops the test at the first sample that differs, so the output shows only one
        // mismatch.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (out.getSample (ch, i) != expected[(size_t) i])
                    FAIL() << "channel " << ch << ", sample " << i << ": " << out.getSample (ch, i)
                           << " instead of " << expected[(size_t) i];
    }
}

// At Warp 0 there is no drift noise, so the output may not depend on how the render is cut into
// blocks.
TEST_F (RenderTool, BlockSizeDoesNotChangeTheResultAtWarpZero)
{
    for (auto block : { "1", "512", "4096" })
    {
        // 32-bit output keeps every sample's full float, so `hasIdenticalContentTo` compares the
        // rendered values themselves.
        const auto result = run ({ "--demo", juce::String ("block-") + block + ".wav", "--block", block, "--bits", "32",
                                   "--warp", "0", "--stretch", "170", "--feedback", "95" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    // Each block size is compared with the one-sample render.
    EXPECT_TRUE (file ("block-1.wav").hasIdenticalContentTo (file ("block-512.wav")));
    EXPECT_TRUE (file ("block-1.wav").hasIdenticalContentTo (file ("block-4096.wav")));
}

TEST_F (RenderTool, DemoWithPlotGivesAPictureOfTheExpectedSize)
{
    const auto result = run ({ "--demo", "demo.wav", "--plot", "demo.png" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto demo = readAudio ("demo.wav");
    EXPECT_EQ (demo.getNumChannels(), 2);
    // The demo clip is 2.4 s and the default tail is 2 s, so the expected length is 4.4 s times
    // the rate.
    EXPECT_EQ (demo.getNumSamples(), juce::roundToInt ((2.4 + 2.0) * rate)) << "the clip and the 2 s tail";

    juce::MemoryBlock png;
    ASSERT_TRUE (file ("demo.png").loadFileAsData (png));
    ASSERT_GT (png.getSize(), 8u);
    // The first eight bytes must be the standard PNG signature before the image is decoded.
    EXPECT_EQ (std::memcmp (png.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    juce::MemoryInputStream stream (png, false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 640);
}

TEST_F (RenderTool, SnapshotShowsThePaintedEditorWindow)
{
    // `env -u DISPLAY` removes the display first. The tool must then refuse with a message and
    // leave no image behind.
    auto result = run ({ "--snapshot", "headless.png" }, { "env", "-u", "DISPLAY" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("--snapshot needs an X display")) << result.output;
    EXPECT_FALSE (file ("headless.png").exists());

    // The refusal is checked on every machine. Only the painted window needs a real or virtual X
    // server.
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

    // More than a twentieth of the pixels must differ from the top-left one. At 480 × 300 that is
    // over 7200 pixels.
    EXPECT_GT (differentFromCorner, image.getWidth() * image.getHeight() / 20) << "a painted window, not a blank one";
}

/** The seed a run printed after its settings: "Warp 25.0 %, ..., seed N". */
juce::String printedSeed (const juce::String& output)
{
    // This returns the digits after the first ", seed ", so "Feedback 90.0 %, seed 42" gives "42".
    // It is empty when no seed was printed.
    return output.fromFirstOccurrenceOf (", seed ", false, false).initialSectionContainingOnly ("0123456789");
}

TEST_F (RenderTool, SeededRenderAtFullWarpRepeatsAtAnyBlockSizeAloneOrInABatch)
{
    writeWav ("stereo.wav", sine (2, 24000, rate));
    writeWav ("stereo-again.wav", sine (2, 24000, rate));
    writeWav ("mono.wav", sine (1, 20000, rate));
    const juce::StringArray settings { "--warp", "100", "--stretch", "40", "--feedback", "90", "--tail", "0.5" };
    const juce::String seed = "123456789";

    // Each run must print its seed after the settings, so this check also catches a run that
    // ignored `--seed`.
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

    // Block 512 repeats the reference run, so an unseeded or time-dependent render would already
    // fail there.
    for (auto block : { "64", "512", "4096" })
    {
        renderAlone ("stereo.wav", juce::String ("block-") + block + ".wav", seed, block);
        EXPECT_TRUE (file (juce::String ("block-") + block + ".wav").hasIdenticalContentTo (file ("first.wav"))) << block;
    }

    // The seed is what repeats it: the next one gives other bytes.
    renderAlone ("stereo.wav", "next-seed.wav", "123456790", "512");
    EXPECT_FALSE (file ("next-seed.wav").hasIdenticalContentTo (file ("first.wav")));

    // In a batch each file starts from a seed of its own, derived from the run's and printed in
    // its line, whichever thread renders it after whatever: the same input under another name
    // drifts otherwise, and each file alone with its seed gives its bytes.
    auto arguments = juce::StringArray { "stereo.wav", "mono.wav", "stereo-again.wav", "--out-dir", "out", "--jobs", "2",
                                         "--seed", seed };
    arguments.addArray (settings);
    const auto batch = run (arguments);
    ASSERT_EQ (batch.exitCode, 0) << batch.output;
    // The two stereo inputs hold the same samples, so identical outputs would mean their seeds
    // were not each their own.
    EXPECT_FALSE (file ("out/stereo.wav").hasIdenticalContentTo (file ("out/stereo-again.wav")));

    for (auto name : { "stereo.wav", "stereo-again.wav", "mono.wav" })
    {
        // Each file's result line starts with "ok" and its name. The seed parsed after that line
        // belongs to that file, not to the settings line.
        const auto fileSeed = printedSeed (batch.output.fromFirstOccurrenceOf (juce::String ("ok      ") + name, false, false));
        ASSERT_TRUE (fileSeed.isNotEmpty() && fileSeed != seed) << batch.output;
        renderAlone (name, "alone.wav", fileSeed, "512");
        EXPECT_TRUE (file ("out").getChildFile (name).hasIdenticalContentTo (file ("alone.wav"))) << name;
        // `renderAlone` passes no `--force`, so `alone.wav` is removed before the next name
        // renders into it.
        file ("alone.wav").deleteFile();
    }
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

    // Without `--seed` the tool picks one itself. Two runs must print different seeds and write
    // different bytes.
    const auto seedA = printedSeed (render ({ "in.wav", "a.wav" }));
    const auto seedB = printedSeed (render ({ "in.wav", "b.wav" }));
    ASSERT_TRUE (seedA.isNotEmpty() && seedB.isNotEmpty());
    EXPECT_NE (seedA, seedB);
    EXPECT_FALSE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));

    // Rendering again with each printed seed must repeat its file byte for byte.
    render ({ "in.wav", "a-again.wav", "--seed", seedA });
    render ({ "in.wav", "b-again.wav", "--seed", seedB });
    EXPECT_TRUE (file ("a-again.wav").hasIdenticalContentTo (file ("a.wav")));
    EXPECT_TRUE (file ("b-again.wav").hasIdenticalContentTo (file ("b.wav")));

    // A batch prints its seed with the settings and again at the end of its summary.
    const auto batchOutput = render ({ "in.wav", "--out-dir", "out" });
    // The first ", seed " in a batch's output is the one on its settings line.
    const auto seed = printedSeed (batchOutput);
    // The summary is the single line that starts with "1 file: ".
    const auto summary = batchOutput.fromFirstOccurrenceOf ("1 file: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (summary.endsWith (", seed " + seed)) << batchOutput;

    // The file's own seed, derived from the run's and printed in its line, repeats it alone.
    const auto fileSeed = printedSeed (batchOutput.fromFirstOccurrenceOf ("ok      in.wav", false, false));
    ASSERT_TRUE (fileSeed.isNotEmpty()) << batchOutput;
    render ({ "in.wav", "batch-again.wav", "--seed", fileSeed });
    EXPECT_TRUE (file ("batch-again.wav").hasIdenticalContentTo (file ("out/in.wav")));
}

TEST_F (RenderTool, WithoutPluginOptionTheFirstBundleFoundIsLoadedAndNamed)
{
    writeWav ("in.wav", impulse (1, 480));
    const auto emptyHome = file ("empty-home");
    const auto userHome = file ("user-home");
    // A symbolic link to the built bundle stands in the user's `~/.vst3`, so both cases load the
    // same plug-in and only the path printed tells them apart.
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
        // `Bundle::searched` runs the tool without naming a plug-in, and `HOME` decides where it
        // looks.
        auto result = run ({ "in.wav", "out.wav", "--force", "--tail", "0" }, home, Bundle::searched);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The exact line naming the expected bundle must appear on a line of its own.
        EXPECT_TRUE (juce::StringArray::fromLines (result.output).contains (bundleLine (c.expected))) << result.output;

        result = run ({ "in.wav", "out.wav", "--force", "--tail", "0", "--quiet" }, home, Bundle::searched);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // With `--quiet`, no line mentions the plug-in.
        EXPECT_FALSE (result.output.contains ("plug-in")) << result.output;
    }
}
}
