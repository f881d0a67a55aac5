// The play history view on a real library model over a real store
// (offscreen): the fixture night of three plays and an older one.
#include "../support/Screenshot.h"

#include "Core/Process.h"
#include "Desktop/RecordingServices.h"
#include "Library/LibraryRepository.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/LibraryTools/HistoryView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace qf;
using Column = HistoryTexts::Column;

// 2024-03-09 23:15:00 UTC.
constexpr double kNight = 1710026100;

// Each test gets its own library, settings and load log, but the default locale, the time zone and
// the main queue belong to the whole process. The constructor sets the first two before a view
// exists, and the destructor resets the queue.
class History : public ::testing::Test {
protected:
    History() {
        // The expected texts depend on both settings: "Sat, Mar 9, 2024 11:15 PM" needs the US
        // locale for its form and UTC for its hour. Under another zone the date itself could
        // shift, since the night starts 45 minutes before midnight.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The default member initializers have run before this body starts, so both settings
        // stores exist when they are dereferenced here.
        library = std::make_unique<LibraryViewModel>(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
        display = std::make_unique<DisplaySettings>(*displayDefaults);
    }
    // This body runs before the members are destroyed, so the queue is reset while the library and
    // the display settings still exist.
    ~History() override { MainQueue::resetForTesting(); }

    // Inserts straight into the repository, behind the view model's back, so the reload and the
    // drain are what bring the new row into the model. A failed insert is recorded as a test
    // failure and yields an empty track, and the caller carries on.
    LibraryTrack store(const std::string& path, const std::string& title, const std::string& artist) {
        ImportedMetadata meta;
        meta.title = title;
        meta.artist = artist;
        meta.duration = 200;
        auto t = library->repository().insert(path, meta, dateFromSecondsSince1970(1.7e9));
        EXPECT_TRUE(t.has_value());
        library->reload();
        MainQueue::drain();
        return t ? *t : LibraryTrack();
    }
    // The fixture: three plays a night, one a week before.
    void logFixture() {
        // Tempo and key are set on the returned copy and not written to the store. The 127.2 and
        // 8A that the tests read later therefore come from the track handed to logPlay.
        LibraryTrack a = store("/music/Salsa/a.flac", "Caf\u00E9 del Mar \u2014 \u00D1and\u00FA \u65E5\u672C", "A, \"B\"");
        a.bpm = 127.25;
        a.key = MusicalKey::parse("Am");
        first = a;
        // The line break in the title, the missing artist and the comma in the path are there to
        // exercise the one-line table cell, the tracklist without a dash and the CSV quoting.
        LibraryTrack b = store("/music/x, y/b.mp3", "Intro\nOutro", "");
        LibraryTrack c = store("/music/c.wav", "Plain", "\u00DCnal");
        c.bpm = 120.5;
        c.key = MusicalKey::parse("G");
        // Exactly seven days earlier, so the older night starts at the same clock time, on March
        // 2. Deck index 7 gives it a label the other plays don't have, "8".
        library->logPlay(a, 7, dateFromSecondsSince1970(kNight - 7 * 86400));
        library->logPlay(a, 0, dateFromSecondsSince1970(kNight));
        library->logPlay(b, 1, dateFromSecondsSince1970(kNight + 125));
        // 3723 seconds is 1:02:03 after the first play, so this one falls at 00:17:03 on March 10.
        // It still belongs to the night that began on March 9, because a change of date doesn't
        // split a night.
        library->logPlay(c, 2, dateFromSecondsSince1970(kNight + 3723));
        MainQueue::drain();
    }
    // The callback captures the fixture, so a view must not outlive it. Showing the view matters
    // for the visibility checks, since a child of a hidden widget never counts as visible, and the
    // drain delivers updates queued during construction.
    std::unique_ptr<HistoryView> make() {
        auto v = std::make_unique<HistoryView>(
            *library, [this](const LibraryTrack& t, std::optional<int> deck) { loads.push_back({t.id, deck}); },
            *display);
        v->resize(900, 400);
        v->show();
        MainQueue::drain();
        return v;
    }
    QString cell(HistoryView& v, int row, Column c) {
        return v.tableModel().index(row, int(c)).data().toString();
    }
    // The open question box, if any.
    static QMessageBox* question() {
        // The box is found among the top-level widgets because the click that opens it returns no
        // pointer. A closed box can stay in that list until it is deleted, so hidden ones are
        // passed over.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    static QPushButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

    // Members are destroyed in reverse order, so the two settings stores outlive the library model
    // and the display settings built on them.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<UserDefaults> displayDefaults = UserDefaults::inMemory();
    std::unique_ptr<LibraryViewModel> library;
    std::unique_ptr<DisplaySettings> display;
    // Track a as logFixture logged it, with its tempo and key, for tests that play it again or
    // compare its id.
    LibraryTrack first;
    // One entry per load callback: the track id and the deck asked for, where nullopt means that
    // no particular deck was named.
    std::vector<std::pair<std::int64_t, std::optional<int>>> loads;
};

TEST_F(History, AnEmptyHistoryShowsNoHistoryYetAndNoHeader) {
    auto v = make();
    ASSERT_TRUE(v->emptyState());
    EXPECT_TRUE(v->emptyState()->isVisible());
    EXPECT_EQ(v->emptyState()->title(), "No history yet");
    EXPECT_EQ(v->emptyState()->description(),
              QString::fromUtf8("Tracks you play show up here once they\u2019ve been on air for 30 seconds (playing, "
                                "with the fader up). Each night gets its own tracklist."));
    EXPECT_FALSE(v->header()->isVisible());
    EXPECT_FALSE(v->table()->isVisible());
}

TEST_F(History, TheNightsPickerCountAndTable) {
    logFixture();
    auto v = make();
    EXPECT_EQ(v->picker()->text(), "Sat, Mar 9, 2024 11:15 PM");
    EXPECT_EQ(v->picker()->toolTip(), "Choose a night");
    EXPECT_EQ(v->count()->text(), "3 tracks");
    // Emitting the signal takes the place of opening the menu: whatever the view does on
    // aboutToShow has run before the actions are read, and no popup is left on screen. The newest
    // night comes first.
    emit v->picker()->menu()->aboutToShow();
    const QList<QAction*> nights = v->picker()->menu()->actions();
    ASSERT_EQ(nights.size(), 2);
    EXPECT_EQ(nights[0]->text(), QString::fromUtf8("Sat, Mar 9, 2024 11:15 PM  \u00B7  3 tracks"));
    EXPECT_EQ(nights[1]->text(), QString::fromUtf8("Sat, Mar 2, 2024 11:15 PM  \u00B7  1 tracks"));
    EXPECT_FALSE(nights[0]->isCheckable());

    ASSERT_EQ(v->tableModel().rowCount(), 3);
    struct Row {
        const char *time, *played, *bpm, *key, *deck;
    };
    // Elapsed time counts from the night's first play, so 125 seconds reads 2:05. The tempo 127.25
    // is a tie and rounds to the even digit, 127.2. Deck indexes 0 and 1 show as letters, while
    // index 2 shows as the number 3. A play without tempo or key leaves those cells empty.
    const Row rows[] = {{"0:00", "11:15 PM", "127.2", "8A", "A"},
                        {"2:05", "11:17 PM", "", "", "B"},
                        {"1:02:03", "12:17 AM", "120.5", "9B", "3"}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(*v, r, Column::time), rows[r].time);
        EXPECT_EQ(cell(*v, r, Column::played), rows[r].played);
        EXPECT_EQ(cell(*v, r, Column::bpm), rows[r].bpm);
        EXPECT_EQ(cell(*v, r, Column::key), rows[r].key);
        EXPECT_EQ(cell(*v, r, Column::deck), rows[r].deck);
    }
    // One line, shown literally.
    EXPECT_EQ(cell(*v, 1, Column::title), "Intro Outro");
    EXPECT_EQ(cell(*v, 0, Column::artist), "A, \"B\"");
    // The key column follows the notation at once, in the same view.
    HistoryView* same = v.get();
    display->keyNotation = KeyNotation::musical;
    MainQueue::drain();
    EXPECT_EQ(v.get(), same);
    EXPECT_EQ(cell(*v, 0, Column::key), "A minor");
    EXPECT_EQ(cell(*v, 2, Column::key), "G major");

    // Widths: the ideal ones first, each dragged width held in its bounds.
    QHeaderView* head = v->table()->horizontalHeader();
    const std::pair<Column, int> ideal[] = {
        {Column::time, 60}, {Column::played, 64}, {Column::bpm, 50}, {Column::key, 56}, {Column::deck, 40}};
    for (auto [c, w] : ideal) EXPECT_EQ(head->sectionSize(int(c)), w) << int(c);
    // The time column starts at 60 and is held between 50 and 80, so a drag to 120 stops at 80 and
    // one to 20 stops at 50. The size is read straight after each drag, so the bound has to apply
    // at once, without a queued update.
    head->resizeSection(int(Column::time), 120);
    EXPECT_EQ(head->sectionSize(int(Column::time)), 80);
    head->resizeSection(int(Column::time), 20);
    EXPECT_EQ(head->sectionSize(int(Column::time)), 50);
    // Rows stay in the order of play: neither sorting nor a click on the header can rearrange
    // them.
    EXPECT_FALSE(v->table()->isSortingEnabled());
    EXPECT_FALSE(head->sectionsClickable());
    EXPECT_EQ(v->table()->selectionMode(), QAbstractItemView::NoSelection);
}

TEST_F(History, APickedNightStaysWhileItLastsAndANewPlayShowsOtherwise) {
    logFixture();
    auto v = make();
    emit v->picker()->menu()->aboutToShow();
    // Index 1 is the older night, whose single play on deck index 7 shows as "8". The trigger
    // counts as an explicit pick, which later plays must not override.
    v->picker()->menu()->actions()[1]->trigger();
    MainQueue::drain();
    ASSERT_EQ(v->tableModel().rowCount(), 1);
    EXPECT_EQ(cell(*v, 0, Column::deck), "8");
    // The present moment is far from both fixture nights, so this play opens a third one, which
    // becomes the newest.
    library->logPlay(first, 0, libraryNow());
    MainQueue::drain();
    EXPECT_EQ(v->tableModel().rowCount(), 1);
    EXPECT_EQ(v->count()->text(), "1 tracks");
    // Without a pick, the new night is the one shown.
    auto fresh = make();
    // The picked night belongs to the view and not to the library, so a second view starts without
    // one and follows the front session, the newest.
    EXPECT_EQ(fresh->tableModel().rowCount(), 1);
    EXPECT_EQ(fresh->shownNight()->start(), library->historySessions().front().start());
    EXPECT_EQ(library->historySessions().size(), 3u);
}

TEST_F(History, DeletingANightAsksWithCancelAsTheDefault) {
    logFixture();
    auto v = make();
    // The click returns while the question is still open, so the test can inspect the box and
    // press its buttons from outside. A blocking dialog would never get to the next line.
    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete this night from the history?");
    EXPECT_EQ(box->informativeText(), QString::fromUtf8("The tracks stay in your library. This can\u2019t be undone."));
    ASSERT_TRUE(button(box, "Delete 3 Plays"));
    ASSERT_TRUE(button(box, "Cancel"));
    // With Cancel as the default, a stray Return keeps the night.
    EXPECT_EQ(box->defaultButton(), button(box, "Cancel"));
    button(box, "Cancel")->click();
    MainQueue::drain();
    EXPECT_EQ(library->historySessions().size(), 2u);

    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(question());
    // The box is looked up again, since the pointer from the first question may no longer be valid
    // after Cancel closed it.
    button(question(), "Delete 3 Plays")->click();
    MainQueue::drain();
    ASSERT_EQ(library->historySessions().size(), 1u);
    // With the shown night gone, the view falls back to the remaining one, which holds a single
    // play.
    EXPECT_EQ(v->tableModel().rowCount(), 1);
    EXPECT_EQ(v->count()->text(), "1 tracks");
    // The last night: a one-play night still says "Plays".
    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(question());
    ASSERT_TRUE(button(question(), "Delete 1 Plays"));
    button(question(), "Delete 1 Plays")->click();
    MainQueue::drain();
    EXPECT_TRUE(library->historySessions().empty());
    EXPECT_TRUE(v->emptyState()->isVisible());
    EXPECT_FALSE(v->header()->isVisible());
}

TEST_F(History, APlayedTrackLoadsWhileTheLibraryHoldsIt) {
    logFixture();
    const LibraryTrack gone = store("/music/gone.mp3", "Gone", "");
    // 4000 seconds is 277 after the third play, so this joins the same night as its fourth row,
    // index 3.
    library->logPlay(gone, 0, dateFromSecondsSince1970(kNight + 4000));
    // The removal also goes through the repository directly, so the model needs the reload before
    // it can notice that the track has left.
    ASSERT_TRUE(library->repository().removeTracks({gone.id}));
    library->reload();
    MainQueue::drain();
    auto v = make();
    ASSERT_EQ(v->tableModel().rowCount(), 4);
    ASSERT_TRUE(v->loadableTrack(0));
    EXPECT_EQ(v->loadableTrack(0)->id, first.id);
    EXPECT_FALSE(v->loadableTrack(3)) << "a track that left the library";
    // The title still shows, because a play keeps its own copy of the track's texts. Only loading
    // needs the library row.
    EXPECT_EQ(cell(*v, 3, Column::title), "Gone");
    // A double click (the view's primary action) loads onto any free deck; on the gone track, nothing.
    emit v->table()->doubleClicked(v->tableModel().index(0, int(Column::title)));
    emit v->table()->doubleClicked(v->tableModel().index(3, int(Column::title)));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].first, first.id);
    EXPECT_EQ(loads[0].second, std::nullopt);
}

TEST_F(History, CopyTracklistPutsTheNightOnTheClipboard) {
    logFixture();
    auto v = make();
    EXPECT_EQ(v->copyButton()->toolTip(),
              QString::fromUtf8("Copy \u201C0:00  Artist \u2013 Title\u201D lines, ready to paste under your mix"));
    QTest::mouseClick(v->copyButton(), Qt::LeftButton);
    MainQueue::drain();
    // Unlike the table cell, the copied text keeps the line break inside the title. A play without
    // an artist gets its title alone, with no dash in front. No recording services exist in this
    // test, so the text lands on Qt's own clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("Quillfen Pro \u00B7 Sat, Mar 9, 2024 11:15 PM\n\n0:00  A, \"B\" \u2013 "
                                "Caf\u00E9 del Mar \u2014 \u00D1and\u00FA \u65E5\u672C\n2:05  Intro\nOutro\n"
                                "1:02:03  \u00DCnal \u2013 Plain\n"));
    const QList<QAction*> exports = v->exportButton()->menu()->actions();
    ASSERT_EQ(exports.size(), 2);
    EXPECT_EQ(exports[0]->text(), QString::fromUtf8("Tracklist (Text)\u2026"));
    EXPECT_EQ(exports[1]->text(), QString::fromUtf8("Spreadsheet (CSV)\u2026"));
    EXPECT_EQ(v->deleteButton()->accessibleName(), "Delete this night");
}

TEST_F(History, TheExportMenuWritesTheNightAsCSVAndText) {
    logFixture();
    auto v = make();
    // Constructing this object is enough to route the save panel and the clipboard to it. A
    // request then waits in calls until respond gives the answer, and the file is written after
    // that.
    desktop::RecordingServices services;
    TempDir dir("qf-history-export");
    const QString csv = QString::fromStdString((dir.path() / "night.csv").string());
    const QString txt = QString::fromStdString((dir.path() / "night.txt").string());
    // A file that can't be opened reads as empty, so a missing export fails the comparison with
    // the expected bytes.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QList<QAction*> exports = v->exportButton()->menu()->actions();
    exports[1]->trigger();
    ASSERT_EQ(services.savePanel.calls.size(), 1u);
    EXPECT_EQ(services.savePanel.calls[0].request.title, "Export Tracklist");
    EXPECT_EQ(services.savePanel.calls[0].request.suggestedName, "Tracklist 2024-03-09.csv");
    EXPECT_EQ(services.savePanel.calls[0].request.nameFilters, QStringList{"Comma-separated values (*.csv)"});
    services.savePanel.respond(csv);
    // Fields holding a comma, a quote or a line break are quoted, and inner quotes are doubled.
    // The title keeps its real line break, so that record spans two lines. The literal is split
    // after \x91 because a hex escape takes in every hex digit that follows, and the "a" of "and"
    // is one.
    const QByteArray expected = QByteArray(
        "Played At,Elapsed,Artist,Title,BPM,Key,Deck,File\n"
        "2024-03-09T23:15:00Z,0:00,\"A, \"\"B\"\"\",Caf\xC3\xA9 del Mar \xE2\x80\x94 \xC3\x91" "and\xC3\xBA "
        "\xE6\x97\xA5\xE6\x9C\xAC,127.2,8A,A,/music/Salsa/a.flac\n"
        "2024-03-09T23:17:05Z,2:05,,\"Intro\nOutro\",,,B,\"/music/x, y/b.mp3\"\n"
        "2024-03-10T00:17:03Z,1:02:03,\xC3\x9Cnal,Plain,120.5,9B,3,/music/c.wav\n");
    EXPECT_EQ(read(csv), expected);
    EXPECT_FALSE(library->message().has_value());
    // No locale reaches the file; only the view's Played column follows it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    exports[1]->trigger();
    services.savePanel.respond(csv);
    // A German number would be written 127,2, and its comma would also split the field in two.
    EXPECT_EQ(read(csv), expected);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    exports[0]->trigger();
    // Still one, since respond takes the answered request off the list and both CSV requests have
    // been answered.
    ASSERT_EQ(services.savePanel.calls.size(), 1u);
    EXPECT_EQ(services.savePanel.calls[0].request.suggestedName, "Tracklist 2024-03-09.txt");
    EXPECT_EQ(services.savePanel.calls[0].request.nameFilters, QStringList{"Plain text (*.txt)"});
    services.savePanel.respond(txt);
    QTest::mouseClick(v->copyButton(), Qt::LeftButton);
    ASSERT_FALSE(services.clipboard.writes.empty());
    // The text file and the copied tracklist must match byte for byte in UTF-8. The last write is
    // the one made by the click just above.
    EXPECT_EQ(read(txt), services.clipboard.writes.back().toUtf8());
    // Cancelled: nothing written, no message.
    exports[0]->trigger();
    services.savePanel.respond(std::nullopt);
    // Two files remain, night.csv and night.txt: the second CSV export wrote over the first.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(library->message().has_value());
}

TEST_F(History, TheLibraryPanelShowsItWhileTheSidebarIsOnHistory) {
    // With a track in the library but no plays, the empty state below can only be about the
    // history.
    store("/music/one.mp3", "One", "Someone");
    BrowserTab tab = BrowserTab::library;
    // The binding reads and writes the local variable above, which is declared first so that it
    // outlives the panel.
    LibraryPanel panel(*library, Binding<BrowserTab>{[&] { return tab; }, [&](const BrowserTab& t) { tab = t; }},
                       [](const LibraryTrack&, std::optional<int>) {}, [] {},
                       LibraryPanelContext{{}, display.get()});
    panel.resize(1100, 500);
    panel.show();
    MainQueue::drain();
    EXPECT_FALSE(qobject_cast<HistoryView*>(panel.content()));
    library->sidebar = LibraryViewModel::SidebarItem::history();
    MainQueue::drain();
    auto* view = qobject_cast<HistoryView*>(panel.content());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->emptyState()->isVisible());
    test::takeScreenshot(panel, QSize(1100, 500), "history/empty");
    // Library changes keep the same view (and its pick).
    logFixture();
    EXPECT_EQ(panel.content(), view);
    // logFixture drains the queue itself, so the three plays have already reached the view. It
    // also picked the newest night, having no pick of its own.
    EXPECT_EQ(view->tableModel().rowCount(), 3);
    test::takeScreenshot(panel, QSize(1100, 500), "history/panel-night");
    library->sidebar = LibraryViewModel::SidebarItem::allTracks();
    MainQueue::drain();
    EXPECT_FALSE(qobject_cast<HistoryView*>(panel.content()));
}

} // namespace
