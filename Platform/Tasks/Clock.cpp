/*
 * Reads uptime and calendar time from the system unless a manual clock is alive. A manual uptime
 * replaces the host clock's tick source, while a manual wall clock raises a flag that both
 * WallClock reads check. The values they hold are process-wide atomics, so a second manual clock
 * of the same kind would overwrite the first.
 */
#include "Tasks/Clock.h"

#include "Core/HostClock.h"

#include <atomic>
#include <chrono>

namespace qf {
namespace {

std::atomic<std::uint64_t> g_manualTicks{0};
std::uint64_t manualTicks() { return g_manualTicks.load(std::memory_order_relaxed); }

// Microseconds since the epoch while a manual wall clock lives.
std::atomic<bool> g_wallManual{false};
std::atomic<std::int64_t> g_wallMicros{0};

} // namespace

double Uptime::now() { return HostClock::toSeconds(HostClock::now()); }

double WallClock::secondsSinceEpoch() {
    if (g_wallManual.load(std::memory_order_acquire)) return double(g_wallMicros.load(std::memory_order_relaxed)) / 1e6;
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QDateTime WallClock::now() {
    if (g_wallManual.load(std::memory_order_acquire))
        return QDateTime::fromMSecsSinceEpoch(g_wallMicros.load(std::memory_order_relaxed) / 1000, Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

ManualUptime::ManualUptime(double seconds) {
    set(seconds);
    // Installed after the ticks are set, so the first read through this source already finds the
    // start time.
    HostClock::setSourceForTesting(&manualTicks);
}
ManualUptime::~ManualUptime() { HostClock::setSourceForTesting(nullptr); }
void ManualUptime::set(double seconds) { g_manualTicks.store(HostClock::fromSeconds(seconds), std::memory_order_relaxed); }
void ManualUptime::advance(double seconds) {
    g_manualTicks.fetch_add(HostClock::fromSeconds(seconds), std::memory_order_relaxed);
}

ManualWallClock::ManualWallClock(const QDateTime& start) {
    set(start);
    // The release store pairs with the readers' acquire load: whoever sees the flag also sees the
    // start time stored before it.
    g_wallManual.store(true, std::memory_order_release);
}
ManualWallClock::~ManualWallClock() { g_wallManual.store(false, std::memory_order_release); }
void ManualWallClock::set(const QDateTime& time) {
    g_wallMicros.store(time.toMSecsSinceEpoch() * 1000, std::memory_order_relaxed);
}
void ManualWallClock::advance(double seconds) {
    // The cast truncates toward zero, so half a microsecond is added away from zero first: 1.6 µs
    // becomes 2 and -1.6 becomes -2.
    g_wallMicros.fetch_add(std::int64_t(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5)), std::memory_order_relaxed);
}

} // namespace qf
