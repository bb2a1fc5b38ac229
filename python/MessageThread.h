#pragma once

#include <functional>

/** The module's own JUCE message thread. A Python process has none, and JUCE's VST3 hosting
    wants every call that creates, prepares, sets up or destroys an instance on one. It starts
    the first time it is needed in a process, and again in a child after a fork, whose copy of
    the parent's thread does not run: each process checks its own id. */
namespace reelsmear::python
{
    /** Runs task on this process's message thread and waits for it; an exception it throws is
        thrown here. Starting the thread (the first call in a process) needs the GIL held, so
        that a fork cannot come in between; the waiting does not. */
    void callOnMessageThread (const std::function<void()>& task);

    /** Starts the thread for this process if it has none yet. With the GIL held. */
    void startMessageThread();

    /** Whether what was made in process processId can be used here: false in a child after a
        fork, where the parent's instances have lost the threads they were made with. */
    bool madeInThisProcess (long processId);

    /** This process's id, as madeInThisProcess takes it. */
    long thisProcess();

    /** Ends the thread at interpreter exit; what is left then is never touched again. */
    void stopMessageThread();

    /** Whether the thread was stopped for good (the interpreter is exiting). */
    bool messageThreadStopped();
}
