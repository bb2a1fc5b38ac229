// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: where the tail after the input ends.
#include "RenderToolFixture.h"

namespace
{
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
}
