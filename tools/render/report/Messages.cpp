/*
 * Result lines go to standard output, or to standard error once sendResultsToStandardError has
 * been called. The first failed write is kept as an errno in an atomic. Renders on any thread poll
 * it through resultsLost, and failForLostResults turns it into the exit status.
 */
#include "Messages.h"
#include "setup/Failure.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace reelsmear::render
{
namespace
{
    std::atomic<int> standardOutputError { 0 };   // errno of the first failed result line
    std::atomic<bool> resultsToStandardError { false };
}

void sendResultsToStandardError()
{
    resultsToStandardError = true;
}

void printResult (const juce::String& line)
{
    if (resultsLost())
        return;

    // Cleared first, so that a failure that sets no errno is recorded as EIO.
    errno = 0;
    auto* const out = resultsToStandardError ? stderr : stdout;

    if (std::fprintf (out, "%s\n", line.toRawUTF8()) < 0 || std::fflush (out) != 0)
    {
        auto none = 0;
        // Only the first failure's errno is kept; the exchange leaves it in place for any later
        // ones.
        standardOutputError.compare_exchange_strong (none, errno != 0 ? errno : EIO);
    }
}

bool resultsLost()
{
    return standardOutputError.load() != 0;
}

void failForLostResults()
{
    const auto error = standardOutputError.load();
    fail ("cannot write to standard output: " + juce::String (std::strerror (error))
              + "; stopped, finished files kept",
          error == EPIPE ? 128 + SIGPIPE : 1);
}

std::function<void (const juce::File& bundle)> bundleNamer (bool quiet)
{
    if (quiet)
        return {};

    return [] (const juce::File& bundle) { std::cerr << "reelsmear-render: plug-in " << nameOf (bundle) << std::endl; };
}
}
