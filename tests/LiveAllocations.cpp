/*
 * Wraps global operator new and delete around malloc and free, keeping an atomic process-wide
 * tally of live blocks that count() reads.
 */
#include "LiveAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<long long> liveBlocks { 0 };
}

long long LiveAllocations::count() noexcept
{
    return liveBlocks.load();
}

// The standard library routes array, sized and nothrow forms through these two.
void* operator new (std::size_t size)
{
    // Zero-size requests take one byte, so each call still yields a distinct, counted block.
    if (auto* block = std::malloc (size == 0 ? 1 : size))
    {
        ++liveBlocks;
        return block;
    }

    throw std::bad_alloc();
}

void operator delete (void* block) noexcept
{
    if (block != nullptr)
    {
        --liveBlocks;
        std::free (block);
    }
}

void operator delete (void* block, std::size_t) noexcept
{
    ::operator delete (block);
}
