#pragma once

#include "setup/Automation.h"
#include "setup/TailEnd.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace reelsmear::setup
{
    /** What a render plays after its input, as the caller asked for it: the plug-in's own tail,
        a number of seconds, or until the echoes have died away, capped. Turned into a TailEnd
        per render, once the instance is set as that render starts. */
    struct TailRule
    {
        enum class Kind { plugin, seconds, automatic };

        Kind kind = Kind::plugin;
        double seconds = 0.0;       // Kind::seconds
        double capSeconds = 60.0;   // Kind::automatic

        /** Where the render's tail ends, given the instance's settings and the automation that
            will move them. On the message thread. */
        TailEnd endFor (juce::AudioPluginInstance& plugin, const Automation* automation, double sampleRate) const;
    };
}
