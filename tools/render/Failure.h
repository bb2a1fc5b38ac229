#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace reelsmear::render
{
    /** Ends the run with a one-line message on standard error and exit status 1. Everything the
        run holds is released on the way out, temporary output files included. */
    [[noreturn]] inline void fail (const juce::String& message)
    {
        juce::ConsoleApplication::fail ("reelsmear-render: " + message);
        std::abort();   // not reached: fail() throws
    }
}
