#pragma once

#include "setup/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The seed of the plug-in's drift noise, which makes a render at Warp above 0 repeatable: the
    same input, settings, automation and seed give the same bytes at any block size, alone or in
    a batch. Every instance a run creates starts from the run's one seed. */
namespace reelsmear::setup
{
    /** The value of --seed: a whole number from 0 to 2^48 - 1, or a failure that gives the range. */
    juce::int64 parseSeed (const juce::String& text);

    /** A seed for a run that names none, drawn afresh each time and printed, so that the run can
        be repeated. */
    juce::int64 drawSeed();

    /** Fails when --seed was given but the instance cannot take a seed (an LV2 bundle). */
    void checkSeedCanBeSet (juce::AudioPluginInstance& plugin, const PluginSettings& settings);

    /** Starts the prepared instance's drift noise from the run's seed. Right after prepareToPlay,
        on the message thread, before the first block. */
    void applySeed (juce::AudioPluginInstance& plugin, const PluginSettings& settings);

    /** ", seed N" to follow the settings, or nothing where the instance takes no seed. */
    juce::String seedText (juce::AudioPluginInstance& plugin, const PluginSettings& settings);
}
