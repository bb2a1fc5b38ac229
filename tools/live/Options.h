#pragma once

#include "setup/PluginSettings.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace reelsmear::live
{
    /** What the command line asks for. Parameter values are in their own units, as typed; a
        value outside its parameter's range is refused when it is applied. */
    struct Options
    {
        bool headless = false;
        bool help = false;
        bool version = false;
        bool mono = false;   // one input and one output port: the plug-in's mono layout
        juce::String clientName { "REELSMEAR" };
        std::vector<setup::ParameterValue> parameters;
        std::optional<juce::File> preset;
        juce::StringArray connectIn, connectOut;
        std::optional<juce::File> snapshot;   // the window: save a picture once it shows, then quit
    };

    /** Ports per direction in stereo, in_1 and in_2, out_1 and out_2: the processor's stereo
        buses. In mono, in_1 and out_1. */
    inline constexpr int numPortsPerDirection = 2;

    /** The exit status of a refused command line or preset, which a service manager should not
        retry (systemd's RestartPreventExitStatus=2); 1 is left to errors while running. */
    inline constexpr int usageStatus = 2;

    /** Reads the arguments after the program's name; on failure returns one line saying why. */
    juce::Result parseOptions (const juce::StringArray& arguments, Options& options);

    /** The --help text, which is also the source of the manual page. */
    juce::String usageText();
}
