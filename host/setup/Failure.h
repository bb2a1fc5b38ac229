#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace reelsmear
{
    /** Exit statuses: a script tells "fix the command" (usage) from "try again" (failed). */
    inline constexpr int failedStatus = 1;   // a file failed, or an error while running
    inline constexpr int usageStatus = 2;    // the command line, or a control file it names, is refused

    /** Why a request cannot be done, in one line. A single render ends the run with it; a
        batch reports it against the file it concerns and goes on with the others. */
    struct Failure : public std::runtime_error
    {
        explicit Failure (const juce::String& message, int status = failedStatus)
            : std::runtime_error (message.toStdString()), exitStatus (status) {}

        juce::String message() const   { return juce::String::fromUTF8 (what()); }

        int exitStatus;   // what the tool exits with when this ends the run
    };

    /** Ends what is being done with a one-line message (and, where it ends the run, this exit
        status). Everything it holds is released on the way out, temporary output files included. */
    [[noreturn]] inline void fail (const juce::String& message, int exitStatus = failedStatus)
    {
        throw Failure (message, exitStatus);
    }

    /** How a message names a file: by its whole path, so that a line in a long log or a batch's
        report says which of many same-named files it means. */
    inline juce::String nameOf (const juce::File& file)   { return file.getFullPathName(); }

    /** Ends the run over something wrong in the command line or in a file it names (a preset, an
        automation, the outputs' names), found before any audio is rendered. */
    [[noreturn]] inline void refuse (const juce::String& message)
    {
        throw Failure (message, usageStatus);
    }
}
