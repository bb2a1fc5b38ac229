#include "HostTestSupport.h"

void HostedPlugin::SetUp()
{
    juce::String error;
    plugin = reelsmear::host::load (reelsmear::host::builtBundle(), sampleRate, blockSize, error);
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
    for (auto* p : plugin->getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}

void HostedPlugin::setReal (const juce::String& name, float value) const
{
    auto* p = parameter (name);
    ASSERT_NE (p, nullptr) << name;

    // The host only speaks normalised values; the plug-in's own text parsing maps units.
    p->setValueNotifyingHost (p->getValueForText (juce::String (value)));
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer) const
{
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
}
