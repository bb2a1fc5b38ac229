#pragma once

#include "setup/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace reelsmear::setup
{
    inline constexpr auto pluginName = "REELSMEAR";

    /** Told the bundle the first time it is scanned in a run, to name it to the user. */
    using BundleFound = std::function<void (const juce::File& bundle)>;

    /** The first REELSMEAR.vst3 found in ~/.vst3, then among the bundles that came with the
        calling program (given as their paths), then in /usr/local/lib/vst3 and /usr/lib/vst3;
        else fails, naming every place looked in and then howToName, the way to name one. */
    juce::File findInstalledBundle (const juce::Array<juce::File>& besideProgram, const juce::String& howToName);

    /** Loads the bundle that the settings name, else the first REELSMEAR.vst3 found in ~/.vst3,
        beside the executable (the build tree's, or ../lib/vst3 from an installed bin/),
        /usr/local/lib/vst3 and /usr/lib/vst3, at this rate; tells found (if any) which bundle
        the first time it is scanned. Like every call on a hosted VST3 plug-in's controller, on
        the message thread. */
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const PluginSettings& settings, double sampleRate,
                                                           const BundleFound& found = {});

    /** The preset first, then the parameters given on the command line over it. */
    void applySettings (juce::AudioPluginInstance& plugin, const PluginSettings& settings);

    /** The settings as the plug-in itself prints them: "Warp 25.0 %, Stretch 300 ms, ...". */
    juce::String describeSettings (juce::AudioPluginInstance& plugin);

    /** The hosted parameter that a command-line option or an automation line names. */
    juce::AudioProcessorParameter& parameterFor (juce::AudioPluginInstance& plugin, const ParameterOption& option);

    /** A parameter's current value in its own units. */
    float realValueOf (juce::AudioProcessorParameter& parameter);

    /** Fails with what, the value and the range unless value lies in the parameter's range. */
    void checkInRange (juce::AudioProcessorParameter& parameter, const ParameterOption& option, float value,
                       const juce::String& what);

    /** Sets the bus layout for the input's channels and prepares the plug-in for an offline render. */
    void prepare (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize);
}
