/*
 * Keeps a batch's counts and its running jobs under one mutex, since renders report from their own
 * threads while a timer on the message thread redraws the bar from the same state. Every line goes
 * through printAboveBar, which clears the bar, prints, and draws it again, so lines scroll above a
 * bar that stays at the bottom. The timer runs only on a terminal and when not quiet; otherwise
 * barShown stays false and lines print plainly. end stops the timer, clears the bar and prints the
 * summary.
 */
#include "BatchProgress.h"
#include "report/Messages.h"

#include <cstdio>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    constexpr int barWidth = 30;
    constexpr int redrawIntervalMs = 200;

    double nowMs()   { return juce::Time::getMillisecondCounterHiRes(); }

    // Two decimals below 100 s, whole seconds above: 3.1 gives "3.10 s", 123.4 gives "123 s".
    juce::String secondsText (double seconds)
    {
        return (seconds < 100.0 ? juce::String (seconds, 2) : juce::String (juce::roundToInt (seconds))) + " s";
    }
}

BatchProgress::BatchProgress (int files, int skipped, bool isQuiet)
    : numFiles (files),
      numSkipped (skipped),
      quiet (isQuiet),
      toTerminal (isatty (STDERR_FILENO) != 0),
      startMs (nowMs())
{
    // The bar redraws in place with a carriage return, which only a terminal honours, so elsewhere
    // or when quiet no timer runs.
    if (toTerminal && ! quiet)
        startTimer (redrawIntervalMs);
}

BatchProgress::~BatchProgress()
{
    stopTimer();
}

void BatchProgress::begun()
{
    const std::lock_guard<std::mutex> guard (lock);
    ++numBegun;
}

void BatchProgress::started (const juce::String& name, const RenderJob& job)
{
    const std::lock_guard<std::mutex> guard (lock);
    active[name] = &job;
}

void BatchProgress::finished (const juce::String& name, const RenderJob& job, double secondsTaken, const juce::String& note)
{
    const std::lock_guard<std::mutex> guard (lock);
    active.erase (name);
    ++numDone;
    audioSecondsDone += (double) job.inputSamples() / job.sampleRate();

    // Worded as a single render's, so that one grep finds them in either.
    for (const auto& w : job.warnings())
        printAboveBar ("reelsmear-render: warning: " + name + ": " + w, true);

    // Warnings print even when quiet; the note and the ok line print only when not quiet.
    if (! quiet && job.note().isNotEmpty())
        printAboveBar ("reelsmear-render: note: " + name + ": " + job.note(), true);

    if (! quiet)
        printAboveBar ("ok      " + name + "  " + secondsText ((double) job.inputSamples() / job.sampleRate())
                           + " + " + secondsText ((double) job.tailSamples() / job.sampleRate()) + " tail, peak "
                           + levelText (job.peak()) + note + ", took " + secondsText (secondsTaken),
                       false);
}

void BatchProgress::failed (const juce::String& name, const juce::String& reason)
{
    const std::lock_guard<std::mutex> guard (lock);
    active.erase (name);
    ++numFailedFiles;
    printAboveBar ("FAILED  " + name + "  " + reason, true);
}

int BatchProgress::numFailed() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return numFailedFiles;
}

int BatchProgress::numNotStarted() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return numFiles - numBegun;
}

void BatchProgress::end (const juce::String& note)
{
    // Stopped before the bar is cleared, so that no later tick draws it again under the summary.
    stopTimer();
    const std::lock_guard<std::mutex> guard (lock);

    if (barShown)
        std::fputs ("\r\033[K", stderr);

    // Cleared so that printAboveBar below does not redraw the bar after the summary.
    barShown = false;

    if (! quiet)
    {
        // Skipped files are not part of numFiles but count in the total: 9 to render and 1 skipped
        // give "10 files".
        const auto total = numFiles + numSkipped;
        const auto skipped = numSkipped > 0 ? juce::String (numSkipped) + " skipped, " : juce::String();
        const auto notStarted = numFiles > numBegun ? ", " + juce::String (numFiles - numBegun) + " not started" : juce::String();
        printAboveBar (juce::String (total) + (total == 1 ? " file: " : " files: ") + juce::String (numDone)
                           + " rendered, " + skipped + juce::String (numFailedFiles) + " failed" + notStarted + "; "
                           + secondsText (audioSecondsDone)
                           + " of audio in " + secondsText ((nowMs() - startMs) / 1000.0) + note,
                       false);
    }
}

void BatchProgress::timerCallback()
{
    // Holding the lock keeps the counts still mid-draw, and a job in active stays usable until
    // finished or failed erases it under this same lock.
    const std::lock_guard<std::mutex> guard (lock);
    drawBar();
}

// Called with the lock held, from finished, failed, end and the timer's draw.
void BatchProgress::printAboveBar (const juce::String& line, bool isError)
{
    if (barShown)
        std::fputs ("\r\033[K", stderr);

    std::fflush (stderr);

    if (isError)
        std::fprintf (stderr, "%s\n", line.toRawUTF8());
    else
        printResult (line);

    if (barShown)
        drawBar();
}

void BatchProgress::drawBar()
{
    // Files that are under way count with the part of them already rendered.
    auto filesDone = (double) (numDone + numFailedFiles);
    auto audioSeconds = audioSecondsDone;

    // A file under way adds the fraction it has rendered: with 2 files ended and one at 500 of
    // 1000 expected samples, filesDone is 2.5.
    for (const auto& [file, job] : active)
    {
        const auto samples = job->samplesDone();
        // An expected length of 0 is taken as 1, so this never divides by zero.
        filesDone += (double) samples / (double) std::max<juce::int64> (1, job->expectedSamples());
        audioSeconds += (double) std::min (samples, job->inputSamples()) / job->sampleRate();
    }

    const auto elapsedSeconds = (nowMs() - startMs) / 1000.0;
    // Projects the rate so far: 5 s for 2.5 of 10 files leaves 5 × 7.5 / 2.5 = 15 s.
    const auto left = filesDone > 0.0 ? "about " + secondsText (elapsedSeconds * ((double) numFiles - filesDone) / filesDone) + " left"
                                      : juce::String ("estimating time left");
    // With a width of 30, 2.5 of 10 files fills 7 cells.
    const auto filled = juce::jlimit (0, barWidth, (int) (barWidth * filesDone / numFiles));

    std::fprintf (stderr, "\r\033[K[%s%s] %d/%d files, %s of audio, %s",
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", barWidth - filled).toRawUTF8(),
                  numDone + numFailedFiles, numFiles, secondsText (audioSeconds).toRawUTF8(), left.toRawUTF8());
    std::fflush (stderr);
    barShown = true;
}
}
