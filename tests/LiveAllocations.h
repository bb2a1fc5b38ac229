#pragma once

/** Heap blocks allocated through operator new and not yet deleted, across the whole process.
    A leak shows as growth that repeats with every repetition of the code under test. */
namespace LiveAllocations
{
    long long count() noexcept;
}
