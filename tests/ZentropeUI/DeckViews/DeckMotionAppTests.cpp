// The platters, overviews and countdowns in the real window on the app
// model (AppHarness, fake engine decks): a touch keeps the frame clock
// running, and screenshots of the decks playing and empty in build/screens/.
#include "AppTestSupport.h"
#include "EngineDecks.h"
#include "../../Platform/MediaFixtures.h"
#include "DeckViewTestSupport.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"
#include "ZentropeUI/DeckViews/PhraseCountdown.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include "Core/HostClock.h"
#include "Tasks/Clock.h"

#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace deck_motion_tests {

using namespace qf;
using test::settle;

struct Window {
    Window() { view.resize(1512, 944); }

    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);

    DeckViewModel& deck(int i) { return app.deck(i); }
    test::FakeDeck& fake(int i) { return *h.fakes[std::size_t(i)]; }
    DeckPanelView& panel(int i) { return *views.panels[std::size_t(i)]; }
    void show() {
        view.show();
        settle();
    }
    // A track of `seconds` with bins, cues, a loop and sections, straight through the fake.
    void holdTrack(int i, double seconds, double bpm) {
        fake(i).loadTrack(seconds);
        deck(i).track = test::trackRecord(i + 1, bpm, std::nullopt, 0.0);
        deck(i).duration = seconds;
        const double bar = 4 * 60 / bpm;
        std::vector<TrackSection> sections;
        const SectionKind kinds[] = {SectionKind::intro, SectionKind::verse, SectionKind::drop, SectionKind::breakdown,
                                     SectionKind::build, SectionKind::drop, SectionKind::outro};
        std::int64_t startBar = 2;
        for (SectionKind kind : kinds) {
            sections.push_back({kind, startBar, 8, startBar * bar, (startBar + 8) * bar, 0.5});
            startBar += 8;
        }
        deck(i).structure = TrackStructure{sections, bar};
        const int count = 1600;
        std::vector<float> low(count), mid(count), high(count), peak(count);
        for (int b = 0; b < count; ++b) {
            const double t = double(b) / count * seconds;
            const double swell = 0.35 + 0.3 * std::sin(t / 17) * std::sin(t / 17) + (std::fmod(t, bar) < bar / 8 ? 0.2 : 0);
            low[std::size_t(b)] = float(swell);
            mid[std::size_t(b)] = float(0.6 * swell);
            high[std::size_t(b)] = float(0.3 * swell * (1 + std::sin(t)));
            peak[std::size_t(b)] = float(swell);
        }
        deck(i).overview = WaveformData(count / seconds, low, mid, high, peak);
        deck(i).waveform = WaveformData(count / seconds, low, mid, high, peak);
        deck(i).cuePoint = 2 * bar;
        deck(i).hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 10 * bar)}, {1, HotCue(1, 26 * bar)},
                                                   {2, HotCue(2, 42 * bar)}};
        deck(i).loopRange = ClosedRange<double>{30 * bar, 34 * bar};
        deck(i).loopActive = false;
        settle();
    }
};

TEST(DeckMotion, ATouchOnThePlatterKeepsTheFrameClockRunning) {
    Window w;
    w.show();
    w.holdTrack(0, 240, 124);
    ASSERT_FALSE(w.app.frameClock().isRunning());
    JogPlatterView* platter = w.panel(0).platter();
    const QPointF at = QPointF(platter->rect().center()) + QPointF(0, -platter->height() / 4.0);
    test::sendMouse(platter, QEvent::MouseButtonPress, at);
    EXPECT_TRUE(w.deck(0).isScratching());
    w.h.tick->fire();
    EXPECT_TRUE(w.app.frameClock().isRunning());
    test::sendMouse(platter, QEvent::MouseButtonRelease, at, Qt::NoButton);
    w.h.tick->fire();
    EXPECT_FALSE(w.app.frameClock().isRunning());
}

TEST(DeckMotion, EveryDeckShowsItsPlatterAndOverviewInTheirPlaces) {
    Window w;
    w.show();
    for (int i : {0, 1}) {
        DeckPanelView& panel = w.panel(i);
        ASSERT_TRUE(panel.platter() && panel.overview());
        EXPECT_EQ(panel.slot("platter"), panel.platter());
        EXPECT_EQ(panel.slot("overview"), panel.overview());
        const double s = w.view.deckScale();
        EXPECT_NEAR(panel.platter()->width(), 160 * s, 1.5);
        EXPECT_NEAR(panel.overview()->height(), 42 * s, 1.5);
        // The platter above its chip, the overview across the main column; nothing overlaps.
        const QRect platter = panel.platter()->geometry(), chip = panel.jogChip()->geometry();
        const QRect overview = panel.overview()->geometry();
        EXPECT_LE(platter.bottom(), chip.top());
        EXPECT_FALSE(platter.intersects(overview));
        EXPECT_FALSE(platter.intersects(panel.tempoSection()->geometry()));
        EXPECT_FALSE(platter.intersects(panel.timeReadout()->geometry()));
        EXPECT_FALSE(overview.intersects(panel.tempoSection()->geometry()));
    }
}

TEST(DeckMotionScreens, BothDecksPlaying) {
    Window w;
    w.holdTrack(0, 240, 124);
    w.holdTrack(1, 200, 128);
    const double barA = 4 * 60 / 124.0, barB = 4 * 60 / 128.0;
    // A: a verse four bars before the drop, half-way through the track; B at its start.
    w.fake(0).playhead = 14 * barA + 0.2;
    w.fake(1).playhead = 0.2 * barB;
    w.deck(1).jogMode = DeckViewModel::JogMode::cdj;
    for (int i : {0, 1}) {
        w.fake(i).playing = true;
        w.deck(i).isPlaying = true;
    }
    w.app.activeDeckIndex = 0;
    settle();
    for (int i : {0, 1}) w.deck(i).pollOnce();
    settle();
    const auto shot = test::takeScreenshot(w.view, QSize(1512, 944), "decks-playing");
    const QImage& image = shot.grab;

    // Different angles: the prints stand at different turns.
    EXPECT_NE(w.panel(0).platter()->spin()->angleNow(), w.panel(1).platter()->spin()->angleNow());
    EXPECT_EQ(w.panel(1).platter()->toolTip(), "Drag in a circle to nudge the tempo (pitch bend)");
    // The countdowns say where each deck stands, after each tempo chip.
    EXPECT_EQ(w.views.waveforms[0]->countdown()->accessibleValue(), "Verse, 4 bars to Drop");
    for (int i : {0, 1}) {
        ScrollingWaveformView* wave = w.views.waveforms[std::size_t(i)];
        ASSERT_TRUE(wave->countdown()->isVisible()) << i;
        ASSERT_TRUE(wave->tempoChipRect()) << i;
        EXPECT_NEAR(wave->countdown()->x(), wave->tempoChipRect()->right() + 8, 0.5);
        const QRect r(wave->countdown()->mapTo(&w.view, QPoint()), wave->countdown()->size());
        EXPECT_TRUE(test::hasInk(image, r.adjusted(6, 4, -6, -4), QColor(0, 0, 0), 30)) << i;
    }
    EXPECT_EQ(w.views.waveforms[1]->countdown()->accessibleValue(), "No section, 2 bars to Intro");
    // A's overview: the played part shaded, the line in the accent.
    OverviewWaveformView* overview = w.panel(0).overview();
    const double x = overview->progress()->lineX() * w.view.deckScale();
    const QPoint line = overview->mapTo(&w.view, QPoint(int(x), overview->height() / 2));
    EXPECT_TRUE(test::isColour(image, line, Theme::deckAccent(0), 8));
}

TEST(DeckMotionScreens, AnEmptyDeckHasADimPlatter) {
    Window w;
    w.holdTrack(1, 200, 128);
    w.fake(1).playhead = 40;
    w.deck(1).pollOnce();
    settle();
    const auto shot = test::takeScreenshot(w.view, QSize(1512, 944), "decks-one-empty");
    JogPlatterView* platter = w.panel(0).platter();
    const QRect r(platter->mapTo(&w.view, QPoint()), platter->size());
    // The ring at 0.25: darker than the loaded deck's at 0.9.
    const QPoint ringA = r.topLeft() + QPoint(r.width() / 2, 1);
    JogPlatterView* loaded = w.panel(1).platter();
    const QPoint ringB = loaded->mapTo(&w.view, QPoint(loaded->width() / 2, 1));
    EXPECT_LT(qGray(shot.grab.pixel(ringA)) + 20, qGray(shot.grab.pixel(ringB)));
    EXPECT_FALSE(w.views.waveforms[0]->countdown()->isVisible());
}

} // namespace

// ---- on the engine's own decks ------------------------------------------------------

namespace deck_motion_engine_tests {

using namespace qf;
using test::settle;

constexpr double kRate = 48000;

// Deck A on the real engine, the scripted output pumped by hand on the
// manual uptime: a 20 s tone loaded through the real pipeline, key lock on,
// playing from 10 s, and a platter on it.
struct EngineDeck {
    EngineDeck() {
        test::PcmData pcm{2, 44100, 16, {}};
        const auto frames = std::size_t(20 * 44100);
        pcm.samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            pcm.samples[2 * i] = pcm.samples[2 * i + 1] =
                std::int32_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 330 * double(i) / 44100)));
        path = music / "tone.wav";
        test::writeWav(path, pcm);
        app.loadFile(QUrl::fromLocalFile(QString::fromStdString(path.string())), 0);
        loaded = test::pumpUntil([&] { return !deck().isLoading() && deck().hasTrack(); });
        if (!loaded) return;
        if (!deck().keyLock()) deck().toggleKeyLock();
        deck().seek(10);
        deck().play();
        platter = std::make_unique<JogPlatterView>(deck(), nullptr, app.frameClock());
        platter->resize(160, 160);
        platter->show();
        settle();
        pump(0.1);
    }
    DeckViewModel& deck() { return app.deck(0); }
    double playhead() { return deck().deck->currentTime(); }
    // The device renders `seconds`, and the uptime moves on as far.
    void pump(double seconds) {
        const auto frames = std::uint32_t(std::lround(seconds * kRate));
        for (std::uint32_t done = 0; done < frames; done += 800) pumpFrames(std::min<std::uint32_t>(800, frames - done));
    }
    void pumpFrames(std::uint32_t frames) {
        h.output->pump(frames, HostClock::now());
        uptime.advance(frames / kRate);
    }
    QPointF at(double a) const { return {80 + 50 * std::cos(a), 80 + 50 * std::sin(a)}; }
    // A press, then sixty moves 1/60 s apart turning at `speed` rad/s (clockwise > 0).
    void turn(double speed) {
        double angle = -std::numbers::pi / 2;
        test::sendMouse(platter.get(), QEvent::MouseButtonPress, at(angle));
        for (int i = 0; i < 60; ++i) {
            pumpFrames(800);
            angle += speed / 60;
            test::sendMouse(platter.get(), QEvent::MouseMove, at(angle));
        }
    }
    void release() { test::sendMouse(platter.get(), QEvent::MouseButtonRelease, {80, 80}, Qt::NoButton); }

    ManualUptime uptime{1000};
    test::AppHarness h{test::engineDecks()};
    AppModel& app = h.build();
    TempDir music{"qf-deck-motion"};
    std::filesystem::path path;
    bool loaded = false;
    std::unique_ptr<JogPlatterView> platter;
};

TEST(DeckMotionOnTheEngine, AScratchTurnsTheRecordBackAndAReleasePlaysOn) {
    EngineDeck e;
    ASSERT_TRUE(e.loaded);
    const double start = e.playhead();
    EXPECT_NEAR(start, 10.1, 0.05);
    e.turn(-DeckViewModel::jogUnit); // a second counter-clockwise at playing speed
    e.pumpFrames(800);
    EXPECT_NEAR(e.playhead(), start - 1.0, 0.15);
    e.release();
    const double released = e.playhead();
    e.pump(0.5);
    EXPECT_NEAR(e.playhead(), released + 0.5, 0.2);
    EXPECT_TRUE(e.deck().deck->isPlaying());
}

TEST(DeckMotionOnTheEngine, InCdjModeATurnBendsTheTempo) {
    EngineDeck e;
    ASSERT_TRUE(e.loaded);
    e.deck().jogMode = DeckViewModel::JogMode::cdj;
    settle();
    const double start = e.playhead();
    e.turn(DeckViewModel::jogUnit);
    e.pumpFrames(800);
    EXPECT_NEAR(e.playhead() - start, 61.0 / 60 * 1.12, 0.03);
    e.release();
}

} // namespace deck_motion_engine_tests

namespace deck_motion_tests {

// New panels in place of the window's, as a rebuilt window makes them: the
// old ones go while the new ones are laid out and painted.
TEST(DeckMotion, PanelsReplacedInAShownWindowGoCleanly) {
    for (bool exposedFirst : {false, true}) {
        SCOPED_TRACE(exposedFirst);
        Window w;
        w.holdTrack(0, 240, 124);
        if (exposedFirst) w.show();
        auto* a = new DeckPanelView(w.deck(0), false, DeckActions::standard(w.deck(0)), nullptr, w.app.frameClock(), w.layout);
        auto* b = new DeckPanelView(w.deck(1), true, DeckActions::standard(w.deck(1)), nullptr, w.app.frameClock(), w.layout);
        w.view.setDeckViews(a, new QWidget, b);
        w.view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w.view));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            w.app.frameClock().step();
        }
        EXPECT_EQ(w.view.deckSlot(0)->content(), a);
    }
}

} // namespace deck_motion_tests

namespace deck_motion_tests {

// A waveform replaced in its slot is gone at once; the active deck still
// reaches the panel that stays.
TEST(DeckMotion, AReplacedWaveformLeavesTheActiveDeckToThePanel) {
    Window w;
    w.show();
    w.view.setWaveform(0, new QWidget);
    w.app.activeDeckIndex = 1;
    settle();
    w.app.activeDeckIndex = 0;
    settle();
    EXPECT_TRUE(w.panel(0).isActive());
    EXPECT_FALSE(w.panel(1).isActive());
}

} // namespace deck_motion_tests
