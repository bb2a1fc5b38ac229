/*
 * Counts allocations and frees made while the calling thread is armed, adding them to two
 * process-wide atomic counters. Under ThreadSanitizer the counting comes from the sanitizer's
 * malloc and free hooks. Otherwise, replacement forms of operator new and delete count and forward
 * to the C allocator, and the linker-wrapped malloc, calloc and realloc count direct calls. Arming
 * is per thread, so traffic on unarmed threads is never counted, while the totals add up every
 * armed thread.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define REELSMEAR_COUNT_THROUGH_SANITIZER_HOOKS 1
 #endif
#endif

// The linker passes calls of these to the C library's own, bypassing the counting wrappers below.
extern "C"
{
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
    void* __wrap_malloc (std::size_t);
    void* __wrap_calloc (std::size_t, std::size_t);
    void* __wrap_realloc (void*, std::size_t);
}

namespace allocationCounter
{
namespace
{
    // ScopedArm sets this flag and clears it without nesting, so an inner ScopedArm's destructor
    // disarms the thread even while an outer one is still alive.
    thread_local bool armed = false;
    // Shared by all threads. Increments are relaxed, and total() and frees() read them with
    // default loads.
    std::atomic<long> allocationCount { 0 }, freeCount { 0 };

    void countOn (std::atomic<long>& counter)
    {
        if (armed)
            counter.fetch_add (1, std::memory_order_relaxed);
    }

    void note()       { countOn (allocationCount); }
    void noteFree()   { countOn (freeCount); }
}

ScopedArm::ScopedArm()   { armed = true; }
ScopedArm::~ScopedArm()  { armed = false; }

long total()             { return allocationCount.load(); }
long frees()             { return freeCount.load(); }
}

#if REELSMEAR_COUNT_THROUGH_SANITIZER_HOOKS
#include <sanitizer/allocator_interface.h>

// ThreadSanitizer brings operator new and delete that cannot be replaced next to it; its
// allocator reports every block, from new and from malloc alike, to these hooks instead.
namespace
{
    void noteAllocation (const volatile void*, std::size_t)  { allocationCounter::note(); }
    void noteFree (const volatile void*)                     { allocationCounter::noteFree(); }

    // The call runs during static initialisation, so the hooks are in place before any thread is
    // armed.
    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
}
#else
namespace
{
    void* allocate (std::size_t size)
    {
        allocationCounter::note();

        // A zero-byte request asks for 1 byte so that new still returns a usable non-null pointer.
        // It calls __real_malloc rather than malloc because the wrapped malloc would count the
        // same block a second time.
        if (auto* p = __real_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        allocationCounter::note();
        void* p = nullptr;

        // posix_memalign needs an alignment of at least sizeof(void*). On a 64-bit target, for
        // example, a requested alignment of 4 is raised to 8.
        if (posix_memalign (&p, std::max ((std::size_t) alignment, sizeof (void*)), size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        // Deleting a null pointer counts nothing. free is not wrapped, so in this build only frees
        // that come through operator delete are counted.
        if (p != nullptr)
            allocationCounter::noteFree();

        std::free (p);
    }
}

void* operator new (std::size_t size)                                     { return allocate (size); }
void* operator new[] (std::size_t size)                                   { return allocate (size); }
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept     { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t alignment)         { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)       { return allocateAligned (size, alignment); }

void operator delete (void* p) noexcept                                   { release (p); }
void operator delete[] (void* p) noexcept                                 { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                 { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept               { release (p); }

// Clang leaves the sized forms out of <new> unless sized deallocation is switched on.
#if ! __cpp_sized_deallocation
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

// The sized forms ignore the size and release the block as the unsized forms do.
void operator delete (void* p, std::size_t) noexcept                      { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                    { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept    { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept  { release (p); }

#endif

// The framework allocates its buffers with malloc directly; the linker routes those calls here.
// Under ThreadSanitizer its hooks have counted them already.
namespace
{
    // Under ThreadSanitizer the hooks have already seen this block, so counting it here too would
    // count it twice.
    void noteMalloc()
    {
       #if ! REELSMEAR_COUNT_THROUGH_SANITIZER_HOOKS
        allocationCounter::note();
       #endif
    }
}

extern "C"
{
    // Each wrapper counts one allocation per call and then forwards, so a realloc counts as an
    // allocation whether it grows, shrinks or frees. Whether the call is counted is still decided
    // by the armed flag inside note().
    void* __wrap_malloc (std::size_t size)                    { noteMalloc(); return __real_malloc (size); }
    void* __wrap_calloc (std::size_t count, std::size_t size) { noteMalloc(); return __real_calloc (count, size); }
    void* __wrap_realloc (void* p, std::size_t size)          { noteMalloc(); return __real_realloc (p, size); }
}
