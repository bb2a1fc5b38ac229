#pragma once

#include <atomic>

/** Counts heap allocations and frees made by one thread while it is armed: operator new and
    delete in every form are replaced in the executable that links this, and malloc, calloc and
    realloc are wrapped by the linker for everything linked statically, the framework included
    (reelsmear_count_allocations in tests/CMakeLists.txt sets both up). */
namespace allocationCounter
{
    /** Arms counting on the calling thread for the object's lifetime. */
    struct ScopedArm
    {
        ScopedArm();
        ~ScopedArm();
    };

    /** Allocations counted so far, on every thread that was armed. */
    long total();

    /** Frees counted so far, on every thread that was armed. */
    long frees();
}
