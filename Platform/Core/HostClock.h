#pragma once
// Host clock: CLOCK_MONOTONIC in nanoseconds (1e9 ticks per second).
// Real-time safe: now() is one vDSO clock read, no lock, no allocation.
// Tests inject a source with setSourceForTesting().
#include <atomic>
#include <cstdint>
#include <time.h>

namespace qf::HostClock {

inline constexpr double ticksPerSecond = 1e9;

using Source = std::uint64_t (*)();

inline std::uint64_t systemNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

inline std::atomic<Source>& sourceSlot() {
    static std::atomic<Source> slot{nullptr};
    return slot;
}

inline std::uint64_t now() {
    Source s = sourceSlot().load(std::memory_order_relaxed);
    return s ? s() : systemNow();
}

// nullptr restores the system clock.
inline void setSourceForTesting(Source s) { sourceSlot().store(s, std::memory_order_relaxed); }

inline double toSeconds(std::uint64_t ticks) { return double(ticks) / ticksPerSecond; }
inline std::uint64_t fromSeconds(double seconds) {
    return seconds <= 0 ? 0 : std::uint64_t(seconds * ticksPerSecond + 0.5);
}

} // namespace qf::HostClock
