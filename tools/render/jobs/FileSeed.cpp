#include "FileSeed.h"
#include "../../plugin/DriftSeedInterface.h"

namespace reelsmear::render
{
namespace
{
    constexpr juce::uint64 fnvOffsetBasis = 0xcbf29ce484222325ull, fnvPrime = 0x100000001b3ull;
}

juce::int64 fileSeedOf (juce::int64 runSeed, const juce::String& relativeOutput)
{
    const auto text = juce::String (runSeed) + ":" + relativeOutput;
    auto hash = fnvOffsetBasis;

    for (auto p = text.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * fnvPrime;

    return (juce::int64) (hash & (juce::uint64) maxDriftSeed);
}
}
