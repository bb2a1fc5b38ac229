#pragma once

#include "setup/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One instance for many renders: creating, loading and destroying a hosted instance per file
    costs far more than a short file's audio, so a program that renders many keeps one and
    brings it back between them to exactly where a fresh instance would start. */
namespace reelsmear::setup
{
    /** The instance's state right after its preset and parameters were applied: what every
        later render starts from. On the message thread. */
    juce::MemoryBlock settledStateOf (juce::AudioPluginInstance& plugin);

    /** Makes a used instance render as a fresh one with the same settings would: its settled
        state back, released and prepared again for this input, and its drift noise restarted
        from the settings' seed. Releasing first matters: JUCE's VST3 hosting skips a prepare
        while the instance is active at the same rate and block size, which would keep the last
        render's tape. For a VST3 instance: JUCE's LV2 hosting makes a new plug-in instance at
        every prepare, and one rewound after a render at another rate was found to play its
        next renders dry, so an LV2 host makes an instance per render. On the message thread. */
    void rewind (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& settledState,
                 const PluginSettings& settings, int numChannels, double sampleRate, int blockSize);
}
