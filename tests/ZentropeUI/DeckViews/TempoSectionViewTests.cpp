/*
 * Checks the deck's time readout and its tempo section through what they show: texts, colours,
 * pixels, geometry and accessibility values. Each test builds its own fixture, Clock or Tempo,
 * which puts a real view on a deck model over a fake player. State goes in through the fake's
 * playhead, the model's setters or simulated mouse input, and results are read back from the view,
 * the model or the fake's record. After a change to the model, settle() has to run before the
 * view's labels are read.
 */
#include "DeckViewTestSupport.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;

// Red pixels in an image region: the remaining time drawn in the system red.
int redPixels(const QImage& image, const QRect& r) {
    int n = 0;
    // QRect's right() and bottom() name the last pixel inside, hence <= in both loops; an empty
    // rect runs no pass and counts 0.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha floor drops the transparent background and the faint edges of glyphs, so
            // solid strokes are what counts.
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 110 && c.blue() < 100) ++n;
        }
    return n;
}

struct Clock {
    explicit Clock(bool withTrack = true) {
        // The track is 100 seconds long, so every remaining time below is 100 minus the playhead;
        // without a track the deck has no length.
        DeckViewModel& deck = withTrack ? test::deckWithTrack(h, 100) : h.build();
        view = std::make_unique<TimeReadoutView>(deck, nullptr, *h.clock);
        view->resize(346, 30);
        view->show(); // a hidden widget gets its resize only when shown
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    // The view is built on the harness's deck and clock, so the harness is declared first and
    // destroyed last.
    test::DeckHarness h;
    std::unique_ptr<TimeReadoutView> view;
};

TEST(TimeReadout, RemainingTurnsRedInTheLastThirtySeconds) {
    struct Row {
        double playhead;
        const char* elapsed;
        const char* remaining;
        bool red;
    };
    // The red limit is strict: 30.0 left is plain, 29.9 is red. Past the end, at 101, the
    // remaining time stops at zero while the elapsed time runs on to 1:41.0. A NaN playhead reads
    // as zero on both sides and stays plain, whereas infinity counts as the end and is red.
    const Row rows[] = {
        {70.1, "1:10.0", "−0:29.9", true}, // 70.1 is 70.09999…: tenths are cut
        {70.0, "1:10.0", "−0:30.0", false},
        {101, "1:41.0", "−0:00.0", true},
        {0, "0:00.0", "−1:40.0", false},
        {NAN, "0:00.0", "−0:00.0", false},
        {INFINITY, "0:00.0", "−0:00.0", true},
    };
    // One view serves all rows, so the second row also proves that the red goes away again.
    Clock c;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.playhead);
        c.h.fake->playhead = row.playhead;
        EXPECT_EQ(c.view->elapsedText(), row.elapsed);
        EXPECT_EQ(c.view->remainingText(), row.remaining);
        EXPECT_EQ(c.view->remainingColor(), row.red ? Theme::systemRed : Theme::labelText());
        const QImage image = test::renderTransparent(*c.view);
        const QRect remaining(c.view->remainingCanvas()->geometry());
        // Both sides are bools: a plain row may hold up to 20 reddish pixels, a red one needs
        // more.
        EXPECT_EQ(redPixels(image, remaining) > 20, row.red);
        EXPECT_EQ(redPixels(image, c.view->elapsedCanvas()->geometry()), 0);
    }
    // The playhead is still infinite from the last row, so the total has to come from the track's
    // length alone.
    EXPECT_EQ(c.view->totalText(), "/ 1:40");
    c.h.fake->playhead = 61.5;
    // The spoken values cut to whole seconds: 61.5 gives 1 minute 1, and the 38.5 left gives 38.
    EXPECT_EQ(c.view->elapsedCanvas()->accessibleValue(), "Elapsed 1 minutes 1 seconds");
    EXPECT_EQ(c.view->remainingCanvas()->accessibleValue(), "Remaining 0 minutes 38 seconds");
}

TEST(TimeReadout, AnEmptyDeckIsNeverRed) {
    Clock c(false);
    for (double t : {0.0, 5.0, 200.0}) {
        c.h.fake->playhead = t;
        EXPECT_EQ(c.view->remainingColor(), Theme::labelText());
    }
    EXPECT_EQ(c.view->totalText(), "/ 0:00");
    EXPECT_EQ(c.view->totalLabel()->text(), "/ 0:00");
}

// The canvases are fixed; the total sits on their baseline (centre + 8).
TEST(TimeReadout, LayoutAndFont) {
    Clock c;
    EXPECT_EQ(c.view->elapsedCanvas()->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(c.view->remainingCanvas()->size(), QSize(112, 30));
    // right() is one pixel short of the edge, so the 1 completes the canvas and the 8 is the gap
    // before the total.
    EXPECT_EQ(c.view->remainingCanvas()->geometry().right() + 1 + 8, c.view->totalLabel()->x());
    const QFontMetricsF m(c.view->totalLabel()->font());
    EXPECT_NEAR(c.view->totalLabel()->y() + m.ascent(), 23, 1);
    EXPECT_EQ(TimeReadoutView::clockFont().pixelSize(), 24);
    // Comparing addresses shows that the font is handed out by reference to one shared object.
    EXPECT_EQ(&TimeReadoutView::clockFont(), &TimeReadoutView::clockFont());
    // Quarter rate: one redraw request per four frame ticks.
    c.h.clock->setRunning(true);
    // Counted from here so that earlier requests, such as those from showing the view, stay out: 8
    // ticks at one in four make 2.
    const int before = c.view->elapsedCanvas()->redrawRequests();
    for (int i = 0; i < 8; ++i) c.h.ticks->tick();
    EXPECT_EQ(c.view->elapsedCanvas()->redrawRequests() - before, 2);
}

// Both callbacks capture this and count into the members below, so a Tempo has to stay where it
// was built.
struct Tempo {
    explicit Tempo(bool withTrack = true, std::optional<double> bpm = 128.0) {
        DeckViewModel& deck = withTrack ? test::deckWithTrack(h, 100, bpm) : h.build();
        deck.onManualTempoChange = [this] { ++manualChanges; };
        view = std::make_unique<TempoSectionView>(deck, DeckActions::standard(deck), [this] { ++syncs; });
        view->resize(84, int(std::ceil(view->naturalHeight())) + 40);
        view->show();
        settle();
    }
    // The Alt query is set through a free function and would outlive the fixture; FineTempo's
    // query refers to a local variable, so it is cleared here.
    ~Tempo() { desktop::setAltQueryForTesting({}); }
    DeckViewModel& deck() { return h.model(); }

    test::DeckHarness h;
    std::unique_ptr<TempoSectionView> view;
    int manualChanges = 0, syncs = 0;
};

TEST(TempoSection, BPMAndReadout) {
    Tempo t;
    // 128 BPM at +2.5 % is 128 × 1.025 = 131.2.
    t.deck().setTempo(2.5);
    settle();
    EXPECT_EQ(t.view->bpmLabel()->text(), "131.2");
    EXPECT_EQ(t.view->bpmLabel()->color(), Theme::text());
    struct Row {
        double percent;
        const char* text;
        bool accent;
    };
    // The ink follows the value and not the rounded text: 0.01 still reads 0.0 % but is already in
    // the accent.
    for (const Row& row : {Row{0, "0.0 %", false}, Row{0.01, "0.0 %", true}, Row{-2.5, "-2.5 %", true},
                           Row{3, "3.0 %", true}}) {
        SCOPED_TRACE(row.percent);
        t.deck().setTempo(row.percent);
        settle();
        EXPECT_EQ(t.view->readout()->text(), row.text);
        EXPECT_EQ(t.view->readout()->color(), row.accent ? Theme::deckAccent(0) : Theme::labelText());
    }
    // Unlike the readout, the accessible value carries a plus sign.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(t.view->fader())->text(QAccessible::Value), "+3.0 percent");
    t.deck().setTempo(-2.5);
    settle();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(t.view->fader())->text(QAccessible::Value), "-2.5 percent");
}

TEST(TempoSection, WithoutATrackOrBPM) {
    Tempo empty(false);
    EXPECT_EQ(empty.view->bpmLabel()->text(), "--");
    EXPECT_EQ(empty.view->bpmLabel()->color(), Theme::dimText());
    EXPECT_FALSE(empty.view->syncButton()->isEnabled());
    EXPECT_FALSE(empty.view->minusButton()->isEnabled());
    EXPECT_FALSE(empty.view->plusButton()->isEnabled());
    EXPECT_TRUE(empty.view->keyLockButton()->isEnabled());
    EXPECT_TRUE(empty.view->fader()->isEnabled());

    // A loaded track without a BPM shows the same dashes as an empty deck, but in full ink and
    // with SYNC still enabled.
    Tempo noBPM(true, std::nullopt);
    EXPECT_EQ(noBPM.view->bpmLabel()->text(), "--");
    EXPECT_EQ(noBPM.view->bpmLabel()->color(), Theme::text());
    EXPECT_TRUE(noBPM.view->syncButton()->isEnabled());
}

TEST(TempoSection, RangeMenuClampsAndChecks) {
    Tempo t;
    t.deck().tempoRange = TempoRange::sixteen;
    t.deck().setTempo(12);
    QMenu* menu = t.view->rangeMenu();
    // Three ranges, a separator and the reset; an assertion, because the indices below rely on it.
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[1]->text(), "±16%  ✓");
    EXPECT_TRUE(menu->actions()[3]->isSeparator());
    EXPECT_EQ(menu->actions()[4]->text(), "Reset Tempo");
    menu->actions()[0]->trigger();
    EXPECT_EQ(t.deck().tempoRange(), TempoRange::eight);
    EXPECT_EQ(t.deck().tempoPercent(), 8);
    // The menu is fetched again because the tick is part of the action texts. The empty string in
    // the list is the separator.
    menu = t.view->rangeMenu();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"±8%  ✓", "±16%", "±50%", "", "Reset Tempo"}));
    menu->actions()[4]->trigger();
    EXPECT_EQ(t.deck().tempoPercent(), 0);
    // setTempo(), the change of range and the reset together report a single manual change.
    EXPECT_EQ(t.manualChanges, 1);
}

// The fader's detent: a drag ending within ±0.035 of the centre is 0 % and
// lights the centre light; a double-click is 0 %.
TEST(TempoSection, FaderDragSnapsToZero) {
    Tempo t;
    t.deck().setTempo(2); // v = 0.25 on ±8
    settle();
    VerticalFader* fader = t.view->fader();
    const double travel = fader->travel(fader->height());
    const QPointF at(fader->width() - 10, fader->height() / 2.0);
    // v runs from -1 to 1 over the travel, so one unit is half of it. The last offset takes v from
    // 0.25 to 0.02, which would be 0.16 % without the detent.
    test::drag(fader, at, {QPointF(0, -3), QPointF(0, (0.02 - 0.25) * travel / 2)});
    EXPECT_EQ(t.deck().tempoPercent(), 0);
    EXPECT_GE(t.manualChanges, 1);
    settle();
    const QImage lit = test::renderTransparent(*fader);
    const QColor light = test::pixel(lit, 3, fader->height() / 2);
    EXPECT_GT(light.green(), 150);
    EXPECT_LT(light.red(), 120);

    // Down is faster: a drag of a quarter of the travel down from 0 is +4 %.
    test::drag(fader, at, {QPointF(0, travel / 4)});
    // A quarter of the travel is 0.5 in v, and half of ±8 is 4 %.
    EXPECT_NEAR(t.deck().tempoPercent(), 4, 1e-9);
    EXPECT_EQ(t.h.fake->tempoRatios.back(), 1 + t.deck().tempoPercent() / 100);
    test::doubleClick(fader, at);
    EXPECT_EQ(t.deck().tempoPercent(), 0);
}

TEST(TempoSection, FineTempo) {
    Tempo t;
    t.deck().setTempo(7.95);
    test::click(t.view->plusButton());
    // 7.95 + 0.1 would be 8.05, so the step stops at the end of the ±8 range.
    EXPECT_EQ(t.deck().tempoPercent(), 8);
    EXPECT_EQ(t.manualChanges, 1);

    bool alt = true;
    // Captured by reference, so clearing alt further down switches the buttons back to coarse
    // steps.
    desktop::setAltQueryForTesting([&] { return alt; });
    t.deck().setTempo(0);
    test::click(t.view->plusButton());
    EXPECT_EQ(t.deck().tempoPercent(), 0.01);
    t.deck().setTempo(0.05);
    for (int i = 0; i < 5; ++i) test::click(t.view->minusButton());
    EXPECT_EQ(t.deck().tempoPercent(), 0.0);
    // Plain subtraction of 0.01 five times leaves a rounding residue, so the result has to be
    // rounded. Negative zero would pass the comparison above, hence the look at the sign bit.
    EXPECT_FALSE(std::signbit(t.deck().tempoPercent()));
    alt = false;
    test::click(t.view->minusButton());
    EXPECT_EQ(t.deck().tempoPercent(), -0.1);
    EXPECT_EQ(t.view->minusButton()->toolTip(), "Tempo −0.1 % (Alt for 0.01 %)");
    EXPECT_EQ(t.view->plusButton()->toolTip(), "Tempo +0.1 % (Alt for 0.01 %)");
}

TEST(TempoSection, MasterBadgeAndSync) {
    Tempo t;
    EXPECT_FALSE(t.view->masterBadge()->isVisible() && t.view->masterBadge()->isVisibleTo(t.view.get()));
    EXPECT_FALSE(t.view->masterBadge()->isVisibleTo(t.view.get()));
    const int bpmY = t.view->bpmLabel()->y();
    t.deck().syncEnabled = true;
    t.deck().isSyncMaster = true;
    settle();
    EXPECT_TRUE(t.view->masterBadge()->isVisibleTo(t.view.get()));
    EXPECT_EQ(t.view->masterBadge()->text(), "MASTER");
    EXPECT_EQ(t.view->bpmLabel()->y(), bpmY + 4);
    EXPECT_TRUE(t.view->syncButton()->isOn());
    // The badge hangs 5 points below the button's bottom edge.
    EXPECT_EQ(t.view->masterBadge()->geometry().bottom() + 1, 30 + 5);
    test::click(t.view->syncButton());
    EXPECT_EQ(t.syncs, 1);
}

TEST(TempoSection, KeyLockFlipsAndSends) {
    // No track is loaded: key lock works on an empty deck and still reaches the player.
    Tempo t(false);
    test::click(t.view->keyLockButton());
    EXPECT_TRUE(t.deck().keyLock());
    ASSERT_FALSE(t.h.fake->keyLocks.empty());
    EXPECT_TRUE(t.h.fake->keyLocks.back());
    EXPECT_EQ(t.view->keyLockButton()->color(), QColor::fromRgbF(0.25f, 0.6f, 1.0f));
    test::click(t.view->keyLockButton());
    EXPECT_FALSE(t.deck().keyLock());
    EXPECT_EQ(t.view->keyLockButton()->color(), Theme::dimText());
}

} // namespace
