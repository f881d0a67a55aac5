#include "AllocCounter.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<std::uint64_t> g_allocs{0};
std::atomic<std::uint64_t> g_frees{0};
// initial-exec: reading it must never allocate (we are inside malloc).
__thread bool t_watched __attribute__((tls_model("initial-exec"))) = false;

inline void countAlloc() {
    if (t_watched) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
inline void countFree(void* p) {
    if (p && t_watched) g_frees.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace qf::test {
void AllocCounter::watchThisThread(bool on) { t_watched = on; }
std::uint64_t AllocCounter::allocations() { return g_allocs.load(); }
std::uint64_t AllocCounter::frees() { return g_frees.load(); }
void AllocCounter::reset() {
    g_allocs.store(0);
    g_frees.store(0);
}
#ifdef QF_SANITIZER_BUILD
bool AllocCounter::available() { return false; }
#else
bool AllocCounter::available() { return true; }
#endif
} // namespace qf::test

#ifndef QF_SANITIZER_BUILD
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    countAlloc();
    return __libc_malloc(n);
}
void free(void* p) {
    countFree(p);
    __libc_free(p);
}
void* calloc(std::size_t a, std::size_t b) {
    countAlloc();
    return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) {
    countAlloc();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) {
    countAlloc();
    return __libc_memalign(align, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    countAlloc();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    countAlloc();
    void* p = __libc_memalign(align, n);
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif
