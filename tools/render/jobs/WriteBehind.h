#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelsmear::render
{
    /** Threads that finish the files a batch has rendered while the render threads go on to the
        next ones: syncing a file waits milliseconds on the disk, longer than a short file's
        render, and several syncs under way at once share the file system's journal commits.
        The threads are made once for the run. A task waits its turn in order; add() waits while
        maxWaiting tasks do, so that files held open for their sync stay few whatever the
        batch's length. */
    class WriteBehind
    {
    public:
        WriteBehind (int numThreads, int maxWaiting);

        /** Runs every task added, then ends the threads. */
        ~WriteBehind();

        /** On any thread: queues the task, waiting first while the queue is full. The task must
            not throw. */
        void add (std::function<void()> task);

    private:
        void runTasks();

        const size_t maxWaiting;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::function<void()>> tasks;
        bool ending = false;
        std::vector<std::thread> threads;
    };
}
