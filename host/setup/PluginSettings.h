#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace reelsmear::setup
{
    /** A plug-in parameter that a command line or an automation file sets by name, in the
        parameter's own units. */
    struct ParameterOption
    {
        const char* option;   // as typed, "--warp"
        const char* name;     // the plug-in's display name of the parameter
        const char* unit;
        int decimals;         // as the plug-in shows the value: the places of its step
    };

    inline constexpr ParameterOption parameterOptions[] {
        { "--warp",     "Warp",     "%",  1 },
        { "--stretch",  "Stretch",  "ms", 0 },
        { "--feedback", "Feedback", "%",  1 },
    };

    struct ParameterValue
    {
        const ParameterOption* option;
        juce::String text;   // as typed
        float value;
    };

    /** What the setup needs to know to load and prepare an instance: which bundle, which
        settings over it, how large the blocks are and where its drift noise starts. */
    struct PluginSettings
    {
        juce::File plugin;                       // the bundle; none: the first one found
        juce::File preset;                       // none: the plug-in's defaults
        std::vector<ParameterValue> parameters;  // over the preset
        int blockSize = 512;
        juce::int64 seed = 0;                    // where the drift noise starts, the same for every instance
        bool seedGiven = false;                  // false: the seed was drawn for this run
    };
}
