// The track menu and the tag editor on the real window (AppHarness, the
// app's own library file, generated WAV tracks): right-clicks in the
// table, each item chosen in the open menu, undo through the window's
// undo manager, the Delete key, and the tag sheet writing through to the
// library file while the audio files stay as they were.
#include "AppTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../Browser/TrackMenuSupport.h"
#include "../support/Screenshot.h"
#include "../support/UndoSteps.h"
#include "../../Platform/MediaFixtures.h"

#include "Desktop/RecordingServices.h"
#include "Library/SQLiteDatabase.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Browser/TagEditorView.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;

// The change announcements, then Qt's own events (sheets shown, widgets deleted).
void settleShown() {
    test::settle();
    QApplication::processEvents();
    // The events just handled can announce changes of their own, so the queue is settled a second
    // time before a test looks at the window.
    test::settle();
}
using Sidebar = LibraryViewModel::SidebarItem;

// Members are built in the order they are declared, and later ones use earlier ones: the harness
// yields the app, the store backs the layout, and the view needs both. Reordering them would hand
// out references to objects that don't exist yet.
struct MenuWindow : test::UndoSteps {
    MenuWindow() {
        view.resize(1512, 944);
        app.setUndoManager(&undo);
    }
    // The undo manager belongs to the base class. The app is detached from it here, while both are
    // still alive, before the members and then the base are destroyed.
    ~MenuWindow() { app.setUndoManager(nullptr); }

    test::AppHarness h;
    AppModel& app = h.build();
    LibraryViewModel& library = app.library();
    TempDir music{"qf-track-menu-music"};
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);

    // Generated files in the library, titles "Track 1" … in table order.
    std::vector<LibraryTrack> addTracks(int count) {
        std::vector<LibraryTrack> out;
        for (int i = 1; i <= count; ++i) {
            const auto path = music / ("Track " + std::to_string(i) + ".wav");
            // 22050 samples are half a second, which matches the duration stored in the metadata
            // below.
            test::writeWav(path, test::sinePcm(22050));
            ImportedMetadata meta("Track " + std::to_string(i));
            meta.artist = "Artist " + std::to_string(i);
            meta.genre = "House";
            meta.duration = 0.5;
            auto t = library.repository().insert(path.string(), meta, libraryNow());
            // The function returns a value, so the fatal ASSERT macros can't be used here. A
            // failed insert is reported and left out, which makes the result shorter than count.
            EXPECT_TRUE(t);
            if (t) out.push_back(*t);
        }
        // The rows went straight into the repository, so the view model has to reload before the
        // table can show them.
        library.reload();
        // Ascending title order makes t[0], t[1] and so on match the table rows. Titles sort as
        // text, so this is meant for the small counts used here, where each number has one digit.
        library.sortOrder = {{TrackColumn::title, true}};
        view.show();
        settleShown();
        return out;
    }
    TrackTable& table() {
        TrackTable* t = views.library->trackTable();
        EXPECT_TRUE(t);
        return *t;
    }
    // A right-click on a track's row; the menu that opened, if any.
    QMenu* rightClick(std::int64_t id) {
        TrackTable& t = table();
        // The track must be among the rows the table currently shows, because the optional row is
        // used without a check. The click lands in the middle of the artist cell, in viewport
        // coordinates.
        const QPoint at = t.cellRect(*t.tableModel().rowOf(id), TrackColumn::artist).center();
        QTest::mouseClick(t.viewport(), Qt::RightButton, {}, at);
        return test::openPopup();
    }
    // The path names the entries from the open menu down into its submenus. The result is false if
    // no menu opened or the entry could not be chosen; it says nothing about whether the action
    // itself succeeded. The event is ended before settling so that each choice forms an undo step
    // of its own.
    bool chooseOn(std::int64_t id, const QStringList& path) {
        if (!rightClick(id)) return false;
        const bool chosen = test::choose(path);
        endEvent();
        settleShown();
        return chosen;
    }
    // Sets the selection on the view model instead of clicking rows, then lets the table catch up.
    void select(const LibraryViewModel::Selection& ids) {
        library.selection = ids;
        settleShown();
    }
    std::unique_ptr<SQLiteDatabase> second() {
        // A separate connection to the same library file shows what was really written, not what
        // the view model holds in memory.
        auto db = SQLiteDatabase::open((h.folderPath() + "/library.sqlite").toStdString());
        EXPECT_TRUE(db);
        return db ? std::move(*db) : nullptr;
    }
    // This changes the file behind the view model's back, so a test that changes rows must reload
    // before it looks at tracks. A failed open leaves this function, not the calling test.
    void exec(const std::string& sql) {
        auto db = second();
        ASSERT_TRUE(db);
        auto r = db->run(sql, {});
        EXPECT_TRUE(r) << sql;
    }
    std::string text(const std::string& sql) {
        auto db = second();
        auto rows = db->query(sql, {}, [](const SQLiteDatabase::Statement& s) { return s.text(0); });
        return rows && !rows->empty() ? rows->front() : "<none>";
    }
    std::int64_t number(const std::string& sql) {
        auto db = second();
        auto rows = db->query(sql, {}, [](const SQLiteDatabase::Statement& s) { return s.integer(0); });
        // Here -1 stands for a failed query or no row.
        return rows && !rows->empty() ? rows->front() : -1;
    }
};

TEST(TrackMenuOnTheWindow, AnUnselectedRowIsActedOnAloneAndOutsideTheRowsNothingOpens) {
    MenuWindow w;
    auto t = w.addTracks(5);
    w.select({t[0].id, t[1].id, t[2].id});
    // The clicked row is the fifth, outside the selection of three, so it alone must reach the
    // queue and the selection must survive.
    ASSERT_TRUE(w.chooseOn(t[4].id, {"Add to Automix"}));
    EXPECT_EQ(w.library.selection(), (LibraryViewModel::Selection{t[0].id, t[1].id, t[2].id}));
    ASSERT_EQ(w.app.automix().queue().size(), 1u);
    EXPECT_EQ(w.app.automix().queue()[0].track.id, t[4].id);

    // One row left, so the table has room below it.
    w.library.searchText = "Track 5";
    settleShown();
    TrackTable& table = w.table();
    const QPoint below(30, table.viewport()->height() - 3);
    // A negative row means that the point lies below the last row. This confirms the setup, since
    // a click on a row would open the menu.
    ASSERT_LT(table.rowAt(below.y()), 0);
    QTest::mouseClick(table.viewport(), Qt::RightButton, {}, below);
    EXPECT_EQ(test::openPopup(), nullptr);
}

TEST(TrackMenuOnTheWindow, RatingsAndColoursAreOneUndoStepEach) {
    MenuWindow w;
    auto t = w.addTracks(4);
    // One track starts at 2 stars while the others have none, so undo has to restore a value per
    // track. Clearing the undo stack afterwards leaves the menu's rating as the first step on it.
    w.library.setRating(2, {t[1].id});
    w.endEvent();
    w.undo.removeAllActions();
    w.select({t[0].id, t[1].id, t[2].id, t[3].id});
    ASSERT_TRUE(w.chooseOn(t[2].id, {"Rating", QString::fromUtf8("\u2605\u2605\u2605\u2605\u2605")}));
    for (const auto& x : t) EXPECT_EQ(w.library.track(x.id)->rating, 5);
    EXPECT_EQ(w.undo.undoActionName(), "Rate 5 Stars");
    w.undoStep();
    EXPECT_EQ(w.library.track(t[1].id)->rating, 2);
    EXPECT_EQ(w.library.track(t[0].id)->rating, 0);
    // Four tracks changed, yet a single undo empties the stack, which proves that they were one
    // step.
    EXPECT_FALSE(w.undo.canUndo());

    // With nothing selected, the menu acts on the clicked row.
    w.select({});
    ASSERT_TRUE(w.chooseOn(t[0].id, {"Colour", "Green"}));
    EXPECT_EQ(w.library.track(t[0].id)->colorTag, 3);
    ASSERT_TRUE(w.chooseOn(t[0].id, {"Colour", "None"}));
    // "None" removes the colour altogether rather than storing a number for it.
    EXPECT_EQ(w.library.track(t[0].id)->colorTag, std::nullopt);
    EXPECT_EQ(w.undo.undoActionName(), "Clear Colour");
}

TEST(TrackMenuOnTheWindow, CratesNewFailingAndRemovedFrom) {
    MenuWindow w;
    auto t = w.addTracks(4);
    w.select({t[0].id, t[1].id, t[2].id});
    ASSERT_TRUE(w.chooseOn(t[0].id, {"Add to New Crate"}));
    // Smart crates are left out so that the counts below cover just the crates made by this test.
    const auto plain = [&] {
        std::vector<Crate> out;
        for (const Crate& c : w.library.crates())
            if (!c.isSmart()) out.push_back(c);
        return out;
    };
    ASSERT_EQ(plain().size(), 1u);
    const Crate made = plain()[0];
    EXPECT_EQ(made.name, "New Crate");
    EXPECT_EQ(w.library.crateTrackIDs().at(made.id), (std::vector<std::int64_t>{t[0].id, t[1].id, t[2].id}));

    // A store that fails: the alert, and nothing added.
    w.exec("CREATE TRIGGER fail_crates BEFORE INSERT ON crates BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    // Choosing still returns true: the entry was there and was triggered, and the failure happens
    // afterwards in the store.
    ASSERT_TRUE(w.chooseOn(t[3].id, {"Add to New Crate"}));
    EXPECT_EQ(plain().size(), 1u);
    QMessageBox* alert = w.views.library->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Library");
    EXPECT_TRUE(alert->text().startsWith(QString::fromUtf8("Couldn\u2019t create crate: "))) << alert->text().toStdString();
    // The alert is closed and settled before the test goes on to use the table again.
    alert->close();
    settleShown();
    w.exec("DROP TRIGGER fail_crates");

    // With the crate showing, "Remove from Crate" takes rows out of it only.
    w.library.renameCrate(made.id, "Warm-up");
    // The crate shown in the sidebar decides what removal means, both for the menu entry here and
    // for the Delete key further down.
    w.library.sidebar = Sidebar::crate(made.id);
    settleShown();
    w.select({t[0].id, t[1].id});
    ASSERT_TRUE(w.chooseOn(t[1].id, {"Remove from Crate"}));
    // Two of the three tracks leave the crate, while the library still has its four tracks.
    EXPECT_EQ(w.library.crateTrackIDs().at(made.id), (std::vector<std::int64_t>{t[2].id}));
    EXPECT_EQ(w.library.tracks().size(), 4u);
    // The Delete key: from the crate while it shows, from the library on All Tracks.
    w.select({t[2].id});
    w.table().setFocus();
    QTest::keyClick(&w.table(), Qt::Key_Delete);
    w.endEvent();
    settleShown();
    // The crate keeps its entry with an empty list after its last track is gone, so at() still
    // finds it.
    EXPECT_TRUE(w.library.crateTrackIDs().at(made.id).empty());
    EXPECT_EQ(w.library.tracks().size(), 4u);
    w.library.sidebar = Sidebar::allTracks();
    settleShown();
    w.select({t[3].id});
    w.table().setFocus();
    // The same key handling now removes from the library, because All Tracks is showing. Backspace
    // is used here and Delete above, so both keys are covered.
    QTest::keyClick(&w.table(), Qt::Key_Backspace);
    w.endEvent();
    settleShown();
    EXPECT_FALSE(w.library.track(t[3].id));
    EXPECT_EQ(w.undo.undoActionName(), "Remove Track");
}

TEST(TrackMenuOnTheWindow, AutomixAndTheSetGetTheTracksInTableOrder) {
    MenuWindow w;
    auto t = w.addTracks(4); // P, Q, X, Y in table order: tracks 1-4
    AutomixController& mix = w.app.automix();
    // With two tracks already waiting, "Play Next" has to insert at the front: the queue becomes
    // X, Y, P, Q. Appending would give P, Q, X, Y.
    mix.add({t[0], t[1]});
    // Y selected first, then X: the table's order still wins.
    w.select({t[3].id});
    w.select({t[3].id, t[2].id});
    ASSERT_TRUE(w.chooseOn(t[3].id, {"Play Next in Automix"}));
    std::vector<std::int64_t> queued;
    for (const auto& item : mix.queue()) queued.push_back(item.track.id);
    EXPECT_EQ(queued, (std::vector<std::int64_t>{t[2].id, t[3].id, t[0].id, t[1].id}));

    // No set is selected at first, so "Add to Current Set" has to create one and select it. The
    // click is on one of the two selected rows, so both tracks go in, in table order.
    ASSERT_FALSE(w.library.selectedSetID());
    ASSERT_TRUE(w.chooseOn(t[2].id, {"Add to Current Set"}));
    ASSERT_TRUE(w.library.selectedSetID());
    ASSERT_EQ(w.library.sets().size(), 1u);
    EXPECT_EQ(w.library.sets()[0].name, "New Set");
    std::vector<std::int64_t> order;
    for (const auto& x : w.library.setTracks()) order.push_back(x.id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{t[2].id, t[3].id}));
}

TEST(TrackMenuOnTheWindow, BPMReanalysisRevealAndRemoval) {
    // Declared before the window, so it is still alive while the window is torn down. It records
    // the paths the file manager is asked to show, which the test reads below.
    desktop::RecordingServices desktop;
    MenuWindow w;
    auto t = w.addTracks(3);
    // A gridded 135 BPM track, a bridge, a track without BPM.
    w.exec("UPDATE tracks SET bpm = 135, grid_anchor = 1.7, analysis_version = 1 WHERE id = " + std::to_string(t[0].id));
    auto bridge = w.library.repository().insertGenerated((w.music / "bridge.wav").string(), ImportedMetadata("Bridge"),
                                                         TempoMap(120, 128, 16, 32, 16, 4, 0), 5, libraryNow());
    ASSERT_TRUE(bridge);
    // Both the SQL update and the generated bridge bypassed the view model, so it must reload to
    // see them.
    w.library.reload();
    settleShown();
    // These are copies taken before the change. The bridge and the track without BPM are in the
    // selection too, but scaling must leave them as they are.
    const auto bridgeBefore = *w.library.track(bridge->id);
    const auto plainBefore = *w.library.track(t[1].id);
    w.select({t[0].id, t[1].id, bridge->id});
    ASSERT_TRUE(w.chooseOn(t[0].id, {"BPM", QString::fromUtf8("\u00d7\u2154 (e.g. 135 \u2192 90)")}));
    const auto scaled = *w.library.track(t[0].id);
    ASSERT_TRUE(scaled.bpm && scaled.gridAnchor);
    // 135 × 2/3 = 90.
    EXPECT_NEAR(*scaled.bpm, 90, 1e-9);
    EXPECT_GE(*scaled.gridAnchor, 0);
    // The anchor must stay within the first bar at the new tempo: four beats at 90 BPM last 4 × 60
    // / 90, about 2.67 seconds.
    EXPECT_LT(*scaled.gridAnchor, 4 * 60.0 / 90);
    EXPECT_EQ(w.undo.undoActionName(), QString::fromUtf8("BPM \u00d7\u2154"));
    EXPECT_EQ(w.library.track(bridge->id)->bpm, bridgeBefore.bpm);
    EXPECT_EQ(w.library.track(t[1].id)->bpm, plainBefore.bpm);

    // Re-analyze: the row's BPM cell shows the spinner while it is queued.
    // A minute of audio keeps the analysis running past the checks, and they
    // come before the main queue can deliver its end.
    w.select({});
    test::writeWav(t[2].path, test::sinePcm(44100 * 60));
    // The menu is driven directly here because chooseOn settles afterwards, and that could deliver
    // the end of the analysis before the checks run.
    ASSERT_TRUE(w.rightClick(t[2].id));
    ASSERT_TRUE(test::choose({"Re-analyze"}));
    EXPECT_TRUE(w.library.isAnalyzing(t[2].id));
    TrackTable& table = w.table();
    const LibraryTrack queued = *w.library.track(t[2].id);
    EXPECT_TRUE(table.tableModel().analyzing(queued));
    // Feeds the table's own analyzing flag into the cell function, which ties the queued state to
    // what the row displays.
    EXPECT_EQ(TrackCells::bpm(queued, table.tableModel().analyzing(queued)).kind, BPMCellLook::Kind::analyzing);

    ASSERT_TRUE(w.chooseOn(t[1].id, {"Show in File Manager"}));
    ASSERT_EQ(desktop.fileManager.shown.size(), 1u);
    EXPECT_EQ(desktop.fileManager.shown[0], QStringList{QString::fromStdString(t[1].path)});

    // Removal: at once, no dialog; undo brings the track back with its crate and cue.
    auto crate = w.library.createCrate("Keep");
    ASSERT_TRUE(crate);
    w.library.addTracks({t[1].id}, crate->id);
    // The cue at 0.25 seconds lies inside the half-second track. Together with the crate it gives
    // undo related data to restore, not just the track row.
    w.library.saveCue(HotCue(2, 0.25), t[1].id, "Set Hot Cue");
    // Ends the setup's undo group, so that the single undo below takes back the removal and not
    // the crate or the cue.
    w.endEvent();
    w.select({t[1].id});
    ASSERT_TRUE(w.chooseOn(t[1].id, {QString::fromUtf8("Remove from Library\u2026")}));
    EXPECT_FALSE(w.library.track(t[1].id));
    // The menu title ends in an ellipsis, but no modal window may be open once the track is gone.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    w.undoStep();
    settleShown();
    ASSERT_TRUE(w.library.track(t[1].id));
    // The track returns under its old id, so its crate entry and its cue can be found by that id
    // again.
    EXPECT_EQ(w.library.crateTrackIDs().at(crate->id), (std::vector<std::int64_t>{t[1].id}));
    EXPECT_EQ(w.library.cues(t[1].id).size(), 1u);
}

// "Edit Tags of 3 Tracks…" opens the sheet in table order; Save writes the
// library file, not the audio files, as one undo step.
TEST(TagEditorOnTheWindow, SaveWritesTheLibraryAndLeavesTheFiles) {
    MenuWindow w;
    auto t = w.addTracks(3);
    // One track gets a year and the others keep theirs, so the test can check that undo restores
    // the old value instead of clearing it.
    w.exec("UPDATE tracks SET year = 1987 WHERE id = " + std::to_string(t[0].id));
    w.library.reload();
    settleShown();
    std::vector<QByteArray> sums;
    // Checksums taken before editing allow a byte-level comparison of the audio files after
    // saving.
    for (const auto& x : t) sums.push_back(test::fileChecksum(QString::fromStdString(x.path)));
    w.undo.removeAllActions();
    // The ids are given out of table order on purpose; the sheet's list must still come out as
    // tracks 1, 2, 3.
    w.select({t[2].id, t[0].id, t[1].id});
    ASSERT_TRUE(w.chooseOn(t[1].id, {QString::fromUtf8("Edit Tags of 3 Tracks\u2026")}));
    EXPECT_EQ(w.library.tagEditorIDs(), (std::vector<std::int64_t>{t[0].id, t[1].id, t[2].id}));
    TagEditorView* sheet = w.views.library->tagEditor();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Window modality and the parent tie the sheet to this one window instead of blocking the
    // whole application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), w.view.window());
    EXPECT_EQ(sheet->titleText(), "Edit Tags of 3 Tracks");
    QLineEdit* artist = sheet->field(TagEditing::Field::artist);
    // The three artists differ, so the field stays empty and shows a placeholder instead of one
    // track's value.
    EXPECT_EQ(artist->placeholderText(), "Mixed");
    // Under X the screen shows the sheet over the window.
    test::takeScreenshot(w.view, QSize(1512, 944), "browser/tag-editor-window");
    ASSERT_EQ(w.views.library->tagEditor(), sheet);
    // Typing a letter and deleting it leaves the field empty but edited. That must clear the
    // artist on the three tracks, while an untouched field such as the title keeps each track's
    // own value.
    QTest::keyClick(artist, Qt::Key_A);
    QTest::keyClick(artist, Qt::Key_Backspace);
    QLineEdit* year = sheet->field(TagEditing::Field::year);
    // The spaces around the year must be dropped before it is read as a number. Return in the
    // field then saves the sheet.
    QTest::keyClicks(year, " 1999 ");
    QTest::keyClick(year, Qt::Key_Return);
    w.endEvent();
    settleShown();
    EXPECT_EQ(w.views.library->tagEditor(), nullptr);
    EXPECT_EQ(w.library.tagEditorIDs(), std::nullopt);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string id = std::to_string(t[i].id);
        EXPECT_EQ(w.text("SELECT artist FROM tracks WHERE id = " + id), "");
        EXPECT_EQ(w.text("SELECT title FROM tracks WHERE id = " + id), t[i].title);
        EXPECT_EQ(w.number("SELECT year FROM tracks WHERE id = " + id), 1999);
        EXPECT_EQ(test::fileChecksum(QString::fromStdString(t[i].path)), sums[i]);
    }
    EXPECT_EQ(w.undo.undoActionName(), "Edit Tags of 3 Tracks");
    w.undoStep();
    // One undo covers both fields and the different tracks: the year of the first and the artist
    // of the second come back.
    EXPECT_EQ(w.library.track(t[0].id)->year, 1987);
    EXPECT_EQ(w.library.track(t[1].id)->artist, "Artist 2");
}

TEST(TagEditorOnTheWindow, CancelEscapeAndCloseWriteNothing) {
    MenuWindow w;
    auto t = w.addTracks(2);
    w.undo.removeAllActions();
    const auto before = w.library.tracks();
    // The three rounds close the sheet with the Cancel button, with Escape inside a field, and by
    // closing the widget itself.
    for (int way = 0; way < 3; ++way) {
        // Setting the ids on the view model opens the sheet without going through the menu, and
        // closing it has to set them back to nothing.
        w.library.tagEditorIDs = std::vector<std::int64_t>{t[0].id};
        settleShown();
        TagEditorView* sheet = w.views.library->tagEditor();
        ASSERT_TRUE(sheet) << way;
        // Text is typed first so that there is an edit to discard; an unchanged sheet would prove
        // little.
        QTest::keyClicks(sheet->field(TagEditing::Field::title), "changed");
        if (way == 0) sheet->cancelButton()->click();
        if (way == 1) QTest::keyClick(sheet->field(TagEditing::Field::title), Qt::Key_Escape);
        if (way == 2) sheet->close();
        w.endEvent();
        settleShown();
        EXPECT_EQ(w.library.tagEditorIDs(), std::nullopt) << way;
        EXPECT_EQ(w.views.library->tagEditor(), nullptr) << way;
    }
    EXPECT_FALSE(w.undo.canUndo());
    // The whole track is compared, not just the title, so a stray write to another compared field
    // would show up too.
    EXPECT_EQ(w.library.tracks()[0], before[0]);
    // Cleared elsewhere, the sheet closes.
    w.library.tagEditorIDs = std::vector<std::int64_t>{t[1].id};
    settleShown();
    ASSERT_TRUE(w.views.library->tagEditor());
    // This is the opposite direction: the view model drops the ids and the open sheet has to
    // follow.
    w.library.tagEditorIDs = std::nullopt;
    settleShown();
    EXPECT_EQ(w.views.library->tagEditor(), nullptr);
}

TEST(TagEditorOnTheWindow, AFailingWriteShowsTheAlertAndTheSheetGoes) {
    MenuWindow w;
    auto t = w.addTracks(1);
    // The trigger aborts each update of the tracks table. It is added after the track was inserted
    // and stays until the checks on the sheet and the alert are done.
    w.exec("CREATE TRIGGER fail_tags BEFORE UPDATE ON tracks BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    w.library.tagEditorIDs = std::vector<std::int64_t>{t[0].id};
    settleShown();
    TagEditorView* sheet = w.views.library->tagEditor();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->fileNameText(), "Track 1.wav");
    // The extra text makes the genre differ from "House", so that saving has something to write
    // and runs into the trigger.
    QTest::keyClicks(sheet->field(TagEditing::Field::genre), " Deep");
    sheet->saveButton()->click();
    w.endEvent();
    settleShown();
    // The sheet closes even though the write failed; the error is shown in the library panel's
    // alert instead.
    EXPECT_EQ(w.views.library->tagEditor(), nullptr);
    QMessageBox* alert = w.views.library->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith(QString::fromUtf8("Couldn\u2019t save the tags: "))) << alert->text().toStdString();
    // The failed edit must not stay in the view model either. The last check reads the same value
    // from the file, so memory and storage agree.
    EXPECT_EQ(w.library.track(t[0].id)->genre, "House");
    w.exec("DROP TRIGGER fail_tags");
    EXPECT_EQ(w.text("SELECT genre FROM tracks WHERE id = " + std::to_string(t[0].id)), "House");
}

} // namespace
