#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace reelsmear::render
{
    /** Prints a line of the run's results on standard output. If that fails (the reader of a
        pipe into "head -n 1" has gone: EPIPE rather than a signal, as the tool ignores
        SIGPIPE; or a full disk under a redirection), the run is asked to stop: see
        resultsLost(). */
    void printResult (const juce::String& line);

    /** From now on, result lines go to standard error: standard output carries audio ("-" as OUT). */
    void sendResultsToStandardError();

    /** Whether a result line could not be written. Renders under way check it between blocks
        and stop, so that their files are removed; finished files stay. */
    bool resultsLost();

    /** What names the bundle that a run loads, once, on standard error (standard output is
        kept for data): "reelsmear-render: plug-in PATH"; nothing when quiet. */
    std::function<void (const juce::File& bundle)> bundleNamer (bool quiet);

    /** Fails with why the results could not be written and the status that says it: 141, as
        for a program that a broken pipe ended, when the reader went away; else 1. */
    [[noreturn]] void failForLostResults();
}
