/*
 * Implements the fixture helpers. SetUp loads the chosen bundle, parameters are found and set by
 * name in real units, and runSilentBlock prepares the plug-in once, before its first silent block.
 */
#include "HostTestSupport.h"

void HostedPlugin::SetUp()
{
    juce::String error;
    plugin = reelsmear::host::load (hostedBundle, sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
}

void HostedPlugin::TearDown()
{
    if (plugin != nullptr)
        plugin->releaseResources();

    plugin.reset();
}

juce::AudioProcessorParameter* HostedPlugin::parameter (const juce::String& name) const
{
    return reelsmear::host::findParameter (*plugin, name);
}

void HostedPlugin::setReal (const juce::String& name, float value) const
{
    auto* p = parameter (name);
    ASSERT_NE (p, nullptr) << name;
    reelsmear::host::setRealValue (*p, value);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer) const
{
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
}

float HostedPlugin::realValue (const juce::String& name) const
{
    auto* p = parameter (name);
    // Returns NaN for an unknown name, so any equality check against it fails.
    return p == nullptr ? std::numeric_limits<float>::quiet_NaN() : p->getCurrentValueAsText().getFloatValue();
}

void HostedPlugin::runSilentBlock()
{
    // std::exchange returns the old flag, so prepareToPlay runs only on the first call.
    if (! std::exchange (prepared, true))
        plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    process (silence);
}

void HostedInFormat::SetUp()
{
    // Any format other than "LV2" loads the VST3 bundle.
    hostedBundle = juce::String (GetParam()) == "LV2" ? reelsmear::host::builtLv2Bundle() : reelsmear::host::builtBundle();
    HostedPlugin::SetUp();
}
