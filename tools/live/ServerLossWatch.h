#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace reelsmear::live
{
    /** How the headless client ends when its server goes away, whatever it is doing at that
        moment (activating, running, preparing for a new period, closing): a thread of its own
        waits for the client's loss event, reports the loss at once, and gives the main thread a
        short time to leave the server. Leaving can block for good: libjack's close cancels its
        notification thread at any instruction, and a server stopped with SIGTERM still sends
        notifications as it closes its other clients, so the thread can be cancelled holding the
        lock that the close takes next; deactivation, too, waits for the server's reply without
        a bound. When the main thread is not done in that time, the watch ends the process with
        status 1 (the kernel reclaims the client's sockets and shared memory). */
    class ServerLossWatch
    {
    public:
        /** How long the main thread has, from the loss on, to leave the server. */
        static constexpr int leaveBoundMs = 500;

        /** Watches a copy of the event, so the client it belongs to may be closed first. report
            prints the loss's line; it is called once, from whichever thread sees the loss first. */
        ServerLossWatch (int serverGoneEvent, std::function<void()> report);

        /** Stops the watch, after reporting a loss that was signalled before. */
        ~ServerLossWatch();

        /** Whether the server went away, waiting up to waitMs for its event. */
        bool lossWithin (int waitMs) const;

        /** Reports the loss unless it has been reported. */
        void reportLoss();

        /** True for the first caller only: a line of the caller's own takes the place of the
            loss's line, so stderr never holds both. */
        bool claimLine();

    private:
        void watch();

        int goneFd = -1;
        int stopFd = -1;
        std::function<void()> report;
        std::atomic<bool> lineClaimed { false };
        std::thread watcher;
    };
}
