#pragma once

#include <juce_core/juce_core.h>

/** Reads the two things a .vstpreset file holds for us without the VST3 SDK, so that anything
    that applies presets (a host, or a program that runs the processor itself) reads them the
    same way. Preset files travel between users: every offset and size in one is checked against
    the file before it is used. */
namespace reelsmear::host
{
    /** A preset file's processor class and the plug-in's own state bytes inside it. */
    struct VstPresetContents
    {
        juce::String classId;   // 32 hex digits, as the file spells the processor's class ID
        juce::MemoryBlock componentState;
    };

    /** Reads a .vstpreset file; on failure returns the reason and leaves contents empty. A file
        without a component state chunk reads fine with an empty componentState. */
    juce::Result readVstPreset (const juce::MemoryBlock& file, VstPresetContents& contents);

    /** Reads a .vstpreset file as readVstPreset does, and also refuses one made for another
        processor class than expectedClassId, or one that holds no plug-in state. */
    juce::Result readVstPresetFor (const juce::MemoryBlock& file, const juce::String& expectedClassId,
                                   VstPresetContents& contents);
}
