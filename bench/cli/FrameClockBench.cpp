// quillfen-bench frameclock [--seconds N]: the frame clock on its real tick
// source at 60 ticks per second while the main thread idles. Prints, last of
// all, the standard deviation of the intervals between ticks
// (frame_interval_sd_ms; target ≤ 1.0 ms).
#include "BenchCommand.h"

#include "Core/HostClock.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace FrameClockBench {

using namespace qf;

// Keeps one stamp per tick and does nothing else in the callback, so the measuring adds little to
// the intervals it measures.
class Stamp : public QObject, public FrameTickTarget {
public:
    std::vector<std::uint64_t> times;
    void frameTick() override { times.push_back(HostClock::now()); }
};

int runFrameClock(const std::vector<std::string>& args) {
    double seconds = 10;
    // Stops one short of the end so that args[i + 1] exists. The last --seconds wins, and text
    // that is no number reads as 0 and is raised to 1 second.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--seconds") seconds = std::max(1.0, std::atof(args[i + 1].c_str()));
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto defaults = UserDefaults::inMemory(); // 60 per second whatever the user chose
    FrameClock clock(std::make_unique<TimerTickSource>(), defaults.get());
    Stamp stamp;
    // Room for 70 ticks a second against the 60 expected, 700 for the default 10 s, so the vector
    // needn't reallocate in the middle of the run.
    stamp.times.reserve(std::size_t(seconds * 70));
    clock.add(&stamp, FrameClock::Rate::everyFrame);
    clock.setRunning(true);
    // The captures by reference hold because the callback runs inside app.exec(), while the locals
    // still live.
    QTimer::singleShot(int(seconds * 1000), &app, [&] {
        clock.setRunning(false);
        app.quit();
    });
    app.exec();

    std::vector<double> ms;
    // n stamps give n - 1 intervals, and none or one gives an empty list. Dividing by 1e6 turns
    // nanoseconds into milliseconds.
    for (std::size_t i = 1; i < stamp.times.size(); ++i) ms.push_back(double(stamp.times[i] - stamp.times[i - 1]) / 1e6);
    if (ms.size() < 2) {
        std::fprintf(stderr, "too few ticks\n");
        return 1;
    }
    double mean = 0;
    for (double v : ms) mean += v;
    mean /= double(ms.size());
    double var = 0;
    for (double v : ms) var += (v - mean) * (v - mean);
    // The sample deviation divides by one less than the count, hence the check for two intervals
    // above. Intervals of 16, 17 and 18 ms give a mean of 17 and a deviation of 1.
    const double sd = std::sqrt(var / double(ms.size() - 1));
    const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
    std::printf("frame_ticks=%s\n", bench::number(double(ms.size() + 1), 0).c_str());
    std::printf("frame_ticks_per_second=%s\n", bench::number(1000 / mean, 2).c_str());
    std::printf("frame_interval_mean_ms=%s\n", bench::number(mean, 3).c_str());
    std::printf("frame_interval_min_ms=%s\n", bench::number(*lo, 3).c_str());
    std::printf("frame_interval_max_ms=%s\n", bench::number(*hi, 3).c_str());
    std::printf("frame_interval_sd_ms=%s\n", bench::number(sd, 3).c_str());
    return 0;
}

} // namespace FrameClockBench
} // namespace

QF_BENCH_COMMAND("frameclock", "frameclock [--seconds N]: tick regularity of the frame clock's timer source at 60 per second",
                 FrameClockBench::runFrameClock);
