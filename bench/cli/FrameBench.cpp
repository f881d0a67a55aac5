// quillfen-bench frame: the main window at 1512 × 944 (offscreen) with two
// playing decks, their 80-point scrolling waveforms and their deck panels
// (platters, overviews, countdowns; a plain widget in the mixer's place),
// ticked by a manual frame clock for 600 frames of playhead time at 60 per
// second; for the last 300 deck A's platter is turned by a circular drag, one
// move a frame. Each frame is one clock tick and the paint it asks for, on
// the main thread. Prints the tile render time, the renders of the platters'
// prints and of the overviews while playing (both should be 0), the
// wall-clock figure, and last the 99th percentile of the main thread's CPU
// time per frame (frame_ms_p99; target ≤ 8 ms).
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "PlayingDecks.h"

#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
namespace FrameBench {

using namespace qf;

void sendMouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

int runFrame(const std::vector<std::string>&) {
    bench::OffscreenApp offscreen("qf-bench-frame");
    auto defaults = UserDefaults::inMemory();
    // The clock and the decks outlive the window, whose views hold them.
    auto source = std::make_unique<ManualTickSource>();
    ManualTickSource* ticks = source.get();
    FrameClock clock(std::move(source), defaults.get());
    LayoutSettings layout(*defaults);
    bench::PlayingDecks playing;
    app::AppDelegate delegate(*defaults);
    delegate.showMainWindow();
    delegate.window()->resize(1512, 944);
    MainView& view = *delegate.mainView();

    playing.install(view, layout, clock);
    const auto& waves = playing.waves;
    const auto& panels = playing.panels;
    (void)QTest::qWaitForWindowExposed(delegate.window(), 5000);
    playing.play();
    clock.setRunning(true);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    // Tiles of the first paint pay for font loading; the figure is for those the play scrolls in.
    int tilesBefore = 0, printsBefore = 0, overviewsBefore = 0;
    double secondsBefore = 0;
    for (auto* panel : panels) {
        printsBefore += panel->platter()->spin()->printRenders();
        overviewsBefore += panel->overview()->baseRenders();
    }
    for (auto* w : waves) {
        tilesBefore += w->tiles()->tilesRendered();
        secondsBefore += w->tiles()->renderSeconds();
    }

    constexpr int frames = 600;
    std::vector<double> ms, wallMs;
    ms.reserve(frames);
    wallMs.reserve(frames);
    using Clock = std::chrono::steady_clock;
    JogPlatterView* platter = panels[0]->platter();
    const auto onPlatter = [platter](double angle) {
        const QPointF c = QRectF(platter->rect()).center();
        const double r = platter->width() * 0.3;
        return c + QPointF(r * std::cos(angle), r * std::sin(angle));
    };
    for (int frame = 1; frame <= frames; ++frame) {
        playing.moveTo(frame / 60.0);
        const auto started = Clock::now();
        const double cpuStarted = bench::threadCpuSeconds();
        // The hand on deck A's platter, turning a little faster than the record.
        const int turn = frame - frames / 2;
        if (turn == 1) sendMouse(platter, QEvent::MouseButtonPress, onPlatter(0));
        else if (turn > 1) sendMouse(platter, QEvent::MouseMove, onPlatter(turn * 0.07));
        ticks->tick();
        if (frame % 2 == 0) playing.poll();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ms.push_back((bench::threadCpuSeconds() - cpuStarted) * 1000);
        wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }

    sendMouse(platter, QEvent::MouseButtonRelease, onPlatter(0));
    int prints = -printsBefore, overviews = -overviewsBefore;
    for (auto* panel : panels) {
        prints += panel->platter()->spin()->printRenders();
        overviews += panel->overview()->baseRenders();
    }
    int tiles = -tilesBefore;
    double renderSeconds = -secondsBefore;
    for (auto* w : waves) {
        tiles += w->tiles()->tilesRendered();
        renderSeconds += w->tiles()->renderSeconds();
    }
    const auto p = [](std::vector<double>& v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::size_t(std::ceil(q * double(v.size()))) - 1];
    };
    const double wallP99 = p(wallMs, 0.99);
    const double p50 = p(ms, 0.5);
    const double p99 = p(ms, 0.99);
    std::printf("waveform width %d points, %d frames\n", waves[0]->width(), frames);
    std::printf("tiles_rendered_while_playing=%d\n", tiles);
    std::printf("tile_render_ms_mean=%s\n", bench::number(tiles ? renderSeconds * 1000 / tiles : 0, 3).c_str());
    std::printf("print_renders_while_playing=%d\n", prints);
    std::printf("overview_renders_while_playing=%d\n", overviews);
    std::printf("frame_ms_p50=%s\n", bench::number(p50, 3).c_str());
    std::printf("frame_ms_max=%s\n", bench::number(ms.back(), 3).c_str());
    // Wall time also counts the waits for other processes' turns on a shared machine.
    std::printf("frame_wall_ms_p99=%s\n", bench::number(wallP99, 3).c_str());
    std::printf("frame_ms_p99=%s\n", bench::number(p99, 3).c_str());
    return 0;
}

} // namespace FrameBench
} // namespace

QF_BENCH_COMMAND("frame", "frame: main-thread time per frame with two playing decks' waveforms and panels (offscreen)",
                 FrameBench::runFrame);
