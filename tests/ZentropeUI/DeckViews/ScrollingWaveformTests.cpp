// The scrolling waveform over a deck model on a fake engine deck: tile
// geometry and reuse (counted renders), zoom, clicks, scrubs and the wheel.
#include "DeckTestSupport.h"
#include "../support/WidgetTestSupport.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"

#include <QAbstractButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qf;

// Fills the bands with fixed sine curves, so that two calls with the same arguments give equal
// data. The count is truncated: 120 s at 150 per second gives 18000 samples a band. Low stays
// within 0.1 to 0.9, mid within 0.1 to 0.5 and high within 0.05 to 0.25, and the peak is the
// largest of the three at that sample.
WaveformData generatedWave(double seconds, double rate = 150) {
    const auto n = std::size_t(seconds * rate);
    std::vector<float> low(n), mid(n), high(n), peak(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        low[i] = float(0.5 + 0.4 * std::sin(t * 3.1));
        mid[i] = float(0.3 + 0.2 * std::sin(t * 7.3));
        high[i] = float(0.15 + 0.1 * std::sin(t * 13.7));
        peak[i] = std::max({low[i], mid[i], high[i]});
    }
    return WaveformData(rate, low, mid, high, peak);
}

// One deck with a 120 s track at 120 BPM (grid from 0), a waveform, and its
// scrolling waveform 1000 × 80 points on the harness's manual frame clock.
struct WaveDeck {
    // The deck is filled before the view is built on it, and the queue is drained last, so a test
    // starts with the published state already delivered. At the zoom's initial 10 s the 1000
    // points give 100 points per second, the scale behind most numbers in these tests.
    explicit WaveDeck(int index = 0) : harness(index), deck(harness.build()) {
        harness.fake->loadTrack(120.0);
        deck.track = test::trackRecord(1, 120.0, std::nullopt, 0.0);
        deck.duration = 120.0;
        deck.waveform = generatedWave(120);
        view = std::make_unique<ScrollingWaveformView>(deck, layout, zoom, nullptr, *harness.clock);
        resize(1000, 80);
        // The seek also moves the fake playhead, as an engine would, so a scrub that measured from
        // the current position instead of its start would show up in the recorded times.
        view->actions.seek = [this](double t) {
            seeks.push_back(t);
            harness.fake->playhead = t;
        };
        // Recorded only: the fake playhead stays where the test put it, so an expected time can be
        // worked out from that position alone.
        view->actions.moveStoppedPlayhead = [this](double t, bool snap) { moves.push_back({t, snap}); };
        view->actions.scrollStoppedPlayhead = [this](double s) { scrolls.push_back(s); };
        view->onActivate = [this] { ++activations; };
        harness.clock->setRunning(true);
        settle();
    }
    // Shown (offscreen), so that sizes reach the view as on screen.
    void resize(int w, int h) {
        view->resize(w, h);
        if (!view->isVisible()) {
            view->show();
            (void)QTest::qWaitForWindowExposed(view.get());
        }
        // The tiles widget gets its size through the event loop. The wait gives up after 50 rounds
        // of 5 ms without failing, so a size that does not arrive shows up in the later
        // expectations.
        for (int i = 0; i < 50 && view->tiles()->size() != QSize(w, h); ++i) QTest::qWait(5);
    }
    // Published changes reach the view at the end of the queue's turn.
    void settle() {
        // A delivered change may publish another one, hence several turns. The loop ends at the
        // first turn that ran nothing, and the cap of five keeps callbacks that go on publishing
        // from hanging the test.
        for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
        }
    }
    // Moves the playhead behind the model's back and gives one frame tick. It neither polls the
    // deck nor drains the queue; a test that needs those calls pollOnce and settle itself.
    void at(double t) {
        harness.fake->playhead = t;
        harness.ticks->tick();
    }
    TiledWaveformView& tiles() { return *view->tiles(); }

    // Order matters: the harness comes first because the deck refers into what it built, and the
    // view comes after the store, layout and zoom, so it is destroyed before the objects it was
    // constructed on.
    test::DeckHarness harness;
    DeckViewModel& deck;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    WaveformZoom zoom;
    std::unique_ptr<ScrollingWaveformView> view;
    std::vector<double> seeks, scrolls;
    std::vector<std::pair<double, bool>> moves;
    int activations = 0;
};

using Indices = std::vector<int>;

// 1000 points at 10 s: 100 points per second, 5.12 s per tile.
TEST(TiledWaveform, TilesAroundThePlayhead) {
    WaveDeck w;
    // The view spans content points −500 to 500, and a tile is 512 points wide, so it touches tile
    // −1 (−512 to 0) and tile 0 (0 to 512).
    w.at(0);
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0}));
    EXPECT_DOUBLE_EQ(w.tiles().contentOffset(), 500); // time 0 in the centre
    w.at(10.24); // left edge at 524: tiles 1 and 2 visible, −1 still kept
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0, 1, 2}));
    // The playhead is at content point 1536, so the view spans 1036 to 2036. Tiles are kept up to
    // two beyond the visible ones, which makes 0 the lowest to survive.
    w.at(15.36); // visible 2…3: tiles below 0 go
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{0, 1, 2, 3}));
    w.at(0); // back: −1 is rendered again, 3 is still within two of the visible 0
    // Visible −1…0 widened by two on each side is −3…2: tiles 0 to 2 stay from the step before,
    // and 3 lies outside.
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0, 1, 2}));
}

TEST(TiledWaveform, TenSecondsOfPlayRenderOnlyTheTilesThatScrollIn) {
    WaveDeck w;
    w.harness.fake->playing = true;
    w.deck.pollOnce();
    w.settle();
    w.at(0);
    // Read after the first frame, so the two tiles drawn at time 0 are not counted as scrolled in.
    const int start = w.tiles().tilesRendered();
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0}));
    for (int frame = 1; frame <= 600; ++frame) {
        // The right edge is at 500 + 100 t points: it passes 512 after 0.12 s, bringing in tile 1,
        // and 1024 after 5.24 s, bringing in tile 2.
        w.at(frame / 60.0);
        if (frame % 2 == 0) { // the deck's poll runs alongside, publishing as it goes
            w.deck.pollOnce();
            w.settle();
        }
    }
    // From −1…0 at 0 s to 0…1 at 10 s: tiles 1 and 2 scroll in, once each.
    EXPECT_EQ(w.tiles().tilesRendered() - start, 2);
    // Tile −1 left the view at 5 s but is within two of the visible tile 0, so it is still held.
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0, 1, 2}));

    // A seek within the kept tiles renders nothing.
    const int played = w.tiles().tilesRendered();
    w.harness.fake->playing = false;
    w.deck.pollOnce();
    w.settle();
    // The view now spans 0 to 1000, which tiles 0 and 1 cover; both are already held.
    w.at(5);
    w.deck.pollOnce();
    w.settle();
    EXPECT_EQ(w.tiles().tilesRendered(), played);

    // Nor does a scrub to and fro by one second.
    test::sendMouse(w.view.get(), QEvent::MouseButtonPress, QPointF(500, 40));
    // The scrub runs between 4 s and 6 s, so the view stays within −100 to 1100. Tiles −1 to 2
    // cover that, and none of them falls out of the kept range on the way.
    for (double dx : {10.0, 60.0, 100.0, 40.0, -40.0, -100.0, 0.0}) {
        test::sendMouse(w.view.get(), QEvent::MouseMove, QPointF(500 + dx, 40));
        w.deck.pollOnce();
        w.settle();
    }
    test::sendMouse(w.view.get(), QEvent::MouseButtonRelease, QPointF(500, 40), Qt::NoButton);
    EXPECT_FALSE(w.seeks.empty());
    EXPECT_EQ(w.tiles().tilesRendered(), played);
}

// Each change of the picture renders the visible tiles again and drops the rest.
TEST(TiledWaveform, PictureChangesClearEveryTile) {
    struct Case {
        const char* name;
        std::function<void(WaveDeck&)> change;
        bool clears;
    };
    // The cases that do not clear either assign a value equal to the present one or change
    // something the tiles do not show. The last is stopped by the 60 s limit, so its zoom step
    // changes nothing.
    const std::vector<Case> cases = {
        {"hot cue added", [](WaveDeck& w) { w.deck.hotCues.modify([](auto& m) { m.emplace(2, HotCue(2, 1.5)); }); },
         true},
        {"hot cue recoloured",
         [](WaveDeck& w) { w.deck.hotCues.modify([](auto& m) { m.at(0).colorIndex = 5; }); }, true},
        {"loop", [](WaveDeck& w) { w.deck.loopRange = ClosedRange<double>{1, 3}; }, true},
        {"cue point", [](WaveDeck& w) { w.deck.cuePoint = 2.0; }, true},
        {"grid", [](WaveDeck& w) { w.deck.track = test::trackRecord(1, 124.0, std::nullopt, 0.0); }, true},
        {"colour look", [](WaveDeck& w) { w.layout.waveformColors = WaveformColors::mono; }, true},
        {"grid switch", [](WaveDeck& w) { w.layout.beatGridVisible = false; }, true},
        {"zoom", [](WaveDeck& w) { w.zoom.zoom(WaveformZoom::zoomOutFactor); }, true},
        {"same cue point again", [](WaveDeck& w) { w.deck.cuePoint = w.deck.cuePoint(); }, false},
        {"tempo", [](WaveDeck& w) { w.deck.tempoPercent = 3.0; }, false},
        {"zoom out at 60 s", [](WaveDeck& w) { w.zoom.zoom(WaveformZoom::zoomOutFactor); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so one change cannot affect the count of the next.
        WaveDeck w;
        // The recolour case looks up cue 0 with at(), which throws if the cue is missing.
        w.deck.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 0.5)}};
        // Matched by the case's name, so the two strings must be changed together.
        const bool atWidest = std::string_view(c.name) == "zoom out at 60 s";
        if (atWidest) w.zoom.secondsVisible = 60.0;
        w.settle();
        // Going out and back leaves tiles 1 and 2 held but hidden, and their disappearance is what
        // shows a clear. At 60 s across 1000 points, 61.44 s is content point 1024, the same place
        // as 10.24 s at the 10 s zoom.
        w.at(atWidest ? 61.44 : 10.24);
        w.at(0); // tiles −1…2 kept, −1 and 0 visible
        ASSERT_EQ(w.tiles().tileIndices(), (Indices{-1, 0, 1, 2}));
        const int before = w.tiles().tilesRendered();
        const std::size_t kept = w.tiles().tileIndices().size();
        c.change(w);
        // There is no tick after the change: draining the queue alone has to bring the new tiles.
        w.settle();
        if (c.clears) {
            EXPECT_EQ(w.tiles().tileIndices(), (Indices{-1, 0}));
            EXPECT_EQ(w.tiles().tilesRendered() - before, 2);
        } else {
            EXPECT_EQ(w.tiles().tileIndices().size(), kept);
            EXPECT_EQ(w.tiles().tilesRendered(), before);
        }
    }
}

TEST(TiledWaveform, ANewPaletteRendersAgain) {
    WaveDeck w;
    w.at(0);
    const int before = w.tiles().tilesRendered();
    ThemePalette palette;
    palette[ThemePalette::Role::waveLow] = u"#00FF00";
    Theme::apply(palette);
    // Applying a palette renders nothing by itself; the tiles notice the difference at their next
    // frame.
    w.tiles().frameTick();
    // The palette is global state, so the standard one is put back for the tests that follow. The
    // count below still shows only the first redraw, as no frame has run since.
    Theme::apply(ThemePalette::standard());
    EXPECT_EQ(w.tiles().tilesRendered() - before, 2);
    w.tiles().frameTick(); // and back
    EXPECT_EQ(w.tiles().tilesRendered() - before, 4);
}

TEST(TiledWaveform, ANewSizeRendersAgain) {
    WaveDeck w;
    w.at(0);
    const int before = w.tiles().tilesRendered();
    // The time span stays at 10 s, so the scale rises to 120 points per second and the old tiles
    // no longer fit.
    w.resize(1200, 80); // 600 points each side of the centre: tiles −2…1
    w.at(0);
    EXPECT_EQ(w.tiles().tileIndices(), (Indices{-2, -1, 0, 1}));
    EXPECT_EQ(w.tiles().tilesRendered() - before, 4);
    EXPECT_EQ(w.tiles().tile(0)->height(), int(std::ceil(80 * w.tiles().devicePixelRatioF())));
    // Only the height changes, so the scale and the tile numbers stay the same, yet the four tiles
    // are rendered again at the new height.
    w.resize(1200, 100);
    w.at(0);
    EXPECT_EQ(w.tiles().tilesRendered() - before, 8);
}

// Run once at ratio 1 and once under QT_SCALE_FACTOR=2.
TEST(TiledWaveform, TilesAtTheDevicePixelRatio) {
    WaveDeck w;
    const double ratio = w.tiles().devicePixelRatioF();
    // Times such as 1.234567 s put the content between pixels: the exact offset is 376.5433
    // points, which at ratio 1 is drawn at 377.
    for (double t : {0.0, 1.234567, 7.777, 33.3333}) {
        SCOPED_TRACE(t);
        w.at(t);
        EXPECT_EQ(w.tiles().tiledScale(), ratio);
        for (int i : w.tiles().tileIndices()) {
            EXPECT_EQ(w.tiles().tile(i)->width(), int(512 * ratio));
            EXPECT_EQ(w.tiles().tile(i)->devicePixelRatio(), ratio);
        }
        const double device = w.tiles().contentOffset() * ratio;
        EXPECT_DOUBLE_EQ(device, std::round(device)); // whole device pixels
        // Rounding to a device pixel moves the content by at most half of one, which is 0.5 /
        // ratio in points.
        EXPECT_LE(std::abs(w.tiles().contentOffset() - (500 - 100 * t)), 0.5 / ratio + 1e-9);
    }
    // The loop above holds at whatever ratio is in force. This makes sure that the scaled run
    // really has ratio 2.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2") {
        EXPECT_EQ(ratio, 2);
        ASSERT_FALSE(w.tiles().tileIndices().empty());
        EXPECT_EQ(w.tiles().tile(w.tiles().tileIndices().front())->width(), 1024);
    }
}

TEST(TiledWaveform, NothingToShowDrawsNoTiles) {
    WaveDeck w;
    w.zoom.secondsVisible = 0.0;
    w.settle();
    w.at(3);
    EXPECT_TRUE(w.tiles().tileIndices().empty());
    // Put back before the strip is built, so that below only the size or the missing deck can be
    // the reason for no tiles.
    w.zoom.secondsVisible = 10.0;
    w.settle();
    // Used without the surrounding scrolling view, which would otherwise hand over the deck and
    // the strip; here the test does so itself.
    TiledWaveformView bare(nullptr, *w.harness.clock);
    bare.setDeck(&w.deck);
    bare.setStrip(w.view->buildStrip());
    for (QSize size : {QSize(0, 80), QSize(1000, 0)}) {
        bare.resize(size);
        bare.frameTick();
        EXPECT_TRUE(bare.tileIndices().empty());
    }
    bare.setDeck(nullptr); // a deck that is gone
    bare.resize(1000, 80);
    bare.frameTick();
    EXPECT_TRUE(bare.tileIndices().empty());
    w.harness.fake->playhead = std::nan("");
    w.harness.ticks->tick(); // drawn as 0
    EXPECT_DOUBLE_EQ(w.tiles().contentOffset(), 500);
}

TEST(WaveformZoom, StepsAndBounds) {
    WaveDeck w;
    std::vector<double> seen;
    for (int i = 0; i < 6; ++i) {
        w.view->zoomOutButton()->click();
        seen.push_back(w.zoom.secondsVisible());
    }
    // Starting at 10 s, each step multiplies by 1.5 until the fifth, where 75.9 is held at 60.
    EXPECT_EQ(seen, (std::vector<double>{15, 22.5, 33.75, 50.625, 60, 60}));
    w.zoom.secondsVisible = 3.0;
    w.view->zoomInButton()->click();
    // The second click leaves the value at 2, which shows the lower bound.
    EXPECT_DOUBLE_EQ(w.zoom.secondsVisible(), 2);
    w.view->zoomInButton()->click();
    EXPECT_DOUBLE_EQ(w.zoom.secondsVisible(), 2);
    EXPECT_EQ(w.view->zoomOutButton()->toolTip(), "Zoom out (show more of the track)");
    EXPECT_EQ(w.view->zoomInButton()->accessibleName(), "Zoom in");
}

// ---- input -------------------------------------------------------------------

TEST(ScrollingWaveformInput, ClickMovesAStoppedPlayheadWithSnap) {
    WaveDeck w;
    // Set without a tick or poll, so the click has to count from the playhead as it is now.
    w.harness.fake->playhead = 30;
    test::drag(w.view.get(), QPointF(700, 40), {});
    ASSERT_EQ(w.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(w.moves[0].first, 32); // 200 points right of centre at 100 per second
    EXPECT_TRUE(w.moves[0].second);
    EXPECT_EQ(w.activations, 1);
    EXPECT_TRUE(w.seeks.empty());
}

TEST(ScrollingWaveformInput, ClickOnAPlayingDeckOnlyActivates) {
    WaveDeck w;
    w.harness.fake->playing = true;
    w.deck.pollOnce();
    w.settle();
    // Fatal on purpose: if the model still took the deck for stopped, the rest would test the
    // wrong case.
    ASSERT_TRUE(w.deck.isPlaying());
    test::drag(w.view.get(), QPointF(700, 40), {});
    test::drag(w.view.get(), QPointF(700, 40), {QPointF(50, 0), QPointF(120, 0)}); // no scrub either
    EXPECT_EQ(w.activations, 2);
    EXPECT_TRUE(w.moves.empty());
    EXPECT_TRUE(w.seeks.empty());
}

TEST(ScrollingWaveformInput, DragUnderTwoPointsIsAClick) {
    WaveDeck w;
    w.harness.fake->playhead = 10;
    // Movement is measured from the press, not from the previous step. The two moves lie 3.4
    // points apart, but neither is as much as 2 from the start, so this remains a click.
    test::drag(w.view.get(), QPointF(400, 40), {QPointF(1.5, 0), QPointF(-1.9, 0)});
    EXPECT_TRUE(w.seeks.empty());
    ASSERT_EQ(w.moves.size(), 1u);
    // The click counts where the button is released, at 398.1, giving 8.981 s.
    EXPECT_DOUBLE_EQ(w.moves[0].first, 10 + (398.1 - 500) / 100);
    EXPECT_EQ(w.activations, 1);
}

TEST(ScrollingWaveformInput, ScrubFollowsThePointerFromTheDragStart) {
    WaveDeck w;
    w.harness.fake->playhead = 20;
    test::drag(w.view.get(), QPointF(300, 40), {QPointF(1, 0), QPointF(50, 0), QPointF(-150, 0)});
    // Dragging right goes back in time; every step from the anchor at 20 s.
    EXPECT_EQ(w.seeks, (std::vector<double>{19.5, 21.5}));
    EXPECT_EQ(w.activations, 1);
    EXPECT_TRUE(w.moves.empty());
}

TEST(ScrollingWaveformInput, NoScrubWithoutATrack) {
    WaveDeck w;
    w.deck.track = std::nullopt;
    w.settle();
    test::drag(w.view.get(), QPointF(300, 40), {QPointF(50, 0)});
    EXPECT_TRUE(w.seeks.empty());
    EXPECT_EQ(w.activations, 1);
}

// True when the view consumed the event. A declined one stays ignored, which
// makes Qt hand a real (spontaneous) wheel event on to the parent.
bool wheel(QWidget* target, QPoint pixels) {
    QWheelEvent e(QPointF(500, 40), target->mapToGlobal(QPointF(500, 40)), pixels, QPoint(), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

TEST(ScrollingWaveformInput, WheelScrollsOnlyAStoppedLoadedDeck) {
    WaveDeck w;
    EXPECT_TRUE(wheel(w.view.get(), QPoint(0, 30)));   // vertical: 30 points = 0.3 s back
    EXPECT_TRUE(wheel(w.view.get(), QPoint(-50, 20))); // the larger delta wins: forward 0.5 s
    EXPECT_EQ(w.scrolls, (std::vector<double>{-0.3, 0.5}));

    w.harness.fake->playing = true;
    w.deck.pollOnce();
    w.settle();
    EXPECT_FALSE(wheel(w.view.get(), QPoint(0, 30)));

    // Stopped again before the track is removed, so the missing track is the only reason left to
    // decline.
    w.harness.fake->playing = false;
    w.deck.pollOnce();
    w.deck.track = std::nullopt;
    w.settle();
    EXPECT_FALSE(wheel(w.view.get(), QPoint(0, 30)));
    // A declined event calls no action, so the two scrolls from the start are still the only ones.
    EXPECT_EQ(w.scrolls.size(), 2u);
}

TEST(ScrollingWaveform, TheStripFollowsTheDeckAndTheSettings) {
    WaveDeck w;
    // Given out of order, and the times do not follow the pad numbers, so sorting by time would be
    // caught. Colour 13 masks to 5 and −1 to 7; cue 3 has no colour given and takes the one of its
    // own number.
    w.deck.hotCues = DeckViewModel::HotCueMap{{6, HotCue(6, 9.0, 13)}, {1, HotCue(1, 4.0, -1)}, {3, HotCue(3, 2.0)}};
    w.deck.cuePoint = 1.25;
    w.deck.loopRange = ClosedRange<double>{8, 10};
    w.deck.loopActive = true;
    w.deck.structure = TrackStructure{{{SectionKind::intro, 0, 8, 0, 16, 0.4}}, 2.0};
    WaveStrip s = w.view->buildStrip();
    // Sorted by pad number; colour numbers outside 0-7 are masked.
    ASSERT_EQ(s.cues.size(), 3u);
    // The map counts pads from 0 and the mark from 1, so cue 1 carries the label 2.
    EXPECT_EQ(s.cues[0], (CueMark{4.0, Theme::cueColors()[7], 2}));
    EXPECT_EQ(s.cues[1], (CueMark{2.0, Theme::cueColors()[3], 4}));
    EXPECT_EQ(s.cues[2], (CueMark{9.0, Theme::cueColors()[5], 7}));
    EXPECT_EQ(s.cuePoint, 1.25);
    EXPECT_EQ(s.loop, (ClosedRange<double>{8, 10}));
    EXPECT_TRUE(s.loopActive);
    EXPECT_EQ(s.sections.size(), 1u);
    EXPECT_EQ(s.grid, (BeatGrid(120, 0, 4)));
    EXPECT_EQ(s.secondsVisible, 10);
    EXPECT_EQ(s.look, (WaveLook{WaveformColors::spectrum, 0}));
    ASSERT_TRUE(s.waveform);
    // Compares the contents, not the pointer.
    EXPECT_EQ(*s.waveform, *w.deck.waveform());
    w.layout.beatGridVisible = false;
    w.deck.waveform = std::nullopt;
    s = w.view->buildStrip();
    EXPECT_FALSE(s.grid.has_value());
    // The grid switch is checked straight after it is set, the missing waveform after the queue
    // has delivered the change.
    w.settle();
    EXPECT_FALSE(w.view->buildStrip().waveform);
}

// The texts have an order of precedence: decoding hides drawing. The waveform stays set
// throughout, so these states are shown even when there is data to draw. The flags are read at the
// call, without a settle between.
TEST(ScrollingWaveform, PlaceholdersAndChips) {
    WaveDeck w;
    EXPECT_EQ(w.view->placeholderText(), "");
    EXPECT_EQ(w.view->accessibleName(), "Deck A waveform");
    ASSERT_TRUE(w.view->tempoChipRect().has_value());
    EXPECT_GT(w.view->tempoChipRect()->left(), w.view->deckChipRect().right());
    w.deck.isAnalyzingWaveform = true;
    EXPECT_EQ(w.view->placeholderText(), "Drawing waveform…");
    w.deck.isLoading = true;
    EXPECT_EQ(w.view->placeholderText(), "Decoding audio…");
    w.deck.isLoading = false;
    w.deck.isAnalyzingWaveform = false;
    w.deck.track = std::nullopt;
    EXPECT_EQ(w.view->placeholderText(), "Load a track to see its waveform");
    // The tempo chip depends on a loaded track, so callers must check that the rectangle exists.
    EXPECT_FALSE(w.view->tempoChipRect().has_value());
}

} // namespace
