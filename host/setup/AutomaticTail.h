#pragma once

#include "setup/Automation.h"
#include "setup/TailEnd.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace reelsmear::setup
{
    /** The tail that ends when the echoes do, for this instance as set and the automation (if
        any) it will play: spaced by the longest Stretch the render will have, and run to the
        cap where Feedback reaches 100 % anywhere in it. */
    TailEnd automaticTailFor (juce::AudioPluginInstance& plugin, const Automation* automation, double sampleRate,
                              double capSeconds);
}
