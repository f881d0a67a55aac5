// The loop-length selector, the FX row with its amount bar and beat stepper,
// and the stems strip, on the recording fakes (a 120 BPM grid, beats of
// 0.5 s).
#include "PadTestSupport.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/FXRow.h"
#include "ZentropeUI/DeckViews/StemsView.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace deck_controls_tests {
namespace {

using namespace qf;
using test::settle;
using Mode = DeckViewModel::PadMode;
using Kind = DeckViewModel::StemStatus::Kind;

// ---- loop-length selector -------------------------------------------------------------

TEST(LoopLengthSelector, EndsDisableTheirChevron) {
    test::PadRig r;
    LoopLengthSelector* s = r.view->hotCueSelector();
    // 1/32 and 128 are the ends of the list, where one chevron has nowhere to go. 3 isn't on the
    // list, yet it is shown as it is and can be left in both directions.
    const struct {
        double length;
        bool shorter, longer;
        const char* label;
    } rows[] = {{1.0 / 32, false, true, "1/32"}, {4, true, true, "4"}, {128, true, false, "128"}, {3, true, true, "3"}};
    for (const auto& row : rows) {
        r.deck.loopLength = row.length;
        settle();
        EXPECT_EQ(s->shorter()->isEnabled(), row.shorter) << row.label;
        EXPECT_EQ(s->longer()->isEnabled(), row.longer) << row.label;
        EXPECT_EQ(s->loopButton()->label, row.label);
    }
    // Off the list, shorter starts from the nearest entry (4).
    test::click(s->shorter());
    settle();
    // From 3 the selector goes to 4 and then one step down to 2. Halving the 3 itself would have
    // given 1.5.
    EXPECT_EQ(r.deck.loopLength(), 2);
}

TEST(LoopLengthSelector, LongerDoublesARunningLoop) {
    test::PadRig r;
    r.play(10.5);
    // Four beats of 0.5 s make this 2 s loop, which matches the selected length of 4. The playhead
    // at 10.5 is inside it.
    r.looping(10, 12);
    // Whatever setting up the loop sent to the player is forgotten, so a loop found below comes
    // from the click.
    r.h.fake->clearRecords();
    test::click(r.view->hotCueSelector()->longer());
    settle();
    EXPECT_EQ(r.deck.loopLength(), 8);
    ASSERT_TRUE(r.deck.loopRange());
    // The start stays at 10 and the end moves: 8 beats of 0.5 s are 4 s, hence 14.
    EXPECT_NEAR(r.deck.loopRange()->lower, 10, 1e-9);
    EXPECT_NEAR(r.deck.loopRange()->upper, 14, 1e-9);
    ASSERT_FALSE(r.h.fake->loops.empty());
    // The player has to get the new range too; a change in the model alone wouldn't be heard.
    EXPECT_NEAR(r.h.fake->loops.back().range.upper, 14, 1e-9);
}

TEST(LoopLengthSelector, LoopButtonTextsLookAndClick) {
    test::PadRig r;
    LoopLengthSelector* s = r.view->hotCueSelector();
    EXPECT_EQ(s->size(), QSize(74, 26));
    EXPECT_EQ(s->loopButton()->toolTip(), "Loop 4 beats from here");
    EXPECT_EQ(s->loopButton()->accessibleName(), "Loop 4 beats");
    EXPECT_EQ(s->shorter()->toolTip(), "Shorter loop (halves a running loop)");
    EXPECT_EQ(s->longer()->toolTip(), "Longer loop (doubles a running loop)");
    EXPECT_EQ(s->shorter()->accessibleName(), "Shorter loop");
    EXPECT_EQ(s->longer()->accessibleName(), "Longer loop");
    EXPECT_EQ(s->borderColor(), Theme::stroke);

    // 20.1 lies between two beats. The check below is on the loop's length, 4 beats or 2 s, and
    // leaves open where it starts.
    r.play(20.1);
    test::click(s->loopButton());
    settle();
    ASSERT_TRUE(r.deck.loopActive());
    EXPECT_NEAR(r.deck.loopRange()->upper - r.deck.loopRange()->lower, 2.0, 1e-9);
    EXPECT_EQ(s->loopButton()->toolTip(), "Leave the loop");
    EXPECT_EQ(s->borderColor(), Theme::loopColor);
    const QImage img = s->grab().toImage();
    // The button's fill beside its text, and the stack's border.
    EXPECT_TRUE(test::isColour(img, QPoint(18 + 3, 13), Theme::loopColor, 30));
    // 37 is the middle of the 74 pixel wide selector and 0 its top row. The thin border gets a
    // wider tolerance than the fill.
    EXPECT_TRUE(test::isColour(img, QPoint(37, 0), Theme::loopColor, 60));
    test::click(s->loopButton());
    settle();
    EXPECT_FALSE(r.deck.loopActive());
    // Leaving the loop keeps the chosen length for the next one.
    EXPECT_EQ(r.deck.loopLength(), 4);
}

TEST(LoopLengthSelector, WithoutAGridTheChevronsStillStep) {
    // The first argument leaves out the beat grid, the second, used further down, the track.
    // Looping needs both, while choosing a length needs neither.
    test::PadRig r(false);
    LoopLengthSelector* s = r.view->hotCueSelector();
    EXPECT_FALSE(s->loopButton()->isEnabled());
    test::click(s->longer());
    settle();
    EXPECT_EQ(r.deck.loopLength(), 8);
    test::PadRig empty(true, false);
    EXPECT_FALSE(empty.view->hotCueSelector()->loopButton()->isEnabled());
}

TEST(LoopLengthSelector, StandsInBothPlacesOfTheBlock) {
    test::PadRig r;
    // The hot cue and loop modes have a selector widget each, and switching the mode shows one and
    // hides the other. Both have to keep the same size.
    EXPECT_EQ(r.view->modeControls(0), std::vector<QWidget*>{r.view->hotCueSelector()});
    EXPECT_TRUE(r.view->hotCueSelector()->isVisible());
    r.mode(Mode::loop);
    EXPECT_TRUE(r.view->loopSelector()->isVisible());
    EXPECT_EQ(r.view->loopSelector()->size(), QSize(74, 26));
    EXPECT_FALSE(r.view->hotCueSelector()->isVisible());
}

// ---- FX row ---------------------------------------------------------------------------

TEST(FXRow, PadsTextsAndToggle) {
    test::PadRig r;
    r.mode(Mode::fx);
    FXRow* row = r.view->fxRow();
    // These are the effects of the three slots before anything is chosen.
    const char* titles[] = {"ECHO", "REVERB", "FLANGER"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row->pad(i)->face.title, titles[i]);
        EXPECT_EQ(row->pad(i)->face.subtitle, QStringLiteral("FX %1").arg(i + 1));
        EXPECT_EQ(row->pad(i)->face.color, Theme::deckAccent(0));
        EXPECT_FALSE(row->pad(i)->face.lit);
    }
    EXPECT_EQ(row->pad(0)->toolTip(), "Repeats on the beat; turn the amount up for more repeats. Click to turn on/off.");
    EXPECT_EQ(row->pad(0)->accessibleName(), "FX 1 ECHO off");
    EXPECT_EQ(row->menuButton(1)->toolTip(), "Choose the effect for FX 2");

    test::click(row->pad(1));
    settle();
    // One click sends one message. Slots count from 0 here, so slot 1 is the pad labelled FX 2.
    ASSERT_EQ(r.h.fake->fx.size(), 1u);
    EXPECT_EQ(r.h.fake->fx[0], (test::FakeDeck::FX{1, FXType::reverb, true}));
    EXPECT_TRUE(row->pad(1)->face.lit);
    EXPECT_EQ(row->pad(1)->accessibleName(), "FX 2 REVERB on");
    ASSERT_TRUE(r.view->modeChip(Mode::fx)->dot());
    // The dot tells that an effect is on even when its row is hidden. It is black while the FX
    // chip is the selected one and takes the deck's colour when another mode is.
    EXPECT_EQ(*r.view->modeChip(Mode::fx)->dot(), QColor(Qt::black));
    r.mode(Mode::hotCue);
    EXPECT_EQ(*r.view->modeChip(Mode::fx)->dot(), Theme::deckAccent(0));
}

TEST(FXRow, TypeMenuMarksTheSlotsTypeAndStoresTheChoice) {
    test::PadRig r;
    r.mode(Mode::fx);
    QMenu* menu = r.view->fxRow()->typeMenu(1);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 11);
    // Slot 1 holds REVERB, so that entry has the mark. The mark is part of the text, which is why
    // the loop below expects no entry to be checkable and no second mark.
    EXPECT_EQ(items[2]->text(), "\u2713 REVERB \u2014 Room ambience; the amount sets size and level");
    for (int i = 0; i < 11; ++i) {
        EXPECT_FALSE(items[i]->isCheckable());
        if (i != 2) EXPECT_FALSE(items[i]->text().startsWith(u'\u2713')) << i;
    }
    // The entry is found by its full text, so the order of the menu may change without breaking
    // this step.
    QAction* phaser = nullptr;
    for (QAction* a : items)
        if (a->text() == "PHASER \u2014 Swirling sweep lasting 8 \u00d7 the beat setting") phaser = a;
    ASSERT_TRUE(phaser);
    // Triggering the action stands for choosing it, without opening the menu, whose own event loop
    // would block the test.
    phaser->trigger();
    settle();
    ASSERT_FALSE(r.h.fake->fx.empty());
    EXPECT_EQ(r.h.fake->fx.back().slot, 1);
    EXPECT_EQ(r.h.fake->fx.back().type, FXType::phaser);
    // The types of the whole deck are stored and not just the changed one: 0 and 3 are the
    // untouched ECHO and FLANGER, and 4 is the new PHASER in the middle slot.
    EXPECT_EQ(r.h.defaults->intArray("fx.deck0.types"), (std::vector<std::int64_t>{0, 4, 3}));
    EXPECT_EQ(r.view->fxRow()->pad(1)->face.title, "PHASER");
}

TEST(FXRow, BeatStepper) {
    test::PadRig r;
    r.mode(Mode::fx);
    FXBeatStepper* s = r.view->fxRow()->stepper();
    EXPECT_EQ(s->toolTip(), "Beat length the effects lock to (echo time, trans chop; sweeps last 8\u00d7 this)");
    EXPECT_EQ(s->shorter()->accessibleName(), "Shorter FX beat");
    EXPECT_EQ(s->longer()->accessibleName(), "Longer FX beat");
    // 0.125 and 8 are the ends and stay where they are. 1.5 goes up to 2, not to its double 3, and
    // down to 0.75.
    const struct {
        double beats;
        bool longer;
        double after;
        const char* before, *label;
    } rows[] = {{0.125, false, 0.125, "\u215b", "\u215b"}, {8, true, 8, "8", "8"}, {1.5, true, 2, "1.5", "2"},
                {1.5, false, 0.75, "1.5", "\u00be"},      {1, true, 2, "1", "2"}};
    for (const auto& row : rows) {
        r.deck.fxBeats = row.beats;
        settle();
        EXPECT_EQ(s->label(), QString::fromUtf8(row.before)) << row.beats;
        // Clearing in each round leaves the records of the last row alone for the checks after the
        // loop.
        r.h.fake->clearRecords();
        test::click(row.longer ? s->longer() : s->shorter());
        settle();
        // Unlike the loop selector's chevrons, these stay enabled at the ends, where a click
        // changes nothing.
        EXPECT_TRUE(s->shorter()->isEnabled() && s->longer()->isEnabled());
        EXPECT_EQ(r.deck.fxBeats(), row.after) << row.beats;
        EXPECT_EQ(s->label(), QString::fromUtf8(row.label)) << row.beats;
    }
    ASSERT_FALSE(r.h.fake->fxBeats.empty());
    EXPECT_EQ(r.h.fake->fxBeats.back(), 2);
}

TEST(FXAmountBar, PointerAndAssistiveInput) {
    test::PadRig r;
    r.mode(Mode::fx);
    FXAmountBar* bar = r.view->fxRow()->amountBar();
    // The positions below rest on this width: 46 of 92 pixels is one half.
    ASSERT_EQ(bar->width(), 92);
    EXPECT_EQ(bar->accessibleName(), "FX amount");
    EXPECT_EQ(bar->toolTip(), "FX amount \u2014 drag left/right. Double-click: 50%.");
    const double y = bar->height() / 2.0;

    // The press alone sets the amount, before any movement.
    test::press(bar, {46, y});
    settle();
    EXPECT_EQ(r.deck.fxAmount(), 0.5);
    EXPECT_EQ(bar->text(), "50%");
    EXPECT_EQ(bar->accessibleValue(), "50 percent");
    // A held pointer may leave the bar on either side, and the amount then stops at 0 or 1.
    test::moveHeld(bar, {-20, y});
    settle();
    EXPECT_EQ(r.deck.fxAmount(), 0);
    EXPECT_EQ(bar->text(), "0%");
    test::moveHeld(bar, {200, y});
    settle();
    EXPECT_EQ(r.deck.fxAmount(), 1);
    EXPECT_EQ(bar->text(), "100%");
    test::release(bar, {200, y});
    // The press and the two moves send one amount each, and the release sends none.
    ASSERT_EQ(r.h.fake->fxAmounts.size(), 3u);
    EXPECT_EQ(r.h.fake->fxAmounts, (std::vector<double>{0.5, 0, 1}));

    // The painted text rounds while the spoken value cuts off: 0.996 is shown as 100% and read as
    // 99 percent, and 12.5 becomes 13% and 12 percent.
    for (const auto& [value, text, spoken] :
         {std::tuple{0.996, "100%", "99 percent"}, std::tuple{0.125, "13%", "12 percent"}}) {
        r.deck.fxAmount = value;
        settle();
        EXPECT_EQ(bar->text(), text);
        EXPECT_EQ(bar->accessibleValue(), spoken);
    }

    // As with a real double-click, a plain click comes first and sets about 0.11 (10 of 92). The
    // double-click then has to win, and the release after it must not put the pointer's value
    // back.
    test::press(bar, {10, y});
    test::release(bar, {10, y});
    test::mouse(bar, QEvent::MouseButtonDblClick, {10, y}, Qt::LeftButton, Qt::LeftButton);
    test::release(bar, {10, y});
    settle();
    EXPECT_EQ(r.deck.fxAmount(), 0.5);

    // Both starting values lie less than one step from an end, so the steps have to stop at 1 and
    // 0 instead of passing them. The model is read without settling because the change is
    // immediate.
    r.deck.fxAmount = 0.98;
    bar->stepUp();
    EXPECT_EQ(r.deck.fxAmount(), 1);
    r.deck.fxAmount = 0.03;
    bar->stepDown();
    EXPECT_EQ(r.deck.fxAmount(), 0);
    EXPECT_EQ(r.h.fake->fxAmounts.back(), 0);
    EXPECT_EQ(FXAmountBar::valueAt(0.4, 1), 0.4); // a bar of no width takes x itself
}

TEST(FXAmountBar, FillPixelsAndBadValues) {
    test::PadRig r;
    r.mode(Mode::fx);
    FXAmountBar* bar = r.view->fxRow()->amountBar();
    r.deck.fxAmount = 0.5;
    settle();
    const QImage img = bar->grab().toImage();
    const int y = 4;
    QColor fill = Theme::deckAccent(0);
    // At 0.5 the fill ends at x = 46, so 40 lies inside it and 50 outside. The two pixels are
    // compared with each other, which leaves the exact shades free.
    const QColor at40 = img.pixelColor(40, y), at50 = img.pixelColor(50, y);
    EXPECT_GT(std::abs(at40.red() - at50.red()) + std::abs(at40.green() - at50.green()) +
                  std::abs(at40.blue() - at50.blue()),
              40);
    (void)fill;
    // What the bar shows is limited to 0% to 100%, with NaN shown as 0%, and painting has to cope
    // with these values. The model keeps the raw value.
    for (const auto& [value, text] : {std::pair{std::numeric_limits<double>::quiet_NaN(), "0%"}, std::pair{-0.3, "0%"},
                                      std::pair{7.0, "100%"}}) {
        r.deck.fxAmount = value;
        settle();
        EXPECT_EQ(bar->text(), text) << value;
        (void)bar->grab();
        // NaN isn't equal even to itself, so it needs a check of its own.
        if (std::isnan(value)) EXPECT_TRUE(std::isnan(r.deck.fxAmount()));
        else EXPECT_EQ(r.deck.fxAmount(), value);
    }
}

TEST(FXRow, UsableWithoutATrack) {
    test::PadRig r(true, false);
    r.mode(Mode::fx);
    FXRow* row = r.view->fxRow();
    EXPECT_TRUE(row->isEnabled());
    test::click(row->pad(0));
    test::click(row->stepper()->longer());
    // 23 of 92 pixels is a quarter, the 0.25 expected below.
    test::press(row->amountBar(), {23, 10});
    test::release(row->amountBar(), {23, 10});
    settle();
    EXPECT_TRUE(r.deck.fxSlots()[0].enabled);
    EXPECT_EQ(r.deck.fxBeats(), 2);
    EXPECT_EQ(r.deck.fxAmount(), 0.25);
}

// ---- stems strip -----------------------------------------------------------------------

struct StemsRig {
    // The harness is declared before the deck reference, so build() runs on a finished object. The
    // view comes last and is therefore destroyed first, while its deck is alive. Index 1 is deck
    // B, whose strip is aligned to the right.
    explicit StemsRig(int deckIndex = 0) : h(deckIndex), deck(h.build()) {
        h.fake->loadTrack(10);
        deck.track = test::trackRecord(1, 120.0, std::nullopt, 0.0);
        deck.duration = 10;
        settle();
        // Loading may send messages of its own; from here on the records show what the test
        // causes.
        h.fake->clearRecords();
        view = std::make_unique<StemsView>(deck, deckIndex == 1);
        // The width is fixed because the tests on the progress bar and the right edge measure in
        // pixels.
        view->resize(360, 26);
        view->show();
        settle();
    }
    // The status is written straight into the model, so no separation runs and any state can be
    // reached in any order.
    void status(DeckViewModel::StemStatus s) {
        deck.stemStatus = s;
        settle();
    }
    StemChip* chip(Stem s) const { return view->chip(s); }
    test::DeckHarness h;
    DeckViewModel& deck;
    std::unique_ptr<StemsView> view;
};

TEST(StemsView, StatusTable) {
    StemsRig r;
    EXPECT_EQ(r.view->accessibleName(), "Stems");
    // Before a track has been split the chips are visible but off, and their tooltip tells why.
    for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental}) {
        EXPECT_TRUE(r.chip(s)->isVisible());
        EXPECT_FALSE(r.chip(s)->isEnabled());
        EXPECT_FALSE(r.chip(s)->isLit());
        EXPECT_EQ(r.chip(s)->toolTip(), "Stems appear a few seconds after a track loads.");
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The percentage is cut and not rounded, so 0.999 is still 99% and 100% isn't shown early. NaN
    // and negative progress count as 0, and anything above 1 as 100%.
    const struct {
        double progress;
        const char* text;
    } rows[] = {{0, "Splitting 0%"}, {0.4237, "Splitting 42%"}, {0.999, "Splitting 99%"},
                {nan, "Splitting 0%"}, {-1, "Splitting 0%"},    {1.7, "Splitting 100%"}};
    for (const auto& row : rows) {
        r.status(DeckViewModel::StemStatus::separating(row.progress));
        EXPECT_EQ(r.view->statusText(), row.text) << row.progress;
        // While splitting, the status text and the bar take the place of the chips.
        EXPECT_FALSE(r.chip(Stem::drums)->isVisible());
        EXPECT_FALSE(r.view->isEnabled());
    }
    r.status(DeckViewModel::StemStatus::separating(0.4237));
    // The bar is about 90 pixels wide, and 90 * 0.4237 = 38.1. The samples below at 20 and 60
    // pixels therefore fall on either side of the fill's end.
    EXPECT_NEAR(r.view->barRect().width() * r.view->shownProgress(), 38.1, 0.05);
    const QImage img = r.view->grab().toImage();
    const QRectF bar = r.view->barRect();
    EXPECT_TRUE(test::isColour(img, QPoint(int(bar.x() + 20), int(bar.center().y())), Theme::deckAccent(0), 40));
    EXPECT_FALSE(test::isColour(img, QPoint(int(bar.x() + 60), int(bar.center().y())), Theme::deckAccent(0), 40));

    r.status({Kind::failed});
    EXPECT_EQ(r.view->statusText(), "Couldn\u2019t split this track");
    EXPECT_FALSE(r.chip(Stem::vocals)->isVisible());

    r.status({Kind::ready});
    EXPECT_TRUE(r.view->isEnabled());
    // The names are looked up by the stem's numeric value, so they have to stay in the order
    // vocals, drums, instrumental.
    const char* names[] = {"Vocals on", "Drums on", "Inst on"};
    for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental}) {
        EXPECT_TRUE(r.chip(s)->isLit());
        EXPECT_TRUE(r.chip(s)->isEnabled());
        EXPECT_EQ(r.chip(s)->accessibleName(), names[int(s)]);
    }
    EXPECT_EQ(r.chip(Stem::vocals)->toolTip(), "Vocals on/off. Alt-click: vocals only (acapella).");
    EXPECT_EQ(r.chip(Stem::drums)->toolTip(), "Drums and percussion on/off. Alt-click: drums only.");
    EXPECT_EQ(r.chip(Stem::instrumental)->toolTip(),
              "Everything else (bass, piano, horns\u2026) on/off. Alt-click: instrumental only.");
    // A lit chip: black 0.45 under the deck colour at 0.16, the border in the colour at 0.8.
    const QImage chip = renderControl(*r.chip(Stem::drums));
    QColor under = Qt::black;
    const QColor c = Theme::deckAccent(0);
    // The two fills composited over transparency.
    const double a1 = 0.45, a2 = 0.16, a = a1 + a2 * (1 - a1);
    // The alpha is 0.45 + 0.16 * 0.55 = 0.538. Black adds nothing to the colour, so what is left
    // is the deck colour times 0.16 / 0.538, about 0.30. The division is needed because
    // pixelColor() gives colours that aren't multiplied by their alpha.
    under = QColor::fromRgbF(float(c.redF() * a2 / a), float(c.greenF() * a2 / a), float(c.blueF() * a2 / a));
    const QColor inside = chip.pixelColor(4, chip.height() / 2 + 6);
    EXPECT_NEAR(inside.alphaF(), a, 0.03);
    EXPECT_NEAR(inside.redF(), under.redF(), 0.04);
    EXPECT_NEAR(inside.greenF(), under.greenF(), 0.04);
    // The border, the colour at 0.8 over the fills.
    const QColor edge = chip.pixelColor(chip.width() / 2, 0);
    // 0.8 + 0.538 * 0.2 is about 0.91.
    EXPECT_NEAR(edge.alphaF(), 0.8 + a * 0.2, 0.05);
    // The expected value leaves out the fills' own green, at most about 0.035, which the tolerance
    // of 0.06 covers.
    EXPECT_NEAR(edge.greenF(), c.greenF() * 0.8 / (0.8 + a * 0.2), 0.06);
}

TEST(StemsView, Clicks) {
    using Set = DeckViewModel::StemSet;
    const Set all{Stem::vocals, Stem::drums, Stem::instrumental};
    // A plain click switches one stem. With Alt it leaves that stem alone, or brings back the full
    // set if it was already the only one. The levels stand in the order vocals, drums,
    // instrumental, with 1 for heard and 0 for muted.
    const struct {
        const char* name;
        Set before;
        bool alt;
        std::vector<Stem> clicks;
        Set after;
        test::FakeDeck::StemLevels levels;
    } rows[] = {
        {"mute drums", all, false, {Stem::drums}, {Stem::vocals, Stem::instrumental}, {1, 0, 1}},
        {"solo drums", all, true, {Stem::drums}, {Stem::drums}, {0, 1, 0}},
        {"unsolo drums", {Stem::drums}, true, {Stem::drums}, all, {1, 1, 1}},
        {"solo vocals from drums", {Stem::drums}, true, {Stem::vocals}, {Stem::vocals}, {1, 0, 0}},
        {"mute all", all, false, {Stem::vocals, Stem::drums, Stem::instrumental}, {}, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        StemsRig r;
        r.status({Kind::ready});
        // The starting set is written to the model directly, and the records are cleared after it
        // has settled, so the levels found later come from the clicks.
        r.deck.stemsOn = row.before;
        settle();
        r.h.fake->clearRecords();
        bool alt = row.alt;
        // The query reads the local alt by reference, so it is taken out again after the clicks,
        // before that variable goes away.
        desktop::setAltQueryForTesting([&] { return alt; });
        for (Stem s : row.clicks) test::click(r.chip(s));
        desktop::setAltQueryForTesting({});
        settle();
        EXPECT_EQ(r.deck.stemsOn(), row.after) << row.name;
        ASSERT_FALSE(r.h.fake->stemLevels.empty()) << row.name;
        // The last message counts: muting everything takes three clicks, and the player has to end
        // at 0, 0, 0.
        EXPECT_EQ(r.h.fake->stemLevels.back(), row.levels) << row.name;
        for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental}) {
            const bool on = row.after.contains(s);
            EXPECT_EQ(r.chip(s)->isStruck(), !on) << row.name;
            EXPECT_EQ(r.chip(s)->accessibleName().endsWith(on ? " on" : " muted"), true) << row.name;
        }
    }
    StemsRig r;
    // Stems can be switched only when they are ready. While splitting, and again with no stems, a
    // click sends no levels and leaves the full set of three on.
    r.status(DeckViewModel::StemStatus::separating(0.3));
    test::click(r.chip(Stem::drums));
    settle();
    EXPECT_TRUE(r.h.fake->stemLevels.empty());
    r.status({Kind::none});
    test::click(r.chip(Stem::drums));
    settle();
    EXPECT_TRUE(r.h.fake->stemLevels.empty());
    EXPECT_EQ(r.deck.stemsOn().size(), 3u);
}

TEST(StemsView, MonoRecordingAndAlignment) {
    StemsRig r;
    // The missing vocals are set before the status becomes ready, so the chips first come up in
    // the state under test.
    r.deck.hasVocalStem = false;
    r.status({Kind::ready});
    EXPECT_FALSE(r.chip(Stem::vocals)->isEnabled());
    EXPECT_EQ(r.chip(Stem::vocals)->toolTip(), "This recording is mono, so the vocals can\u2019t be separated.");
    test::click(r.chip(Stem::drums));
    settle();
    // Without vocals, the other stems can still be switched.
    EXPECT_FALSE(r.deck.stemsOn().contains(Stem::drums));
    // The label's width is fractional while widgets sit on whole pixels, hence the rounding.
    EXPECT_EQ(r.chip(Stem::vocals)->x(), int(std::round(r.view->labelRect().right() + StemsView::spacing)));

    StemsRig b(1);
    // QRect's right() is the last column inside, so 1 is added to compare it with the width.
    b.status({Kind::ready});
    EXPECT_EQ(b.chip(Stem::instrumental)->geometry().right() + 1, b.view->width());
}

TEST(StemsView, InTheDeckCard) {
    for (int index : {0, 1}) {
        test::DeckHarness h(index);
        DeckViewModel& deck = test::deckWithTrack(h, 60, 120.0);
        // The panel is declared after the harness and so is destroyed before the deck and the
        // clock it refers to.
        DeckPanelView panel(deck, index == 1, DeckActions::standard(deck), nullptr, *h.clock);
        panel.resize(560, 460);
        panel.show();
        settle();
        // The card hands out its slots as plain widgets. The cast also proves that the real strip,
        // and not a placeholder, stands in the slot.
        auto* strip = dynamic_cast<StemsView*>(panel.slot("stems"));
        ASSERT_TRUE(strip);
        // The card has to give the strip the same height that the tests above use for it on its
        // own.
        EXPECT_EQ(strip->height(), 26);
        deck.stemStatus = {Kind::ready};
        settle();
        // Deck B's chips end at the strip's right edge; deck A's start after the label.
        if (index == 1) EXPECT_EQ(strip->chip(Stem::instrumental)->geometry().right() + 1, strip->width());
        else EXPECT_EQ(strip->chip(Stem::vocals)->x(), int(std::round(strip->labelRect().right() + StemsView::spacing)));
    }
}

} // namespace
} // namespace deck_controls_tests
