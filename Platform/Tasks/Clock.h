#pragma once
// The two clocks models read, both replaceable in tests.
//
// Uptime: seconds since boot, from the host clock (CLOCK_MONOTONIC), so a
// value taken at start is far from 0 and intervals are immune to changes of
// the wall time. Ticks, meters, the jog, tap tempo, autosave and play
// counting measure with it. Wall clock: the calendar time.
//
// Any thread.
#include <QDateTime>

#include <cstdint>

namespace qf {

namespace Uptime {
double now();
} // namespace Uptime

namespace WallClock {
QDateTime now(); // UTC
// Seconds since 1970-01-01 00:00:00 UTC.
double secondsSinceEpoch();
} // namespace WallClock

// Testing: while one lives, Uptime::now() (and the host clock under it)
// reads the time it holds. One at a time.
class ManualUptime {
public:
    explicit ManualUptime(double seconds = 1000.0);
    ~ManualUptime();
    ManualUptime(const ManualUptime&) = delete;
    ManualUptime& operator=(const ManualUptime&) = delete;
    void set(double seconds);
    void advance(double seconds);
};

// Testing: while one lives, WallClock reads the time it holds. One at a time.
class ManualWallClock {
public:
    explicit ManualWallClock(const QDateTime& start);
    ~ManualWallClock();
    ManualWallClock(const ManualWallClock&) = delete;
    ManualWallClock& operator=(const ManualWallClock&) = delete;
    void set(const QDateTime& time);
    void advance(double seconds);
};

} // namespace qf
