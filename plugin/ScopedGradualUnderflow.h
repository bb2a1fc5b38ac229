#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#if defined (__x86_64__) || defined (__i386__)
 #include <xmmintrin.h>
#endif

/** Plain IEEE arithmetic on the calling thread while it lasts, whatever mode the host left: no
    flush to zero, denormal inputs taken as they are. The previous mode returns afterwards.

    Processors flush differently: x86 asks whether a result is below the smallest normal float
    after rounding it, arm64 before, so a product that rounds up to exactly that float survives
    on one and becomes 0 on the other. Gradual underflow gives the same bits on both. The engine
    keeps denormals from circulating instead (see recordable() in the processor), so they cost an
    x86 processor no time either. */
class ScopedGradualUnderflow
{
public:
    ScopedGradualUnderflow() noexcept : saved (read())
    {
        write (saved & ~flushToZeroBits);
    }

    ~ScopedGradualUnderflow() noexcept
    {
        write (saved);
    }

private:
   #if defined (__x86_64__) || defined (__i386__)
    static constexpr std::uint64_t flushToZeroBits = 0x8040;    // MXCSR: flush to zero, denormals are zero
    static std::uint64_t read() noexcept                { return _mm_getcsr(); }
    static void write (std::uint64_t mode) noexcept     { _mm_setcsr (static_cast<unsigned int> (mode)); }
   #elif defined (__aarch64__)
    static constexpr std::uint64_t flushToZeroBits = 1u << 24;  // FPCR: FZ
    static std::uint64_t read() noexcept
    {
        std::uint64_t mode;
        asm volatile ("mrs %0, fpcr" : "=r" (mode) :: "memory");
        return mode;
    }
    static void write (std::uint64_t mode) noexcept     { asm volatile ("msr fpcr, %0" :: "r" (mode) : "memory"); }
   #else
    #error "ScopedGradualUnderflow needs the floating-point control register of this processor"
   #endif

    const std::uint64_t saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedGradualUnderflow)
};
