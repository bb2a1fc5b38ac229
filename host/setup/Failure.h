#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace reelsmear
{
    /** Why a request cannot be done, in one line. A single render ends the run with it; a
        batch reports it against the file it concerns and goes on with the others. */
    struct Failure : public std::runtime_error
    {
        explicit Failure (const juce::String& message, int status = 1)
            : std::runtime_error (message.toStdString()), exitStatus (status) {}

        juce::String message() const   { return juce::String::fromUTF8 (what()); }

        int exitStatus;   // what the tool exits with when this ends the run
    };

    /** Ends what is being done with a one-line message (and, where it ends the run, this exit
        status). Everything it holds is released on the way out, temporary output files included. */
    [[noreturn]] inline void fail (const juce::String& message, int exitStatus = 1)
    {
        throw Failure (message, exitStatus);
    }

    /** How a message names a file: by its whole path, so that a line in a long log or a batch's
        report says which of many same-named files it means. */
    inline juce::String nameOf (const juce::File& file)   { return file.getFullPathName(); }
}
