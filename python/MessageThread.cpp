#include "MessageThread.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace juce
{
    // JUCE's own step of its dispatch loop (juce_MessageManager.cpp declares it likewise).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace reelsmear::python
{
namespace
{
    // How often JUCE's queue is served while no task comes: its timers' resolution here.
    constexpr std::chrono::milliseconds juceQueueInterval { 10 };

    /** The process that set JUCE up: the one whose JUCE queue is its own. */
    pid_t juceProcess = 0;

    /** One task handed over and the caller waiting for it. */
    struct Call
    {
        const std::function<void()>& task;
        std::exception_ptr error;
        bool done = false;
    };

    /** The thread and its queue in one process. After a fork the child makes a new one and
        leaves the parent's copy alone: its mutex may have been held by a thread that the
        child does not have.

        Tasks come through this queue of the module's own, not through JUCE's, which the render
        tool's dispatch loop serves: JUCE's Linux queue is a socket pair made once per process
        with nothing done at a fork, so a child shares its parent's socket, and a wake-up byte
        either writes may be read by the other, leaving a task waiting for good. What a hosted
        instance posts to JUCE's queue (its restart requests, async updates, timers) is still
        served, by this thread between tasks, in the process that set JUCE up; a child's
        posts are left waiting rather than reading its parent's socket. */
    class Runtime
    {
    public:
        Runtime() : thread ([this] { run(); })
        {
            std::unique_lock lock (mutex);
            changed.wait (lock, [this] { return ready; });
        }

        void call (const std::function<void()>& task)
        {
            if (std::this_thread::get_id() == thread.get_id())
                return task();

            Call call { task, nullptr };
            std::unique_lock lock (mutex);

            if (stopping)
                throw std::runtime_error ("reelsmear has shut down: the interpreter is exiting");

            queue.push_back (&call);
            changed.notify_all();
            changed.wait (lock, [&call] { return call.done; });

            if (call.error != nullptr)
                std::rethrow_exception (call.error);
        }

        void stop()
        {
            {
                const std::scoped_lock lock (mutex);
                stopping = true;
                changed.notify_all();
            }

            thread.join();
        }

    private:
        void run()
        {
            // The first time in a process this sets up JUCE; in a child after a fork, where JUCE
            // is set up already, it only counts once more. Either way this thread becomes the
            // one JUCE takes for its message thread.
            juce::initialiseJuce_GUI();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            if (juceProcess == 0)
                juceProcess = getpid();

            const auto servesJuceQueue = juceProcess == getpid();
            std::unique_lock lock (mutex);
            ready = true;
            changed.notify_all();

            for (;;)
            {
                changed.wait_for (lock, juceQueueInterval, [this] { return stopping || ! queue.empty(); });

                if (servesJuceQueue)
                {
                    lock.unlock();
                    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
                    lock.lock();
                }

                if (queue.empty())
                {
                    if (stopping)
                        return;

                    continue;
                }

                auto* call = queue.front();
                queue.pop_front();
                lock.unlock();

                try
                {
                    call->task();
                }
                catch (...)
                {
                    call->error = std::current_exception();
                }

                lock.lock();
                call->done = true;
                changed.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Call*> queue;
        bool ready = false, stopping = false;
        std::thread thread;   // last: it starts once everything it uses exists
    };

    Runtime* runtime = nullptr;
    pid_t runtimeProcess = 0;
    bool stopped = false;
}

long thisProcess()
{
    return (long) getpid();
}

bool madeInThisProcess (long processId)
{
    return processId == thisProcess();
}

void startMessageThread()
{
    if (runtime != nullptr && runtimeProcess == getpid())
        return;

    // A child's copy of the parent's runtime is left as it is: its thread does not exist here,
    // and destroying a std::thread that was never joined would end the process.
    runtime = new Runtime();
    runtimeProcess = getpid();
    stopped = false;
}

void callOnMessageThread (const std::function<void()>& task)
{
    if (runtime == nullptr || runtimeProcess != getpid())
        throw std::logic_error ("the message thread was not started in this process");

    runtime->call (task);
}

void stopMessageThread()
{
    if (runtime == nullptr || runtimeProcess != getpid())
        return;

    runtime->stop();
    stopped = true;
    // Left allocated: an Effect destroyed after this must not find a thread to call.
}

bool messageThreadStopped()
{
    return stopped;
}
}
