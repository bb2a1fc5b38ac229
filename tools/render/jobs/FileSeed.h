#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** The seed of one file of a batch, from the run's seed and the file's path below the output
        folder: the 64-bit FNV-1a hash of the text "RUNSEED:PATH" (the seed in decimal, the path
        in UTF-8), modulo 2^48. Each file of a data set gets a drift of its own, and a file gets
        the same seed whichever shard, resume or thread renders it, so that rendering it alone
        with that seed gives the same bytes. */
    juce::int64 fileSeedOf (juce::int64 runSeed, const juce::String& relativeOutput);
}
