#pragma once
// Flushes denormals to zero on the calling thread while it lives, restoring
// the previous mode after: filters decaying towards silence would otherwise
// run through denormal numbers, many times slower. Render thread only.
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace qf::audio {

class ScopedFlushDenormals {
public:
#if defined(__x86_64__) || defined(__i386__)
    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); } // FTZ | DAZ
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#elif defined(__aarch64__)
    ScopedFlushDenormals() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const unsigned long long fz = saved_ | (1ull << 24);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fz));
    }
    ~ScopedFlushDenormals() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }

private:
    unsigned long long saved_;
#else
    ScopedFlushDenormals() = default;
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

} // namespace qf::audio
