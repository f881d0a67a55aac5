// The duplicates sheet on a real library model over a real store in the
// test's folder (offscreen), presented by the library panel.
#include "../support/Screenshot.h"
#include "../../Library/TestLibrary.h"

#include "Desktop/RecordingServices.h"
#include "Model/UndoManager.h"
#include "Settings/UserDefaults.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/DuplicatesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace qf;
using TrackID = LibraryViewModel::TrackID;

// Each test stores songs as small files and rows, reloads the library, then opens the sheet
// through the panel. Model changes reach the widgets by way of the main queue and Qt's events, so
// the helpers drain the queue and process events before a test looks. HOME points into the test's
// own folder, which keeps the folder texts predictable.
class Duplicates : public ::testing::Test {
protected:
    Duplicates() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // getenv may return null, which a std::string cannot be built from, so an unset HOME is
        // kept as an empty string.
        const char* home = std::getenv("HOME");
        savedHome = home ? home : "";
        ::setenv("HOME", lib.folder.path().c_str(), 1);
        // Music lies under the temporary HOME, so that the rows can show it as ~/Music.
        music = QString::fromStdString(lib.folder.file("Music"));
        QDir().mkpath(music + "/Salsa");
        // The repository moves into the model, so from here on it is reached through
        // library->repository(), not through lib.
        library = std::make_unique<LibraryViewModel>(std::move(lib.repo), *defaults);
        library->undoManager = &undo;
    }
    ~Duplicates() override {
        // The panel refers to the library and its binding captures this fixture, so it goes before
        // either is torn down. The queue is reset after it, so that nothing the panel posted
        // carries over into the next test.
        panel.reset();
        MainQueue::resetForTesting();
        ::setenv("HOME", savedHome.c_str(), 1);
    }

    // Writes a few bytes to a real file and inserts a row for it. Length and size in the row are
    // the arguments, not those of the file, so bit rates can be set freely. Only Music and
    // Music/Salsa exist, so a path in another folder fails to open. Returns 0 if the insert
    // failed.
    TrackID song(const QString& relative, const std::string& title, double seconds, std::int64_t size,
                 std::int64_t rating = 0) {
        const QString path = music + "/" + relative;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio " + relative.toUtf8());
        f.close();
        ImportedMetadata m(title);
        m.artist = "Artist";
        m.duration = seconds;
        m.fileSize = size;
        // The date is derived from the length rather than the clock, so it is the same on each run
        // and a longer copy gets a later one.
        auto t = library->repository().insert(path.toStdString(), m, dateFromSecondsSince1970(1000 + seconds));
        EXPECT_TRUE(t);
        // The rating is written in a second step, after the insert has given the row its id.
        if (rating > 0) {
            EXPECT_TRUE(library->repository().setRating(rating, {t->id}));
        }
        return t ? t->id : 0;
    }
    // Three songs, seven copies: the lossless copy of each is suggested.
    void threeGroups() {
        // The copies differ in length by a second or two and still count as one song. The braces
        // evaluate from left to right, so the suggested copy is inserted first and its id is at
        // index 0 in each list.
        a = {song("Salsa/x.flac", "Alpha", 200, 8000000, 3), song("a.mp3", "Alpha", 201, 641000),
             song("a2.mp3", "Alpha", 202, 999)};
        b = {song("b.flac", "Bravo", 180, 5000000), song("b.mp3", "Bravo", 181, 4000000)};
        c = {song("c.flac", "Charlie", 150, 5000000), song("c.mp3", "Charlie", 151, 3000000)};
        library->reload();
        MainQueue::drain();
    }
    void openPanel() {
        // The binding reads and writes the fixture's tab member, and the other callbacks do
        // nothing because these tests neither load a track nor leave the panel.
        panel = std::make_unique<LibraryPanel>(
            *library, Binding<BrowserTab>{[this] { return tab; }, [this](const BrowserTab& t) { tab = t; }},
            [](const LibraryTrack&, std::optional<int>) {}, [] {}, LibraryPanelContext{});
        panel->resize(1100, 640);
        panel->show();
        MainQueue::drain();
    }
    // Raises the flag as the menu would, then lets the queue and Qt create the sheet. The result
    // may be null, so callers assert it. Don't use the pointer after the sheet has closed: the
    // next opening makes a new one.
    DuplicatesView* openSheet() {
        if (!panel) openPanel();
        library->showDuplicates = true;
        MainQueue::drain();
        QApplication::processEvents();
        return panel->duplicatesSheet();
    }
    // Finds the open question by looking for a visible message box. An answered box may linger
    // hidden until it is deleted, and the visibility check skips it.
    static QMessageBox* question() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // Presses the button with exactly this text. A fatal failure in here only leaves the helper,
    // so the calling test runs on to its own checks.
    static void answer(const QString& text) {
        QMessageBox* box = question();
        ASSERT_TRUE(box) << "no question for " << text.toStdString();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                MainQueue::drain();
                QApplication::processEvents();
                // Leaves at once, because the events just processed may have deleted the box and
                // its buttons, which the loop would otherwise go on to touch.
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }
    bool inLibrary(TrackID id) { return library->track(id).has_value(); }

    test::TestLibrary lib;
    std::string savedHome;
    QString music;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Declared before library, which holds a pointer to it, so that it is destroyed later.
    UndoManager undo;
    std::unique_ptr<LibraryViewModel> library;
    BrowserTab tab = BrowserTab::library;
    std::unique_ptr<LibraryPanel> panel;
    // Track ids of the three songs, the suggested copy first. That first id also finds the song's
    // card.
    std::vector<TrackID> a, b, c;
    // Takes the place of the desktop services; trash.moved lists the paths that were sent to the
    // Trash.
    desktop::RecordingServices services;
};

TEST_F(Duplicates, NoDuplicatesAndDoneCloses) {
    // A single copy forms no group, so the sheet opens on its empty state.
    song("one.mp3", "One", 100, 1000);
    library->reload();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(860, 560));
    EXPECT_EQ(sheet->subtitleLabel()->text(),
              "Songs that are in the library more than once (same artist, title and length).");
    EXPECT_TRUE(sheet->emptyState()->isVisible());
    EXPECT_EQ(sheet->emptyState()->title(), "No duplicates");
    EXPECT_EQ(sheet->emptyState()->description(), "No song is in your library more than once.");
    EXPECT_EQ(sheet->mergeAllButton()->text(), "Merge All 0 Songs");
    EXPECT_FALSE(sheet->mergeAllButton()->isEnabled());
    sheet->doneButton()->click();
    MainQueue::drain();
    EXPECT_FALSE(library->showDuplicates());
    // The flag drops as soon as the queue is drained; the sheet itself is gone only after Qt has
    // processed its events.
    QApplication::processEvents();
    EXPECT_FALSE(panel->duplicatesSheet());

    // Escape too; each opening is a fresh sheet.
    auto* again = openSheet();
    ASSERT_TRUE(again);
    QTest::keyClick(again, Qt::Key_Escape);
    MainQueue::drain();
    EXPECT_FALSE(library->showDuplicates());
}

TEST_F(Duplicates, CardsKeeperAndMerge) {
    threeGroups();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->subtitleLabel()->text(),
              "3 songs with 4 extra copies. The copy to keep is picked for you: the one with your cues, rating and "
              "plays, then the best audio.");
    EXPECT_EQ(sheet->mergeAllButton()->text(), "Merge All 3 Songs");
    ASSERT_EQ(sheet->cards().size(), 3u);
    DuplicateCard* card = sheet->card(a[0]);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->heading(), "Artist – Alpha");
    ASSERT_EQ(card->rows().size(), 3);
    auto* first = card->rows()[0];
    EXPECT_TRUE(first->isKeeper());
    EXPECT_EQ(first->track().id, a[0]);
    // The fields in column order: 200 seconds read 3:20, and 8000000 bytes over that time make 320
    // kbps.
    EXPECT_EQ(first->fields(), (QStringList{"KEEP", "FLAC", "320 kbps", "3:20", "8.0 MB", "0 cues", "★★★", "0 plays",
                                            "~/Music/Salsa"}));
    // The tip gives the full path with the file name, where the column shortens the folder.
    EXPECT_EQ(first->folderTip(), music + "/Salsa/x.flac");
    // 641000 * 8 / 201 is about 25.5 kbps, which rounds to 26.
    EXPECT_EQ(card->rows()[1]->fields()[2], "26 kbps");
    EXPECT_EQ(card->rows()[2]->fields()[4], "999 bytes");
    EXPECT_EQ(card->rows()[2]->fields()[6], "–");

    // The keeper's tint: play at 8 % over the card.
    test::takeScreenshot(*sheet, sheet->size(), "duplicates/three-cards");
    {
        // The grab can have more pixels than the widget has points on a scaled display. Scaling it
        // back lets widget coordinates address the image.
        const QImage img = card->grab().toImage().scaled(card->size());
        // Three pixels from the right edge and halfway down, to hit the row's background rather
        // than its text.
        const QPoint probe = first->geometry().topLeft() + QPoint(first->width() - 3, first->height() / 2);
        QColor tint = Theme::play();
        const QColor base = Theme::panelRaised();
        // Each channel moves 8 % of the way from the card's colour to the play colour; the check
        // below allows a difference of 3 for rounding.
        const QColor over = QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * 0.08f,
                                             base.greenF() + (tint.greenF() - base.greenF()) * 0.08f,
                                             base.blueF() + (tint.blueF() - base.blueF()) * 0.08f);
        EXPECT_TRUE(test::isColour(img, probe, over, 3));
        // One row height plus the spacing further down is the same spot in the second row, which
        // must show the plain card colour.
        EXPECT_TRUE(test::isColour(img, probe + QPoint(0, DuplicatesLayout::rowHeight + DuplicatesLayout::cardSpacing),
                                   base, 3))
            << "an extra copy is not tinted";
    }

    // A click anywhere on a row makes it the keeper. All three rows are checked, since the
    // previous keeper has to give up the mark.
    QTest::mouseClick(card->rows()[1], Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_FALSE(card->rows()[0]->isKeeper());
    EXPECT_TRUE(card->rows()[1]->isKeeper());
    EXPECT_FALSE(card->rows()[2]->isKeeper());
    EXPECT_EQ(card->rows()[1]->fields()[0], "KEEP");
    test::takeScreenshot(*sheet, sheet->size(), "duplicates/moved-keeper");

    // The second copy is now the keeper, so the suggested one and the third leave the library.
    card->mergeButton()->click();
    MainQueue::drain();
    EXPECT_FALSE(inLibrary(a[0])) << "the suggested copy left";
    EXPECT_TRUE(inLibrary(a[1]));
    EXPECT_FALSE(inLibrary(a[2]));
    EXPECT_EQ(sheet->model().merged, 1);
    EXPECT_EQ(sheet->mergeAllButton()->text(), "Merge All 2 Songs");
    // The card's widget is removed only once events have run, so the lookup comes after them.
    QApplication::processEvents();
    EXPECT_FALSE(sheet->card(a[0]));
}

TEST_F(Duplicates, OneGroupMergedIsAllTidy) {
    b = {song("b.flac", "Bravo", 180, 5000000), song("b.mp3", "Bravo", 181, 4000000)};
    library->reload();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->subtitleLabel()->text().startsWith("1 song with 1 extra copy. The copy to keep"));
    EXPECT_EQ(sheet->mergeAllButton()->text(), "Merge All 1 Songs");
    sheet->card(b[0])->mergeButton()->click();
    MainQueue::drain();
    // The subtitle is the same as for a library without duplicates; only the empty state tells
    // that something was merged.
    EXPECT_EQ(sheet->subtitleLabel()->text(),
              "Songs that are in the library more than once (same artist, title and length).");
    EXPECT_EQ(sheet->emptyState()->title(), "All tidy");
    EXPECT_EQ(sheet->emptyState()->description(), "Every song is in the library once now.");
    EXPECT_FALSE(sheet->mergeAllButton()->isEnabled());
    test::takeScreenshot(*sheet, sheet->size(), "duplicates/all-tidy");
}

TEST_F(Duplicates, TrashOnAsksFirst) {
    threeGroups();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->trashToggle()->click();
    EXPECT_TRUE(sheet->model().trashFiles);
    sheet->card(b[0])->mergeButton()->click();
    // The question is up as soon as the click returns, with nothing merged yet.
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->text(), "Move the extra files to the Trash?");
    // Files are about to move, so Enter falls on Cancel.
    EXPECT_EQ(question()->defaultButton()->text(), "Cancel");
    answer("Cancel");
    EXPECT_TRUE(inLibrary(b[1]));
    EXPECT_TRUE(sheet->card(b[0]));
    EXPECT_FALSE(sheet->model().pendingTrash);

    sheet->card(b[0])->mergeButton()->click();
    answer("Merge and Move to Trash");
    EXPECT_FALSE(inLibrary(b[1]));
    // Only the extra copy goes to the Trash; the kept b.flac is not in the list.
    ASSERT_EQ(services.trash.moved.size(), 1u);
    EXPECT_EQ(services.trash.moved[0], music + "/b.mp3");
}

TEST_F(Duplicates, MergeAllIsOneUndoStep) {
    threeGroups();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->mergeAllButton()->click();
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->text(), "Merge all 3 songs?");
    EXPECT_TRUE(question()->informativeText().endsWith("Ctrl+Z undoes it."));
    test::takeScreenshot(*question(), question()->size(), "duplicates/merge-all-question");
    answer("Merge All");
    EXPECT_EQ(sheet->model().merged, 3);
    EXPECT_EQ(sheet->emptyState()->title(), "All tidy");
    // Seven copies less four extras leave one for each of the three songs.
    EXPECT_EQ(library->tracks().size(), 3u);
    sheet->doneButton()->click();
    MainQueue::drain();
    // A single undo call has to restore all three merges, and it comes after the sheet has closed.
    undo.undo();
    MainQueue::drain();
    EXPECT_EQ(library->tracks().size(), 7u) << "one Ctrl+Z brings back all four extra copies";
}

TEST_F(Duplicates, MergeAllWithTrashAsksOnce) {
    threeGroups();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->trashToggle()->click();
    sheet->mergeAllButton()->click();
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->defaultButton()->text(), "Cancel");
    answer("Merge and Move Extra Files to Trash");
    // The one answer covers both the merge and the files, so the question of the single merge must
    // not follow for each card.
    EXPECT_FALSE(question()) << "no per-song question";
    EXPECT_EQ(sheet->model().merged, 3);
    // Two extras of Alpha and one each of Bravo and Charlie.
    EXPECT_EQ(services.trash.moved.size(), 4u);
}

TEST_F(Duplicates, NotRefreshedWhileOpen) {
    threeGroups();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // These two match in title, artist and length and form a fourth group, but the open sheet
    // keeps the groups it was opened with. They show up at the next opening.
    song("d.flac", "Delta", 100, 1000);
    song("d.mp3", "Delta", 100, 1000);
    library->reload();
    MainQueue::drain();
    EXPECT_EQ(sheet->model().groups.size(), 3u);
    sheet->doneButton()->click();
    MainQueue::drain();
    QApplication::processEvents();
    auto* again = openSheet();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->model().groups.size(), 4u);
}

// A merge the store refuses leaves its group listed and says why, over the sheet.
TEST_F(Duplicates, AFailedMergeStaysListed) {
    threeGroups();
    // The trigger makes SQLite abort the deletion of Bravo's extra copy. Merging that group must
    // delete the row, so it fails each time, while the other groups are untouched.
    lib.exec("CREATE TRIGGER fail_b BEFORE DELETE ON tracks WHEN old.id = " + std::to_string(b[1]) +
             " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->card(b[0])->mergeButton()->click();
    MainQueue::drain();
    QApplication::processEvents();
    EXPECT_EQ(sheet->model().merged, 0);
    EXPECT_TRUE(sheet->card(b[0]));
    QMessageBox* alert = panel->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("Couldn’t merge the duplicates: ")));
    // The sheet is modal to the panel's window, so an alert belonging to that window would be
    // blocked behind it.
    EXPECT_EQ(alert->parentWidget(), sheet) << "shown above the sheet";
    // Presses OK if the box has such a button, otherwise its first one.
    alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->buttons().front()->click();
    MainQueue::drain();
    // Dismissing the alert also clears the message in the model.
    EXPECT_FALSE(library->message().has_value());

    // Merging all tries Bravo again and is refused again, while Alpha and Charlie go through: two
    // merged, one left.
    sheet->mergeAllButton()->click();
    answer("Merge All");
    QApplication::processEvents();
    EXPECT_EQ(sheet->model().merged, 2);
    ASSERT_EQ(sheet->model().groups.size(), 1u);
    EXPECT_EQ(sheet->model().groups[0].id(), b[0]);
    EXPECT_TRUE(sheet->subtitleLabel()->text().startsWith("1 song with 1 extra copy."));
    EXPECT_FALSE(sheet->emptyState()->isVisible());
    EXPECT_TRUE(inLibrary(b[1]));
}

TEST_F(Duplicates, CardsAreBuiltAsTheyComeNear) {
    for (int i = 0; i < 200; ++i) {
        // Two letters make each title unique: 0 gives "Song Aa", 27 "Song Bb" and 199 "Song Rh".
        // Without that, songs would fall into one group and the count of 200 would not hold.
        const std::string title = "Song " + std::string(1, char('A' + i % 26)) + std::string(1, char('a' + i / 26));
        song(QString("s%1.flac").arg(i), title, 100 + i % 7 * 10, 1000);
        song(QString("s%1.mp3").arg(i), title, 100 + i % 7 * 10, 1000);
    }
    library->reload();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->model().groups.size(), 200u);
    const int viewport = sheet->scrollArea()->viewport()->height();
    // The distance from the top of one card of two copies to the next.
    const int perCard = DuplicatesLayout::cardHeight(2) + DuplicatesLayout::columnSpacing;
    // Two viewport heights of cards, plus two for those cut off at either end.
    const int reachable = (2 * viewport) / perCard + 2; // within one viewport below the visible area
    // Two copies per card give at most two cue reads for each card within reach, far below the 400
    // copies in the library.
    EXPECT_LE(sheet->cueReads(), 2 * reachable);
    EXPECT_LT(sheet->cards().size(), 200u);
    // The inset above and below, 200 cards and the 199 gaps between them. The column has its full
    // height before the cards exist, so the scroll bar covers the whole list from the start.
    const int expectedHeight = 2 * DuplicatesLayout::columnInset + 200 * DuplicatesLayout::cardHeight(2) +
                               199 * DuplicatesLayout::columnSpacing;
    EXPECT_EQ(sheet->columnHeight(), expectedHeight);
    EXPECT_EQ(sheet->scrollArea()->widget()->height(), expectedHeight);
    auto* bar = sheet->scrollArea()->verticalScrollBar();
    // Jumping to the end must build the last card without passing the ones between, and the height
    // must not change as cards are added.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(sheet->card(sheet->model().groups.back().id()));
    EXPECT_EQ(sheet->scrollArea()->widget()->height(), expectedHeight);
}

} // namespace
