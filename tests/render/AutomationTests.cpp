// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: parameters moved over time by an automation file.
#include "RenderToolFixture.h"

namespace
{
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
}
