#pragma once

#include <atomic>
#include <thread>

namespace reelsmear::live
{
    /** Turns SIGTERM (a session ending, systemd, kill) into the window application's own quit,
        so that the knobs are saved; the framework itself handles only SIGINT. The signal is held
        before any thread starts and taken by a thread of ours with sigwait, outside any signal
        handler, so the quit is posted from ordinary code. */
    class TerminationWatch
    {
    public:
        /** Call before any thread exists, so that every later thread inherits the mask. */
        static void holdSignal();

        TerminationWatch();
        ~TerminationWatch();

    private:
        std::atomic<bool> finished { false };
        std::thread watcher;
    };
}
