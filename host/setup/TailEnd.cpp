/*
 * Counts, block by block, how many output samples belong to a render's tail. A fixed tail keeps
 * everything up to its limit. An automatic one stops just after a long enough run of quiet
 * samples. Both count what they keep against the limit.
 */
#include "TailEnd.h"

namespace reelsmear::setup
{
namespace
{
    constexpr float silenceDb = -90.0f;
    constexpr double marginSeconds = 0.1;

    const float silenceLevel = juce::Decibels::decibelsToGain (silenceDb);
}

TailEnd::TailEnd (juce::int64 limitSamples, bool automaticEnd, juce::int64 quietSamplesNeeded, bool echoesSustain)
    : limit (limitSamples), quietNeeded (quietSamplesNeeded), isAutomatic (automaticEnd), sustains (echoesSustain)
{
}

TailEnd TailEnd::fixed (juce::int64 samples)
{
    return { samples, false, 0, false };
}

TailEnd TailEnd::automatic (double sampleRate, double longestEchoSeconds, double capSeconds, bool echoesSustain)
{
    // At 48 kHz with a 2 s longest echo and a 60 s cap, the limit is 2,880,000 samples and the
    // quiet run needed is 100,800.
    return { (juce::int64) std::llround (capSeconds * sampleRate), true,
             (juce::int64) std::llround ((longestEchoSeconds + marginSeconds) * sampleRate), echoesSustain };
}

int TailEnd::samplesToKeep (const juce::AudioBuffer<float>& block, int first)
{
    // Clamped both by the block's remaining samples and by what the limit still allows, so it is 0
    // once rendered reaches the limit.
    const auto available = (int) std::min<juce::int64> (block.getNumSamples() - first, limit - rendered);

    if (! isAutomatic || sustains || ended)
    {
        const auto kept = ended ? 0 : available;
        rendered += kept;
        return kept;
    }

    for (int i = 0; i < available; ++i)
    {
        auto loudest = 0.0f;

        for (int c = 0; c < block.getNumChannels(); ++c)
            loudest = std::max (loudest, std::abs (block.getSample (c, first + i)));

        // quietRun carries over between calls, so a quiet stretch split across blocks counts
        // whole; a sample loud in any channel restarts it.
        quietRun = loudest < silenceLevel ? quietRun + 1 : 0;

        // "Longer than" the quiet time: the sample that makes the run exceed it is the last.
        if (quietRun > quietNeeded)
        {
            ended = true;
            rendered += i + 1;
            return i + 1;
        }
    }

    rendered += available;
    return available;
}
}
