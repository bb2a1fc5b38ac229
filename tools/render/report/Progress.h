#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** Progress of a render on standard error: nothing while the render is quick, then a bar
        on a terminal or a plain percentage line per tenth when the output is a pipe or a log. */
    class Progress
    {
    public:
        Progress (juce::int64 totalSamples, bool quiet);

        void update (juce::int64 samplesDone);
        void finish();

    private:
        void show (int percent);

        const juce::int64 totalSamples;
        const bool quiet;
        const bool toTerminal;
        const double startMs;
        int lastPercentShown = -1;
    };
}
