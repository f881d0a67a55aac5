// The library sidebar on a library panel over a real store (offscreen):
// sources and counts, Needs Attention, selection, crates made, renamed in
// place and deleted with undo, single and double clicks, drops of table
// rows and of files, the smart crate editor, the watched-folder row and
// the analysis status; and its screenshots in build/screens/browser/.
#include "../LibraryModel/LibraryCollectionsSupport.h"
#include "../support/Screenshot.h"

#include "Desktop/RecordingServices.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/LibrarySidebar.h"
#include "ZentropeUI/Browser/SidebarFoot.h"
#include "ZentropeUI/Browser/SmartCrateEditor.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QTest>
#include <QTextDocumentFragment>
#include <QPainter>
#include <QToolTip>

namespace {

using namespace qf;
using Item = LibraryViewModel::SidebarItem;
using Field = SmartRule::Field;
using Op = SmartRule::Op;

// A short silent 16-bit PCM WAV file.
void writeSilentWav(const QString& path) {
    // 0.1 s of stereo at 4 bytes per frame: 4410 * 4 = 17640 data bytes. The same count goes into
    // both size fields of the header, so header and data can't disagree.
    const std::uint32_t rate = 44100, frames = 4410, bytes = frames * 4;
    QByteArray d;
    // WAV integers are little-endian, so the low byte goes first whatever the host's order: 44100
    // is 0xAC44 and is written as 44 AC 00 00.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) d.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](std::uint16_t v) { d.append(char(v & 0xFF)); d.append(char(v >> 8)); };
    // The RIFF size counts what follows its own 8 bytes: 36 bytes of header plus the data, 17676
    // here for a file of 17684 bytes. The format chunk's fields have a fixed order: PCM, channels,
    // rate, bytes per second, bytes per frame, bits.
    d.append("RIFF"); u32(36 + bytes); d.append("WAVEfmt "); u32(16); u16(1); u16(2); u32(rate);
    u32(rate * 4); u16(4); u16(16); d.append("data"); u32(bytes); d.append(QByteArray(int(bytes), '\0'));
    QFile f(path);
    // A failed assertion leaves this helper alone; the calling test runs on and fails later on the
    // missing file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is closed, and so flushed, when f goes out of scope, which is before a caller can
    // drop it on a crate.
    f.write(d);
}

// Turns a tooltip's rich text into the words a reader sees. Escaped markup comes back as its
// characters, while unescaped tags would vanish, so the tests of literal names depend on this
// step.
QString plain(const QString& tip) { return QTextDocumentFragment::fromHtml(tip).toPlainText(); }

// Fixture for one panel with its sidebar. A test first fills the store through track(), add() or
// repo, then calls open(), which builds the model and the panel on it. After that it acts through
// widgets or the model and calls settle() before it reads rows, geometry or pixels.
class SidebarTest : public test::CollectionsFixture {
protected:
    // A single click on a crate row selects after the double-click interval, so a short one keeps
    // waitForClick() brief. The hint belongs to the whole application, which is why the destructor
    // sets it again.
    SidebarTest() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(40); }
    ~SidebarTest() override {
        // The panel goes first, while the model it was built on and the members its callbacks
        // capture still exist.
        panel.reset();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    }

    // Tracks that are analysed, so nothing queues unless a test asks.
    // Their files exist (empty), so a drop of their paths finds them.
    std::int64_t track(const std::string& name, const std::string& genre = "House", double bpm = 124) {
        const std::string path = lib.folder.file(name + ".mp3");
        // Opening for writing creates the file; the temporary closes it again at the end of the
        // statement.
        QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        // The row is inserted first because its id is needed to set the analysis columns. Tests
        // call this before open(), so the model starts with the finished rows.
        const auto id = lib.add(path, 1000).id;
        set("bpm = ?, grid_anchor = 0.1, analysis_version = 1, genre = ?", id,
            {SQLiteDatabase::Value::real(bpm), SQLiteDatabase::Value::text(genre)});
        return id;
    }
    // Stands in for the folder chooser: a request to watch a folder just raises the counter, and
    // no dialog opens.
    LibraryPanelContext watchContext() {
        LibraryPanelContext c;
        c.onWatchFolder = [this] { ++watchCalls; };
        return c;
    }
    // Builds the model, then the panel, shows it and settles, so that rows and geometry can be
    // read on return. Playing a track does nothing and a folder import is counted. The returned
    // sidebar belongs to the panel and lives no longer than it.
    LibrarySidebar& open(QSize size = {1000, 640}) {
        auto& m = openWithUndo();
        panel = std::make_unique<LibraryPanel>(
            m, Binding<BrowserTab>{[this] { return tab; }, [this](const BrowserTab& t) { tab = t; }},
            [](const LibraryTrack&, std::optional<int>) {}, [this] { ++importFolder; },
            watchContext());
        panel->resize(size);
        panel->show();
        settle();
        return *panel->sidebar();
    }
    // Model changes arrive through MainQueue and may post Qt events, and handling those may queue
    // more main-queue work, hence the second drain. It doesn't wait for work on other threads;
    // tests use drainUntil() with a condition for that.
    void settle() {
        MainQueue::drain();
        QCoreApplication::processEvents();
        MainQueue::drain();
    }
    LibrarySidebar& bar() { return *panel->sidebar(); }
    QImage shot() { return panel->grab().toImage(); }
    // The panel must be an ancestor of the widget, as mapTo() requires.
    QPoint inPanel(QWidget* w, QPoint p) { return w->mapTo(panel.get(), p); }
    QColor panelRaisedAt(QWidget* row) { return shot().pixelColor(inPanel(row, QPoint(9, 13))); }
    // Judges the painted result instead of a flag: it renders the whole panel and compares one
    // pixel of the row, at (9, 13), with the raised panel colour, within 3. Call settle() first,
    // or the picture may show the state before the change.
    bool highlighted(SidebarRow* row) { return test::isColour(shot(), inPanel(row, QPoint(9, 13)), Theme::panelRaised(), 3); }
    // Runs events until no crate row has a click waiting for its interval. With nothing pending it
    // returns at once, so it serves both for a selection that must happen and for one that a
    // double click must have called off. The rows are fetched again in each round, since the list
    // may change meanwhile.
    void waitForClick() {
        ASSERT_TRUE(test::drainUntil([&] {
            QCoreApplication::processEvents();
            for (CrateRow* r : bar().crateRows())
                if (r->isSelectPending()) return false;
            return true;
        }));
    }
    // Gives the first crate with that name, or 0 when there is none. SQLite's automatic row ids
    // start at 1, so tests can take 0 as not found.
    std::int64_t crateNamed(const std::string& name) {
        for (const Crate& c : model->crates())
            if (c.name == name) return c.id;
        return 0;
    }
    // The caller owns the returned object; the tests put it in a unique_ptr that outlives the
    // events pointing to it.
    QMimeData* urls(const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> list;
        // A string that starts with "http" becomes a remote address and anything else a local
        // file, so one list can describe a mixed drag.
        for (const QString& p : paths) list.push_back(p.startsWith("http") ? QUrl(p) : QUrl::fromLocalFile(p));
        mime->setUrls(list);
        return mime;
    }
    // A drag entering the row and its answer.
    bool dragOnto(QWidget* row, const QMimeData* mime) {
        // The event is built and sent by hand, with no real drag running. Qt creates drop events
        // as ignored, so the answer is true when a handler has accepted it.
        QDragEnterEvent enter(QPoint(40, 13), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        return enter.isAccepted();
    }
    // Sends just the drop. For a drop that should succeed, a test calls dragOnto() first, in the
    // order a real drag has.
    bool dropOnto(QWidget* row, const QMimeData* mime) {
        QDropEvent drop(QPointF(40, 13), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drop);
        return drop.isAccepted();
    }

    // The panel reads and writes this through the Binding made in open(), so it must outlive the
    // panel.
    BrowserTab tab = BrowserTab::library;
    int importFolder = 0;
    int watchCalls = 0;
    std::unique_ptr<LibraryPanel> panel;
};

// An empty library still lists its three fixed sources. A count of 0 and no count differ here: All
// Tracks shows 0, Recently Added has no number at all, and Needs Attention has no row while
// nothing is wrong.
TEST_F(SidebarTest, AnEmptyLibraryListsTheSourcesAndTheHint) {
    auto& s = open();
    QStringList titles;
    for (SidebarRow* r : s.libraryRows()) titles << r->title();
    EXPECT_EQ(titles, (QStringList{"All Tracks", "Recently Added", "History"}));
    EXPECT_EQ(s.libraryRow(Item::allTracks())->count(), 0);
    EXPECT_EQ(s.libraryRow(Item::recentlyAdded())->count(), std::nullopt);
    EXPECT_EQ(s.libraryRow(Item::needsAttention()), nullptr);
    EXPECT_TRUE(s.isHintShown());
    EXPECT_EQ(s.hintText(), "Make crates to group tracks for a gig or a style.");
    EXPECT_EQ(plain(s.libraryRow(Item::history())->toolTip()),
              "Every track you played, night by night, with tracklist export");
    // Exactly 210 wide, then the line, then the column.
    EXPECT_EQ(s.QWidget::width(), 210);
    // With the sidebar in pixels 0 to 209 and the line in 210 and 211, the column starts at 212.
    EXPECT_EQ(panel->columnLeft(), 212);
    EXPECT_EQ(panel->toolbar()->geometry().left(), 212);
    EXPECT_TRUE(test::isColour(shot(), QPoint(211, 300), Theme::stroke.toRgb(), 255)); // drawn there
    // Painted rows take no focus.
    EXPECT_EQ(s.libraryRow(Item::allTracks())->focusPolicy(), Qt::NoFocus);
}

// The row exists while at least one track needs attention. When the last one is fixed the row
// goes, but the model keeps the selection, so the table isn't switched away under the user.
TEST_F(SidebarTest, NeedsAttentionFollowsTheCountAndKeepsTheSelection) {
    track("ok");
    // Marked as analysed but with an error, so this one counts and the clean track beside it
    // doesn't: the row must say 1.
    const auto bad = add("bad", 1000).id;
    set("analysis_version = 1, analysis_error = 'Unsupported file'", bad);
    auto& s = open();
    SidebarRow* row = s.libraryRow(Item::needsAttention());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count(), 1);
    EXPECT_EQ(s.libraryRows().indexOf(row), 3); // after History
    EXPECT_EQ(plain(row->toolTip()), QString::fromUtf8("Tracks that couldn\u2019t be analyzed or have no detectable beat"));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 13));
    EXPECT_EQ(model->sidebar(), Item::needsAttention());
    settle();
    EXPECT_TRUE(highlighted(row));

    // The tooltip names two reasons, a failed analysis and a missing beat. The copy therefore gets
    // a tempo and a grid as well as losing its error, and neither reason is left.
    LibraryTrack fixed = *model->track(bad);
    fixed.analysisError.reset();
    fixed.bpm = 120;
    fixed.gridAnchor = 0.2;
    model->replace(fixed);
    settle();
    // The row fetched above may be gone by now, so the pointer isn't used past this point.
    EXPECT_EQ(s.libraryRow(Item::needsAttention()), nullptr);
    EXPECT_EQ(model->sidebar(), Item::needsAttention());
    // The selected item has no row to show it, and the highlight must not move to a neighbour.
    for (SidebarRow* r : s.libraryRows()) EXPECT_FALSE(highlighted(r)) << r->title().toStdString();
}

TEST_F(SidebarTest, AClickMovesTheHighlightAndALightThemeDarkensTheTitle) {
    track("a");
    auto& s = open();
    SidebarRow* all = s.libraryRow(Item::allTracks());
    SidebarRow* recent = s.libraryRow(Item::recentlyAdded());
    EXPECT_TRUE(highlighted(all));
    // Library rows select at once, unlike crate rows, so a settle is enough and no click interval
    // has to pass.
    QTest::mouseClick(recent, Qt::LeftButton, {}, QPoint(150, 13));
    settle();
    EXPECT_EQ(model->sidebar(), Item::recentlyAdded());
    EXPECT_TRUE(highlighted(recent));
    EXPECT_FALSE(highlighted(all));
    EXPECT_EQ(recent->titleFont().weight(), Theme::font(12, Theme::Weight::semibold).weight());

    // The palette is shared by all widgets in the process, so it's put back at the end. The checks
    // in between use EXPECT, which doesn't return early, so a failure can't skip that.
    const ThemePalette before = Theme::palette();
    ThemePalette light = before;
    // Changing just the panel colour must turn the titles dark: black at 0.88 for the selected row
    // and 0.7 for the others. Both are read without a settle, so they have to follow the palette
    // immediately.
    light.set(ThemePalette::Role::panel, u"#F0F0F0");
    Theme::apply(light);
    EXPECT_EQ(recent->titleColor(), QColor::fromRgbF(0, 0, 0, 0.88f));
    EXPECT_EQ(all->titleColor(), QColor::fromRgbF(0, 0, 0, 0.7f));
    Theme::apply(before);
}

// A new crate is stored under its default name straight away, selected, and opened for renaming.
// Escape therefore closes the field without removing the crate, and Return stores the typed text
// if anything is left after trimming.
TEST_F(SidebarTest, NewCrateOpensItsFieldAndRenamesOnReturnOnly) {
    auto& s = open();
    s.newCrate();
    settle();
    const auto id = crateNamed("New Crate");
    ASSERT_NE(id, 0);
    EXPECT_EQ(model->sidebar(), Item::crate(id));
    EXPECT_EQ(s.editingCrate(), id);
    QLineEdit* field = s.crateRow(id)->field();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "New Crate");
    EXPECT_EQ(field->placeholderText(), "Crate name");
    // The whole name is selected, so the first letter typed replaces it.
    EXPECT_EQ(field->selectedText(), "New Crate");
    EXPECT_FALSE(field->hasFrame());

    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(s.editingCrate(), std::nullopt);
    EXPECT_EQ(crateNamed("New Crate"), id);

    struct Case {
        const char* typed;
        const char* name;
    };
    // The cases run in order on one crate, and the later ones rely on the first. "  Peak Time  "
    // is trimmed to "Peak Time"; the empty and the blank text then leave that name, and typing the
    // same name again changes nothing.
    for (const Case& c : {Case{"  Peak Time  ", "Peak Time"}, Case{"", "Peak Time"}, Case{"   ", "Peak Time"},
                          Case{"Peak Time", "Peak Time"}}) {
        s.startRename(id);
        field = s.crateRow(id)->field();
        ASSERT_TRUE(field);
        // Deleting the selected text first leaves the field really empty for the case that types
        // nothing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(s.editingCrate(), std::nullopt) << c.typed;
        EXPECT_FALSE(s.crateRow(id)->field()) << c.typed;
        EXPECT_EQ(crateNamed(c.name), id) << c.typed;
    }
    // The newest undo step is the rename, not the creation of the crate.
    EXPECT_EQ(undo.undoActionName(), "Rename Crate");
}

// Losing the focus neither stores nor drops a rename. It ends when another rename starts or when
// its crate is deleted, and in both cases the typed text is lost and the old name stays.
TEST_F(SidebarTest, ARenameSurvivesTheFocusAndGoesWithItsCrate) {
    const auto a = repo->createCrate("A")->id;
    const auto b = repo->createCrate("B")->id;
    auto& s = open();
    s.startRename(a);
    // This text is never confirmed, so the name must still be A at both later checks.
    QTest::keyClicks(s.crateRow(a)->field(), "xyz");
    s.crateRow(a)->field()->clearFocus();
    settle();
    EXPECT_EQ(s.editingCrate(), a);
    // Another rename drops the first one's text.
    s.startRename(b);
    EXPECT_FALSE(s.crateRow(a)->field());
    EXPECT_EQ(s.editingName(), "B");
    EXPECT_EQ(crateNamed("A"), a);
    // A crate deleted while its field is open takes the field with it.
    model->deleteCrate(b);
    settle();
    // The editing state must go with the row; otherwise the sidebar would go on naming a crate
    // that no longer exists.
    EXPECT_EQ(s.editingCrate(), std::nullopt);
    EXPECT_EQ(s.crateRow(b), nullptr);
    EXPECT_EQ(crateNamed("A"), a);
}

// A crate row can't tell a single click from the start of a double one, so it holds the selection
// back for the double-click interval. A double click calls it off and opens the name field.
TEST_F(SidebarTest, SingleClicksWaitForTheIntervalAndDoubleClicksNeverSelect) {
    const auto a = repo->createCrate("Warm-up")->id;
    auto& s = open();
    CrateRow* row = s.crateRow(a);
    ASSERT_TRUE(row);
    // QTest sends the first click as part of the double click, so a selection could be pending
    // here; the wait that follows gives it time to show up if it wasn't called off.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(60, 13));
    waitForClick();
    EXPECT_EQ(model->sidebar(), Item::allTracks());
    EXPECT_EQ(s.editingCrate(), a);
    // Closes the name field so that the next click lands on an ordinary row.
    s.cancelRename();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_EQ(model->sidebar(), Item::allTracks()); // not yet
    waitForClick();
    EXPECT_EQ(model->sidebar(), Item::crate(a));
    EXPECT_EQ(plain(row->toolTip()),
              QString::fromUtf8("Drop tracks here to add them to \u201CWarm-up\u201D. Double-click to rename."));
}

// Deleting the selected crate must not leave the selection on an id that is gone: it falls back to
// All Tracks. Undo then brings the crate back with its name.
TEST_F(SidebarTest, DeleteCrateSelectsAllTracksAndUndoBringsItBack) {
    const auto a = repo->createCrate("Gone")->id;
    auto& s = open();
    model->sidebar = Item::crate(a);
    settle();
    // The menu opens without blocking, so the test can read its entries and trigger one directly.
    s.openCrateMenu(a, QPoint(100, 100));
    QMenu* menu = s.crateMenu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* act : menu->actions()) items << act->text();
    EXPECT_EQ(items, (QStringList{"Rename", "Delete Crate"}));
    EXPECT_TRUE(menu->actions().last()->property("destructive").toBool());
    menu->actions().last()->trigger();
    settle();
    EXPECT_EQ(s.crateRow(a), nullptr);
    EXPECT_EQ(model->sidebar(), Item::allTracks());
    undoStep();
    settle();
    ASSERT_TRUE(s.crateRow(a));
    EXPECT_EQ(s.crateRow(a)->title(), "Gone");
}

TEST_F(SidebarTest, NamesShowLiterallyEverywhere) {
    const std::string long300(300, 'x');
    // One name for each way a label can go wrong: an ampersand that Qt may take for a shortcut
    // mark, markup, a line break, and a text far wider than the row.
    for (const std::string& n : {std::string("Tom & Jerry"), std::string("<b>bold</b>"), std::string("two\nlines"), long300})
        ASSERT_TRUE(repo->createCrate(n));
    auto& s = open();
    const auto rows = s.crateRows();
    // The checks below use indexes, so they depend on the rows coming in the order the crates were
    // created.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->title(), "Tom & Jerry");
    // Had the name gone into the tooltip unescaped, its tags would have been read as formatting
    // and would be missing from the plain text.
    EXPECT_TRUE(plain(rows[1]->toolTip()).contains("\u201C<b>bold</b>\u201D"));
    EXPECT_EQ(rows[2]->title(), "two lines");
    EXPECT_TRUE(plain(rows[3]->toolTip()).contains(QString::fromStdString(long300)));
    // The long name is elided inside its row, leaving the count.
    EXPECT_LE(rows[3]->titleRect().right(), rows[3]->width());
}

// A smart crate takes its tracks from rules and so refuses both the drag and the drop. A plain
// crate shows itself as the target while a drag is over it, then adds the local files and leaves
// remote addresses out.
TEST_F(SidebarTest, DropsOntoPlainCratesAddLocalFilesOnly) {
    std::vector<std::int64_t> ids;
    for (const char* n : {"a", "b", "c", "d"}) ids.push_back(track(n));
    const auto plainCrate = repo->createCrate("Box")->id;
    const auto smartCrate =
        repo->createSmartCrate("Deep", SmartRules{SmartRules::Match::all, {SmartRule(Field::genre, Op::contains, "Deep")}})->id;
    auto& s = open();
    TrackTable* table = panel->trackTable();
    ASSERT_TRUE(table);
    QModelIndexList rows;
    for (int r = 0; r < 3; ++r) rows << table->model()->index(r, 0);
    // Selects the same three rows the drag carries. ClearAndSelect drops any earlier selection, so
    // the model must end up with exactly 3.
    table->selectionModel()->select(QItemSelection(rows.first(), rows.last()), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
    EXPECT_EQ(model->selection().size(), 3u);
    // The data comes from the table's own model, so the test covers what a real drag of rows would
    // carry. The caller owns it.
    std::unique_ptr<QMimeData> mime(table->model()->mimeData(rows));

    CrateRow* smartRow = s.crateRow(smartCrate);
    EXPECT_FALSE(dragOnto(smartRow, mime.get()));
    EXPECT_EQ(s.dropTargetCrate(), std::nullopt);
    EXPECT_FALSE(dropOnto(smartRow, mime.get()));

    CrateRow* box = s.crateRow(plainCrate);
    EXPECT_EQ(box->count(), 0);
    EXPECT_TRUE(dragOnto(box, mime.get()));
    EXPECT_EQ(s.dropTargetCrate(), plainCrate);
    QColor tint = Theme::deckA();
    tint.setAlphaF(0.3f);
    const QImage under = shot();
    // The tint is painted over the panel at 30 %, so each channel is 0.3 of the deck colour plus
    // 0.7 of the panel: 0.8 over 0.1 gives 0.24 + 0.07 = 0.31. The tolerance of 6 leaves room for
    // rounding.
    const QColor expected = QColor::fromRgbF(
        tint.redF() * 0.3f + Theme::panel().redF() * 0.7f, tint.greenF() * 0.3f + Theme::panel().greenF() * 0.7f,
        tint.blueF() * 0.3f + Theme::panel().blueF() * 0.7f);
    EXPECT_TRUE(test::isColour(under, inPanel(box, QPoint(box->width() / 2, 13)), expected, 6))
        << under.pixelColor(inPanel(box, QPoint(box->width() / 2, 13))).name().toStdString() << " "
        << expected.name().toStdString();
    // The top edge of the row has the deck colour itself, far stronger than the tint inside, with
    // a wide tolerance.
    EXPECT_TRUE(test::isColour(under, inPanel(box, QPoint(box->width() / 2, 0)), Theme::deckA(), 40)); // the border
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(box, &leave);
    EXPECT_EQ(s.dropTargetCrate(), std::nullopt);

    // The leave ended the first drag, so the row has to be entered again before a drop.
    ASSERT_TRUE(dragOnto(box, mime.get()));
    EXPECT_TRUE(dropOnto(box, mime.get()));
    EXPECT_EQ(s.dropTargetCrate(), std::nullopt); // the drop clears it as a leave would
    // The drop is answered at once, but the tracks may reach the crate later, so the test waits
    // for the count instead of reading it straight away.
    ASSERT_TRUE(test::drainUntil([&] { return model->count(plainCrate) == 3; }));
    settle();
    EXPECT_EQ(box->count(), 3);

    // A remote address alone is refused; a mixed drag passes its local files.
    std::unique_ptr<QMimeData> remote(urls({"https://example.com/a.mp3"}));
    EXPECT_FALSE(dragOnto(box, remote.get()));
    EXPECT_FALSE(dropOnto(box, remote.get()));
    // The one track not dropped yet, whatever order the table lists them in.
    const auto& members = model->crateTrackIDs().at(plainCrate);
    // With four tracks and three of them in the crate, one is certain to be left, so the result
    // can be dereferenced.
    const auto rest = *std::find_if(ids.begin(), ids.end(), [&](std::int64_t id) {
        return std::find(members.begin(), members.end(), id) == members.end();
    });
    std::unique_ptr<QMimeData> mixed(urls({"https://example.com/a.mp3", QString::fromStdString(model->track(rest)->path)}));
    EXPECT_TRUE(dragOnto(box, mixed.get()));
    EXPECT_TRUE(dropOnto(box, mixed.get()));
    // Three from the first drop and the one local file of the mixed drag make 4; the remote
    // address adds nothing.
    ASSERT_TRUE(test::drainUntil([&] { return model->count(plainCrate) == 4; }));
}

// Dropping a folder on a crate both imports its files into the library and adds them to that
// crate. Both counts must be 2, so neither step may miss or double a file.
TEST_F(SidebarTest, AFolderDroppedOnACrateIsImportedAndAdded) {
    // Set before open(), which builds the model.
    systemWork = true;
    const auto box = repo->createCrate("Box")->id;
    auto& s = open();
    const QString dir = QString::fromStdString(lib.folder.file("drop"));
    QDir().mkpath(dir);
    // Real audio this time, not the empty files track() makes, because these go through an import.
    writeSilentWav(dir + "/one.wav");
    writeSilentWav(dir + "/two.wav");
    std::unique_ptr<QMimeData> mime(urls({dir}));
    ASSERT_TRUE(dragOnto(s.crateRow(box), mime.get()));
    EXPECT_TRUE(dropOnto(s.crateRow(box), mime.get()));
    ASSERT_TRUE(test::drainUntil([&] { return model->count(box) == 2; }));
    EXPECT_EQ(model->tracks().size(), 2u);
}

// The editor works on a draft. Rows and pickers change the draft and its live count, and the
// library sees nothing until the sheet is confirmed.
TEST_F(SidebarTest, TheEditorOpensWithTheDefaultsAndEditsItsOwnCopy) {
    track("h1", "House");
    track("h2", "Deep House", 95);
    track("t", "Techno", 130);
    auto& s = open();
    s.openPlusMenu();
    QMenu* plus = s.plusMenu();
    ASSERT_TRUE(plus);
    QStringList items;
    for (QAction* a : plus->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"New Crate", QString::fromUtf8("New Smart Crate\u2026")}));
    EXPECT_EQ(s.plusButton()->toolTip(), "New crate");
    plus->actions()[1]->trigger();
    settle();
    SmartCrateEditor* e = s.smartEditor();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->windowModality(), Qt::WindowModal);
    EXPECT_EQ(e->width(), 620);
    EXPECT_EQ(e->titleText(), "New Smart Crate");
    EXPECT_EQ(e->windowTitle(), "New Smart Crate");
    EXPECT_EQ(e->nameField()->text(), "New Smart Crate");
    EXPECT_EQ(e->matchPicker()->currentText(), "all");
    EXPECT_EQ(e->confirmButton()->text(), "Create");
    auto rows = e->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->fieldPicker->currentText(), "Genre");
    EXPECT_EQ(rows[0]->opPicker->currentText(), "contains");
    EXPECT_EQ(rows[0]->textField->text(), "");
    EXPECT_EQ(rows[1]->fieldPicker->currentText(), "BPM");
    EXPECT_EQ(rows[1]->opPicker->currentText(), "is between");
    EXPECT_EQ(rows[1]->number->text(), "90");
    EXPECT_FALSE(rows[1]->andLabel->isHidden());
    EXPECT_EQ(rows[1]->number2->text(), "100");
    // The empty genre text excludes nothing, so the tempo alone decides: of 124, 95 and 130, just
    // 95 lies between 90 and 100.
    EXPECT_EQ(e->countText(), "1 track matches right now"); // Deep House at 95

    // Typing into the Genre text recounts on every letter.
    QTest::keyClick(rows[0]->textField, 'x');
    // None of House, Deep House and Techno contains an x, so the count falls to 0 at once, and the
    // backspace brings the 1 back.
    EXPECT_EQ(e->countText(), "0 tracks match right now");
    QTest::keyClick(rows[0]->textField, Qt::Key_Backspace);
    EXPECT_EQ(e->countText(), "1 track matches right now");

    // BPM → Key in the same row.
    SmartRuleRow* second = rows[1];
    // The rule's id is kept to prove that changing the field edits the rule in place and doesn't
    // replace it.
    const QUuid id = e->draft().rules.rules[1].id;
    second->fieldPicker->setCurrentIndex(6);
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the test
    // has to emit it as well.
    emit second->fieldPicker->activated(6);
    EXPECT_EQ(e->rows()[1], second);
    EXPECT_EQ(e->draft().rules.rules[1].id, id);
    EXPECT_EQ(second->opPicker->currentText(), "mixes with");
    EXPECT_EQ(second->keyPicker->currentText(), QString::fromUtf8("8A  \u00B7  A minor"));
    EXPECT_TRUE(second->number->isHidden());

    // Add Rule appends Rating ≥ 4 stars, also after another Rating rule.
    e->addRuleButton()->click();
    e->addRuleButton()->click();
    // Fetched again, since the earlier list was taken before the two rules were added.
    rows = e->rows();
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(rows[i]->fieldPicker->currentText(), "Rating");
        EXPECT_EQ(rows[i]->opPicker->currentText(), "is at least");
        EXPECT_EQ(rows[i]->number->text(), "4");
        EXPECT_EQ(rows[i]->unitLabel->text(), "stars");
        EXPECT_FALSE(rows[i]->unitLabel->isHidden());
    }
    EXPECT_EQ(rows[3]->removeButton->toolTip(), "Remove this rule");
    EXPECT_EQ(rows[3]->removeButton->accessibleName(), "Remove rule");
    rows[3]->removeButton->click();
    EXPECT_EQ(e->rows().size(), 3u);
    EXPECT_EQ(model->crates().size(), 0u); // nothing reaches the library before Create
}

// Switching from a range to a single bound hides the second number but keeps it in the draft, so
// going back shows 100 again.
TEST_F(SidebarTest, BetweenAndBackKeepsTheSecondBound) {
    auto& s = open();
    s.newSmartCrate();
    SmartCrateEditor* e = s.smartEditor();
    SmartRuleRow* bpm = e->rows()[1];
    const auto ops = SmartRule::ops(Field::bpm);
    // The picker lists the operators in the order of SmartRule::ops(), so a position in that list
    // is the index to activate. Looking it up keeps the test right if the order changes.
    const int atLeast = int(std::find(ops.begin(), ops.end(), Op::atLeast) - ops.begin());
    const int between = int(std::find(ops.begin(), ops.end(), Op::between) - ops.begin());
    emit bpm->opPicker->activated(atLeast);
    EXPECT_TRUE(bpm->andLabel->isHidden());
    EXPECT_TRUE(bpm->number2->isHidden());
    emit bpm->opPicker->activated(between);
    EXPECT_FALSE(bpm->number2->isHidden());
    EXPECT_EQ(bpm->number2->text(), "100");

    // Unreadable numbers leave the value, and so the count.
    const QString count = e->countText();
    // Qt reads "nan" and "inf" as valid doubles, so a check for a failed conversion alone would
    // let them into the rule. Here they must leave the 90 as it was, just as letters and an empty
    // field do.
    for (const char* typed : {"abc", "nan", "inf", ""}) {
        bpm->number->setFocus();
        bpm->number->selectAll();
        QTest::keyClick(bpm->number, Qt::Key_Delete);
        QTest::keyClicks(bpm->number, typed);
        EXPECT_EQ(e->draft().rules.rules[1].number, 90) << typed;
        EXPECT_EQ(e->countText(), count);
    }
    // Sent by hand, so the result doesn't depend on whether the window really holds the focus.
    QFocusEvent left(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(bpm->number, &left);
    EXPECT_EQ(bpm->number->text(), "90"); // shown again from the value
}

// A stored rule may have a value its picker can't show. The picker then has no current entry, and
// saving must write the value back from the draft, not from the picker, or opening and saving
// would change the crate.
TEST_F(SidebarTest, PickersWithoutAnEntryKeepTheirValue) {
    // Key positions run from 1 to 12 with A or B, so 13C has no entry, and a colour of 8.7 lies
    // between the whole numbers. The last two rules use operators that take no value, so their
    // inputs are hidden.
    const auto c = repo->createSmartCrate(
        "Odd", SmartRules{SmartRules::Match::any,
                          {SmartRule(Field::key, Op::compatibleWith, "13C"), SmartRule(Field::color, Op::is, {}, 8.7),
                           SmartRule(Field::color, Op::none), SmartRule(Field::lastPlayed, Op::never)}})->id;
    auto& s = open();
    s.editSmartCrate(c);
    SmartCrateEditor* e = s.smartEditor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->titleText(), "Edit Smart Crate");
    EXPECT_EQ(e->confirmButton()->text(), "Save");
    EXPECT_EQ(e->matchPicker()->currentText(), "any");
    const auto rows = e->rows();
    EXPECT_EQ(rows[0]->keyPicker->currentIndex(), -1);
    EXPECT_EQ(rows[1]->colorPicker->currentIndex(), -1);
    EXPECT_TRUE(rows[2]->colorPicker->isHidden());
    EXPECT_TRUE(rows[3]->number->isHidden());
    EXPECT_TRUE(rows[3]->unitLabel->isHidden());
    // Saved with nothing touched, so both odd values must come through unchanged.
    e->confirm();
    settle();
    EXPECT_EQ(model->crates()[0].rules->rules[0].text, "13C");
    EXPECT_EQ(model->crates()[0].rules->rules[1].number, 8.7);
}

// The sheet can be confirmed when the trimmed name isn't empty and at least one rule exists.
// Return in the name field obeys the same condition as the button.
TEST_F(SidebarTest, CreateNeedsANameAndARuleAndSelectsTheNewCrate) {
    auto& s = open();
    s.newSmartCrate();
    SmartCrateEditor* e = s.smartEditor();
    // Counts how often the editor is destroyed, to show that finishing deletes it once.
    int done = 0;
    QObject::connect(e, &QObject::destroyed, [&] { ++done; });
    e->nameField()->selectAll();
    QTest::keyClicks(e->nameField(), "   ");
    EXPECT_FALSE(e->confirmButton()->isEnabled());
    QTest::keyClick(e->nameField(), Qt::Key_Return);
    EXPECT_FALSE(e->isDone());
    e->nameField()->selectAll();
    QTest::keyClicks(e->nameField(), "  Peak  ");
    EXPECT_TRUE(e->confirmButton()->isEnabled());
    // No rules: disabled too.
    while (!e->rows().empty()) e->rows()[0]->removeButton->click();
    EXPECT_FALSE(e->confirmButton()->isEnabled());
    e->addRuleButton()->click();
    QTest::keyClick(e->nameField(), Qt::Key_Return);
    EXPECT_TRUE(e->isDone());
    settle();
    const auto id = crateNamed("Peak");
    ASSERT_NE(id, 0);
    EXPECT_EQ(model->sidebar(), Item::crate(id));
    EXPECT_EQ(s.smartEditor(), nullptr);
    EXPECT_EQ(s.smartEditorDraft(), std::nullopt);
    // Deferred deletions aren't carried out by the processEvents() call in settle(), so they're
    // delivered here explicitly. The editor pointer is dead afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(undo.undoActionName(), "New Smart Crate");
}

// Saving an edited smart crate stores the rules and selects it; every way of cancelling drops the
// draft and leaves the selection alone.
TEST_F(SidebarTest, SavingChangesTheRulesAndCancellingLeavesTheSelection) {
    const SmartRules first{SmartRules::Match::all, {SmartRule(Field::genre, Op::contains, "House")}};
    const auto c = repo->createSmartCrate("Club", first)->id;
    auto& s = open();
    // On a smart crate a double click opens the editor, where a plain crate would open its name
    // field. Like there, it must not select the row.
    QTest::mouseDClick(s.crateRow(c), Qt::LeftButton, {}, QPoint(60, 13));
    waitForClick();
    SmartCrateEditor* e = s.smartEditor();
    ASSERT_TRUE(e);
    EXPECT_EQ(model->sidebar(), Item::allTracks());
    e->addRuleButton()->click();
    e->confirmButton()->click();
    settle();
    EXPECT_EQ(model->sidebar(), Item::crate(c));
    ASSERT_EQ(model->crates()[0].rules->rules.size(), 2u);
    EXPECT_EQ(model->crates()[0].name, "Club");

    // Cancel, Escape and the close button: the selection stays, done once with none.
    model->sidebar = Item::recentlyAdded();
    for (int way = 0; way < 3; ++way) {
        s.editSmartCrate(c);
        e = s.smartEditor();
        ASSERT_TRUE(e);
        // Gives the draft a third rule, so that a save by mistake would show as 3 stored rules
        // instead of 2.
        e->addRuleButton()->click();
        if (way == 0) e->cancelButton()->click();
        if (way == 1) QTest::keyClick(e, Qt::Key_Escape);
        if (way == 2) e->close();
        // Checked before the settle: the editor counts as done as soon as it's cancelled, and the
        // sidebar lets go of it afterwards.
        EXPECT_TRUE(e->isDone()) << way;
        settle();
        EXPECT_EQ(s.smartEditor(), nullptr) << way;
        EXPECT_EQ(model->sidebar(), Item::recentlyAdded()) << way;
        EXPECT_EQ(model->crates()[0].rules->rules.size(), 2u) << way;
    }
    const Crate smart = model->crates()[0];
    EXPECT_TRUE(plain(s.crateRow(c)->toolTip()).startsWith("Smart crate: Genre contains"));
    EXPECT_EQ(smart.rules->rules.size(), 2u);
}

// While nothing is watched the whole row is an invitation and a click on it asks for a folder.
// While a folder is watched the row shows its name and notice, a click on the text does nothing,
// and the choices move to the menu.
TEST_F(SidebarTest, TheWatchedFolderRowInBothForms) {
    // Records requests to the desktop, so the test can read which path was to be shown without a
    // file manager opening.
    desktop::RecordingServices services;
    auto& s = open();
    WatchFolderRow* row = s.watchRow();
    EXPECT_FALSE(row->isWatching());
    EXPECT_EQ(row->lineText(), QString::fromUtf8("Watch a folder for new music\u2026"));
    EXPECT_EQ(plain(row->toolTip()),
              "New music that lands in the folder (like Downloads) is imported and analysed automatically");
    QTest::mouseClick(row, Qt::LeftButton, {}, row->textRect().center());
    EXPECT_EQ(watchCalls, 1);

    const QString notice = "Folder not found. Reconnect the drive, or choose another folder.";
    // Puts the row in its watching form without a real watcher, so the folder doesn't have to
    // exist.
    model->previewWatching("/home/dj/Downloads", notice);
    settle();
    EXPECT_TRUE(row->isWatching());
    EXPECT_EQ(row->lineText(), "Downloads \u00B7 " + notice);
    // The full line stays available while the painted text is cut to the row and ends in an
    // ellipsis.
    EXPECT_TRUE(row->shownText().startsWith("Downloads \u00B7 Folder not"));
    EXPECT_TRUE(row->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(plain(row->toolTip()), "Watching /home/dj/Downloads: new music is added and analysed automatically");
    EXPECT_TRUE(test::isColour(shot(), inPanel(row, row->eyeRect().center() + QPoint(-3, 0)), Theme::deckA(), 60));
    EXPECT_EQ(row->menuButton()->toolTip(), "Watched folder options");

    // A click on the text does not choose again while watching.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->textRect().center());
    EXPECT_EQ(watchCalls, 1);
    // Opens the menu afresh and lists it, with "-" for a separator. It's called before each
    // trigger so that the actions come from an open menu. The separator counts in the indexes,
    // which is why Stop Watching is 4 and not 3.
    auto menuItems = [&] {
        row->openMenu();
        QStringList out;
        for (QAction* a : row->menu()->actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    };
    EXPECT_EQ(menuItems(), (QStringList{"Import Everything in It Now", "Show in File Manager",
                                        QString::fromUtf8("Change Folder\u2026"), "-", "Stop Watching"}));
    row->menu()->actions()[1]->trigger();
    ASSERT_EQ(services.fileManager.shown.size(), 1u);
    EXPECT_EQ(services.fileManager.shown[0], QStringList{"/home/dj/Downloads"});
    menuItems();
    row->menu()->actions()[2]->trigger();
    // Changing the folder goes through the same request as the first choice, so the counter rises
    // from 1 to 2.
    EXPECT_EQ(watchCalls, 2);
    menuItems();
    row->menu()->actions()[0]->trigger(); // nothing watched for real: nothing to import
    menuItems();
    row->menu()->actions()[4]->trigger();
    settle();
    EXPECT_FALSE(row->isWatching());
    EXPECT_EQ(row->lineText(), QString::fromUtf8("Watch a folder for new music\u2026"));

    // Markup in a path is text.
    model->previewWatching("/music/<b>x", "");
    settle();
    EXPECT_EQ(row->nameText(), "<b>x");
}

// Stopping clears the queue but lets running analyses finish and keeps their results. The gate
// holds the analyses back, so the test decides how many are done when it presses the button.
TEST_F(SidebarTest, ImportAboveAnalysisAndStopKeepsWhatRan) {
    Tasks::setProcessorCountForTesting(2); // two analyses at once
    // Added without analysis data, unlike the tracks from track(), so all five have work to do.
    for (int i = 0; i < 5; ++i) add("q" + std::to_string(i), 1000);
    auto& s = open();
    AnalysisStatusView* status = s.analysisStatus();
    model->reanalyzeAll();
    settle();
    ASSERT_TRUE(model->analysisProgress());
    work->analysisGate.release(2);
    ASSERT_TRUE(test::drainUntil([&] { return model->analysisProgress() && model->analysisProgress()->done == 2; }));
    settle();
    // The text names the track being worked on, one more than the 2 done, while the bar shows the
    // finished share, 2 / 5 = 0.4.
    EXPECT_EQ(status->analysisText(), "Analyzing 3 of 5");
    EXPECT_DOUBLE_EQ(status->barTarget(), 0.4);
    EXPECT_EQ(status->stopButton()->toolTip(), "Stop analyzing (already analyzed tracks are kept)");
    EXPECT_EQ(status->stopButton()->accessibleName(), "Stop analysis");

    model->importStatus = QStringLiteral("Importing 1 of 3\u2026");
    settle();
    EXPECT_TRUE(status->isImportShown());
    EXPECT_LT(status->importRowRect().bottom(), status->analysisRowRect().top());
    model->importStatus = std::nullopt;

    // Read before the stop, because these analyses are already under way and will still be stored.
    // The queue behind them must be empty right after the click.
    const auto running = model->analysesInFlight().size();
    status->stopButton()->click();
    EXPECT_TRUE(model->pendingAnalyses().empty());
    work->analysisGate.open();
    ASSERT_TRUE(test::drainUntil([&] { return !model->analysisProgress(); }));
    settle();
    EXPECT_FALSE(status->isAnalysisShown());
    EXPECT_EQ(status->contentHeight(), 0);
    std::int64_t analysed = 0;
    for (const auto& t : model->tracks()) analysed += t.analysisVersion > 0;
    // The 2 released earlier plus those running at the stop: with both slots busy, 4 of the 5
    // tracks, and the fifth never starts.
    EXPECT_EQ(analysed, 2 + std::int64_t(running));
}

// The list of crates gives way when the panel gets short, so the watched-folder row and the import
// buttons keep their place and size.
TEST_F(SidebarTest, AShortPanelShrinksTheListFirst) {
    for (int i = 0; i < 12; ++i) repo->createCrate("Crate " + std::to_string(i));
    auto& s = open({1000, 300});
    const int footTop = s.watchRow()->geometry().top();
    EXPECT_LE(s.crateList()->geometry().bottom(), footTop);
    // QRect::bottom() is the last pixel inside the rectangle, so adding 1 gives the edge, and 6
    // pixels of margin remain below it.
    EXPECT_EQ(s.musicButton()->geometry().bottom() + 1 + 6, s.height());
    EXPECT_EQ(s.folderButton()->geometry().width(), s.musicButton()->geometry().width());
    // The gap is counted the same way: a right side at 100 and a left side at 107 leave 107 - 100
    // - 1 = 6 pixels.
    EXPECT_EQ(s.musicButton()->geometry().left() - s.folderButton()->geometry().right() - 1, 6);
    panel->resize(1000, 150);
    settle();
    // At this height the list may have no room at all, and an empty rectangle has no meaningful
    // bottom, so the positions are compared only if something is left of it.
    EXPECT_EQ(s.crateList()->height() > 0 ? s.crateList()->geometry().bottom() < s.watchRow()->geometry().top() : true,
              true);
    EXPECT_EQ(s.folderButton()->toolTip(), "Import a folder of music (Ctrl+Shift+O)");
    s.folderButton()->click();
    EXPECT_EQ(importFolder, 1);
}

// The sidebar as a DJ sees it, at 1512 wide: crates with a smart crate
// selected and its tooltip, a crate under a drag, a new crate's field, the
// editor over the window with three rules, and the foot with a watched
// folder, an import and an analysis running.
class SidebarScreens : public SidebarTest {};

TEST_F(SidebarScreens, CratesDragsFieldsEditorAndFoot) {
    // Tempos run from 110 to 149 and every third track is Techno. With the rules below joined by
    // "any", House matches by genre and some Techno by tempo, such as the track at 122.
    for (int i = 0; i < 40; ++i) track("track" + std::to_string(i), i % 3 ? "House" : "Techno", 110 + i);
    for (int i = 0; i < 20; ++i) {
        const std::string name = i % 4 == 0 ? "Smart " + std::to_string(i) : "Crate & Friends " + std::to_string(i);
        // Every fourth crate is smart, 5 of the 20, starting with the first. So index 0 is a smart
        // crate to select and index 1 a plain one to drag onto.
        if (i % 4 == 0)
            repo->createSmartCrate(name, SmartRules{SmartRules::Match::any,
                                                    {SmartRule(Field::genre, Op::contains, "House"),
                                                     SmartRule(Field::bpm, Op::between, {}, 120, 128)}});
        else
            repo->createCrate(name);
    }
    auto& s = open({1512, 700});
    const auto smartID = model->crates()[0].id;
    model->sidebar = Item::crate(smartID);
    settle();
    auto saved = test::takeScreenshot(*panel, QSize(1512, 700), "browser/sidebar-crates");
    EXPECT_TRUE(test::isColour(saved.grab, inPanel(s.crateRow(smartID), QPoint(9, 13)), Theme::panelRaised(), 3));
    // The tooltip of the selected smart crate, as its own picture.
    CrateRow* smartRow = s.crateRow(smartID);
    // Shown by a direct call, as no pointer hovers here.
    QToolTip::showText(smartRow->mapToGlobal(QPoint(40, 20)), smartRow->toolTip(), smartRow);
    settle();
    // The tooltip is a window of its own and not part of the panel's picture. Its class is private
    // to Qt, so it's found by class name among the top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            w->grab().save(QStringLiteral(QF_SCREENS_DIR "/browser/sidebar-smart-tooltip.png"));
    QToolTip::hideText();

    // A crate under a drag of two table rows.
    CrateRow* box = s.crateRows()[1];
    std::unique_ptr<QMimeData> mime(urls({QString::fromStdString(model->tracks()[0].path)}));
    ASSERT_TRUE(dragOnto(box, mime.get()));
    const auto dragged = test::takeScreenshot(*panel, QSize(1512, 700), "browser/sidebar-drag");
    EXPECT_TRUE(test::isColour(dragged.grab, inPanel(box, QPoint(box->width() / 2, 0)), Theme::deckA(), 40));
    // Ends the drag, so its tint isn't left in the pictures that follow.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(box, &leave);

    // A new crate's field.
    s.newCrate();
    settle();
    test::takeScreenshot(*panel, QSize(1512, 700), "browser/sidebar-new-crate");

    // The foot: a watched folder with its notice, an import and an analysis.
    s.cancelRename();
    model->previewWatching("/home/dj/Downloads", "3 new · 21:40");
    model->importStatus = QStringLiteral("Importing 5 of 12…");
    // Set by hand with no analysis running, so the picture is the same on each run: 3 of 10 puts
    // the bar at 0.3.
    model->analysisProgress = LibraryViewModel::AnalysisProgress{3, 10};
    settle();
    QTest::qWait(250); // the bar's 200 ms glide
    const auto foot = test::takeScreenshot(*panel, QSize(1512, 700), "browser/sidebar-foot");
    EXPECT_TRUE(s.analysisStatus()->isImportShown());
    EXPECT_DOUBLE_EQ(s.analysisStatus()->barTarget(), 0.3);

    // The editor over the window with three rules.
    s.editSmartCrate(smartID);
    SmartCrateEditor* e = s.smartEditor();
    ASSERT_TRUE(e);
    // The crate has two rules, so this makes the three that the picture should show.
    e->addRuleButton()->click();
    settle();
    // The editor is a separate window and a grab of the panel doesn't contain it, so the picture
    // is put together from two: the panel darkened by black at 90 / 255, about 35 %, and the sheet
    // centred on it 40 pixels from the top.
    QImage over = panel->grab().toImage();
    const QImage sheet = e->grab().toImage();
    {
        // The painter ends with this block, before the image it draws on is saved.
        QPainter p(&over);
        p.fillRect(over.rect(), QColor(0, 0, 0, 90));
        p.drawImage(QPoint((over.width() - sheet.width()) / 2, 40), sheet);
    }
    over.save(QStringLiteral(QF_SCREENS_DIR "/browser/smart-crate-editor.png"));
    EXPECT_EQ(e->rows().size(), 3u);
    // Drops the added rule and closes the sheet before the fixture takes the panel down.
    e->reject();
    settle();
}

} // namespace
