// The loop, roll, slicer and jump pages of the pad block and their header
// controls (manual loop, slicer length) on the recording fakes, a loop set
// by key on the app model, and a roll held on the engine's own deck.
#include "PadTestSupport.h"
#include "AppTestSupport.h"
#include "EngineDecks.h"
#include "../../Platform/MediaFixtures.h"

#include "Core/HostClock.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QKeyEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pad_pages_tests {
namespace {

using namespace qf;
using test::settle;
using Mode = DeckViewModel::PadMode;

// The pad lengths double from 1/8 to 16 beats, so index 5 is the 4-beat pad. The rig's grid has
// beats of 0.5 s, which makes that loop 2 s long. view->pad() counts from 0, while the rig's own
// pad() counts from 1, so r.pad(6) is the same button.
TEST(LoopPads, TitlesLightingAndClicks) {
    test::PadRig r;
    r.mode(Mode::loop);
    const char* titles[] = {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.view->pad(i)->face.title, titles[i]);
        EXPECT_EQ(r.view->pad(i)->face.color, Theme::loopColor);
        EXPECT_FALSE(r.view->pad(i)->face.lit);
    }
    EXPECT_EQ(r.pad(1)->toolTip(), "Loop 1/8 beat (press again to exit)");
    EXPECT_EQ(r.pad(4)->toolTip(), "Loop 1 beat (press again to exit)");
    EXPECT_EQ(r.pad(8)->toolTip(), "Loop 16 beats (press again to exit)");

    // Any running 4-beat loop lights "4", the playhead inside it or not.
    for (double playhead : {21.0, 50.0}) {
        // The first playhead lies inside the loop from 20 to 22 s and the second well past its
        // end. Lighting must depend on the length of the running loop alone, so the result is the
        // same for both.
        r.stopAt(playhead);
        r.looping(20, 22);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.view->pad(i)->face.lit, i == 5) << playhead << " pad " << i;
    }
    // 1.5 s is 3 beats, a length no pad has, so an active loop can leave the whole row dark.
    r.looping(20, 21.5);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(r.view->pad(i)->face.lit) << i;
    // Both fields go back to no loop, so that the range read after the click below can come from
    // nothing but the click.
    r.deck.loopActive = false;
    r.deck.loopRange = std::nullopt;
    settle();

    r.play(30.2);
    test::click(r.pad(6));
    settle();
    ASSERT_TRUE(r.deck.loopRange().has_value());
    EXPECT_TRUE(r.deck.loopActive());
    // 4 beats of 0.5 s. The test pins the length and leaves the start open, since this page does
    // not promise a position here.
    EXPECT_NEAR(r.deck.loopRange()->upper - r.deck.loopRange()->lower, 2.0, 1e-9);
    EXPECT_TRUE(r.pad(6)->face.lit);
    // A second click on the pad of the running loop leaves the loop instead of starting it again,
    // so the pad goes dark.
    test::click(r.pad(6));
    settle();
    EXPECT_FALSE(r.deck.loopActive());
    EXPECT_FALSE(r.pad(6)->face.lit);
}

// Loop and jump pads are disabled outright without a grid, while roll and slicer pads stay enabled
// and show the lack by dimming. A null tooltip in the table means the text is not checked for that
// mode.
TEST(PadPages, WithoutAGridLoopsAndJumpsAreDisabledRollsAndSlicesOnlyDim) {
    test::PadRig r(false);
    const struct {
        Mode mode;
        bool enabled;
        const char* tooltip;
    } rows[] = {{Mode::loop, false, "Loops need a beat grid"},
                {Mode::jump, false, "Beat jump needs a beat grid"},
                {Mode::roll, true, nullptr},
                {Mode::slicer, true, "The slicer needs a beat grid"}};
    for (const auto& row : rows) {
        r.mode(row.mode);
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(r.view->pad(i)->face.dim) << int(row.mode) << " " << i;
            EXPECT_EQ(r.view->pad(i)->isEnabled(), row.enabled) << int(row.mode) << " " << i;
            if (row.tooltip) {
                EXPECT_EQ(r.view->pad(i)->toolTip(), row.tooltip) << int(row.mode);
            }
        }
    }
    // Presses the model refuses leave nothing to end.
    r.play(20);
    // The deck is playing at this point, so a refused press is due to the missing grid and not to
    // a stopped deck. The page is changed between the presses to cover both hold modes.
    for (Mode m : {Mode::roll, Mode::slicer}) {
        r.mode(m);
        test::press(r.pad(3), r.centre(r.pad(3)));
        test::release(r.pad(3), r.centre(r.pad(3)));
    }
    // Counts cannot be negative, so a sum of 0 proves that none of the three calls was made,
    // including an endRoll for a hold that had not begun.
    EXPECT_EQ(r.h.fake->count("beginRoll") + r.h.fake->count("beginSlice") + r.h.fake->count("endRoll"), 0);
}

// A roll lasts from press to release. The test checks that moves in between do not start it again,
// that a release outside the pad still ends it, and that a stopped deck takes no roll at all.
TEST(RollPads, HoldToRollWherePressAndReleaseGo) {
    test::PadRig r;
    r.mode(Mode::roll);
    PadButton* quarter = r.pad(4);
    EXPECT_EQ(quarter->face.title, "1/4");
    EXPECT_EQ(r.pad(1)->face.title, "1/32");
    EXPECT_EQ(quarter->toolTip(), "Hold to roll 1/4 beat \u2014 release and the track carries on where it would have been");
    EXPECT_EQ(quarter->accessibleName(), "Roll 1/4 beats");
    r.play(20.1);
    const QPointF c = r.centre(quarter);
    test::press(quarter, c);
    EXPECT_EQ(r.h.fake->count("beginRoll"), 1);
    EXPECT_EQ(r.deck.activeRoll(), 0.25);
    // The pointer drifts in small steps up to 15 px right and 5 px down. The count must stay at 1,
    // because a second beginRoll during the hold would restart the roll.
    for (int i = 1; i <= 5; ++i) test::moveHeld(quarter, c + QPointF(i * 3, i));
    EXPECT_EQ(r.h.fake->count("beginRoll"), 1);
    settle();
    EXPECT_TRUE(quarter->face.lit);
    // Half the height plus 40 puts the release 40 px below the pad's lower edge. The event still
    // goes to the pad, as it does in Qt for the widget that took the press, and the roll must end
    // there.
    test::release(quarter, c + QPointF(0, quarter->height() / 2.0 + 40));
    EXPECT_EQ(r.h.fake->count("endRoll"), 1);
    EXPECT_FALSE(r.deck.activeRoll().has_value());
    settle();
    EXPECT_FALSE(quarter->face.lit);

    // A stopped deck: the press sets nothing and its release calls nothing.
    r.stopAt(20);
    // The counts run on from the first half of the test, so the 1 and 1 expected below mean that
    // this press, move and release added nothing.
    test::press(quarter, c);
    test::moveHeld(quarter, c + QPointF(2, 0));
    test::release(quarter, c);
    EXPECT_EQ(r.h.fake->count("beginRoll"), 1);
    EXPECT_EQ(r.h.fake->count("endRoll"), 1);
}

// A held roll has to end even when the mouse release does not arrive in time. Each row takes the
// hold away in another way and expects exactly one endRoll, and a release that comes afterwards
// must not add a second one.
TEST(RollPads, AHoldThatLosesItsReleaseEnds) {
    const struct {
        const char* what;
        std::function<void(test::PadRig&)> lose;
    } rows[] = {
        {"page change", [](test::PadRig& r) { r.mode(Mode::jump); }},
        {"FX page", [](test::PadRig& r) { r.mode(Mode::fx); }},
        {"track gone", [](test::PadRig& r) {
             r.deck.track = std::nullopt;
             settle();
             EXPECT_FALSE(r.view->padRow()->isEnabled());
         }},
        {"window deactivated", [](test::PadRig& r) {
             // The event is sent straight to the held pad, so no real window has to lose focus for
             // this row. No settle follows, which means the roll must be over when sendEvent
             // returns.
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(r.pad(2), &e);
         }},
        {"modal box", [](test::PadRig& r) {
             QEvent e(QEvent::WindowBlocked);
             QApplication::sendEvent(r.pad(2), &e);
         }},
        {"view destroyed", [](test::PadRig& r) { r.view.reset(); }},
    };
    for (const auto& row : rows) {
        // A fresh rig per row keeps the counts apart, so 1 means one endRoll for this loss alone.
        test::PadRig r;
        r.mode(Mode::roll);
        r.play(20.1);
        test::press(r.pad(2), r.centre(r.pad(2)));
        ASSERT_TRUE(r.deck.activeRoll().has_value()) << row.what;
        row.lose(r);
        EXPECT_FALSE(r.deck.activeRoll().has_value()) << row.what;
        EXPECT_EQ(r.h.fake->count("endRoll"), 1) << row.what;
        if (r.view) {
            test::release(r.pad(2), r.centre(r.pad(2)));
            EXPECT_EQ(r.h.fake->count("endRoll"), 1) << row.what << ": the late release";
        }
    }
}

// The slicer covers a window of 8 beats, here 12 to 16 s, cut into 8 slices of 0.5 s. At 13.2 s
// the track is in slice index 2 (13.0 to 13.5), so pad 3 has the ring. Pad 6 holds index 5, which
// is 12 + 5 * 0.5 = 14.5 up to 15.0 s.
TEST(SlicerPads, RingHoldAndStoppedSeeks) {
    test::PadRig r;
    r.mode(Mode::slicer);
    r.play(13.2);
    r.deck.pollOnce();
    settle();
    EXPECT_EQ(r.deck.currentSlice(), 2);
    EXPECT_TRUE(r.pad(3)->face.ring);
    EXPECT_EQ(r.pad(6)->toolTip(),
              "Hold to repeat slice 6 of the 8 beats playing now; let go and the track carries on in time");
    EXPECT_EQ(r.pad(6)->accessibleName(), "Slice 6");

    test::press(r.pad(6), r.centre(r.pad(6)));
    ASSERT_EQ(r.h.fake->slices.size(), 1u);
    EXPECT_NEAR(r.h.fake->slices[0].lower, 14.5, 1e-9);
    EXPECT_NEAR(r.h.fake->slices[0].upper, 15.0, 1e-9);
    settle();
    EXPECT_TRUE(r.pad(6)->face.lit);
    // Ring and light tell different things: the ring stays on the slice that was playing, and the
    // light marks the slice being held.
    EXPECT_FALSE(r.pad(6)->face.ring);
    EXPECT_TRUE(r.pad(3)->face.ring);
    test::moveHeld(r.pad(6), r.centre(r.pad(6)) + QPointF(3, 0));
    EXPECT_EQ(r.h.fake->slices.size(), 1u);
    test::release(r.pad(6), QPointF(-50, -50));
    // A held slice ends through the same endRoll call as a roll, here with the release far outside
    // the pad.
    EXPECT_EQ(r.h.fake->count("endRoll"), 1);
    EXPECT_FALSE(r.deck.heldSlice().has_value());

    // Stopped: the press and each move seek to the slice; nothing lights.
    r.stopAt(13.2);
    // Clearing the list first makes the two seeks below those of the press and the move, one for
    // each.
    r.h.fake->seeks.clear();
    test::press(r.pad(6), r.centre(r.pad(6)));
    test::moveHeld(r.pad(6), r.centre(r.pad(6)) + QPointF(2, 0));
    r.h.fake->playhead = 13.2; // the window stays where it was
    ASSERT_EQ(r.h.fake->seeks.size(), 2u);
    for (double s : r.h.fake->seeks) EXPECT_NEAR(s, 14.5, 1e-9);
    settle();
    EXPECT_FALSE(r.pad(6)->face.lit);
    test::release(r.pad(6), r.centre(r.pad(6)));
    EXPECT_EQ(r.h.fake->count("endRoll"), 1);
}

// The lengths are 4, 8, 16 and 32, and a step past either end stays put. From 8, two steps down
// stop at 4, two steps up reach 16, and three more stop at 32.
TEST(SlicerPads, TheLengthControl) {
    test::PadRig r;
    r.mode(Mode::slicer);
    SlicerLengthControl* c = r.view->slicerControl();
    ASSERT_TRUE(c->isVisible());
    EXPECT_EQ(c->toolTip(), "How many beats the 8 slicer pads cover: 4, 8, 16 or 32");
    EXPECT_EQ(c->fewer()->accessibleName(), "Fewer slicer beats");
    EXPECT_EQ(c->more()->accessibleName(), "More slicer beats");
    EXPECT_EQ(c->text(), "8 BEATS");
    test::click(c->fewer());
    test::click(c->fewer());
    EXPECT_EQ(r.deck.slicerBeats(), 4);
    test::click(c->more());
    test::click(c->more());
    settle();
    EXPECT_EQ(c->text(), "16 BEATS");
    EXPECT_EQ(r.pad(1)->toolTip(),
              "Hold to repeat slice 1 of the 16 beats playing now; let go and the track carries on in time");
    for (int i = 0; i < 3; ++i) test::click(c->more());
    EXPECT_EQ(r.deck.slicerBeats(), 32);
    // A stored length off the list reads as it is; a step moves from 8.
    r.deck.slicerBeats = 12;
    settle();
    EXPECT_EQ(c->text(), "12 BEATS");
    // 12 is not on the list, so the step counts from 8 and lands on 16.
    test::click(c->more());
    EXPECT_EQ(r.deck.slicerBeats(), 16);
}

// The left half jumps back and the right half forward, with the lengths mirrored around the
// middle. The titles use the minus sign U+2212 and not a hyphen, so they are compared as UTF-8.
TEST(JumpPads, TitlesTooltipsAndJumps) {
    test::PadRig r;
    r.mode(Mode::jump);
    const char* titles[] = {"\u221216", "\u22128", "\u22124", "\u22121", "+1", "+4", "+8", "+16"};
    const char* subs[] = {"beats", "beats", "beats", "beat", "beat", "beats", "beats", "beats"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.view->pad(i)->face.title, QString::fromUtf8(titles[i]));
        EXPECT_EQ(r.view->pad(i)->face.subtitle, QString::fromUtf8(subs[i]));
        EXPECT_EQ(r.view->pad(i)->face.color, Theme::jumpColor);
        EXPECT_FALSE(r.view->pad(i)->face.lit);
    }
    EXPECT_EQ(r.pad(4)->toolTip(), "Jump back 1 beat, on the beat (a running loop moves with it)");
    EXPECT_EQ(r.pad(8)->toolTip(), "Jump forward 16 beats, on the beat (a running loop moves with it)");
    EXPECT_EQ(r.pad(4)->accessibleName(), "Jump back 1 beats");
    r.play(30);
    test::click(r.pad(6));
    test::click(r.pad(4));
    ASSERT_EQ(r.h.fake->jumps.size(), 2u);
    // Jumps are recorded as signed seconds relative to the playhead: +4 beats are 2.0 s and -1
    // beat is -0.5 s.
    EXPECT_DOUBLE_EQ(r.h.fake->jumps[0], 2.0);
    EXPECT_DOUBLE_EQ(r.h.fake->jumps[1], -0.5);
    // The playhead is put inside the loop before the jump. The loop then moves with it by 4 beats,
    // from 10 to 12 s over to 12 to 14 s, and keeps its length.
    r.h.fake->playhead = 11;
    r.looping(10, 12);
    test::click(r.pad(6));
    ASSERT_TRUE(r.deck.loopRange().has_value());
    EXPECT_NEAR(r.deck.loopRange()->lower, 12, 1e-9);
    EXPECT_NEAR(r.deck.loopRange()->upper, 14, 1e-9);
}

// The 900 px width gives the header room for all six loop controls, which is detail 0. With less
// room some of them are hidden, and the checks on the arrows would not hold.
TEST(LoopControls, InOutReloopAndMove) {
    test::PadRig r(true, true, 900);
    r.mode(Mode::loop);
    ASSERT_EQ(r.view->arrangement().detail, 0);
    const std::vector<QWidget*> order = r.view->modeControls(0);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], r.view->loopInChip());
    EXPECT_EQ(order[3], r.view->loopSelector());
    EXPECT_EQ(order[5], r.view->moveForwardChip());
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1]->x(), order[i]->x());
    EXPECT_EQ(r.view->loopSelector()->size(), QSize(74, 26));
    EXPECT_EQ(r.view->loopInChip()->toolTip(), "Loop in");
    EXPECT_EQ(r.view->loopOutChip()->toolTip(), "Loop out \u2014 starts the loop");
    EXPECT_EQ(r.view->moveBackChip()->toolTip(), "Move loop back 1 beat");
    EXPECT_EQ(r.view->moveForwardChip()->toolTip(), "Move loop forward 1 beat");

    // Before a loop exists there is nothing to return to or to move, so these three chips are
    // disabled while loop in and out can be used.
    EXPECT_FALSE(r.view->reloopChip()->isEnabled());
    EXPECT_FALSE(r.view->moveBackChip()->isEnabled());
    EXPECT_FALSE(r.view->moveForwardChip()->isEnabled());
    EXPECT_EQ(r.view->reloopChip()->text(), "RELOOP");

    r.play(10.3);
    test::click(r.view->loopInChip());
    settle();
    // Quantize is on, so 10.3 s goes to the nearest beat, 10.5 s. It is kept as a pending start
    // until loop out is pressed.
    EXPECT_EQ(r.deck.pendingLoopIn(), 10.5);
    EXPECT_TRUE(r.view->loopInChip()->isOn());
    r.h.fake->playhead = 12.2;
    test::click(r.view->loopOutChip());
    settle();
    ASSERT_TRUE(r.deck.loopRange().has_value());
    EXPECT_NEAR(r.deck.loopRange()->lower, 10.5, 1e-9);
    // Loop out at 12.2 s goes to the nearest beat, 12.0 s. The loop from 10.5 to 12.0 s is 3 beats
    // long, a length that no loop pad offers.
    EXPECT_NEAR(r.deck.loopRange()->upper, 12.0, 1e-9);
    EXPECT_FALSE(r.view->loopInChip()->isOn());
    EXPECT_EQ(r.view->reloopChip()->text(), "EXIT");
    EXPECT_TRUE(r.view->reloopChip()->isOn());
    EXPECT_TRUE(r.view->moveForwardChip()->isEnabled());
    test::click(r.view->moveForwardChip());
    settle();
    // Moving forward by one beat adds 0.5 s to both ends, so the length stays at 1.5 s.
    EXPECT_NEAR(r.deck.loopRange()->lower, 11.0, 1e-9);
    EXPECT_NEAR(r.deck.loopRange()->upper, 12.5, 1e-9);
    test::click(r.view->reloopChip());
    settle();
    EXPECT_FALSE(r.deck.loopActive());
    EXPECT_EQ(r.view->reloopChip()->text(), "RELOOP");
}

// The L key on the app model starts a 4-beat loop at 20.2 s: the block's "4" lights.
TEST(LoopPads, ALoopStartedByKeyLightsItsPad) {
    test::AppHarness h;
    AppModel& app = h.build();
    DeckViewModel& deck = app.deck(0);
    h.fakes[0]->loadTrack(200);
    deck.track = test::trackRecord(1, 120.0, std::nullopt, 0.0);
    deck.duration = 200;
    deck.padMode = Mode::loop;
    settle();
    PerformancePadsView view(deck);
    view.resize(650, 110);
    view.show();
    settle();
    h.fakes[0]->playhead = 20.2;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    // The key goes to the app model and not to the view, so the pad can light only through the
    // deck state they share. True means the model took the key.
    EXPECT_TRUE(app.handleKeyDown(key));
    settle();
    ASSERT_TRUE(deck.loopRange().has_value());
    // 20.2 s goes to the nearest beat, 20.0 s, and 4 beats from there end at 22.0 s.
    EXPECT_NEAR(deck.loopRange()->lower, 20.0, 1e-9);
    EXPECT_NEAR(deck.loopRange()->upper, 22.0, 1e-9);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(view.pad(i)->face.lit, i == 5) << i;
}

// A 1/2-beat roll held on the engine's own deck: the playhead stays in the
// roll, and after the release it is where the un-rolled track would be.
TEST(RollPadsOnTheEngine, TheTrackCarriesOnWhereItWouldHaveBeen) {
    constexpr double rate = 48000;
    ManualUptime uptime{1000};
    test::AppHarness h{test::engineDecks()};
    AppModel& app = h.build();
    TempDir music{"qf-pad-roll"};
    // A click every 0.5 s: 120 BPM.
    test::PcmData pcm{2, 44100, 16, {}};
    const auto frames = std::size_t(30 * 44100);
    pcm.samples.assign(frames * 2, 0);
    // At 44100 Hz, 22050 frames are 0.5 s. The first 200 frames of each such stretch hold samples
    // of alternating sign, the same on both channels, and the rest stays silent.
    for (std::size_t i = 0; i < frames; ++i)
        if (i % 22050 < 200) pcm.samples[2 * i] = pcm.samples[2 * i + 1] = (i % 2 ? 12000 : -12000);
    const auto path = music / "click.wav";
    test::writeWav(path, pcm);
    app.loadFile(QUrl::fromLocalFile(QString::fromStdString(path.string())), 0);
    DeckViewModel& deck = app.deck(0);
    // The file loads in the background, so events are pumped until the deck has its track. Reading
    // deck.track() earlier would dereference an empty value.
    ASSERT_TRUE(test::pumpUntil([&] { return !deck.isLoading() && deck.hasTrack(); }));
    LibraryTrack t = *deck.track();
    t.bpm = 120;
    t.gridAnchor = 0;
    // The track gets a fixed grid of 120 BPM from 0 in place of what the load produced, and the
    // tempo map is dropped so that it holds no other beats.
    t.tempoMap.reset();
    deck.track = t;
    deck.padMode = Mode::roll;
    settle();
    PerformancePadsView view(deck);
    view.resize(650, 110);
    view.show();
    settle();
    // Renders the audio in blocks of 480 frames, 10 ms at 48 kHz, with a shorter last block when
    // the length does not divide evenly. The manual uptime moves on by the same time as the audio,
    // so the two stay in step.
    const auto pump = [&](double seconds) {
        const auto n = std::uint32_t(std::lround(seconds * rate));
        for (std::uint32_t done = 0; done < n; done += 480) {
            const std::uint32_t step = std::min<std::uint32_t>(480, n - done);
            h.output->pump(step, HostClock::now());
            uptime.advance(step / rate);
        }
    };
    deck.seek(10);
    deck.play();
    settle();
    pump(0.01);
    const double start = deck.deck->currentTime();
    ASSERT_NEAR(start, 10.0, 0.02);
    // This view counts pads from 0, so pad(4) is the fifth one, 1/2 beat or 0.25 s.
    PadButton* half = view.pad(4);
    test::press(half, QRectF(half->rect()).center());
    ASSERT_EQ(deck.activeRoll(), 0.5);
    // 20 steps of 0.05 s render 1 s, about four passes of the 0.25 s roll. The playhead has to
    // stay between 10.0 and 10.25 s throughout, with 5 ms allowed on either side.
    for (int i = 0; i < 20; ++i) {
        pump(0.05);
        const double at = deck.deck->currentTime();
        EXPECT_GE(at, 10.0 - 0.005) << i;
        EXPECT_LE(at, 10.25 + 0.005) << i;
    }
    test::release(half, QPointF(-40, -40));
    EXPECT_FALSE(deck.activeRoll().has_value());
    pump(0.005);
    // The hold took 1 s and the last pump 5 ms, so the track should be that far past its start,
    // near 11 s. Playing on from inside the roll would leave it below 10.3 s.
    EXPECT_NEAR(deck.deck->currentTime(), start + 1.0 + 0.005, 0.01);
}

} // namespace
} // namespace pad_pages_tests
