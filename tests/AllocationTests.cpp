// The audio thread must never allocate, free or lock. This executable replaces the global
// allocation functions and interposes pthread_mutex_lock, and counts what happens while the
// counting window is open; it is a binary of its own so that no other test pays for it.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 }, frees { 0 }, locks { 0 };

void* countedAllocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        ++allocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (p != nullptr && counting.load (std::memory_order_relaxed))
        ++frees;

    std::free (p);
}

void* countedAlignedAllocate (std::size_t size, std::align_val_t alignment)
{
    if (counting.load (std::memory_order_relaxed))
        ++allocations;

    const auto align = static_cast<std::size_t> (alignment);

    if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)                                  { return countedAllocate (size); }
void* operator new[] (std::size_t size)                                { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment)      { return countedAlignedAllocate (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)    { return countedAlignedAllocate (size, alignment); }
void operator delete (void* p) noexcept                                { countedFree (p); }
void operator delete[] (void* p) noexcept                              { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept                   { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept                 { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept              { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept            { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

// Every mutex that JUCE's CriticalSection or std::mutex takes goes through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (counting.load (std::memory_order_relaxed))
        ++locks;

    return next (mutex);
}

namespace
{
using namespace engine_test;

/** Opens the counting window for its lifetime. */
struct CountingWindow
{
    CountingWindow()
    {
        allocations = 0;
        frees = 0;
        locks = 0;
        counting = true;
    }

    ~CountingWindow()  { counting = false; }
};

TEST (AudioThread, CountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    {
        CountingWindow window;
        auto* value = new int (3);
        delete value;
        std::lock_guard<std::mutex> lock (mutex);
        juce::CriticalSection section;
        const juce::ScopedLock scopedLock (section);
    }
    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (frees.load(), 1);
    EXPECT_EQ (locks.load(), 2);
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
        totalAllocations += allocations.load();
        totalFrees += frees.load();
        totalLocks += locks.load();
    }

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalFrees, 0);
    EXPECT_EQ (totalLocks, 0);
}
} // namespace
