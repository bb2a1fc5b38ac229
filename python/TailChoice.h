#pragma once

#include "setup/Automation.h"
#include "setup/TailEnd.h"

#include <string>

namespace reelsmear::python
{
    /** What process() is asked to render after the input, as the render tool's --tail takes it:
        the plug-in's own tail (2 s), a number of seconds, or "auto[:MAX]", until the echoes
        have died away and for MAX seconds at most. */
    struct TailChoice
    {
        enum class Kind { plugin, seconds, automatic };

        Kind kind = Kind::plugin;
        double seconds = 0.0;       // Kind::seconds
        double capSeconds = 60.0;   // Kind::automatic

        /** "plugin", "auto" or "auto:MAX"; refused otherwise, as the render tool refuses it. */
        static TailChoice fromText (const std::string& text);

        /** A tail of this many seconds, 0 to 3600. */
        static TailChoice fromSeconds (double seconds);

        /** Where the render's tail ends, given the instance's settings and the automation that
            will move them. */
        setup::TailEnd endFor (juce::AudioPluginInstance& plugin, const setup::Automation* automation, double sampleRate) const;
    };
}
