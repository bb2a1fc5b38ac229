// The headless client's process callback runs on JACK's real-time thread: it must never
// allocate, free or lock. This executable counts heap traffic and mutex locks on that thread
// (see AllocationCounter.h), so it is a binary of its own, and runs the client in process
// against a real dummy server.
#include "AllocationCounter.h"
#include "JackClient.h"
#include "LiveTestSupport.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace
{
    thread_local bool countingLocks = false;
    std::atomic<long> locks { 0 };
    std::atomic<long> blocksProcessed { 0 };

    constexpr int settleMs = 30000;
    constexpr long blocksToWatch = 200;

    /** The engine as the client drives it, arming the counters on the thread that calls it the
        first time; from then on everything that thread does is counted, the client's own copying
        and clearing included. */
    class CountedProcessor final : public ReelsmearAudioProcessor
    {
    public:
        using ReelsmearAudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            thread_local std::optional<allocationCounter::ScopedArm> arm;

            if (! arm.has_value())
            {
                arm.emplace();
                countingLocks = true;
            }

            ReelsmearAudioProcessor::processBlock (buffer, midi);
            ++blocksProcessed;
        }
    };
}

// Every mutex that JUCE's CriticalSection, std::mutex or libjack takes goes through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingLocks)
        ++locks;

    return next (mutex);
}

TEST (ProcessCallback, NeverAllocatesFreesOrLocksThroughAPeriodChange)
{
    live_test::JackServer server;
    ASSERT_TRUE (server.isUp()) << server.errors();

    const juce::ScopedJuceInitialiser_GUI juce;
    CountedProcessor processor;
    juce::String error;
    auto client = reelsmear::live::JackClient::open ("REELSMEAR", processor, error);
    ASSERT_NE (client, nullptr) << error;
    ASSERT_TRUE (client->start ({}, {}).wasOk());

    // Audio through the engine, a period change half-way (prepared again off the audio thread),
    // and more audio after it.
    live_test::ImpulseProbe probe (4800);
    ASSERT_TRUE (probe.connect (probe.sendPort(), "REELSMEAR:in_1"));
    ASSERT_TRUE (probe.connect ("REELSMEAR:out_1", probe.receivePort()));

    const auto watchBlocks = [] (long count)
    {
        const auto target = blocksProcessed.load() + count;

        for (int waited = 0; waited < settleMs && blocksProcessed.load() < target; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return blocksProcessed.load() >= target;
    };

    ASSERT_TRUE (watchBlocks (blocksToWatch));
    EXPECT_FALSE (probe.sendImpulse (0.5f).empty());
    ASSERT_TRUE (probe.setPeriod (1024));
    ASSERT_TRUE (watchBlocks (blocksToWatch));
    EXPECT_FALSE (probe.sendImpulse (0.5f).empty());

    client.reset();
    EXPECT_EQ (allocationCounter::total(), 0);
    EXPECT_EQ (allocationCounter::frees(), 0);
    EXPECT_EQ (locks.load(), 0);
}
