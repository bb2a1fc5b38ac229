/*
 * Shows nothing during the first two seconds of a render. After that it redraws one bar in place
 * on a terminal, or prints a line per ten percent elsewhere. lastPercentShown starts at -1: it
 * marks whether anything has been shown and keeps the same percentage from showing twice.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    // Renders are usually far faster than real time; a bar only helps on a long wait.
    constexpr double quietPeriodMs = 2000.0;
    constexpr int barWidth = 40;
    constexpr int percentStepWithoutTerminal = 10;

    double nowMs()   { return juce::Time::getMillisecondCounterHiRes(); }
}

Progress::Progress (juce::int64 total, bool isQuiet)
    : totalSamples (total),
      quiet (isQuiet),
      toTerminal (isatty (STDERR_FILENO) != 0),
      startMs (nowMs())
{
}

void Progress::update (juce::int64 samplesDone)
{
    if (quiet || totalSamples <= 0)
        return;

    // Whole percent, rounded down: 1,234 of 5,000 samples gives 24.
    const auto percent = (int) (100 * samplesDone / totalSamples);

    if (percent == lastPercentShown)
        return;

    if (lastPercentShown < 0 && nowMs() - startMs < quietPeriodMs)
        return;

    // Without a terminal, a line at 10 makes the next wait for 20, though 100 passes this check.
    if (! toTerminal && lastPercentShown >= 0 && percent < lastPercentShown + percentStepWithoutTerminal && percent < 100)
        return;

    show (percent);
}

void Progress::finish()
{
    // A render that ended within the quiet period prints nothing at all.
    if (lastPercentShown < 0)
        return;

    if (lastPercentShown < 100)
        show (100);

    // Ends the bar's line, which the carriage returns left open.
    if (toTerminal)
        std::fputc ('\n', stderr);
}

void Progress::show (int percent)
{
    lastPercentShown = percent;

    if (toTerminal)
    {
        const auto filled = percent * barWidth / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%",
                      juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString ("-", barWidth - filled).toRawUTF8(), percent);
    }
    else
    {
        std::fprintf (stderr, "rendering: %d%%\n", percent);
    }

    std::fflush (stderr);
}
}
