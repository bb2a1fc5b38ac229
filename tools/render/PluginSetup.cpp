/*
 * Loads the plug-in bundle, applies a preset and the command-line parameters to it, describes the
 * resulting settings and prepares it for offline processing. loadPlugin takes the bundle named in
 * the options or a default one, scans each bundle path once per process, creates a fresh instance
 * from that scan, checks the instance's name and then calls checkSeedCanBeSet. applySettings loads
 * the preset first, so values given on the command line override it, and checks each value against
 * the parameter's range before setting it. prepare must come before any processing: it gives both
 * buses the same mono or stereo layout and switches the plug-in to non-realtime use.
 */
#include "PluginSetup.h"
#include "DriftSeed.h"
#include "Failure.h"
#include "PluginHost.h"

#include <map>

namespace reelsmear::render
{
namespace
{
    juce::String nameOf (const juce::File& file)   { return file.getFullPathName(); }

    /** The bundle that README command 1 installed, else the one in the build tree. */
    juce::File defaultBundle()
    {
        // A .vst3 bundle is a folder, so isDirectory decides, not exists.
        const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".vst3").getChildFile (juce::String (pluginName) + ".vst3");
        return installed.isDirectory() ? installed : host::builtBundle();
    }

    juce::String numberText (float value)
    {
        // Whole values print without decimals: 20.0 gives "20", while 0.5 stays "0.5".
        return value == std::floor (value) ? juce::String ((int) value) : juce::String (value);
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const Options& o, double sampleRate)
{
    const auto bundle = o.plugin != juce::File() ? o.plugin : defaultBundle();

    if (! bundle.exists())
        fail ("cannot load the plug-in " + nameOf (bundle) + ": no such bundle");

    // Scanning a bundle instantiates its plug-in once more: a batch scans once, then creates
    // an instance per file from what the scan found. Only the message thread gets here.
    static std::map<juce::String, host::ScannedBundle> scanned;
    // operator[] inserts an empty entry the first time a path is seen, so a null description means
    // the bundle has not been scanned yet. A failed scan leaves the description null, so the next
    // call scans again.
    auto& found = scanned[bundle.getFullPathName()];

    if (found.description == nullptr)
        found = host::scan (bundle);

    if (found.description == nullptr)
        fail ("cannot load the plug-in " + nameOf (bundle) + ": " + found.error);

    juce::String error;
    auto plugin = found.format->createInstanceFromDescription (*found.description, sampleRate, o.blockSize, error);

    if (plugin == nullptr)
        fail ("cannot load the plug-in " + nameOf (bundle) + ": " + error);

    // A bundle that loads but holds a plug-in with another name is refused.
    if (plugin->getName() != pluginName)
        fail (nameOf (bundle) + " holds " + plugin->getName() + ", not " + pluginName);

    checkSeedCanBeSet (*plugin, o);
    return plugin;
}

juce::AudioProcessorParameter& parameterFor (juce::AudioPluginInstance& plugin, const ParameterOption& option)
{
    auto* parameter = host::findParameter (plugin, option.name);

    if (parameter == nullptr)
        fail ("the plug-in has no parameter " + juce::String (option.name));

    return *parameter;
}

// Reads the leading number of the text the plug-in shows, so "300 ms" gives 300.
float realValueOf (juce::AudioProcessorParameter& parameter)
{
    return parameter.getCurrentValueAsText().getFloatValue();
}

void checkInRange (juce::AudioProcessorParameter& parameter, const ParameterOption& option, float value,
                   const juce::String& what)
{
    // The message prints the bounds through numberText followed by option.unit, for example "0 to
    // 1000" and the unit.
    const auto range = host::realRange (parameter);

    if (value < range.getStart() || value > range.getEnd())
        fail (what + " is outside its range: " + numberText (range.getStart()) + " to " + numberText (range.getEnd())
              + " " + option.unit);
}

void applySettings (juce::AudioPluginInstance& plugin, const Options& o)
{
    if (o.preset != juce::File())
    {
        juce::MemoryBlock preset;

        // A folder is refused before loading, and so is a file that cannot be read; both get the
        // same message.
        if (o.preset.isDirectory() || ! o.preset.loadFileAsData (preset))
            fail ("cannot read the preset " + nameOf (o.preset));

        juce::String error;

        if (! host::setPresetFile (plugin, preset, error))
            fail ("cannot use the preset " + nameOf (o.preset) + ": " + error);
    }

    // Parameters are set in command-line order after the preset, so each one overrides the
    // preset's value. The first value out of range stops the run before that value is set.
    for (const auto& p : o.parameters)
    {
        auto& parameter = parameterFor (plugin, *p.option);
        checkInRange (parameter, *p.option, p.value, juce::String (p.option->option) + " " + p.text);
        host::setRealValue (parameter, p.value);
    }
}

juce::String describeSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray settings;

    for (const auto& option : parameterOptions)
        settings.add (juce::String (option.name) + " " + parameterFor (plugin, option).getCurrentValueAsText()
                      + " " + option.unit);

    return settings.joinIntoString (", ");
}

void prepare (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize)
{
    // Any channel count other than one is treated as stereo; openInput has already refused more
    // than two.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        fail ("the plug-in refused the " + set.getDescription() + " layout");

    // Tells the plug-in it is rendering offline, before prepareToPlay gives it the rate and block
    // size.
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (sampleRate, blockSize);
}
}
