// The welcome tour on a fake host: the step table, the card's placement and
// the overlay's look, buttons, keys and input.
#include "Core/MainQueue.h"
#include "FakeMainViewHost.h"
#include "../support/WidgetTestSupport.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/OutputBannerView.h"
#include "ZentropeUI/Shell/TourStep.h"
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace qf;
using qf::test::FakeMainViewHost;

// Pins the whole table, wording included, so a changed, added or moved step fails here until the
// rows below follow.
TEST(TourSteps, TheEightStepsInOrder) {
    // An empty anchor means the step points at no part of the window and its card stands in the
    // centre.
    struct Row {
        std::optional<TourAnchor> anchor;
        const char* icon;
        const char* title;
        const char* text;
    };
    const Row rows[] = {
        {std::nullopt, "hand.wave", "Bienvenido to Quillfen Pro",
         "A one-minute tour of the main parts. Replay it any time from Help \u25B8 Welcome Tour."},
        {TourAnchor::library, "tab.library", "Your music",
         "Import a folder or your exported music library. BPM, key and energy are analysed for you. Drag a track onto "
         "a deck, or press Return to load it. The tabs above hold BPM Groups, Next Track suggestions, the Set Planner, "
         "Automix, Bridges, the Announcer and the Sampler."},
        {TourAnchor::deckA, "disc", "Decks",
         "Each deck has CUE and PLAY, a platter (drag in a circle to scratch), the tempo fader with SYNC, GRID (the "
         "beat-grid tools), and STEMS to drop the vocals, drums or instrumental. The pads below switch between hot "
         "cues, auto loops, rolls and FX."},
        {TourAnchor::waveforms, "waveform", "Waveforms",
         "Both tracks scroll here against the beat grid, with hot cues and loops marked. Click a waveform to make that "
         "deck the active one; the keyboard shortcuts act on it."},
        {TourAnchor::mixer, "slider.vertical.3", "Mixer",
         "Trim, three-band EQ (click HI, MID or LOW to kill a band), filter, channel faders and crossfader. MASTER "
         "volume is in the header. The headphone buttons send a deck to your headphones (on a controller like the "
         "DDJ-SB2), and CUE MIX blends cue and master."},
        {TourAnchor::automix, "infinity", "Automix",
         "Queue tracks and let Automix beat-match and blend them. Big tempo jumps get a Bridge built from real music, "
         "or a Power Cut or Echo Out."},
        {TourAnchor::toolbar, "palette", "Make it yours",
         "The palette button opens Themes & Skins: colors, saved themes, and skins such as a waving Puerto Rico flag "
         "on either deck. REC records your mix, the controller button shows your DDJ-SB2 and MIDI Learn, and the "
         "output menu picks where the sound goes."},
        {std::nullopt, "checkmark.seal", "\u00A1Listo!",
         "Load a track on each deck, press PLAY, then SYNC on the second one. Have a great set."},
    };
    // The sizes must match before the loop, which indexes both tables with one counter.
    ASSERT_EQ(TourStep::all().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TourStep& s = TourStep::all()[i];
        EXPECT_EQ(s.anchor, rows[i].anchor) << i;
        EXPECT_EQ(s.icon, QString::fromUtf8(rows[i].icon)) << i;
        // The name can agree with the row and still have no icon behind it, so the lookup is
        // checked on its own.
        EXPECT_TRUE(hasIcon(s.icon)) << i;
        EXPECT_EQ(s.title, QString::fromUtf8(rows[i].title)) << i;
        EXPECT_EQ(s.text, QString::fromUtf8(rows[i].text)) << i;
    }
}

// Checks the pure placement function without any widgets, one case for each side and each limit.
TEST(TourSteps, TheCardGoesBelowAboveOrBesideTheHole) {
    struct Case {
        QSizeF size;
        std::optional<QRectF> hole;
        // The result is the card's centre, not its top left corner.
        QPointF centre;
    };
    // Below and above put the centre 111 from the hole's edge: 420 + 111 = 531 and 300 − 111 =
    // 189. Beside it the distance is 206: 300 + 206 = 506 and 800 − 206 = 594, level with the
    // hole's middle at 330. The last two cases leave no room for both limits, and the upper one
    // wins: 300 − 202 = 98, although the lower limit is 202.
    const Case cases[] = {
        {{1100, 640}, std::nullopt, {550, 320}},
        {{1100, 640}, QRectF(50, 300, 100, 120), {202, 531}},  // below, x raised to 202
        {{1100, 640}, QRectF(50, 300, 100, 140), {202, 189}},  // above
        {{1100, 640}, QRectF(100, 100, 200, 460), {506, 330}}, // right: 300 + 396 < 1100
        {{1100, 640}, QRectF(800, 100, 200, 460), {594, 330}}, // left
        {{300, 640}, QRectF(100, 300, 100, 120), {98, 531}},   // narrower than 404: W − 202
        {{1100, 200}, QRectF(100, 50, 200, 100), {506, 93}},   // lower than 214: H − 107
    };
    for (const Case& c : cases) {
        const QPointF at = tour::cardPosition(c.hole, c.size);
        EXPECT_DOUBLE_EQ(at.x(), c.centre.x()) << c.size.width() << "x" << c.size.height();
        EXPECT_DOUBLE_EQ(at.y(), c.centre.y()) << c.size.width() << "x" << c.size.height();
    }
}

// A real main view on a fake host, with the tour's motion off so that the hole is in its final
// place as soon as a step settles. Tests set a step or send input, let it settle, then read the
// host's counters or the overlay.
struct Tour {
    Tour() {
        WelcomeTourOverlay::motionMs = 0;
        view.resize(1440, 900);
        view.show();
        view.activateWindow();
        // Key shortcuts only fire in the active window, so the tests that send keys depend on this
        // wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        settle();
    }
    // The duration is static and would otherwise stay at 0 for later tests.
    ~Tour() { WelcomeTourOverlay::motionMs = 200; }
    // Declaration order matters for these members: the layout refers to the store, and the view to
    // the host and the layout. Destruction runs backwards, so the view goes while all of them
    // still exist.
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    FakeMainViewHost host;
    MainView view{host, layout};
    WelcomeTourOverlay& overlay() { return *view.tourOverlay(); }
    TourCard& card() { return *overlay().card(); }
    // Runs queued work until a drain reports none, at most five times so that work which keeps
    // queueing more cannot hang the test. The layout comes last, to take in what that work
    // changed.
    void settle() {
        for (int i = 0; i < 5 && MainQueue::drain() > 0;) ++i;
        view.relayout();
    }
    // Sets the step as the host's state, not on the overlay, so the view has to pick up the change
    // itself. An empty value means no tour.
    void step(std::optional<int> s) {
        host.setTourStep(s);
        settle();
    }
    void key(Qt::Key k) {
        // Through the window, as a real key comes: the shortcut map runs.
        QTest::keyClick(view.windowHandle(), k);
        settle();
    }
};

TEST(WelcomeTour, OnlyStepsZeroToSevenShow) {
    Tour t;
    // No step, one past the last, one below the first, and the largest int, where adding one
    // before the range check would overflow.
    for (std::optional<int> bad : {std::optional<int>(), std::optional<int>(8), std::optional<int>(-1),
                                   std::optional<int>(INT_MAX)}) {
        t.step(bad);
        EXPECT_FALSE(t.overlay().isVisible()) << bad.value_or(-99);
        // A hidden overlay must also give up its Return key, or it would keep taking it from the
        // rest of the window.
        EXPECT_FALSE(t.overlay().returnShortcut()->isEnabled());
    }
    t.step(0);
    EXPECT_TRUE(t.overlay().isVisible());
    EXPECT_EQ(t.overlay().geometry(), t.view.rect());
}

TEST(WelcomeTour, TheHoleIsTheAnchorGrownBySixAndTheCardSitsBesideIt) {
    Tour t;
    t.step(2);
    const QRect deckA = t.view.anchors().value(TourAnchor::deckA);
    // An empty anchor would still give a small rectangle once grown, so this rules out a match
    // with no deck behind it.
    ASSERT_FALSE(deckA.isEmpty());
    ASSERT_TRUE(t.overlay().hole());
    EXPECT_EQ(*t.overlay().hole(), QRectF(deckA).adjusted(-6, -6, 6, 6));
    const QPointF centre = tour::cardPosition(t.overlay().hole(), QSizeF(t.view.size()));
    // One pixel of slack, because QRect::center works in whole pixels: for a width of 380 it lies
    // 189 from the left edge, not 190.
    EXPECT_NEAR(t.card().geometry().center().x(), centre.x(), 1);
    EXPECT_NEAR(t.card().geometry().center().y(), centre.y(), 1);
    EXPECT_EQ(t.card().width(), 380);
    // No anchor at steps 0 and 7: no hole, the card centred.
    for (int s : {0, 7}) {
        t.step(s);
        EXPECT_FALSE(t.overlay().hole()) << s;
        // Half of the 1440 by 900 view the fixture sets up.
        EXPECT_NEAR(t.card().geometry().center().x(), 720, 1) << s;
        EXPECT_NEAR(t.card().geometry().center().y(), 450, 1) << s;
    }
    // The header's anchors are not registered here: step 5 dims all.
    t.step(5);
    // The step table does give step 5 an anchor, automix. The hole is missing because the view has
    // no rectangle for it, and that must not stop the step from showing.
    EXPECT_FALSE(t.overlay().hole());
}

TEST(WelcomeTour, TheCardsButtonsCounterAndLabel) {
    Tour t;
    t.step(0);
    EXPECT_TRUE(t.card().skipButton()->isVisible());
    EXPECT_FALSE(t.card().backButton()->isVisible());
    EXPECT_EQ(t.card().nextButton()->text(), QStringLiteral("Next"));
    t.step(2);
    // Steps count from 0 inside and from 1 on the card, so step 2 reads as 3.
    EXPECT_EQ(t.card().counterText(), QStringLiteral("3 / 8"));
    EXPECT_EQ(t.card().accessibleName(), QStringLiteral("Welcome tour, step 3 of 8: Decks"));
    t.step(3);
    // The buttons act on the host, and the overlay follows once the change settles: Back goes from
    // 3 to 2, Next returns to 3.
    QTest::mouseClick(t.card().backButton(), Qt::LeftButton);
    t.settle();
    EXPECT_EQ(t.host.tour, 2);
    QTest::mouseClick(t.card().nextButton(), Qt::LeftButton);
    t.settle();
    EXPECT_EQ(t.host.tour, 3);
    QTest::mouseClick(t.card().skipButton(), Qt::LeftButton);
    t.settle();
    EXPECT_EQ(t.host.tourEnds, 1);
    EXPECT_FALSE(t.overlay().isVisible());
    t.step(7);
    EXPECT_FALSE(t.card().skipButton()->isVisible());
    EXPECT_TRUE(t.card().backButton()->isVisible());
    EXPECT_EQ(t.card().nextButton()->text(), QStringLiteral("Start Mixing"));
    // On the last step the same button ends the tour instead of asking for step 8, which makes
    // this the second end after Skip.
    QTest::mouseClick(t.card().nextButton(), Qt::LeftButton);
    t.settle();
    EXPECT_EQ(t.host.tourEnds, 2);
    // Without a focus policy of none, a click would move the keyboard focus onto a button, and
    // keys would go there first.
    for (QAbstractButton* b : {t.card().skipButton(), t.card().backButton(), t.card().nextButton()})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST(WelcomeTour, ReturnAdvancesAndEndsEscapeSkipsButNotOnTheLastStep) {
    Tour t;
    t.step(0);
    // Seven presses lead from step 0 to step 7, and the check before each press shows that none of
    // them skipped or repeated a step.
    for (int s = 0; s < 7; ++s) {
        ASSERT_EQ(t.host.tour, s);
        t.key(Qt::Key_Return);
    }
    EXPECT_EQ(t.host.tour, 7);
    // The last step has no Skip button, and Escape matches that: the step stays and no end is
    // counted.
    t.key(Qt::Key_Escape);
    EXPECT_EQ(t.host.tour, 7);
    EXPECT_EQ(t.host.tourEnds, 0);
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.host.tourEnds, 1);
    EXPECT_FALSE(t.host.tour);
    for (int s = 0; s < 7; ++s) {
        t.step(s);
        t.key(Qt::Key_Escape);
        // One end was counted before this loop and each pass adds one, so step 0 gives 2 and step
        // 6 gives 8.
        EXPECT_EQ(t.host.tourEnds, 2 + s) << s;
    }
}

TEST(WelcomeTour, ClicksStopAtTheOverlayEvenInTheHole) {
    Tour t;
    t.step(1);
    ASSERT_TRUE(t.overlay().hole());
    const QPoint inHole = t.overlay().hole()->center().toPoint();
    // The hole is only drawn. childAt finds the overlay there and not the library below it, so a
    // click cannot reach the library. The point needs no conversion, as the overlay covers the
    // view from its origin.
    EXPECT_EQ(t.view.childAt(inHole), &t.overlay());
    t.step(8);
    // Step 8 is out of range and hides the overlay, so the same point belongs to the view's own
    // parts again.
    EXPECT_NE(t.view.childAt(inHole), &t.overlay());
}

TEST(WelcomeTour, TheBannersReturnIsTheCardsWhileAStepShows) {
    Tour t;
    t.host.setOutputBanner(OutputBanner::back("Speakers"));
    t.settle();
    EXPECT_TRUE(t.view.switchBackShortcut()->isEnabled());
    t.step(1);
    // Qt treats two enabled shortcuts on one key as ambiguous and activates neither in the normal
    // way, so the banner's must be off while the card's is on.
    EXPECT_FALSE(t.view.switchBackShortcut()->isEnabled());
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.host.tour, 2);
    EXPECT_EQ(t.host.switchBacks, 0);
    // The banner lies over the tour.
    QObject* banner = t.view.outputBanner();
    // Qt paints siblings in the order of the child list, so a higher index lies on top.
    EXPECT_GT(t.view.children().indexOf(banner), t.view.children().indexOf(&t.overlay()));
}

TEST(WelcomeTour, AStepChangeMovesTheHoleOverTheMotion) {
    Tour t;
    t.step(2);
    const QRectF from = *t.overlay().hole();
    // Turned on only now, so that step 2 was placed at once and the start of the move is exact.
    WelcomeTourOverlay::motionMs = 200;
    t.step(3);
    QVariantAnimation& motion = t.overlay().motion();
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    // Pausing takes the clock out of the test. The time is then set by hand, to halfway and to the
    // end.
    motion.pause();
    motion.setCurrentTime(100);
    const QRectF to = QRectF(t.view.anchors().value(TourAnchor::waveforms)).adjusted(-6, -6, 6, 6);
    ASSERT_TRUE(t.overlay().hole());
    const double top = t.overlay().hole()->top();
    // Only strictly between the two ends, so the easing curve stays free. Min and max spare the
    // test from knowing which anchor lies higher.
    EXPECT_GT(top, std::min(from.top(), to.top()));
    EXPECT_LT(top, std::max(from.top(), to.top()));
    motion.setCurrentTime(200);
    EXPECT_EQ(*t.overlay().hole(), to);
}

} // namespace
