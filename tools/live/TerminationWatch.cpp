/*
 * Blocks SIGTERM in every thread and takes it instead with sigwait on a thread of its own, which
 * posts the application's quit to the message thread. The destructor sets finished and then sends
 * that thread a SIGTERM of its own to wake it.
 */
#include "TerminationWatch.h"

#include <juce_events/juce_events.h>

#include <pthread.h>
#include <signal.h>

namespace reelsmear::live
{
namespace
{
    sigset_t termination()
    {
        sigset_t signals;
        sigemptyset (&signals);
        sigaddset (&signals, SIGTERM);
        return signals;
    }
}

void TerminationWatch::holdSignal()
{
    const auto signals = termination();
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
}

TerminationWatch::TerminationWatch()
    : watcher ([this]
      {
          const auto signals = termination();
          int received = 0;

          // Each SIGTERM received before destruction posts another quit. A failing sigwait ends
          // the loop.
          while (sigwait (&signals, &received) == 0 && ! finished.load())
              juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
      })
{
}

TerminationWatch::~TerminationWatch()
{
    // Wakes the watcher with the signal it waits for; it sees finished and ends.
    finished.store (true);
    // The watcher keeps SIGTERM blocked, inherited from holdSignal, so this signal stays pending
    // for its sigwait instead of being delivered.
    pthread_kill (watcher.native_handle(), SIGTERM);
    watcher.join();
}
}
