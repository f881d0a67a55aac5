// The deck cards in the real main window on the app model (AppHarness, fake
// engine decks) at 1472 × 924, one screenshot per state in build/screens/deck/:
// both decks empty; A loaded with a cover and B tag-only while analysing; A
// off zero with B live; A's beat-grid popover open; the pad pages (hot cues
// with a ringing saved loop, a lit loop with the manual controls, a held
// slice, the jump and roll pages, two-line pad headers at 1100 wide). The
// other deck views add their states here.
#include "AppTestSupport.h"
#include "DeckViewTestSupport.h"
#include "PadTestSupport.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/TrackCellViews.h"
#include "ZentropeUI/DeckViews/BeatGridTools.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/FXRow.h"
#include "ZentropeUI/DeckViews/PerformancePadsView.h"
#include "ZentropeUI/DeckViews/StemsView.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/DeckViews/TrackHeaderView.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace deck_screen_tests {
namespace {

using namespace qf;
using test::settle;

// Used both to size the window and to take the pictures, so the layout that is checked is the one
// that is saved.
const QSize screenSize(1472, 924);

// Members are built in declaration order, and each needs the ones above it: the harness gives the
// model, the store backs the layout settings, the main view takes both, and installAppViews fills
// that view. Moving a line up can hand a constructor an object that doesn't exist yet.
struct Window {
    Window() { view.resize(screenSize); }

    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);
    test::FakeLibrary analysing; // deck B's queue in the analysing state

    DeckViewModel& deck(int i) { return app.deck(i); }
    DeckPanelView& panel(int i) { return *views.panels[std::size_t(i)]; }
    TrackHeaderView& header(int i) { return *panel(i).trackHeader(); }

    // Puts a track on deck i without the loading pipeline: the fake engine gets its length, then
    // the model gets the record and the duration. The two lengths must agree, here 240 s, since
    // one is the engine's and the other is what the views read.
    void hold(int i, LibraryTrack t) {
        h.fakes[std::size_t(i)]->loadTrack(240);
        deck(i).track = std::move(t);
        deck(i).duration = 240;
        settle();
    }
    // A's track from the library with a red-and-blue cover on file.
    void holdWithCover() {
        // The row is inserted first so that the library can give a cover path for it. The fields
        // below are set on this copy, which goes to the deck; they aren't written back to the
        // library here.
        LibraryTrack t = test::insertTrack(app.library(), "/music/sunset.mp3", 240);
        t.title = "Sunset Boulevard (Extended Mix)";
        t.artist = "Nadia Vell";
        t.genre = "Deep House";
        t.bpm = 124;
        t.gridAnchor = 0.1;
        t.key = MusicalKey::parse("8A");
        t.energy = 7;
        t.hasArtwork = true;
        const auto path = app.library().artworkURL(t);
        // A failed ASSERT returns from this helper, not from the calling test. The deck then stays
        // empty and the test runs on, so its later failures follow from this one.
        ASSERT_TRUE(path.has_value());
        // QImage::save doesn't create folders, so the cover's folder has to exist before the save.
        QDir().mkpath(QFileInfo(*path).path());
        QImage cover(200, 200, QImage::Format_RGB32);
        cover.fill(QColor(200, 40, 60));
        // Rows 0 to 99 stay red and rows 100 to 199 turn blue, so a probe at a quarter of the
        // height must find red if the cover is drawn upright.
        for (int y = 100; y < 200; ++y)
            for (int x = 0; x < 200; ++x) cover.setPixelColor(x, y, QColor(40, 60, 200));
        // JPEG is lossy even in flat areas, which is why the cover's colour is later compared with
        // a tolerance and not exactly.
        ASSERT_TRUE(cover.save(*path, "JPEG", 90));
        hold(0, t);
    }
    void holdTagOnlyAnalysing() {
        // No analysed tempo, only the 126 from the file's tag, so the BPM shown for this deck has
        // to come from the tag.
        LibraryTrack t = test::trackRecord(2, std::nullopt, 126.0);
        t.title = "Copper Sky";
        t.artist = "The Lowlands";
        t.tagKey = "5B";
        // The same 2 as in the track record above: the queue must name this very track for the
        // deck to count as being analysed. The deck gets this library before the track arrives.
        analysing.analyzing.insert(2);
        deck(1).library = &analysing;
        hold(1, t);
    }
    void holdLive() {
        LibraryTrack t = test::trackRecord(3, 98.4);
        t.title = "Live at the Roundhouse";
        t.artist = "Orrin Kaye Band";
        t.genre = "Funk";
        // A tempo range around 98.4 marks the track as having no steady beat; the BPM box then
        // writes its value with a tilde, "~98.4".
        t.bpmLow = 96.1;
        t.bpmHigh = 101.3;
        t.key = MusicalKey::parse("3B");
        t.energy = 6;
        hold(1, t);
    }
    // Shows the window and settles before the picture, because a hidden widget isn't laid out to
    // its final size. Checks that use geometry or visibility can run after this call.
    test::Screenshot shoot(const char* name) {
        view.show();
        settle();
        return test::takeScreenshot(view, screenSize, QStringLiteral("deck/") + name);
    }
    // Every header item and the GRID chip inside the card, overlapping none.
    void expectInSlots(int i) {
        // Works in two coordinate systems: the header's items are compared in the header's own,
        // the header and the grid chip in the card's. A rectangle must be mapped to the matching
        // one before it is added to either check.
        DeckPanelView& p = panel(i);
        const QRect card = p.rect();
        TrackHeaderView& hd = header(i);
        const QRect head(hd.mapTo(&p, QPoint()), hd.size());
        EXPECT_TRUE(card.contains(head)) << i;
        // Hidden items are left out, since they may keep stale geometry. The numbers in a failure
        // message therefore count visible items, not positions in the list above.
        std::vector<QRect> items;
        for (QWidget* w : std::initializer_list<QWidget*>{hd.letterBadge(), hd.cover(), hd.titleView(), hd.notice(),
                                                          hd.bpmBox(), hd.keyBox(), hd.energyBox()})
            if (w->isVisible()) items.emplace_back(w->mapTo(&hd, QPoint()), w->size());
        // b starts after a, so each pair is compared once and no item with itself: seven visible
        // items make 21 pairs.
        for (std::size_t a = 0; a < items.size(); ++a) {
            EXPECT_TRUE(QRect(QPoint(), hd.size()).contains(items[a])) << i << " item " << a;
            for (std::size_t b = a + 1; b < items.size(); ++b)
                EXPECT_FALSE(items[a].intersects(items[b])) << i << " items " << a << ", " << b;
        }
        GridButton* grid = p.gridButton();
        const QRect chip(grid->mapTo(&p, QPoint()), grid->size());
        for (QWidget* other : {static_cast<QWidget*>(p.cueButton()), static_cast<QWidget*>(p.playButton()),
                               static_cast<QWidget*>(p.timeReadout()), static_cast<QWidget*>(&hd)})
            EXPECT_FALSE(chip.intersects(QRect(other->mapTo(&p, QPoint()), other->size()))) << i;
        EXPECT_TRUE(card.contains(chip)) << i;
    }
};

TEST(DeckScreens, BothDecksEmpty) {
    Window w;
    const auto shot = w.shoot("both-empty");
    for (int i : {0, 1}) {
        w.expectInSlots(i);
        EXPECT_EQ(w.header(i).titleView()->title(), "No track loaded");
        EXPECT_FALSE(w.panel(i).gridButton()->isEnabled());
        TrackHeaderView& hd = w.header(i);
        // With the 2 added below, the probe is 3 pixels in from the badge's left edge at half
        // height, on the fill beside the letter and not on the letter.
        const QPoint letter = hd.letterBadge()->mapTo(&w.view, QPoint(1, hd.letterBadge()->height() / 2));
        EXPECT_TRUE(test::isColour(shot.grab, letter + QPoint(2, 0), Theme::deckAccent(i), 6)) << i;
    }
    // Deck A: GRID right of PLAY; deck B: left of CUE.
    EXPECT_GT(w.panel(0).gridButton()->x(), w.panel(0).playButton()->x());
    EXPECT_LT(w.panel(1).gridButton()->x(), w.panel(1).cueButton()->x());
}

TEST(DeckScreens, ACoverOnAAndATagOnlyTrackAnalysingOnB) {
    Window w;
    w.holdWithCover();
    w.holdTagOnlyAnalysing();
    ArtworkThumbnail* cover = w.header(0).cover();
    w.view.show();
    settle();
    // The cover doesn't have to be there on the first paint, so each round repaints the thumbnail
    // and grabs it again until the red of the upper half shows. Everything after this may rely on
    // the image being loaded.
    ASSERT_TRUE(test::pumpUntil([&] {
        cover->repaint();
        return test::isColour(cover->grab().toImage(), QPoint(cover->width() / 2, cover->height() / 4),
                              QColor(200, 40, 60), 14);
    }, 10));
    w.shoot("a-cover-b-analysing");
    for (int i : {0, 1}) w.expectInSlots(i);
    EXPECT_EQ(w.header(1).notice()->text(), "Analyzing\u2026");
    // Two decimals from the tag's 126, and the grid chip repeats the same text.
    EXPECT_EQ(w.header(1).bpmBox()->value(), "126.00");
    EXPECT_EQ(w.panel(1).gridButton()->trailingText(), "126.00");

    // The thumbnail file gone and the cache cleared: the placeholder.
    ASSERT_TRUE(cover->path().has_value());
    // Both the file and the cached image have to go: with either left, the repaint could still
    // draw the cover.
    ASSERT_TRUE(QFile::remove(*cover->path()));
    ArtworkCache::shared().clear();
    cover->repaint();
    // Probed near the left edge, away from the middle of the placeholder. The cover would show its
    // red or blue here, both far from the raised panel colour.
    EXPECT_TRUE(test::isColour(cover->grab().toImage(), QPoint(3, cover->height() / 2), Theme::panelRaised(), 3));
}

TEST(DeckScreens, AOffZeroAndBLive) {
    Window w;
    w.holdWithCover();
    w.holdLive();
    // The tempo is in percent: 124 × 1.025 = 127.10, which the box shows as its value, with the
    // untouched 124.00 as the original.
    w.deck(0).setTempo(2.5);
    settle();
    w.shoot("a-tempo-b-live");
    for (int i : {0, 1}) w.expectInSlots(i);
    EXPECT_EQ(w.header(0).bpmBox()->value(), "127.10");
    EXPECT_EQ(w.header(0).bpmBox()->original(), "124.00");
    EXPECT_EQ(w.header(1).bpmBox()->value(), "~98.4");
}

TEST(DeckScreens, TheGridPopoverOpenOnA) {
    Window w;
    w.holdWithCover();
    w.holdLive();
    // Where the screenshot puts the window, so the popover keeps its place.
    w.view.setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft(), screenSize));
    w.view.show();
    settle();
    GridButton* grid = w.panel(0).gridButton();
    QTest::mouseClick(grid, Qt::LeftButton);
    settle();
    Popover* pop = grid->popover();
    ASSERT_TRUE(pop && pop->isOpen());
    // Screen coordinates on both sides, because the popover and the chip don't share a parent to
    // map through. The range is half-open: the tip may sit on the chip's first column but not on
    // the one just past its last.
    const int arrowX = pop->mapToGlobal(pop->arrowTip()).x();
    const QPoint chip = grid->mapToGlobal(QPoint());
    EXPECT_GE(arrowX, chip.x());
    EXPECT_LT(arrowX, chip.x() + grid->width());
    // The popover hangs below the chip: its top may touch the chip's lower edge but not cover it.
    EXPECT_GE(pop->y(), chip.y() + grid->height());
    EXPECT_TRUE(grid->isOn());
    // The picture last: showing the window again for it may close the popup.
    const QPoint at = pop->mapToGlobal(QPoint(0, 0)) - w.view.mapToGlobal(QPoint(0, 0));
    // A popover is a window of its own, so a grab of the main window doesn't contain it. It is
    // grabbed by itself and painted into a copy of the screenshot at the offset worked out above.
    const QImage popover = pop->grab().toImage();
    const auto shot = test::takeScreenshot(w.view, screenSize, "deck/grid-popover");
    QImage combined = shot.grab;
    QPainter p(&combined);
    p.drawImage(at, popover);
    // The painter has to let go of the image before it is saved.
    p.end();
    combined.save(QStringLiteral(QF_SCREENS_DIR "/deck/grid-popover-combined.png"));
    // The screenshot may have closed it already, so the state is asked first.
    if (pop->isOpen()) pop->close();
}

// ---- performance pads -----------------------------------------------------------

using Mode = DeckViewModel::PadMode;

// Both decks on a 120 BPM grid from 0, 200 s long.
void holdGridTracks(Window& w) {
    for (int i : {0, 1}) {
        // A beat lasts 0.5 s and a bar 2 s, counted from 0. The loop lengths and playheads in the
        // pad tests are chosen for this grid, so a new tempo here would change which pads light
        // up.
        LibraryTrack t = test::trackRecord(10 + i, 120.0, std::nullopt, 0.0);
        t.title = i == 0 ? "Night Drive (Club Mix)" : "Paper Lanterns";
        t.artist = i == 0 ? "Mara Quell" : "Odd Harbour";
        w.h.fakes[std::size_t(i)]->loadTrack(200);
        w.deck(i).track = t;
        w.deck(i).duration = 200;
    }
    settle();
}

// The pad block inside its card, under the deck row, touching no other part.
void expectPadsInPlace(Window& w, int i) {
    DeckPanelView& p = w.panel(i);
    PerformancePadsView* pads = p.pads();
    // Stops this helper alone if the pads are missing; the calling test goes on.
    ASSERT_TRUE(pads);
    EXPECT_EQ(p.slot("pads"), pads);
    const int m = int(PerformancePadsView::margin * w.view.deckScale());
    // The pad widget carries a margin around its pads, and that margin may lie over a neighbour.
    // Shrinking the rectangle by it leaves the part that must touch nothing.
    const QRect block = QRect(pads->mapTo(&p, QPoint()), pads->size()).adjusted(m, m, -m, -m);
    EXPECT_TRUE(p.rect().contains(block)) << i;
    for (QWidget* other : {static_cast<QWidget*>(p.cueButton()), static_cast<QWidget*>(p.playButton()),
                           static_cast<QWidget*>(p.timeReadout()), p.slot("stems"), p.slot("platter"),
                           static_cast<QWidget*>(p.tempoSection()), static_cast<QWidget*>(p.jogChip())})
        EXPECT_FALSE(block.intersects(QRect(other->mapTo(&p, QPoint()), other->size()))) << i << " "
                                                                                          << other->objectName().toStdString();
}

TEST(DeckScreens, PadsHotCuesWithARingingSavedLoop) {
    Window w;
    holdGridTracks(w);
    DeckViewModel::HotCueMap cues;
    cues.emplace(0, HotCue(0, 83, 0));
    cues.emplace(1, HotCue(1, 45.8, 9, "Drop"));
    // A saved loop of 4 beats: 2 s at 120 BPM, so it runs from 83 to 85. Cue 0 stands at the same
    // time but has no length.
    cues.emplace(2, HotCue(2, 83, 2, "Outro", 4.0));
    cues.emplace(3, HotCue(3, 12, -1));
    w.deck(0).hotCues = cues;
    w.h.fakes[0]->playhead = 84;
    // One millisecond off the saved loop at both ends. The pad must still ring, so the match can't
    // be an exact comparison of doubles. The playhead at 84 is inside the loop.
    w.deck(0).loopRange = ClosedRange<double>{83.001, 85.001};
    w.deck(0).loopActive = true;
    settle();
    const auto shot = w.shoot("pads-hot-cues");
    for (int i : {0, 1}) expectPadsInPlace(w, i);
    PerformancePadsView* pads = w.panel(0).pads();
    EXPECT_TRUE(pads->pad(2)->face.ring);
    // Pad 1's colour on screen, pad 5 empty (the panel shows through).
    const QPoint p1 = pads->pad(0)->mapTo(&w.view, QPoint(6, pads->pad(0)->height() - 5));
    EXPECT_TRUE(test::isColour(shot.grab, p1, Theme::cueColors()[0], 8));
    // Slot 4 has no cue, so the panel's own colour has to come through.
    const QPoint p5 = pads->pad(4)->mapTo(&w.view, QPoint(pads->pad(4)->width() / 2, pads->pad(4)->height() - 5));
    EXPECT_TRUE(test::isColour(shot.grab, p5, Theme::panel(), 8));
    // The loop-length selector in the header, lit: the loop button filled in the loop colour.
    LoopLengthSelector* selector = pads->hotCueSelector();
    ASSERT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->loopButton()->toolTip(), "Leave the loop");
    // Two pixels in from the button's left edge, clear of its symbol.
    const QPoint fill = selector->loopButton()->mapTo(&w.view, QPoint(2, selector->loopButton()->height() / 2));
    EXPECT_TRUE(test::isColour(shot.grab, fill, Theme::loopColor, 12));
}

TEST(DeckScreens, FXPageWithFX2OnAndItsMenuOpen) {
    Window w;
    holdGridTracks(w);
    for (int i : {0, 1}) w.deck(i).padMode = Mode::fx;
    w.deck(0).fxAmount = 0.6;
    // The window is put where the screenshot will put it, before the menu opens, so that the
    // menu's offset still fits the picture.
    w.view.setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft(), screenSize));
    w.view.show();
    settle();
    FXRow* row = w.panel(0).pads()->fxRow();
    // Pads count from 0, so pad 1 is FX2. The click has to reach the deck's own slot 1, not just
    // the button's look.
    QTest::mouseClick(row->pad(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(w.deck(0).fxSlots()[1].enabled);
    for (int i : {0, 1}) expectPadsInPlace(w, i);
    // This click has to return with the menu still open; a menu run in a blocking loop would hold
    // the test here.
    QTest::mouseClick(row->menuButton(1), Qt::LeftButton);
    settle();
    QMenu* menu = row->openMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    // The offset and the menu's picture are taken before the screenshot, which shows the window
    // again and could close the menu.
    const QPoint at = menu->mapToGlobal(QPoint(0, 0)) - w.view.mapToGlobal(QPoint(0, 0));
    const QImage picture = menu->grab().toImage();
    const auto shot = test::takeScreenshot(w.view, screenSize, "deck/fx-page");
    QImage combined = shot.grab;
    QPainter p(&combined);
    p.drawImage(at, picture);
    p.end();
    combined.save(QStringLiteral(QF_SCREENS_DIR "/deck/fx-page-menu-combined.png"));
    menu->close();
}

TEST(DeckScreens, StemsSplittingOnAAndDrumsSoloedOnB) {
    Window w;
    holdGridTracks(w);
    w.deck(0).stemStatus = DeckViewModel::StemStatus::separating(0.42);
    w.deck(1).stemStatus = {DeckViewModel::StemStatus::Kind::ready};
    // The set lists the stems that are heard. With drums alone in it, vocals are struck through
    // and drums stay lit, which is how a solo looks.
    w.deck(1).stemsOn = DeckViewModel::StemSet{Stem::drums};
    settle();
    const auto shot = w.shoot("stems-splitting-and-soloed");
    // slot() gives a plain widget, so the cast also checks that a stems view was really installed;
    // anything else gives null and fails the assertion.
    auto* a = dynamic_cast<StemsView*>(w.panel(0).slot("stems"));
    auto* b = dynamic_cast<StemsView*>(w.panel(1).slot("stems"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->statusText(), "Splitting 42%");
    EXPECT_TRUE(b->chip(Stem::vocals)->isStruck());
    EXPECT_FALSE(b->chip(Stem::drums)->isStruck());
    EXPECT_TRUE(b->chip(Stem::drums)->isLit());
    for (int i : {0, 1}) expectPadsInPlace(w, i);
    // Deck B's strip ends at the controls column's right edge, inside the card.
    EXPECT_TRUE(w.panel(1).rect().contains(QRect(b->mapTo(&w.panel(1), QPoint()), b->size())));
}

TEST(DeckScreens, StemsFailedSplit) {
    Window w;
    holdGridTracks(w);
    w.deck(0).stemStatus = {DeckViewModel::StemStatus::Kind::failed};
    settle();
    w.shoot("stems-failed");
    auto* a = dynamic_cast<StemsView*>(w.panel(0).slot("stems"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->statusText(), "Couldn\u2019t split this track");
}

TEST(DeckScreens, PadsLoopPageWithFourLit) {
    Window w;
    holdGridTracks(w);
    for (int i : {0, 1}) w.deck(i).padMode = Mode::loop;
    w.h.fakes[0]->playhead = 21;
    // 2 s at 120 BPM is 4 beats, which is the length on the pad at index 5. The playhead at 21 is
    // inside the loop, and the active flag turns the reloop chip into EXIT.
    w.deck(0).loopRange = ClosedRange<double>{20, 22};
    w.deck(0).loopActive = true;
    settle();
    const auto shot = w.shoot("pads-loop");
    for (int i : {0, 1}) expectPadsInPlace(w, i);
    PerformancePadsView* pads = w.panel(0).pads();
    EXPECT_TRUE(pads->pad(5)->face.lit);
    EXPECT_EQ(pads->reloopChip()->text(), "EXIT");
    EXPECT_TRUE(pads->reloopChip()->isVisible());
    const QPoint lit = pads->pad(5)->mapTo(&w.view, QPoint(5, pads->pad(5)->height() - 5));
    EXPECT_TRUE(test::isColour(shot.grab, lit, Theme::loopColor, 8));
}

TEST(DeckScreens, PadsSlicerWithPadSixHeld) {
    Window w;
    holdGridTracks(w);
    w.deck(0).padMode = Mode::slicer;
    w.deck(1).padMode = Mode::slicer;
    // 13.2 s is beat 26.4 at 120 BPM. In groups of eight beats the current one starts at beat 24,
    // so the playhead is in the third slice, index 2, and that pad carries the ring.
    w.h.fakes[0]->playhead = 13.2;
    w.h.fakes[0]->playing = true;
    w.deck(0).isPlaying = true;
    // The playing flag is set on both the fake and the model, then one poll brings the fake's
    // playhead into the model; without it the ring would have no position to follow.
    w.deck(0).pollOnce();
    settle();
    w.view.show();
    settle();
    PadButton* six = w.panel(0).pads()->pad(5);
    // A press without its release, so that the slice is still held when the picture is taken.
    // Index 5 is the sixth pad.
    test::press(six, QRectF(six->rect()).center());
    settle();
    EXPECT_EQ(w.deck(0).heldSlice(), 5);
    w.shoot("pads-slicer");
    EXPECT_TRUE(six->face.lit);
    // The ring marks the slice under the playhead and the light marks the held one, so two pads
    // are marked at once.
    EXPECT_TRUE(w.panel(0).pads()->pad(2)->face.ring);
    test::release(six, QRectF(six->rect()).center());
    EXPECT_FALSE(w.deck(0).heldSlice().has_value());
}

TEST(DeckScreens, PadsJumpAndRollPages) {
    Window w;
    holdGridTracks(w);
    w.deck(0).padMode = Mode::jump;
    w.deck(1).padMode = Mode::roll;
    settle();
    w.shoot("pads-jump-roll");
    for (int i : {0, 1}) expectPadsInPlace(w, i);
    EXPECT_EQ(w.panel(0).pads()->pad(0)->face.title, "\u221216");
}

TEST(DeckScreens, PadHeadersTakeTwoLinesAt1100Wide) {
    Window w;
    holdGridTracks(w);
    w.deck(0).padMode = Mode::loop;
    settle();
    const QSize narrow(1100, 924);
    w.view.resize(narrow);
    w.view.show();
    settle();
    // Breaking the header into two lines changes the heights below it, so queued layout requests
    // are delivered and settled once more before anything is measured.
    QCoreApplication::sendPostedEvents();
    settle();
    const auto shot = test::takeScreenshot(w.view, narrow, "deck/pads-1100");
    for (int i : {0, 1}) {
        PerformancePadsView* pads = w.panel(i).pads();
        EXPECT_TRUE(pads->arrangement().twoLines) << i;
        expectPadsInPlace(w, i);
        // The controls under the chips, their right edge on the block's.
        QWidget* last = pads->modeControls(0).back();
        const int m = int(std::lround(PerformancePadsView::margin * w.view.deckScale()));
        // QRect::right() is one less than the true edge, hence the + 1. The one-pixel tolerance
        // takes up the rounding of the scaled margin.
        EXPECT_NEAR(last->geometry().right() + 1, pads->width() - m, 1) << i;
        EXPECT_GT(last->y(), pads->modeChip(Mode::hotCue)->geometry().bottom()) << i;
        // The taller header must not push the content out of the card: the full height at the
        // current scale has to fit in the card's real height, give or take one pixel.
        EXPECT_LE(std::lround(w.panel(i).fullHeight() * w.view.deckScale()), w.panel(i).height() + 1) << i;
    }
}

TEST(DeckScreens, PadsRenamePopoverOpenOnA) {
    Window w;
    holdGridTracks(w);
    DeckViewModel::HotCueMap cues;
    cues.emplace(1, HotCue(1, 45.8, 1, "Drop"));
    w.deck(0).hotCues = cues;
    settle();
    w.view.setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft(), screenSize));
    w.view.show();
    settle();
    PerformancePadsView* pads = w.panel(0).pads();
    // Opens the popover for slot 1, the one slot with a cue here, and fills its field with the
    // cue's present name.
    pads->beginRename(1);
    Popover* pop = pads->renamePopover();
    ASSERT_TRUE(pop && pop->isOpen());
    EXPECT_EQ(pads->renameField()->text(), "Drop");
    const QPoint at = pop->mapToGlobal(QPoint(0, 0)) - w.view.mapToGlobal(QPoint(0, 0));
    const QImage popover = pop->grab().toImage();
    const auto shot = test::takeScreenshot(w.view, screenSize, "deck/pads-rename");
    QImage combined = shot.grab;
    QPainter p(&combined);
    p.drawImage(at, popover);
    p.end();
    combined.save(QStringLiteral(QF_SCREENS_DIR "/deck/pads-rename-combined.png"));
    if (pop->isOpen()) pop->close();
    // Closing the popover in either way, by the screenshot or by the call above, must end the
    // renaming, so no slot stays marked.
    EXPECT_FALSE(pads->renamingSlot().has_value());
}

} // namespace
} // namespace deck_screen_tests
