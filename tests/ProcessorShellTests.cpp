/*
 * Checks the processor's fixed surface without running audio: which bus layouts it accepts, its
 * identity and simple overrides, its default stereo buses, its single inert program, and its three
 * float parameters. Layout checks run as a parameterised suite over a table of cases. Parameter
 * checks share a fixture that sets values on the normalised scale, as a host would, and reads them
 * back through the state tree's raw atomics.
 */
#include "../plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One table row holds a name that becomes the test's suffix, the bus sets for each direction, and
// whether the layout should be accepted.
struct LayoutCase
{
    const char* name;
    std::vector<Set> inputs, outputs;
    bool accepted;
};

juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    // An empty vector adds no bus, which is how the cases with no input or no output bus are
    // built.
    layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
    layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
    return layout;
}

// Only equal mono or equal stereo on a single input and a single output bus is expected to pass;
// mismatched, disabled, missing, discrete, three-channel and four-channel sets must all be
// refused.
const LayoutCase layoutCases[] = {
    { "MonoToMono",            { Set::mono() },   { Set::mono() },   true },
    { "StereoToStereo",        { Set::stereo() }, { Set::stereo() }, true },
    { "MonoToStereo",          { Set::mono() },   { Set::stereo() }, false },
    { "StereoToMono",          { Set::stereo() }, { Set::mono() },   false },
    { "DisabledInputToStereo", { Set::disabled() }, { Set::stereo() }, false },
    { "NoInputBusToMono",      {},                { Set::mono() },   false },
    { "TwoDiscreteChannels",   { Set::discreteChannels (2) }, { Set::discreteChannels (2) }, false },
    { "ThreeChannels",         { Set::createLCR() }, { Set::createLCR() }, false },
    { "Quadraphonic",          { Set::quadraphonic() }, { Set::quadraphonic() }, false },
    { "NoOutputBus",           { Set::stereo() }, {},                false },
    { "NoBusesAtAll",          {},                {},                false },
};

class BusLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (BusLayouts, AcceptsOnlyMatchingMonoOrStereo)
{
    ReelsmearAudioProcessor processor;
    EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (GetParam())), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (Shell, BusLayouts, ::testing::ValuesIn (layoutCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Shell, IdentityAndSimpleOverrides)
{
    ReelsmearAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("REELSMEAR"));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (Shell, DefaultBusesAreStereoInputAndOutput)
{
    ReelsmearAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (Shell, OneUnnamedProgramThatIgnoresChanges)
{
    ReelsmearAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);

    // Indices outside the single program, negative or past the end, are tried too; none may change
    // the current program or give it a name.
    for (int index : { 0, 1, -1, 3 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());
    }
}

//==============================================================================
struct ParameterFixture : public ::testing::Test
{
    ReelsmearAudioProcessor processor;

    // Parameters are looked up by ID on each call, and raw reads the real-valued atomic that the
    // state tree keeps for that ID.
    juce::RangedAudioParameter& param (const char* id)  { return *processor.apvts.getParameter (id); }
    float raw (const char* id)                          { return processor.apvts.getRawParameterValue (id)->load(); }
};

TEST_F (ParameterFixture, ThreeParametersInHostOrder)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 3);

    const char* ids[] = { "WARP", "STRETCH", "FEEDBACK" };
    const char* names[] = { "Warp", "Stretch", "Feedback" };

    for (int i = 0; i < 3; ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (ids[i]));
        EXPECT_EQ (p->getName (100), juce::String (names[i]));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }
}

TEST_F (ParameterFixture, RangesAndDefaults)
{
    struct Expected { const char* id; float start, end, interval, skew, defaultValue; };
    const Expected table[] = {
        { "WARP",     0.0f,  100.0f,  0.1f, 1.0f,  25.0f },
        { "STRETCH",  10.0f, 2000.0f, 1.0f, 0.35f, 300.0f },
        { "FEEDBACK", 0.0f,  120.0f,  0.1f, 1.0f,  40.0f },
    };

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id);
        const auto& range = param (e.id).getNormalisableRange();
        EXPECT_EQ (range.start, e.start);
        EXPECT_EQ (range.end, e.end);
        EXPECT_EQ (range.interval, e.interval);
        EXPECT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // Tolerances scale with the default, allowing a few float rounding steps at any magnitude.
        EXPECT_NEAR (raw (e.id), e.defaultValue, e.defaultValue * 1.0e-7f);
        // Round-trips the normalised default back to real units, showing that the default is
        // stored on the skewed scale.
        EXPECT_NEAR (param (e.id).convertFrom0to1 (param (e.id).getDefaultValue()), e.defaultValue, e.defaultValue * 1.0e-6f);
    }

    // With skew 0.35, 300 ms maps to ((300 - 10) / 1990)^0.35, about 0.5096, so the default sits
    // near mid-travel.
    EXPECT_NEAR (param ("STRETCH").getDefaultValue(), 0.509613f, 1.0e-6f);
}

TEST_F (ParameterFixture, NormalisedValuesMapThroughTheSkew)
{
    struct Case { const char* id; float normalised, real; };
    // The skew is applied in reverse: normalised 0.5 gives 10 + 1990 × 0.5^(1/0.35), about 284.7,
    // which the 1 ms interval rounds to 285.
    const Case table[] = {
        { "STRETCH", 0.0f, 10.0f }, { "STRETCH", 0.25f, 48.0f }, { "STRETCH", 0.5f, 285.0f },
        { "STRETCH", 0.75f, 885.0f }, { "STRETCH", 1.0f, 2000.0f },
        { "FEEDBACK", 1.0f, 120.0f }, { "WARP", 0.5f, 50.0f },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        param (c.id).setValueNotifyingHost (c.normalised);
        EXPECT_EQ (raw (c.id), c.real);
    }
}

TEST_F (ParameterFixture, RealValuesSnapToTheInterval)
{
    // 33.37 lies between the interval steps 33.3 and 33.4 and rounds to the nearer one, 33.4.
    param ("WARP").setValueNotifyingHost (param ("WARP").convertTo0to1 (33.37f));
    EXPECT_NEAR (raw ("WARP"), 33.4f, 1.0e-4f);
}

TEST_F (ParameterFixture, ValueTextAndTypedText)
{
    // Display text keeps one decimal for the 0.1-step parameters and none for the
    // whole-millisecond one.
    EXPECT_EQ (param ("WARP").getCurrentValueAsText(), juce::String ("25.0"));
    EXPECT_EQ (param ("STRETCH").getCurrentValueAsText(), juce::String ("300"));
    EXPECT_EQ (param ("FEEDBACK").getCurrentValueAsText(), juce::String ("40.0"));

    struct Case { const char* id; const char* text; float real; };
    // Typed text is expected to be clamped into range: 2500 becomes the 2000 maximum, unparseable
    // text falls to the 10 minimum, a trailing unit is ignored, and 12.34 snaps to 12.3.
    const Case table[] = {
        { "STRETCH", "2500", 2000.0f }, { "STRETCH", "abc", 10.0f }, { "STRETCH", "450 ms", 450.0f },
        { "FEEDBACK", "-5", 0.0f },     { "WARP", "12.34", 12.3f },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.text);
        auto& p = param (c.id);
        // The parsed value passes through the normalised scale, as host automation would, before
        // it is read back.
        p.setValueNotifyingHost (p.getValueForText (c.text));
        EXPECT_NEAR (raw (c.id), c.real, 1.0e-4f);
    }
}
} // namespace
