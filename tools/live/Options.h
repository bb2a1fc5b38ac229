#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace reelsmear::live
{
    /** What the command line asks for. Parameter values are in their own units and are clamped to
        the parameters' ranges when applied, as a host's values are. */
    struct Options
    {
        bool headless = false;
        bool help = false;
        bool version = false;
        juce::String clientName { "REELSMEAR" };
        std::optional<float> warpPercent, stretchMs, feedbackPercent;
        std::optional<juce::File> preset;
        juce::StringArray connectIn, connectOut;   // the n-th connects to in_n / out_n
        std::optional<juce::File> snapshot;        // the window: save a picture once it shows, then quit
    };

    /** Ports per direction, in_1 and in_2, out_1 and out_2: the processor's stereo buses. */
    inline constexpr int numPortsPerDirection = 2;

    /** The exit status of a refused command line or preset, which a service manager should not
        retry (systemd's RestartPreventExitStatus=2); 1 is left to errors while running. */
    inline constexpr int usageStatus = 2;

    /** Reads the arguments after the program's name; on failure returns one line saying why. */
    juce::Result parseOptions (const juce::StringArray& arguments, Options& options);

    /** The --help text, which is also the source of the manual page. */
    juce::String usageText();
}
