/*
 * Derives each file's seed by hashing the run seed with its relative path, masked by maxDriftSeed.
 */
#include "FileSeed.h"
#include "plan/PathHash.h"
#include "../../plugin/DriftSeedInterface.h"

namespace reelsmear::render
{
juce::int64 fileSeedOf (juce::int64 runSeed, const juce::String& relativeOutput)
{
    const auto hash = pathHash (juce::String (runSeed) + ":" + relativeOutput);
    return (juce::int64) (hash & (juce::uint64) maxDriftSeed);
}
}
