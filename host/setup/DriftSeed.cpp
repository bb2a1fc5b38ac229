/*
 * Turns --seed text into a checked seed, draws one when a run names none, and ties the seed to a
 * loaded instance. checkSeedCanBeSet refuses a given seed the instance cannot take, applySeed
 * hands the seed to a prepared instance, and seedText adds it to a settings summary. Bad
 * command-line text ends the run through refuse; a plug-in that will not take a given seed ends it
 * through fail.
 */
#include "DriftSeed.h"
#include "PluginHost.h"
#include "setup/Failure.h"
#include "../../plugin/DriftSeedInterface.h"

#include <random>

namespace reelsmear::setup
{
namespace
{
    // Longer than any seed in the range, short enough that no digit string overflows 64 bits.
    constexpr int maxSeedDigits = 18;

    juce::String rangeText()
    {
        return "a whole number from 0 to " + juce::String (maxDriftSeed);
    }
}

juce::int64 parseSeed (const juce::String& text)
{
    if (! text.containsOnly ("0123456789"))
        refuse ("--seed expects " + rangeText() + ", not '" + text + "'");

    // Leading zeros are dropped so that a long run of zeros before the digits is judged only by
    // the digits that follow.
    const auto digits = text.trimCharactersAtStart ("0");

    // The length test comes first, so getLargeIntValue never reads a digit string too long for 64
    // bits.
    if (digits.length() > maxSeedDigits || digits.getLargeIntValue() > maxDriftSeed)
        refuse ("--seed " + text + " is outside its range: " + rangeText());

    return digits.getLargeIntValue();
}

juce::int64 drawSeed()
{
    std::random_device entropy;
    const auto high = (juce::uint64) entropy();
    const auto low = (juce::uint64) entropy();
    // The first draw is shifted into the high bits and the second fills the low bits; masking with
    // maxDriftSeed then keeps the result within the seed's range.
    return (juce::int64) (((high << 32) | low) & (juce::uint64) maxDriftSeed);
}

void checkSeedCanBeSet (juce::AudioPluginInstance& plugin, const PluginSettings& o)
{
    if (o.seedGiven && ! host::offersDriftSeed (plugin))
        refuse ("--seed needs the VST3 bundle: the plug-in loaded as " + plugin.getPluginDescription().pluginFormatName
                + " cannot be given a seed");
}

void applySeed (juce::AudioPluginInstance& plugin, const PluginSettings& o)
{
    // A drawn seed that the instance does not take is dropped without a failure; only a seed given
    // with --seed ends the run.
    if (! host::setDriftSeed (plugin, o.seed) && o.seedGiven)
        fail ("the plug-in did not take --seed " + juce::String (o.seed));
}

juce::String seedText (juce::AudioPluginInstance& plugin, const PluginSettings& o)
{
    return host::offersDriftSeed (plugin) ? ", seed " + juce::String (o.seed) : juce::String();
}
}
