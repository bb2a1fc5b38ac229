#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace reelsmear::render
{
    /** A plug-in parameter that the command line sets, in the parameter's own units. */
    struct ParameterOption
    {
        const char* option;   // as typed, "--warp"
        const char* name;     // the plug-in's display name of the parameter
        const char* unit;
    };

    inline constexpr ParameterOption parameterOptions[] {
        { "--warp",     "Warp",     "%" },
        { "--stretch",  "Stretch",  "ms" },
        { "--feedback", "Feedback", "%" },
    };

    struct ParameterValue
    {
        const ParameterOption* option;
        juce::String text;   // as typed
        float value;
    };

    /** Everything one run of the tool was asked to do. */
    struct Options
    {
        juce::File input;          // none when rendering the demo or only writing a preset or snapshot
        juce::File output;         // none when nothing is rendered
        bool demo = false;

        std::vector<ParameterValue> parameters;
        juce::File preset, savePreset, plot, snapshot, plugin;

        int blockSize = 512;
        std::optional<double> tailSeconds;   // none: the tail the plug-in reports
        std::optional<int> bitDepth;         // none: the input's

        bool force = false;
        bool quiet = false;

        bool rendersAudio() const   { return output != juce::File(); }
    };

    /** Reads the options of a render, of --demo (demo true) or of a run that only writes a
        preset or a snapshot; fails through juce::ConsoleApplication::fail on anything it
        does not understand. */
    Options parseOptions (juce::ArgumentList args, bool demo);

    /** The text of --help after the command list. */
    juce::String describeOptions();
}
