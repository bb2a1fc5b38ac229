#pragma once

#include "Options.h"

namespace reelsmear::live
{
    /** Keeps SIGINT and SIGTERM for the main thread's wait: called first thing in main, before
        any thread exists, so that every thread started later inherits the mask. */
    void holdTerminationSignals();

    /** Runs the processor as a JACK client until SIGINT or SIGTERM (status 0) or until the
        server goes away (status 1); every failure is one line on stderr. */
    int runHeadless (const Options& options);
}
