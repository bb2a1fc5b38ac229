#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
    constexpr auto uriSeparator = ":";
    // The property under which JUCE's LV2 client stores and restores the plug-in's state.
    const auto stateProperty = juce::String (JucePlugin_LV2URI) + uriSeparator + "StateString";

    /** One factory preset as the build hands it over: "Name|Warp %|Stretch ms|Feedback %". */
    struct Preset
    {
        juce::String name;
        juce::StringArray values;
    };

    Preset parse (const juce::String& argument)
    {
        auto fields = juce::StringArray::fromTokens (argument, "|", "");
        Preset preset { fields[0], {} };
        fields.remove (0);
        preset.values = fields;
        return preset;
    }

    juce::String presetUri (const Preset& preset)
    {
        return juce::String (JucePlugin_LV2URI) + uriSeparator + "preset" + uriSeparator
             + preset.name.toLowerCase().replaceCharacter (' ', '-');
    }

    /** The state block that the plug-in saves with these settings, base64-encoded as the LV2
        client stores it; empty if a value does not fit its parameter. */
    juce::String stateText (const Preset& preset)
    {
        const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        const char* names[] = { "Warp", "Stretch", "Feedback" };

        if (preset.values.size() != (int) std::size (names))
            return {};

        for (int i = 0; i < preset.values.size(); ++i)
        {
            for (auto* parameter : processor->getParameters())
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

                if (ranged == nullptr || ranged->getName (64) != names[i])
                    continue;

                const auto value = preset.values[i].getFloatValue();
                const auto& range = ranged->getNormalisableRange();

                if (value < range.start || value > range.end)
                    return {};

                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            }
        }

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        return state.toBase64Encoding();
    }
}

// Writes presets.ttl into the bundle and names each preset in its manifest.ttl, which JUCE's
// manifest helper rewrites whenever the plug-in is linked.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: reelsmear-lv2-presets BUNDLE.lv2 \"Name|Warp|Stretch|Feedback\"..." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    // The state property is the wrapper's own: say what it is, so that validators know it.
    juce::String presets (prefixes), manifestEntries;
    presets << "<" << stateProperty << ">\n"
               "\ta rdf:Property ;\n"
               "\trdfs:label \"plug-in state\" ;\n"
               "\trdfs:comment \"The plug-in's whole state, as its getStateInformation writes it, in JUCE's base64.\" .\n\n";

    for (int i = 2; i < argc; ++i)
    {
        const auto preset = parse (argv[i]);
        const auto state = stateText (preset);

        if (preset.name.isEmpty() || state.isEmpty())
        {
            std::cerr << "not a preset: " << argv[i] << std::endl;
            return 1;
        }

        presets << "<" << presetUri (preset) << ">\n"
                   "\ta pset:Preset ;\n"
                   "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
                   "\trdfs:label \"" << preset.name << "\" ;\n"
                   "\tstate:state [\n"
                   "\t\t<" << stateProperty << "> \"" << state << "\"\n"
                   "\t] .\n\n";

        manifestEntries << "<" << presetUri (preset) << ">\n"
                           "\ta pset:Preset ;\n"
                           "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
                           "\trdfs:seeAlso <presets.ttl> .\n\n";
    }

    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto manifestText = manifest.loadFileAsString();

    if (manifestText.isEmpty())
    {
        std::cerr << "no manifest in " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    // Running again without a fresh manifest must not name the presets twice.
    const auto written = bundle.getChildFile ("presets.ttl").replaceWithText (presets)
                      && (manifestText.contains ("<presets.ttl>")
                          || manifest.replaceWithText (manifestText + "\n" + manifestEntries.trimEnd() + "\n"));

    if (! written)
    {
        std::cerr << "cannot write the presets into " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    return 0;
}
