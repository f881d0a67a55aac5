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

#include "DeckTestSupport.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"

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

// Five minutes of changing bands: a kick-like pulse in the lows at 126 BPM,
// a slower swell in the mids, noisy highs.
WaveformData musicalBands() {
    constexpr double rate = 150;
    const auto n = std::size_t(300 * rate);
    std::vector<float> low(n), mid(n), high(n), peak(n);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double beat = std::fmod(t * 126 / 60, 1.0);
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24);
        low[i] = float(0.9 * std::exp(-beat * 6) + 0.1);
        mid[i] = float(0.35 + 0.25 * std::sin(t * 0.7) * std::sin(t * 9.1));
        high[i] = float(0.1 + 0.25 * noise);
        peak[i] = std::max({low[i], mid[i], high[i]});
    }
    return WaveformData(rate, low, mid, high, peak);
}

// The whole track in 1600 bins, each the maximum of its share.
WaveformData overviewOf(const WaveformData& wave) {
    constexpr std::size_t bins = 1600;
    const std::size_t n = wave.low.size();
    std::vector<float> low(bins), mid(bins), high(bins), peak(bins);
    for (std::size_t b = 0; b < bins; ++b)
        for (std::size_t i = b * n / bins; i < (b + 1) * n / bins; ++i) {
            low[b] = std::max(low[b], wave.low[i]);
            mid[b] = std::max(mid[b], wave.mid[i]);
            high[b] = std::max(high[b], wave.high[i]);
            peak[b] = std::max(peak[b], wave.peak[i]);
        }
    return WaveformData(double(bins) / wave.duration(), low, mid, high, peak);
}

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
    std::array<std::unique_ptr<test::DeckHarness>, 2> decks;
    app::AppDelegate delegate(*defaults);
    delegate.showMainWindow();
    delegate.window()->resize(1512, 944);
    MainView& view = *delegate.mainView();

    const WaveformData wave = musicalBands();
    const WaveformData overview = overviewOf(wave);
    std::array<ScrollingWaveformView*, 2> waves{};
    std::array<DeckPanelView*, 2> panels{};
    for (int i = 0; i < 2; ++i) {
        auto& h = decks[std::size_t(i)] = std::make_unique<test::DeckHarness>(i);
        DeckViewModel& deck = h->build();
        h->fake->loadTrack(300.0);
        deck.track = test::trackRecord(i + 1, 126.0, std::nullopt, 0.1);
        deck.duration = 300.0;
        deck.waveform = wave;
        deck.overview = overview;
        deck.cuePoint = 10.0;
        DeckViewModel::HotCueMap cues;
        for (int slot = 0; slot < 8; ++slot) cues.emplace(slot, HotCue(slot, 20.0 + 15 * slot));
        deck.hotCues = cues;
        deck.structure = TrackStructure{{{SectionKind::intro, 0, 16, 0.1, 30.6, 0.3},
                                         {SectionKind::build, 16, 8, 30.6, 45.8, 0.6},
                                         {SectionKind::drop, 24, 32, 45.8, 106.7, 1}},
                                        60.0 / 126 * 4};
        h->fake->playhead = 40.0 + 7 * i;
        auto* w = new ScrollingWaveformView(deck, layout, view.waveformZoom(), nullptr, clock);
        waves[std::size_t(i)] = w;
        view.setWaveform(i, w);
        panels[std::size_t(i)] = new DeckPanelView(deck, i == 1, DeckActions::standard(deck), nullptr, clock, layout);
    }
    view.setDeckViews(panels[0], new QWidget, panels[1]);
    waves[0]->setActive(true);
    panels[0]->setActive(true);
    (void)QTest::qWaitForWindowExposed(delegate.window(), 5000);
    for (auto& h : decks) {
        h->fake->playing = true;
        h->deck->pollOnce();
    }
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
        for (std::size_t i = 0; i < decks.size(); ++i) decks[i]->fake->playhead = 40.0 + 7 * double(i) + frame / 60.0;
        const auto started = Clock::now();
        const double cpuStarted = bench::threadCpuSeconds();
        // The hand on deck A's platter, turning a little faster than the record.
        const int turn = frame - frames / 2;
        if (turn == 1) sendMouse(platter, QEvent::MouseButtonPress, onPlatter(0));
        else if (turn > 1) sendMouse(platter, QEvent::MouseMove, onPlatter(turn * 0.07));
        ticks->tick();
        if (frame % 2 == 0)
            for (auto& h : decks) h->deck->pollOnce(); // the deck's 33 ms poll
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
