// The GRID chip and its popover on a deck model over the recording fake and
// the library stand-in (which records each edit; tests report the track back
// as the library would), then on the app model with its real library: the
// chip's states, opening and closing, the typed BPM, the nudges, halving and
// doubling, the downbeat, what needs a grid, and taps by the T key.
#include "AppTestSupport.h"
#include "DeckViewTestSupport.h"
#include "../support/Screenshot.h"
#include "../support/UndoSteps.h"

#include "Desktop/Modifiers.h"
#include "Library/SQLiteDatabase.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/DeckViews/BeatGridTools.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace beat_grid_tests {
namespace {

using namespace qf;
using test::settle;

// The members' order matters on teardown: the host goes first and takes the chip, its child, with
// it, while the library and the harness it works on are still alive.
struct Tools {
    explicit Tools(std::optional<LibraryTrack> t = grid128()) {
        // build() makes the model that deck() and load() hand out, so it has to come before both.
        DeckViewModel& deck = h.build();
        deck.library = &library;
        // The track goes on the deck before the chip exists, so the chip has to read its first
        // state from the model. Passing nullopt leaves the deck empty.
        if (t) load(*t);
        host.resize(400, 200);
        chip = new GridButton(deck, &host);
        chip->setGeometry(QRect(QPoint(150, 40), chip->sizeHint()));
        host.show();
        host.activateWindow();
        settle();
    }
    ~Tools() {
        // popover() is null until the chip has been opened once. An open popover is closed here,
        // before the host is destroyed.
        if (chip->popover()) chip->popover()->close();
    }
    // The second value is the library's own BPM, the third the BPM from the file's tag and the
    // fourth the grid anchor in seconds, so this track has a grid and no tag.
    static LibraryTrack grid128() { return test::trackRecord(1, 128.0, std::nullopt, 0.0); }
    DeckViewModel& deck() { return h.model(); }
    void load(const LibraryTrack& t) {
        // The fake player gets 200 s of audio before the model gets its track, so a playhead such
        // as 10.3 s lies well inside it.
        h.fake->loadTrack(200);
        deck().track = t;
        settle();
    }
    // A failed ASSERT leaves this helper and not the test that called it. The helper has to return
    // void for ASSERT to compile.
    void open() {
        QTest::mouseClick(chip, Qt::LeftButton);
        settle();
        ASSERT_TRUE(chip->showing());
        ASSERT_TRUE(chip->tools());
    }
    BeatGridToolsView& tools() { return *chip->tools(); }
    void focusField() {
        QLineEdit* field = tools().field();
        QTest::mouseClick(field, Qt::LeftButton);
        // The click should bring the focus by itself; asking for it directly covers a window that
        // doesn't hand it over on a click.
        if (!field->hasFocus()) field->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_TRUE(field->hasFocus());
    }
    // What the library does with a stored grid: the deck's track comes back.
    void reportBack() {
        // The fake's list of grid edits grows by one with each stored edit, and the count seen
        // last time tells whether there is a new one. After refused input there is none, so the
        // track and what the field shows are left as they were.
        if (library.grids.size() == reported) return;
        reported = library.grids.size();
        // A loaded track is needed here. BPM and anchor are changed on a copy that is then
        // assigned whole, so the deck gets both at once. If several edits came since the last
        // call, the newest one counts.
        LibraryTrack t = *deck().track();
        t.bpm = library.grids.back().grid.bpm;
        t.gridAnchor = library.grids.back().grid.anchor;
        deck().track = t;
        settle();
    }

    test::DeckHarness h;
    test::FakeLibrary library;
    QWidget host;
    GridButton* chip;
    std::size_t reported = 0;
};

TEST(GridChip, IsDisabledWithoutATrackAndShowsTheStoredBPMWithOne) {
    Tools empty(std::nullopt);
    EXPECT_FALSE(empty.chip->isEnabled());
    EXPECT_EQ(empty.chip->trailingText(), "");
    EXPECT_EQ(empty.chip->drawOpacity(), disabledOpacity);
    Tools loaded;
    EXPECT_TRUE(loaded.chip->isEnabled());
    EXPECT_EQ(loaded.chip->text(), "GRID");
    EXPECT_EQ(loaded.chip->trailingText(), "128.00");
    EXPECT_EQ(loaded.chip->leadingSymbol(), Symbol::grid3x3);
    EXPECT_EQ(loaded.chip->toolTip(),
              "Beat grid: tap tempo, type the BPM, \u00BD / 2\u00D7, nudge the grid, set the downbeat");
}

TEST(GridChip, OpensItsPopoverUnderItselfAndClosesEveryWay) {
    Tools x;
    x.open();
    Popover* pop = x.chip->popover();
    ASSERT_TRUE(pop && pop->isOpen());
    // A point at the chip's full height is the first row below it, so a popover touching the chip
    // passes.
    const QPoint chipBottom = x.chip->mapToGlobal(QPoint(0, x.chip->height()));
    EXPECT_GE(pop->y(), chipBottom.y());
    EXPECT_TRUE(pop->opensBelow());
    // The popover may be shifted sideways to fit the screen, but its arrow has to point somewhere
    // within the chip's width.
    const int arrowX = pop->mapToGlobal(pop->arrowTip()).x();
    EXPECT_GE(arrowX, chipBottom.x());
    EXPECT_LT(arrowX, chipBottom.x() + x.chip->width());
    // The title is searched for among the popover's descendants, so its place in the layout can
    // change without breaking this test.
    bool titled = false;
    for (QWidget* w : pop->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<PaintedText*>(w)) titled |= text->text() == "BEAT GRID \u00B7 DECK A";
    EXPECT_TRUE(titled);
    EXPECT_EQ(x.tools().field()->text(), "128.00");
    // Opening must not give the field the focus, since a focused field takes the T key that
    // otherwise taps.
    EXPECT_FALSE(x.tools().field()->hasFocus());
    EXPECT_TRUE(x.chip->isOn());
    EXPECT_TRUE(test::isColour(renderControl(*x.chip), QPoint(3, 13), Theme::deckAccent(0)));
    {
        // The popover is a window of its own and isn't part of the host's grab, so its picture is
        // painted over the host's at the distance between their global positions.
        QImage combined = x.host.grab().toImage();
        QPainter p(&combined);
        p.drawImage(pop->mapToGlobal(QPoint(0, 0)) - x.host.mapToGlobal(QPoint(0, 0)), pop->grab().toImage());
        // The painter has to let go of the image before it is saved.
        p.end();
        // save() doesn't create missing folders.
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/deck"));
        combined.save(QStringLiteral(QF_SCREENS_DIR "/deck/grid-popover-alone.png"));
    }

    // The chip again closes it, and it stays closed.
    QTest::mouseClick(x.chip, Qt::LeftButton);
    settle();
    EXPECT_FALSE(x.chip->showing());
    EXPECT_FALSE(pop->isOpen());
    EXPECT_FALSE(x.chip->isOn());
    // A second round of events catches a popover that the same click first closes and then opens
    // again a moment later.
    settle();
    EXPECT_FALSE(pop->isOpen());

    // Escape.
    x.open();
    QTest::keyClick(x.chip->popover(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(x.chip->showing());

    // A press outside.
    x.open();
    pop = x.chip->popover();
    // The popup sees every press while open; one outside its frame closes it.
    QTest::mouseClick(pop, Qt::LeftButton, {}, QPoint(-20, pop->height() + 20));
    settle();
    EXPECT_FALSE(pop->isOpen());
    EXPECT_FALSE(x.chip->showing());

    // Its anchor hidden.
    x.open();
    x.chip->hide();
    settle();
    EXPECT_FALSE(x.chip->showing());
    // Closing doesn't delete the popover, so it can still be asked for its state.
    EXPECT_FALSE(x.chip->popover()->isOpen());
}

TEST(GridChip, WithoutRoomBelowThePopoverOpensAboveTheChip) {
    Tools x;
    const QRect screen = x.host.screen()->availableGeometry();
    // QRect's bottom() is the last row inside the rectangle, hence the 1. With a screen from 0 to
    // 799 and a window 200 high, the window goes to 600 and ends exactly at the screen's edge.
    x.host.move(screen.left(), screen.bottom() + 1 - x.host.height());
    // Four pixels from the window's lower edge, which now lies on the screen's, there is no room
    // for the popover below the chip.
    x.chip->move(150, x.host.height() - x.chip->height() - 4);
    settle();
    x.open();
    Popover* pop = x.chip->popover();
    EXPECT_FALSE(pop->opensBelow());
    EXPECT_LE(pop->geometry().bottom(), x.chip->mapToGlobal(QPoint()).y());
    const QPoint tip = pop->mapToGlobal(pop->arrowTip());
    EXPECT_GE(tip.x(), x.chip->mapToGlobal(QPoint()).x());
    EXPECT_LT(tip.x(), x.chip->mapToGlobal(QPoint(x.chip->width(), 0)).x());
}

TEST(GridChip, ATypedBPMIsStoredOnlyWhenItIsOneNumberInRange) {
    // An empty stored value means that the text is refused and no edit may reach the library. The
    // text in after is what the field shows once Return has been handled.
    struct Row {
        QString text;
        bool paste; // set whole, as a paste gives it
        std::optional<double> stored;
        QString after;
    };
    // A comma works as the decimal point, and spaces around the number, a plus sign and an
    // exponent are accepted. 15 and 500 are numbers but out of range, nan and inf aren't finite,
    // and both 1e999 and the ten thousand nines are too large for a double.
    const std::vector<Row> rows = {
        {"128,5", false, 128.5, "128.50"}, {" 126\t", true, 126, "126.00"}, {"+127", false, 127, "127.00"},
        {"1e2", false, 100, "100.00"},     {"abc", false, {}, "128.00"},   {"15", false, {}, "128.00"},
        {"500", false, {}, "128.00"},      {"nan", false, {}, "128.00"},   {"inf", false, {}, "128.00"},
        {"1e999", false, {}, "128.00"},    {"12abc", false, {}, "128.00"}, {"", false, {}, "128.00"},
        {"1,2,3", false, {}, "128.00"},    {QString(10000, u'9'), true, {}, "128.00"},
    };
    for (const Row& row : rows) {
        // The cut keeps the row of ten thousand digits from flooding a failure message.
        SCOPED_TRACE(row.text.left(20).toStdString());
        // A new rig for each row means that the first recorded edit, if there is one, belongs to
        // this row.
        Tools x;
        x.open();
        x.focusField();
        QLineEdit* field = x.tools().field();
        field->clear();
        // Inserted text arrives as one piece, so the tab in it is a character. Typed as a key, it
        // would move the focus away instead.
        if (row.paste) field->insert(row.text);
        else QTest::keyClicks(field, row.text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(x.library.grids.size(), row.stored ? 1u : 0u);
        if (row.stored && !x.library.grids.empty()) {
            EXPECT_DOUBLE_EQ(x.library.grids[0].grid.bpm, *row.stored);
            EXPECT_EQ(x.library.grids[0].actionName, "Change BPM");
        }
        // After an accepted number the library's report brings the field its two decimals, as in
        // 128,5 becoming 128.50. After a refused one nothing is reported, and the field has to
        // return to 128.00 by itself.
        x.reportBack();
        EXPECT_EQ(field->text(), row.after);
        EXPECT_FALSE(field->hasFocus());
    }
}

TEST(GridChip, AFocusedFieldKeepsWhatIsTypedUntilItLosesFocus) {
    Tools x;
    x.open();
    x.focusField();
    QLineEdit* field = x.tools().field();
    field->clear();
    QTest::keyClicks(field, "13");
    // The report keeps the track's identity and changes its BPM, as when an edit made elsewhere
    // arrives in the middle of typing.
    LibraryTrack back = *x.deck().track();
    back.bpm = 256;
    x.deck().track = back; // the library reports the track back
    settle();
    EXPECT_EQ(field->text(), "13");
    field->clearFocus();
    settle();
    // Losing the focus brings in the BPM that was held back; the unfinished 13 is dropped.
    EXPECT_EQ(field->text(), "256.00");

    // Another track on the deck, the field unfocused: its BPM.
    x.load(test::trackRecord(2, 100.0, std::nullopt, 0.0));
    EXPECT_EQ(field->text(), "100.00");
    EXPECT_EQ(x.chip->trailingText(), "100.00");
}

TEST(GridChip, NudgesHalvesDoublesAndTheDownbeatGoToTheLibrary) {
    Tools x;
    x.h.fake->playhead = 10.3;
    x.open();
    BeatGridToolsView& t = x.tools();
    const double bar = 4 * 60 / 128.0; // 1.875 s
    struct Row {
        ChipButton* chip;
        Qt::KeyboardModifiers modifiers;
        double anchor;
    };
    // The fake doesn't report its edits back here, so each nudge starts again from anchor 0. Going
    // 5 ms earlier would give a negative anchor, which wraps into the bar: 1.875 - 0.005 = 1.870
    // s. With Alt the step is 1 ms.
    const std::vector<Row> rows = {
        {t.earlierChip(), Qt::NoModifier, bar - 0.005},
        {t.laterChip(), Qt::NoModifier, 0.005},
        {t.earlierChip(), Qt::AltModifier, bar - 0.001},
        {t.laterChip(), Qt::AltModifier, 0.001},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Alt is answered by this query as well as by the event's modifiers, and both are set to
        // agree. The lambda reads i by reference, so it has to be replaced once the loop is over.
        desktop::setAltQueryForTesting([&] { return bool(rows[i].modifiers & Qt::AltModifier); });
        QTest::mouseClick(rows[i].chip, Qt::LeftButton, rows[i].modifiers);
        settle();
        ASSERT_EQ(x.library.grids.size(), i + 1);
        EXPECT_NEAR(x.library.grids[i].grid.anchor, rows[i].anchor, 1e-9);
        EXPECT_DOUBLE_EQ(x.library.grids[i].grid.bpm, 128);
        EXPECT_EQ(x.library.grids[i].actionName, "Nudge Beat Grid");
    }
    desktop::setAltQueryForTesting(nullptr);

    // Halving and doubling are recorded as a factor for the library to apply, and not as a
    // finished grid like the nudges.
    QTest::mouseClick(t.halfChip(), Qt::LeftButton);
    QTest::mouseClick(t.doubleChip(), Qt::LeftButton);
    ASSERT_EQ(x.library.scales.size(), 2u);
    EXPECT_EQ(x.library.scales[0].factor, 0.5);
    EXPECT_EQ(x.library.scales[0].actionName, "Halve BPM");
    EXPECT_EQ(x.library.scales[1].factor, 2);
    EXPECT_EQ(x.library.scales[1].actionName, "Double BPM");

    QTest::mouseClick(t.downbeatChip(), Qt::LeftButton);
    // Four nudges and the downbeat; the two scalings in between have their own list.
    ASSERT_EQ(x.library.grids.size(), 5u);
    EXPECT_EQ(x.library.grids[4].actionName, "Set Downbeat");
    // The playhead is folded into the first bar: 10.3 - 5 * 1.875 = 0.925 s.
    EXPECT_NEAR(x.library.grids[4].grid.anchor, std::fmod(10.3, bar), 1e-9);
}

TEST(GridChip, ATagOnlyTrackWithoutAGridOffersWhatNeedsNoGrid) {
    Tools x(test::trackRecord(1, std::nullopt, 126.0));
    x.open();
    BeatGridToolsView& t = x.tools();
    struct Row {
        QWidget* control;
        bool enabled;
        QString tooltip, accessible;
    };
    // Scaling and nudging change a grid that exists, so they are off here. Tapping, typing and
    // setting the downbeat stay available on this track.
    const std::vector<Row> rows = {
        {t.tapChip(), true, "Tap tempo (T) \u2014 tap along with the beat; from the 4th tap the BPM is set", ""},
        {t.field(), true, "Type the correct BPM and press Return", "Track BPM"},
        {t.halfChip(), false, "Half the BPM (fixes double-time detection)", ""},
        {t.doubleChip(), false, "Double the BPM (fixes half-time detection)", ""},
        {t.earlierChip(), false, "Move the beat grid earlier (5 ms, Alt for 1 ms)", "Nudge grid earlier"},
        {t.laterChip(), false, "Move the beat grid later (5 ms, Alt for 1 ms)", "Nudge grid later"},
        {t.downbeatChip(), true,
         "Make the playhead position beat 1 of a bar. Park on a kick at the start of a phrase first.", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tooltip.toStdString());
        EXPECT_EQ(row.control->isEnabled(), row.enabled);
        EXPECT_EQ(row.control->toolTip(), row.tooltip);
        // An empty accessible name in the table means that it isn't checked.
        if (!row.accessible.isEmpty()) {
            EXPECT_EQ(row.control->accessibleName(), row.accessible);
        }
    }
    // With no BPM of the library's own, the field shows the tag's.
    EXPECT_EQ(t.field()->text(), "126.00");

    // Unloaded while open: every tool off, the popover stays.
    x.deck().track = std::nullopt;
    settle();
    EXPECT_FALSE(t.tapChip()->isEnabled());
    EXPECT_FALSE(t.field()->isEnabled());
    EXPECT_FALSE(t.downbeatChip()->isEnabled());
    EXPECT_FALSE(x.chip->isEnabled());
    EXPECT_TRUE(x.chip->showing());
}

// ---- on the app model ----

// Deck A of an app model over its real library, with one 60 s track at 128
// BPM anchored at 0, loaded, and the popover's chip in a window.
struct AppTools : test::UndoSteps {
    // Time stands still unless a test sets it, which makes the gaps between taps and between
    // nudges exact.
    ManualUptime uptime{100};
    test::AppHarness h;
    LibraryTrack stored;
    // A second connection to the library's file, which shows what was really written and not what
    // the models hold.
    std::unique_ptr<SQLiteDatabase> db;
    QWidget host;
    GridButton* chip = nullptr;

    AppTools() {
        auto& app = h.build();
        app.setUndoManager(&undo);
        stored = test::insertTrack(app.library(), "/music/t.mp3", 60);
        auto opened = SQLiteDatabase::open(QDir(h.folderPath()).filePath("library.sqlite").toStdString());
        // A constructor can't use ASSERT, so failures are recorded with EXPECT and the pointer is
        // taken just when opening worked.
        EXPECT_TRUE(opened.has_value());
        if (opened) db = std::move(*opened);
        EXPECT_TRUE(db->run("UPDATE tracks SET bpm = 128, grid_anchor = 0, analysis_version = 1 WHERE id = ?",
                            {SQLiteDatabase::Value::integer(stored.id)}));
        // The row was changed directly in the file, so the library has to read it again before the
        // deck takes its copy of the track.
        app.library().reload();
        h.fakes[0]->loadTrack(60);
        deck().track = *app.library().track(stored.id);
        deck().duration = 60;
        app.activeDeckIndex = 0;
        host.resize(400, 200);
        chip = new GridButton(deck(), &host);
        chip->setGeometry(QRect(QPoint(150, 40), chip->sizeHint()));
        host.show();
        host.activateWindow();
        settle();
    }
    ~AppTools() {
        if (chip->popover()) chip->popover()->close();
    }
    DeckViewModel& deck() { return h.app().deck(0); }
    BeatGridToolsView& tools() { return *chip->tools(); }
    // A failed query, or any number of rows but one, gives -1, which no expected BPM matches.
    double storedBPM() {
        auto rows = db->query("SELECT bpm FROM tracks WHERE id = ?", {SQLiteDatabase::Value::integer(stored.id)},
                              [](const SQLiteDatabase::Statement& s) { return s.real(0); });
        return rows && rows->size() == 1 ? rows->front() : -1;
    }
};

TEST(GridChipInLibrary, ATypedBPMIsOneUndoableStepInTheStore) {
    AppTools x;
    QTest::mouseClick(x.chip, Qt::LeftButton);
    settle();
    QLineEdit* field = x.tools().field();
    QTest::mouseClick(field, Qt::LeftButton);
    if (!field->hasFocus()) field->setFocus(Qt::MouseFocusReason);
    field->clear();
    QTest::keyClicks(field, "128,5");
    QTest::keyClick(field, Qt::Key_Return);
    // This ends the event the edit belongs to, so that it stands as a finished step which
    // undoStep() can take back.
    x.endEvent();
    settle();
    EXPECT_DOUBLE_EQ(x.storedBPM(), 128.5);
    EXPECT_EQ(x.undo.undoActionName(), "Change BPM");
    // Unlike in the tests on the fake, the real library brings the track back to the deck by
    // itself, and field and chip follow.
    EXPECT_EQ(field->text(), "128.50");
    EXPECT_EQ(x.chip->trailingText(), "128.50");
    x.undoStep();
    settle();
    EXPECT_DOUBLE_EQ(x.storedBPM(), 128);
    EXPECT_EQ(field->text(), "128.00");
}

TEST(GridChipInLibrary, TwoNudgesAreOneStepAndTheDownbeatStoresItsAnchor) {
    AppTools x;
    x.h.fakes[0]->playhead = 10.3;
    QTest::mouseClick(x.chip, Qt::LeftButton);
    settle();
    const auto anchor = [&] {
        auto rows = x.db->query("SELECT grid_anchor FROM tracks WHERE id = ?",
                                {SQLiteDatabase::Value::integer(x.stored.id)},
                                [](const SQLiteDatabase::Statement& s) { return s.real(0); });
        return rows && rows->size() == 1 ? rows->front() : -1;
    };
    QTest::mouseClick(x.tools().laterChip(), Qt::LeftButton);
    x.endEvent();
    // The second nudge comes 2 s after the first and still joins its undo step.
    x.uptime.set(102);
    QTest::mouseClick(x.tools().laterChip(), Qt::LeftButton);
    x.endEvent();
    // The library's report moves the deck's anchor to 0.005, so the second nudge starts there and
    // reaches 0.010.
    EXPECT_NEAR(anchor(), 0.010, 1e-9);
    EXPECT_EQ(x.undo.undoActionName(), "Nudge Beat Grid");
    x.undoStep();
    EXPECT_NEAR(anchor(), 0, 1e-9) << "both nudges were one step";

    QTest::mouseClick(x.tools().downbeatChip(), Qt::LeftButton);
    x.endEvent();
    EXPECT_NEAR(anchor(), 0.925, 1e-9); // 10.3 mod 1.875
    EXPECT_EQ(x.undo.undoActionName(), "Set Downbeat");
    x.undoStep();
    EXPECT_NEAR(anchor(), 0, 1e-9);
}

TEST(GridChipInLibrary, TheTKeyTapsWhileThePopoverIsOpenUnlessTheFieldHasFocus) {
    AppTools x;
    QTest::mouseClick(x.chip, Qt::LeftButton);
    settle();
    ChipButton* tap = x.tools().tapChip();
    // The time is set before the key is sent, as the tap is stamped while the key is handled.
    const auto press = [&](double at) {
        x.uptime.set(at);
        QTest::keyClick(x.chip->popover(), Qt::Key_T, Qt::NoModifier);
        x.endEvent();
        settle();
    };
    press(100);
    press(100.5);
    EXPECT_EQ(x.deck().tapCount(), 2);
    EXPECT_EQ(tap->litDots(), 2);
    const QImage image = renderControl(*tap);
    const QColor off = QColor::fromRgbF(1, 1, 1, 0.15f);
    // Each dot is sampled at its centre, where its edge can't blur the colour.
    const auto dotColour = [&](int i) { return image.pixelColor(tap->dotRect(image.size(), i).center().toPoint()); };
    EXPECT_TRUE(test::near(dotColour(0), Theme::deckAccent(0), 30));
    EXPECT_TRUE(test::near(dotColour(1), Theme::deckAccent(0), 30));
    EXPECT_FALSE(test::near(dotColour(2), Theme::deckAccent(0), 30));
    EXPECT_FALSE(test::near(dotColour(3), Theme::deckAccent(0), 30));
    (void)off;
    press(101);
    press(101.5);
    EXPECT_EQ(tap->litDots(), 4);
    // Four taps 0.5 s apart give 60 / 0.5 = 120 BPM, stored with the fourth tap.
    EXPECT_DOUBLE_EQ(x.storedBPM(), 120);
    EXPECT_EQ(x.undo.undoActionName(), "Tap Tempo");
    press(103.6); // 2.1 s later: a new series
    EXPECT_EQ(tap->litDots(), 1);

    QLineEdit* field = x.tools().field();
    QTest::mouseClick(field, Qt::LeftButton);
    if (!field->hasFocus()) field->setFocus(Qt::MouseFocusReason);
    // Only 0.4 s after the last tap, a T that reached the tapper would continue the series and
    // make the count 2. Staying at 1 shows that the field kept the key.
    x.uptime.set(104);
    QTest::keyClick(field, Qt::Key_T);
    settle();
    EXPECT_EQ(x.deck().tapCount(), 1);
}

} // namespace
} // namespace beat_grid_tests
