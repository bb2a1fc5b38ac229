#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace reelsmear::setup
{
    /** Where the render of a tail stops: after a fixed length, or (automatic) once the output
        has stayed below -90 dBFS for longer than the longest echo time plus 0.1 s, which no
        echo still to come can outlast, and at a cap at the latest. Echoes fed back at 100 %
        or more never die away, however quiet they start (a click at -100 dBFS climbs back up
        to the saturator's level): such a tail runs to the cap. */
    class TailEnd
    {
    public:
        static TailEnd fixed (juce::int64 samples);

        /** echoesSustain: Feedback reaches 100 % or more somewhere in the render. */
        static TailEnd automatic (double sampleRate, double longestEchoSeconds, double capSeconds, bool echoesSustain);

        /** The most the tail can run to. */
        juce::int64 maxSamples() const   { return limit; }

        /** Looks at the tail's next output samples, from first on in the block; returns how
            many of them belong to the tail, fewer than the block holds once it has ended. */
        int samplesToKeep (const juce::AudioBuffer<float>& block, int first);

        /** Whether the automatic tail ran into its limit with the echoes still sounding. */
        bool wasCut() const   { return isAutomatic && ! ended && rendered >= limit; }

        /** Whether the automatic tail runs to its limit because the echoes never die away. */
        bool runsToCap() const   { return isAutomatic && sustains; }

        bool isAutomaticTail() const   { return isAutomatic; }

    private:
        TailEnd (juce::int64 limitSamples, bool automaticEnd, juce::int64 quietSamplesNeeded, bool echoesSustain);

        juce::int64 limit, quietNeeded, quietRun = 0, rendered = 0;
        bool isAutomatic, sustains, ended = false;
    };
}
