// End to end: a batch keeps one plug-in instance per render thread and rewinds it between
// files. Each of its outputs must be, byte for byte, what a fresh instance renders alone with
// the seed the manifest records for that file.
#include "RenderToolFixture.h"

namespace
{
struct InstanceReuse : public RenderTool
{
    /** Files that differ in rate and channels, so that the instance is laid out and prepared
        anew between them, each loud enough that a tape kept from the file before would show. */
    juce::StringArray writeMixedInputs() const
    {
        struct Input { const char* name; int channels; double sampleRate; int bits; };
        const Input inputs[] { { "a.wav", 2, 48000.0, 16 }, { "b.wav", 1, 44100.0, 24 }, { "c.wav", 2, 96000.0, 32 },
                               { "d.wav", 1, 48000.0, 16 }, { "e.wav", 2, 44100.0, 16 } };
        juce::StringArray names;

        for (const auto& i : inputs)
        {
            writeAudio (i.name, sine (i.channels, juce::roundToInt (0.25 * i.sampleRate), i.sampleRate), i.sampleRate, i.bits);
            names.add (i.name);
        }

        return names;
    }

    /** Runs the batch with a JSON-lines manifest, then renders each file alone with its
        recorded seed (where it has one) and compares the two outputs. */
    void expectEachAsAlone (const juce::StringArray& inputs, const juce::StringArray& settings, const juce::String& jobs,
                            const juce::StringArray& bundle) const
    {
        const auto outDir = "out-" + jobs;
        ASSERT_TRUE (file (outDir).createDirectory());
        auto batch = inputs;
        batch.addArray ({ "--out-dir", outDir, "--jobs", jobs, "--manifest", outDir + ".jsonl", "--quiet" });
        batch.addArray (settings);
        batch.addArray (bundle);

        const auto result = run (batch);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto records = juce::StringArray::fromLines (file (outDir + ".jsonl").loadFileAsString().trim());
        ASSERT_EQ (records.size(), inputs.size());

        for (const auto& line : records)
        {
            const auto record = juce::JSON::parse (line);
            const auto output = record["output"].toString();
            const auto seed = record["seed"].toString();
            SCOPED_TRACE (output + " seed " + seed);
            EXPECT_EQ (record["status"].toString(), "rendered");

            auto single = juce::StringArray { record["input"].toString(), "alone.wav", "--force", "--quiet" };
            single.addArray (settings);
            single.addArray (bundle);

            if (seed.isNotEmpty())
                single.addArray ({ "--seed", seed });

            const auto alone = run (single);
            ASSERT_EQ (alone.exitCode, 0) << alone.output;
            EXPECT_TRUE (file (outDir).getChildFile (output).hasIdenticalContentTo (file ("alone.wav")));
        }
    }
};

TEST_F (InstanceReuse, EveryFileOfABatchIsWhatAFreshInstanceRendersWithItsSeed)
{
    const auto inputs = writeMixedInputs();

    // The preset sets what the command line does not; the automation moves each parameter
    // part way through, so that a value left from the file before would change the next.
    ASSERT_EQ (run ({ "--save-preset", "p.vstpreset", "--stretch", "70", "--feedback", "85", "--quiet" }).exitCode, 0);
    file ("auto.txt").replaceWithText ("0.05  Feedback  98\n0.1  Stretch  30\n0.15  Warp  40\n");

    // The seed is left to the batch: each file's must come from the manifest, not the command line.
    const juce::StringArray settings { "--preset", "p.vstpreset", "--warp", "100", "--automate", "auto.txt", "--tail", "0.3" };

    for (auto jobs : { "1", "2" })
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        expectEachAsAlone (inputs, settings, jobs, {});
    }
}

TEST_F (InstanceReuse, Lv2BatchAtWarpZeroIsWhatAFreshInstanceRenders)
{
    // LV2 takes no seed: at Warp 0 there is no drift, and each render is repeatable without one.
    // The rates change from file to file, and mono files play through the stereo-only bundle.
    const auto inputs = writeMixedInputs();
    file ("auto.txt").replaceWithText ("0.05  Feedback  98\n0.1  Stretch  30\n");
    const juce::StringArray settings { "--warp", "0", "--stretch", "60", "--feedback", "80", "--automate", "auto.txt",
                                       "--tail", "0.3" };

    expectEachAsAlone (inputs, settings, "1", { "--plugin", reelsmear::host::builtLv2Bundle().getFullPathName() });
}

TEST_F (InstanceReuse, MonoThroughTheLv2BundleIsMonoThroughTheVst3Bundle)
{
    // The LV2 bundle has stereo ports only: mono plays as the same signal on both, one kept.
    writeAudio ("mono.wav", sine (1, 24000, 48000.0), 48000.0, 24);
    const juce::StringArray settings { "--warp", "0", "--stretch", "70", "--feedback", "90", "--tail", "1", "--quiet" };
    auto lv2 = juce::StringArray { "mono.wav", "lv2.wav", "--plugin", reelsmear::host::builtLv2Bundle().getFullPathName() };
    auto vst3 = juce::StringArray { "mono.wav", "vst3.wav", "--seed", "1" };
    lv2.addArray (settings);
    vst3.addArray (settings);

    const auto throughLv2 = run (lv2), throughVst3 = run (vst3);
    ASSERT_EQ (throughLv2.exitCode, 0) << throughLv2.output;
    ASSERT_EQ (throughVst3.exitCode, 0) << throughVst3.output;
    EXPECT_TRUE (file ("lv2.wav").hasIdenticalContentTo (file ("vst3.wav")));
}
}
