#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace reelsmear::render
{
    /** Where the render of a tail stops: after a fixed length, or (automatic) once the output
        has stayed below -90 dBFS for longer than the longest echo time plus 0.1 s, which no
        echo still to come can outlast, and at 60 s at the latest, as echoes fed back at
        100 % or more never die away. */
    class TailEnd
    {
    public:
        static constexpr double maxAutomaticSeconds = 60.0;

        static TailEnd fixed (juce::int64 samples);
        static TailEnd automatic (double sampleRate, double longestEchoSeconds);

        /** The most the tail can run to. */
        juce::int64 maxSamples() const   { return limit; }

        /** Looks at the tail's next output samples, from first on in the block; returns how
            many of them belong to the tail, fewer than the block holds once it has ended. */
        int samplesToKeep (const juce::AudioBuffer<float>& block, int first);

        /** Whether the automatic tail ran into its limit with the echoes still sounding. */
        bool wasCut() const   { return isAutomatic && ! ended && rendered >= limit; }

        bool isAutomaticTail() const   { return isAutomatic; }

    private:
        TailEnd (juce::int64 limitSamples, bool automaticEnd, juce::int64 quietSamplesNeeded);

        juce::int64 limit, quietNeeded, quietRun = 0, rendered = 0;
        bool isAutomatic, ended = false;
    };
}
