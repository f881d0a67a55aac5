// quillfen-bench capture [--seconds N]: the tutorial's window recording. The
// main window at 1280 × 720 (offscreen) with both decks playing generated
// tracks on its real frame clock, recorded by the frame capture on its own
// 30-a-second timer into a 1920 × 1080 H.264 movie for N seconds (10).
// Prints the median main-thread render of one frame (capture_render_ms), the
// median conversion and encode of one frame on the capture thread
// (capture_encode_ms), the frames dropped, and last the frames written per
// second of the run (capture_fps; target ≥ 29.5).
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "PlayingDecks.h"

#include "Core/HostClock.h"
#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Harness/FrameCapture.h"

#include <QEventLoop>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
namespace CaptureBench {

using namespace qf;

int runCapture(const std::vector<std::string>& args) {
    const double seconds = double(std::max(1L, bench::option(args, "--seconds", 10)));
    bench::OffscreenApp offscreen("qf-bench-capture");
    auto defaults = UserDefaults::inMemory();
    FrameClock clock(std::make_unique<TimerTickSource>(), defaults.get());
    LayoutSettings layout(*defaults);
    bench::PlayingDecks playing; // outlives the window, whose views hold it
    app::AppDelegate delegate(*defaults);
    delegate.showMainWindow();
    QMainWindow* window = delegate.window();
    window->resize(1280, 720);
    playing.install(*delegate.mainView(), layout, clock);
    (void)QTest::qWaitForWindowExposed(window, 5000);
    playing.play();
    clock.setRunning(true);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    // The playheads follow the wall clock; the decks poll every 33 ms as they do.
    const std::uint64_t origin = HostClock::now();
    QTimer playhead;
    playhead.setTimerType(Qt::PreciseTimer);
    int polls = 0;
    QObject::connect(&playhead, &QTimer::timeout, [&] {
        playing.moveTo(double(HostClock::now() - origin) / 1e9);
        if (++polls % 2 == 0) playing.poll();
    });
    playhead.start(16);

    TempDir dir("qf-bench-capture-movie");
    auto made = tutorial::FrameCapture::create(window, dir.path() / "capture.mov", 1920, 1080);
    if (!made) {
        std::fprintf(stderr, "capture: %s\n", made.error().description().c_str());
        return 1;
    }
    tutorial::FrameCapture& capture = **made;
    capture.keepTimings();
    capture.start(Uptime::now());
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    auto last = capture.finish();
    playhead.stop();
    clock.setRunning(false);
    if (!last) {
        std::fprintf(stderr, "capture: %s\n", last.error().description().c_str());
        return 1;
    }

    const auto& timings = capture.timings();
    const auto medianMs = [](const std::vector<double>& v) { return bench::percentile(v, 0.5) * 1000; };
    std::printf("window %d x %d captured at 1920 x 1080 for %s s\n", window->width(), window->height(),
                bench::number(seconds, 0).c_str());
    std::printf("frames=%lld dropped=%lld\n", (long long)capture.frames(), (long long)capture.dropped());
    std::printf("capture_render_ms_p99=%s\n", bench::number(bench::percentile(timings.render, 0.99) * 1000, 3).c_str());
    std::printf("capture_encode_ms_p99=%s\n", bench::number(bench::percentile(timings.encode, 0.99) * 1000, 3).c_str());
    std::printf("capture_render_ms=%s\n", bench::number(medianMs(timings.render), 3).c_str());
    std::printf("capture_encode_ms=%s\n", bench::number(medianMs(timings.encode), 3).c_str());
    std::printf("capture_fps=%s\n", bench::number(double(capture.frames()) / seconds, 2).c_str());
    return 0;
}

} // namespace CaptureBench
} // namespace

QF_BENCH_COMMAND("capture",
                 "capture [--seconds N]: the main window with two playing decks recorded at 1920 x 1080, 30 fps "
                 "(offscreen)",
                 CaptureBench::runCapture);
