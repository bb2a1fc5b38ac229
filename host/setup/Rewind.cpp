/*
 * Snapshots a hosted instance's settled state, then later restores it, releases and re-prepares
 * the instance and reseeds its drift, so each render on a shared instance starts alike.
 */
#include "Rewind.h"
#include "setup/DriftSeed.h"
#include "setup/PluginSetup.h"

namespace reelsmear::setup
{
juce::MemoryBlock settledStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

void rewind (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& settledState,
             const PluginSettings& settings, int numChannels, double sampleRate, int blockSize)
{
    plugin.setStateInformation (settledState.getData(), (int) settledState.getSize());
    plugin.releaseResources();
    prepare (plugin, numChannels, sampleRate, blockSize);
    // Seeded only after prepare, since the drift-seed interface must be called after prepareToPlay
    // and before the first block.
    applySeed (plugin, settings);
}
}
