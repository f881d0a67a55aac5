#pragma once
// Counts heap allocations and frees made on watched threads, by interposing
// malloc and friends (and so operator new). Sanitizer builds own malloc
// themselves, so there the counter is unavailable and tests skip.
#include <cstdint>

namespace qf::test {

struct AllocCounter {
    static bool available();
    // Marks the calling thread as watched (or not). A render callback under
    // test calls this on its own thread.
    static void watchThisThread(bool on);
    static std::uint64_t allocations();
    static std::uint64_t frees();
    // Mutex and read-write lock acquisitions tried on watched threads
    // (pthread_mutex_lock/trylock, pthread_rwlock_{rd,wr,tryrd,trywr}lock:
    // std::mutex, std::shared_mutex and most libraries go through these;
    // glibc's internal locks do not).
    static std::uint64_t locks();
    static void reset();

    // Watches the current thread for its lifetime, counting from zero.
    class Scope {
    public:
        Scope() { reset(); watchThisThread(true); }
        ~Scope() { watchThisThread(false); }
        std::uint64_t allocations() const { return AllocCounter::allocations(); }
        std::uint64_t frees() const { return AllocCounter::frees(); }
        std::uint64_t locks() const { return AllocCounter::locks(); }
    };
};

} // namespace qf::test

#define QF_SKIP_WITHOUT_ALLOC_COUNTER()                                                     \
    do {                                                                                     \
        if (!::qf::test::AllocCounter::available()) GTEST_SKIP() << "allocation counter unavailable in sanitizer builds"; \
    } while (0)
