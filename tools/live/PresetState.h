#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace reelsmear::live
{
    /** Applies a .vstpreset saved by REELSMEAR's VST3 plug-in to the processor, handing it the
        plug-in's own state block as the VST3 wrapper would. A preset of another plug-in, or a
        damaged file, is refused with the reason and leaves the processor as it was. */
    juce::Result applyVstPreset (const juce::File& presetFile, juce::AudioProcessor& processor);

    /** The class ID of REELSMEAR's VST3 processor as a preset file spells it: 32 hex digits. */
    juce::String processorClassId();

    /** The plug-in's own block at the start of a VST3 component state: the wrapper appends a
        trailer of its own, which is cut off only when its size field fits inside the block. */
    juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& componentState);
}
