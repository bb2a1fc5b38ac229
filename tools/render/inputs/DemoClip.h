#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** A short musical clip for trying the plug-in with no files at hand: an A minor arpeggio
        of four plucked strings, panned left and right, then a click; 2.4 s of 48 kHz stereo,
        returned as a 24-bit WAV file in memory. */
    juce::MemoryBlock makeDemoClip();
}
