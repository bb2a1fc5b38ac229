#include "PluginSetup.h"
#include "LilvChatter.h"
#include "PluginHost.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/NumberText.h"

#include <map>

namespace reelsmear::setup
{
namespace
{
    juce::String bundleName()   { return juce::String (pluginName) + ".vst3"; }

    /** This program's file, whatever name it was started by: the framework's own answer comes
        from argv[0], which is a bare name when the shell found the program on the PATH. */
    juce::File executable()
    {
        const juce::File self ("/proc/self/exe");
        return self.isSymbolicLink() ? self.getLinkedTarget() : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    /** The bundles that came with this very executable: the build tree's, or an installed
        bin/'s beside ../lib/vst3. Relative to the executable, so that the same binary works
        wherever it is built, installed or unpacked. */
    juce::Array<juce::File> bundlesBesideTool()
    {
        const auto tool = executable().getParentDirectory();
        return { tool.getChildFile (REELSMEAR_BUNDLE_FROM_TOOL), tool.getChildFile ("../lib/vst3").getChildFile (bundleName()) };
    }

    juce::File findBundle (const PluginSettings& o)
    {
        if (o.plugin != juce::File())
        {
            if (! o.plugin.exists())
                fail ("cannot load the plug-in " + nameOf (o.plugin) + ": no such bundle");

            return o.plugin;
        }

        return findInstalledBundle (bundlesBesideTool(), "--plugin PATH");
    }
}

juce::File findInstalledBundle (const juce::Array<juce::File>& besideProgram, const juce::String& howToName)
{
    juce::Array<juce::File> searchOrder { juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                              .getChildFile (".vst3").getChildFile (bundleName()) };
    searchOrder.addArray (besideProgram);
    searchOrder.add (juce::File ("/usr/local/lib/vst3").getChildFile (bundleName()),
                     juce::File ("/usr/lib/vst3").getChildFile (bundleName()));
    juce::StringArray searched;

    for (const auto& candidate : searchOrder)
    {
        if (candidate.isDirectory())
            return candidate;

        searched.addIfNotAlreadyThere (nameOf (candidate));
    }

    fail ("cannot find " + bundleName() + " (looked in " + searched.joinIntoString (", ") + "); name it with "
          + howToName);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const PluginSettings& o, double sampleRate, const BundleFound& announce)
{
    const auto bundle = findBundle (o);

    // Scanning a bundle instantiates its plug-in once more: a batch scans once, then creates
    // an instance per file from what the scan found. Only the message thread gets here.
    static std::map<juce::String, host::ScannedBundle> scanned;
    auto& found = scanned[bundle.getFullPathName()];

    if (found.description == nullptr)
    {
        found = host::scan (bundle);

        // Named once per run.
        if (found.description != nullptr && announce)
            announce (bundle);
    }

    if (found.description == nullptr)
        fail ("cannot load the plug-in " + nameOf (bundle) + ": " + found.error);

    juce::String error;
    auto plugin = host::instantiate (found, sampleRate, o.blockSize, error);

    if (plugin == nullptr)
        fail ("cannot load the plug-in " + nameOf (bundle) + ": " + error);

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

float realValueOf (juce::AudioProcessorParameter& parameter)
{
    return parameter.getCurrentValueAsText().getFloatValue();
}

void checkInRange (juce::AudioProcessorParameter& parameter, const ParameterOption& option, float value,
                   const juce::String& what)
{
    const auto range = host::realRange (parameter);

    if (value < range.getStart() || value > range.getEnd())
        refuse (outOfRangeText (what.toStdString(), range.getStart(), range.getEnd(), option.unit));
}

void applySettings (juce::AudioPluginInstance& plugin, const PluginSettings& o)
{
    if (o.preset != juce::File())
    {
        juce::MemoryBlock preset;

        if (o.preset.isDirectory() || ! o.preset.loadFileAsData (preset))
            refuse ("cannot read the preset " + nameOf (o.preset));

        juce::String error;

        if (! host::setPresetFile (plugin, preset, error))
            refuse ("cannot use the preset " + nameOf (o.preset) + ": " + error);
    }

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

    // Written here rather than as the format gives the text: JUCE's LV2 hosting has no text
    // of the plug-in's, and would read "25" where the VST3 bundle reads "25.0".
    for (const auto& option : parameterOptions)
        settings.add (juce::String (option.name) + " " + juce::String (realValueOf (parameterFor (plugin, option)), option.decimals)
                      + " " + option.unit);

    return settings.joinIntoString (", ");
}

void prepare (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        fail ("the plug-in refused the " + set.getDescription() + " layout");

    plugin.setNonRealtime (true);

    // JUCE's LV2 hosting instantiates the plug-in here, through lilv.
    const host::LilvChatterFilter quiet (plugin.getPluginDescription().pluginFormatName == "LV2");
    plugin.prepareToPlay (sampleRate, blockSize);
}
}
