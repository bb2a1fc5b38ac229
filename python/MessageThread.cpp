#include "MessageThread.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace reelsmear::python
{
namespace
{
    /** One task handed over and the caller waiting for it. */
    struct Call
    {
        const std::function<void()>& task;
        std::exception_ptr error;
        bool done = false;
    };

    /** The thread and its queue in one process. After a fork the child makes a new one and
        leaves the parent's copy alone: its mutex may have been held by a thread that the
        child does not have. Not JUCE's queue, which the render tool's dispatch loop serves:
        on Linux that is a socket pair made once per process and kept across a fork, so a
        child's wake-up bytes land in the socket its parent reads, where JUCE's reader, which
        counts only its own, never takes them and finds the socket readable for good. */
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

            std::unique_lock lock (mutex);
            ready = true;
            changed.notify_all();

            for (;;)
            {
                changed.wait (lock, [this] { return stopping || ! queue.empty(); });

                if (queue.empty())
                    return;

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
