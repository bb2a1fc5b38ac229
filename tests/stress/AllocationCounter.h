#pragma once

#include <atomic>

/** Counts heap allocations made by one thread while it is armed: operator new in every form
    is replaced in the executable that links this, and malloc, calloc and realloc are wrapped
    by the linker for everything linked statically, the framework included. */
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
}
