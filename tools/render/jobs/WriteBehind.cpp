/*
 * Runs tasks on a fixed set of threads behind a bounded queue: add() blocks while maxWaiting tasks
 * wait, and one condition variable wakes both adders and workers. The destructor lets the workers
 * drain every queued task before joining them.
 */
#include "WriteBehind.h"

namespace reelsmear::render
{
WriteBehind::WriteBehind (int numThreads, int maxTasksWaiting)
    : maxWaiting ((size_t) maxTasksWaiting)
{
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([this] { runTasks(); });
}

WriteBehind::~WriteBehind()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ending = true;
    }

    changed.notify_all();

    for (auto& t : threads)
        t.join();
}

void WriteBehind::add (std::function<void()> task)
{
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return tasks.size() < maxWaiting; });
        tasks.push_back (std::move (task));
    }

    changed.notify_all();
}

void WriteBehind::runTasks()
{
    for (;;)
    {
        std::function<void()> task;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return ending || ! tasks.empty(); });

            // Returns only when ending is set and the queue is empty, so tasks queued before
            // destruction still run.
            if (tasks.empty())
                return;

            task = std::move (tasks.front());
            tasks.pop_front();
        }

        changed.notify_all();   // a place in the queue is free
        task();
    }
}
}
