#pragma once

#include "jobs/RenderJob.h"

#include <juce_events/juce_events.h>

#include <map>
#include <mutex>

namespace reelsmear::render
{
    /** What a batch shows while it runs: on a terminal one overall bar (files done, seconds of
        audio done, time left) redrawn by the message thread, and a line per finished file
        (name, duration, peak, time taken, status); plain lines without a terminal; with quiet,
        only the failures. The renders report from their own threads. */
    class BatchProgress : private juce::Timer
    {
    public:
        /** numSkipped: files of the batch left alone, counted only in the summary. */
        BatchProgress (int numFiles, int numSkipped, bool quiet);
        ~BatchProgress() override;

        /** A file has been taken up: the files never taken up (a run stopped early) are
            counted as not started. */
        void begun();

        /** A render has begun; its progress counts into the bar until it ends. The name is the
            input's path below the folder or base it came from, which tells apart files of a
            tree that share a name. */
        void started (const juce::String& name, const RenderJob& job);

        /** A render has ended, written or failed; the job is no longer looked at. The note
            (", seed 42") follows the file's peak in its line. */
        void finished (const juce::String& name, const RenderJob& job, double secondsTaken, const juce::String& note = {});
        void failed (const juce::String& name, const juce::String& reason);

        int numFailed() const;
        int numNotStarted() const;

        /** Takes the bar away and, unless quiet, prints the summary followed by note:
            "12 files: 9 rendered, 1 skipped, 1 failed, 1 not started; 40.30 s of audio in 3.10 s"
            + " with 4 jobs, seed 42" (skipped and not started only where there were any). Each file counts
            once, so the counts add up to the files listed. */
        void end (const juce::String& note = {});

    private:
        void timerCallback() override;
        void printAboveBar (const juce::String& line, bool isError);
        void drawBar();

        const int numFiles, numSkipped;
        const bool quiet, toTerminal;
        const double startMs;

        mutable std::mutex lock;
        std::map<juce::String, const RenderJob*> active;
        int numBegun = 0, numDone = 0, numFailedFiles = 0;
        double audioSecondsDone = 0.0;
        bool barShown = false;
    };
}
