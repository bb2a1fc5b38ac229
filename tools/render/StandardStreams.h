#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** "-" as IN or OUT: a WAV stream on standard input or standard output, as in a pipeline
        (sox ... | reelsmear-render - - ... | ffmpeg ...). The options hold them as these paths,
        so that the checks for clashes between files still see them. */
    inline const juce::File standardInput { "/dev/stdin" }, standardOutput { "/dev/stdout" };

    inline bool isStandardInput (const juce::File& file)    { return file == standardInput; }
    inline bool isStandardOutput (const juce::File& file)   { return file == standardOutput; }
}
