/*
 * Drives a single deck card on a fake engine deck, as deck A or as deck B, and checks its layout,
 * labels, border pixels and what its clicks do. The fixture builds the deck model first, then the
 * card on it, shows the card and lets events settle. Tests then click a button or set a model
 * property, settle again where the view has to catch up, and compare the card with the fake's
 * counters for plays, pauses, cues and seeks. Activation comes back through a callback that the
 * fixture counts and answers.
 */
#include "DeckViewTestSupport.h"
#include "WidgetTestSupport.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;

struct Panel {
    // Index 1 also sets the card's second constructor argument, which turns the layout round. With
    // withTrack false the deck is built bare, so the card starts in its disabled state.
    explicit Panel(int index, bool withTrack = true) : h(index) {
        DeckViewModel& deck = withTrack ? test::deckWithTrack(h, 200) : h.build();
        view = std::make_unique<DeckPanelView>(deck, index == 1, DeckActions::standard(deck), nullptr, *h.clock);
        // Takes the part of the card's owner: it counts the request, then hands the active state
        // back with setActive. The lambda holds this, so a Panel must stay where it was built.
        view->onActivate = [this] {
            ++activations;
            view->setActive(true);
        };
        view->resize(634, int(view->fullHeight()));
        view->show(); // a hidden widget gets its resize only when shown
        settle();
    }
    DeckViewModel& deck() { return h.model(); }
    // A child's rectangle in the panel.
    QRect place(QWidget* w) const { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); }

    // Declared before the view, so it is destroyed after it: the card refers to the harness's deck
    // and clock for its whole life.
    test::DeckHarness h;
    std::unique_ptr<DeckPanelView> view;
    int activations = 0;
};

using test::over;

// Deck A runs tempo, platter, controls and CUE, PLAY, grid chip; deck B the
// mirror of both rows, so the tempo column is on the screen's outer edge.
TEST(DeckPanel, DeckBIsTheMirrorOfDeckA) {
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        Panel p(index);
        const int tempo = p.place(p.view->tempoSection()).left();
        const int platter = p.place(p.view->slot("platter")).left();
        const int controls = p.place(p.view->timeReadout()).left();
        const int cue = p.place(p.view->cueButton()).center().x();
        const int play = p.place(p.view->playButton()).center().x();
        const int grid = p.place(p.view->slot("gridChip")).center().x();
        // The difference is signed and checked for both decks, so CUE stays left of PLAY even on
        // deck B; the mirror moves the grid chip to the other side of the pair but doesn't swap
        // the pair.
        EXPECT_EQ(play - cue, 62); // 52-point buttons, 10 apart
        EXPECT_EQ(p.place(p.view->slot("platter")).size(), QSize(160, 160));
        EXPECT_EQ(p.place(p.view->slot("overview")).height(), 42);
        EXPECT_EQ(p.place(p.view->tempoSection()).width(), 84);
        if (index == 0) {
            EXPECT_EQ(tempo, 12);
            EXPECT_LT(tempo, platter);
            EXPECT_LT(platter, controls);
            EXPECT_LT(cue, play);
            EXPECT_LT(play, grid);
        } else {
            EXPECT_EQ(controls, 12);
            EXPECT_LT(controls, platter);
            EXPECT_LT(platter, tempo);
            // QRect::right() is left + width - 1, so a 12-point margin in a 634-wide card gives
            // 621. With a width of 84 the column starts at 538.
            EXPECT_EQ(p.place(p.view->tempoSection()).right(), 634 - 12 - 1);
            EXPECT_LT(grid, cue);
            EXPECT_LT(cue, play);
        }
    }
}

TEST(DeckPanel, WithoutATrackOnlyTheJogChipWorks) {
    Panel p(0, false);
    EXPECT_FALSE(p.view->cueButton()->isEnabled());
    EXPECT_FALSE(p.view->playButton()->isEnabled());
    EXPECT_EQ(p.view->jogChip()->text(), "VINYL");
    EXPECT_TRUE(p.view->jogChip()->isOn());
    test::click(p.view->jogChip());
    settle();
    EXPECT_EQ(p.deck().jogMode(), DeckViewModel::JogMode::cdj);
    EXPECT_EQ(p.view->jogChip()->text(), "CDJ");
    EXPECT_FALSE(p.view->jogChip()->isOn());
    test::click(p.view->jogChip());
    // Read without settle(): the click changes the model at once, while the chip's text above is
    // read after the events have run.
    EXPECT_EQ(p.deck().jogMode(), DeckViewModel::JogMode::vinyl);
    EXPECT_EQ(p.h.fake->plays, 0);
}

// PLAY on the inactive deck plays it and makes it active; the border turns
// from the accent at 0.22 / 1 point to 0.85 / 1.5 points.
TEST(DeckPanel, PlayOnTheInactiveDeckPlaysAndActivates) {
    Panel p(1);
    const QColor accent = Theme::deckAccent(1), panel = Theme::panel();
    const int x = p.view->width() / 2;
    // The middle of the top edge, away from the corners. Row 0 holds the whole 1-point border and
    // row 1 is already plain panel, which is what the wider active border changes.
    QImage before = test::renderTransparent(*p.view);
    EXPECT_TRUE(test::near(test::pixel(before, x, 0), over(accent, 0.22, panel), 4));
    EXPECT_TRUE(test::near(test::pixel(before, x, 1), panel, 2));
    EXPECT_EQ(p.view->accessibleName(), "Deck B");

    test::click(p.view->playButton());
    settle();
    EXPECT_EQ(p.h.fake->plays, 1);
    EXPECT_TRUE(p.deck().isPlaying());
    EXPECT_EQ(p.activations, 1);
    EXPECT_TRUE(p.view->playButton()->isActive());
    EXPECT_EQ(p.view->playButton()->symbol(), Symbol::pause);
    EXPECT_EQ(p.view->playButton()->accessibleName(), "Pause");
    EXPECT_EQ(p.view->accessibleName(), "Deck B, active");
    QImage after = test::renderTransparent(*p.view);
    EXPECT_TRUE(test::near(test::pixel(after, x, 0), over(accent, 0.85, panel), 4));
    EXPECT_FALSE(test::near(test::pixel(after, x, 1), panel, 2)); // the half of the 1.5-point line

    test::click(p.view->playButton());
    settle();
    EXPECT_EQ(p.h.fake->pauses, 1);
    EXPECT_FALSE(p.deck().isPlaying());
    // The callback runs on each PLAY click, also for a pause and on a deck that is already active,
    // so an owner must accept repeats.
    EXPECT_EQ(p.activations, 2);
}

TEST(DeckPanel, ASyncedFollowerStartsOnTheMastersPhase) {
    Panel p(1);
    // Answers 12.5 whatever time it is asked about, so a seek to 12.5 can only have come from this
    // hook.
    p.deck().alignedStartTime = [](std::optional<double>) { return std::optional<double>(12.5); };
    p.deck().syncEnabled = true;
    test::click(p.view->playButton());
    // ASSERT and not EXPECT, because back() on an empty list is undefined.
    ASSERT_FALSE(p.h.fake->seeks.empty());
    EXPECT_EQ(p.h.fake->seeks.back(), 12.5);
    test::click(p.view->playButton()); // pause
    // Sync stays enabled here, so being the master is what suppresses the aligned seek. Clearing
    // the list first leaves just the next click's seeks to be seen.
    p.deck().isSyncMaster = true;
    p.h.fake->seeks.clear();
    test::click(p.view->playButton());
    EXPECT_TRUE(p.h.fake->seeks.empty());
    EXPECT_EQ(p.h.fake->plays, 2);
}

TEST(DeckPanel, CueCallsTheDeckOncePerClick) {
    Panel p(0);
    p.h.fake->playhead = 25;
    test::click(p.view->cueButton());
    EXPECT_EQ(p.h.fake->cues, 1);
    EXPECT_EQ(p.view->cueButton()->accessibleName(), "Cue");
    EXPECT_EQ(p.activations, 1);
}

// A click on an empty part of the card (padding, a gap, an empty slot) only
// activates; a press that ends outside the card does not.
TEST(DeckPanel, AClickOnAnEmptyPartOnlyActivates) {
    Panel p(0);
    // The point lies in the card's 12-point padding, so no child widget takes the click.
    test::click(p.view.get(), QPointF(4, 4));
    EXPECT_EQ(p.activations, 1);
    test::click(p.view->slot("pads"), QPointF(30, 30));
    EXPECT_EQ(p.activations, 2);
    test::sendMouse(p.view.get(), QEvent::MouseButtonPress, QPointF(4, 4));
    // The release is 20 points left of the card, so the press is dropped and the count stays at 2.
    test::sendMouse(p.view.get(), QEvent::MouseButtonRelease, QPointF(-20, 4), Qt::NoButton);
    EXPECT_EQ(p.activations, 2);
    EXPECT_EQ(p.h.fake->plays + p.h.fake->cues, 0);
    EXPECT_FALSE(p.deck().isPlaying());
}

TEST(DeckPanel, ALoadErrorShowsItsTextAndOKClearsIt) {
    Panel p(0);
    // The markup in the name is deliberate: QMessageBox guesses the format by default and could
    // show it as bold. Plain text keeps the file name as it is.
    const QString text = "“<b>song</b>.txt” isn’t a supported audio file.";
    p.deck().errorMessage = text;
    settle();
    QMessageBox* alert = p.view->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Couldn’t load track");
    EXPECT_EQ(alert->text(), text);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    alert->buttons()[0]->click();
    settle();
    EXPECT_FALSE(p.deck().errorMessage());
    EXPECT_FALSE(p.view->errorAlert());

    // A second error after the first was dismissed must raise an alert again, with the new text.
    p.deck().errorMessage = QString("Deck A is playing. Pause it before loading another track.");
    settle();
    ASSERT_TRUE(p.view->errorAlert());
    EXPECT_EQ(p.view->errorAlert()->text(), "Deck A is playing. Pause it before loading another track.");
}

TEST(DeckPanel, ButtonsTakeNoFocusAndNameTheirKeys) {
    Panel p(0);
    // findChildren goes down through nested widgets too. A focused QAbstractButton is pressed by
    // Space, and that key belongs to the active deck.
    for (QAbstractButton* b : p.view->findChildren<QAbstractButton*>()) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(p.view->cueButton()->toolTip(), "Cue (C) — while playing: return to the cue point and stop. While "
                                              "stopped: set the cue point here.");
    EXPECT_EQ(p.view->playButton()->toolTip(), "Play / Pause (Space acts on the active deck)");
}

} // namespace
