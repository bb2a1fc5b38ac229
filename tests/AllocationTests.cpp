// The audio thread must never allocate, free or lock. This executable counts heap traffic on an
// armed thread (see AllocationCounter.h) and interposes pthread_mutex_lock; it is a binary of its
// own so that no other test pays for it.
#include "AllocationCounter.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

namespace
{
std::atomic<bool> countingLocks { false };
std::atomic<long> locks { 0 };
} // namespace

// Every mutex that JUCE's CriticalSection or std::mutex takes goes through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingLocks.load (std::memory_order_relaxed))
        ++locks;

    return next (mutex);
}

namespace
{
using namespace engine_test;

/** Counts what the calling thread allocates, frees and locks during its lifetime. */
struct CountingWindow
{
    CountingWindow()   { locks = 0; countingLocks = true; }
    ~CountingWindow()  { countingLocks = false; }

    long allocations() const  { return allocationCounter::total() - allocationsBefore; }
    long frees() const        { return allocationCounter::frees() - freesBefore; }

    const long allocationsBefore = allocationCounter::total(), freesBefore = allocationCounter::frees();
    const allocationCounter::ScopedArm arm;
};

TEST (AudioThread, CountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    long allocations = 0, frees = 0, lockCount = 0;
    {
        CountingWindow window;
        int* volatile value = new int (3);
        delete value;
        void* volatile block = std::malloc (16);
        std::free (block);
        {
            std::lock_guard<std::mutex> lock (mutex);
            juce::CriticalSection section;
            const juce::ScopedLock scopedLock (section);
        }
        allocations = window.allocations();
        frees = window.frees();
        lockCount = locks.load();
    }
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (frees, 1);
    EXPECT_EQ (lockCount, 2);
}

TEST (AudioThread, ProcessBlockNeverAllocatesOrLocks)
{
    const auto processor = prepared (48000.0);
    const int blockSizes[] = { 512, 1, 64, 0, 4096, 333, 2048, 7 };
    const int channelCounts[] = { 2, 2, 1, 3, 2 };
    const float warps[] = { 0.0f, 25.0f, 100.0f, std::numeric_limits<float>::quiet_NaN() };
    const float stretches[] = { 300.0f, 10.0f, 2000.0f, 1234.0f, std::numeric_limits<float>::infinity() };
    const float feedbacks[] = { 40.0f, 0.0f, 120.0f, 95.5f };

    // Buffers are made before the window opens: the host owns them.
    std::vector<juce::AudioBuffer<float>> buffers;
    for (int i = 0; i < 40; ++i)
    {
        const auto channels = channelCounts[i % (int) std::size (channelCounts)];
        const auto size = blockSizes[i % (int) std::size (blockSizes)];
        buffers.emplace_back (channels, size);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < size; ++s)
                buffers.back().setSample (c, s, std::sin ((float) (s + 31 * c + i)) * 1.3f);
    }
    buffers[5].setSample (0, 0, std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;

    long totalAllocations = 0, totalFrees = 0, totalLocks = 0;

    for (int round = 0; round < 500; ++round)
    {
        // The host changes parameters between blocks, as automation does.
        setParameter (*processor, ParamIDs::feedback, feedbacks[round % (int) std::size (feedbacks)]);
        storeRaw (*processor, ParamIDs::warp, warps[round % (int) std::size (warps)]);
        storeRaw (*processor, ParamIDs::stretch, stretches[round % (int) std::size (stretches)]);
        auto& buffer = buffers[(size_t) round % buffers.size()];

        CountingWindow window;
        processor->processBlock (buffer, midi);
        totalAllocations += window.allocations();
        totalFrees += window.frees();
        totalLocks += locks.load();
    }

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalFrees, 0);
    EXPECT_EQ (totalLocks, 0);
}
} // namespace
