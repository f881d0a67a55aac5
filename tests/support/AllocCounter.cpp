/*
 * Defines malloc, free and their relatives, plus the pthread mutex and read-write lock entries, in
 * the test program itself, so that calls bound to these names pass through here. Each wrapper
 * bumps a shared atomic counter if the calling thread has its t_watched flag set, then forwards to
 * the real function. Allocation calls forward to glibc's __libc_ names, while lock calls need a
 * dlsym lookup. Sanitizer builds drop the wrappers and keep just the counters, which then stay at
 * zero.
 */
#include "AllocCounter.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

namespace {
std::atomic<std::uint64_t> g_allocs{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_locks{0};
// initial-exec: reading it must never allocate (we are inside malloc).
__thread bool t_watched __attribute__((tls_model("initial-exec"))) = false;

// Runs before the real allocation, so a request that then fails is counted too. Relaxed order is
// enough because the counter publishes no other data.
inline void countAlloc() {
    if (t_watched) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
// Freeing null is legal and releases nothing, so it is not counted.
inline void countFree(void* p) {
    if (p && t_watched) g_frees.fetch_add(1, std::memory_order_relaxed);
}
inline void countLock() {
    if (t_watched) g_locks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace qf::test {
void AllocCounter::watchThisThread(bool on) { t_watched = on; }
std::uint64_t AllocCounter::allocations() { return g_allocs.load(); }
std::uint64_t AllocCounter::frees() { return g_frees.load(); }
std::uint64_t AllocCounter::locks() { return g_locks.load(); }
// Three separate stores, not one snapshot: a thread still watched can add a count between them.
void AllocCounter::reset() {
    g_allocs.store(0);
    g_frees.store(0);
    g_locks.store(0);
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
// Counts as one allocation and no free, even when the block moves.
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
    // The error travels in the return value, and *out is left untouched.
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}

// Lock entries: the real ones are the next definitions after ours, looked
// up at start-up (before any thread is watched) or at the first call.
}
namespace {
// Two threads may both find the slot empty on a first call; each looks up the same symbol and
// stores the same pointer, so the race needs no lock, which would re-enter these wrappers.
template <class Fn>
Fn realEntry(std::atomic<Fn>& slot, const char* name) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}
using MutexFn = int (*)(pthread_mutex_t*);
using RwlockFn = int (*)(pthread_rwlock_t*);
std::atomic<MutexFn> g_mutexLock{nullptr}, g_mutexTrylock{nullptr};
std::atomic<RwlockFn> g_rdlock{nullptr}, g_wrlock{nullptr}, g_tryrdlock{nullptr}, g_trywrlock{nullptr};

// Priority 101 runs this ahead of the program's ordinary static constructors. The slots are
// constant-initialised, so they are usable this early.
__attribute__((constructor(101))) void resolveLockEntries() {
    realEntry(g_mutexLock, "pthread_mutex_lock");
    realEntry(g_mutexTrylock, "pthread_mutex_trylock");
    realEntry(g_rdlock, "pthread_rwlock_rdlock");
    realEntry(g_wrlock, "pthread_rwlock_wrlock");
    realEntry(g_tryrdlock, "pthread_rwlock_tryrdlock");
    realEntry(g_trywrlock, "pthread_rwlock_trywrlock");
}
} // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    countLock();
    return realEntry(g_mutexLock, "pthread_mutex_lock")(m);
}
// Counted before the attempt, so a try that finds the mutex busy still adds one.
int pthread_mutex_trylock(pthread_mutex_t* m) {
    countLock();
    return realEntry(g_mutexTrylock, "pthread_mutex_trylock")(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    countLock();
    return realEntry(g_rdlock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    countLock();
    return realEntry(g_wrlock, "pthread_rwlock_wrlock")(l);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
    countLock();
    return realEntry(g_tryrdlock, "pthread_rwlock_tryrdlock")(l);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
    countLock();
    return realEntry(g_trywrlock, "pthread_rwlock_trywrlock")(l);
}
}
#endif
