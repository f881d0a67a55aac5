// The library panel's content rule, its alert and tab argument, and the
// track table over the library model (offscreen).
#include "../Library/PinnedLocale.h"
#include "../Shell/FakeMainViewHost.h"
#include "LibraryTableSupport.h"

#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::ListLibrary;
using Sidebar = LibraryViewModel::SidebarItem;

// Collects what the panel asks of its surroundings, so a test can read the chosen tab, the loaded
// tracks and the number of folder imports after driving the panel.
struct PanelHost {
    BrowserTab tab = BrowserTab::library;
    int importFolder = 0;
    std::vector<LibraryTrack> loaded;
    // Both closures capture this host by pointer, so it must stay at the same address for as long
    // as a panel made with the binding is in use. The fixture ensures that by holding the host as
    // a member, while panels are locals of the test body.
    Binding<BrowserTab> binding() {
        return {[this] { return tab; }, [this](const BrowserTab& t) { tab = t; }};
    }
};

class Panel : public ::testing::Test {
protected:
    Panel() { test::pinLocaleAndZone(); }
    // The queue is shared through static calls, so it is reset after each test. By then the test
    // body's panel and library are gone, and work still queued for them must not run in the next
    // test.
    ~Panel() override { MainQueue::resetForTesting(); }

    // The panel takes the model by reference. Each test therefore declares its library before the
    // panel, so that the panel is destroyed first. The load callback drops the deck number and
    // records just the track.
    std::unique_ptr<LibraryPanel> make(LibraryViewModel& m) {
        auto p = std::make_unique<LibraryPanel>(
            m, host.binding(), [this](const LibraryTrack& t, std::optional<int>) { host.loaded.push_back(t); },
            [this] { ++host.importFolder; });
        // A fixed size gives the header and the cells real rectangles. It also leaves empty space
        // below a few rows, which the theme test samples.
        p->resize(1000, 500);
        return p;
    }
    PanelHost host;
};

TEST_F(Panel, AnEmptyLibraryOffersBothImports) {
    ListLibrary lib({});
    auto panel = make(*lib);
    int fromMusic = 0;
    // The handler is assigned after the panel has been built, and the second button must still
    // reach it when clicked.
    panel->importFromMusicApp = [&] { ++fromMusic; };
    auto* view = qobject_cast<EmptyLibraryView*>(panel->content());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title(), "Your library is empty");
    ASSERT_EQ(view->actions().size(), 2);
    EXPECT_EQ(view->actions()[0]->text(), QString::fromUtf8("Import Folder\u2026"));
    EXPECT_EQ(view->actions()[1]->text(), "Import from Music Library");
    view->actions()[0]->click();
    view->actions()[1]->click();
    EXPECT_EQ(host.importFolder, 1);
    EXPECT_EQ(fromMusic, 1);

    // The history wins over the empty library.
    lib->sidebar = Sidebar::history();
    // Changes to the model reach the panel's content through the main queue, so the content may be
    // checked only once the queue has been drained.
    MainQueue::drain();
    EXPECT_EQ(panel->libraryContentShown(), LibraryContent::history);
}

TEST_F(Panel, PlaceholdersTellASearchFromAnEmptySource) {
    Crate plain{5, "Warm-up", 0, std::nullopt};
    // Crate 5 exists but holds no tracks, so selecting it empties the list without any search
    // being active.
    ListLibrary lib(test::generatedTracks(3), {plain}, {{5, {}}});
    auto panel = make(*lib);
    EXPECT_TRUE(panel->trackTable());

    lib->searchText = "zzz nothing";
    MainQueue::drain();
    // The panel can replace its content view when the state changes, so the pointer is fetched
    // again after every drain and never reused from an earlier step.
    auto* state = qobject_cast<EmptyStateView*>(panel->content());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), "No matches");
    EXPECT_EQ(state->description(), "Try another search or clear the filters. Search matches title, artist, genre, "
                                    "BPM (e.g. 95) or key (e.g. 8A).");

    // The search is cleared before the crate is chosen. Otherwise the list would be empty because
    // of the search, and the "No matches" text would apply instead of the crate's own hint.
    lib->searchText = "";
    lib->sidebar = Sidebar::crate(5);
    MainQueue::drain();
    state = qobject_cast<EmptyStateView*>(panel->content());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), "Nothing here yet");
    EXPECT_EQ(state->description(), "Drag tracks from the library onto this crate in the sidebar.");

    lib->sidebar = Sidebar::recentlyAdded(); // the tracks were added long ago
    MainQueue::drain();
    state = qobject_cast<EmptyStateView*>(panel->content());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->description(), "No tracks in this view.");

    // A minimum BPM alone is an active search.
    lib->sidebar = Sidebar::allTracks();
    // The search text is still blank here. A minimum of 400 lies above the tempo of every
    // generated track, so the filter alone empties the list.
    lib->filter.modify([](TrackFilter& f) { f.bpmMin = 400; });
    MainQueue::drain();
    state = qobject_cast<EmptyStateView*>(panel->content());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), "No matches");
}

TEST_F(Panel, AMessageShowsTheLibraryAlertAndOKClearsIt) {
    ListLibrary lib(test::generatedTracks(2));
    host.tab = BrowserTab::sampler; // any tab
    auto panel = make(*lib);
    panel->show();
    // The message contains markup characters on purpose. The alert has to show them literally,
    // which is why its text format must be plain text and not detected from the content.
    lib->message = QStringLiteral("Couldn\u2019t read <b>this</b> & that");
    MainQueue::drain();
    ASSERT_TRUE(panel->alert());
    EXPECT_EQ(panel->alert()->windowTitle(), "Library");
    EXPECT_EQ(panel->alert()->text(), QStringLiteral("Couldn\u2019t read <b>this</b> & that"));
    EXPECT_EQ(panel->alert()->textFormat(), Qt::PlainText);
    auto buttons = panel->alert()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    // There is no drain after the click: pressing OK has to clear the model's message before the
    // click returns.
    buttons[0]->click();
    EXPECT_FALSE(lib->message());
}

TEST_F(Panel, TheTabArgumentMatchesTitlesWithoutBlanks) {
    ListLibrary lib({});
    auto panel = make(*lib);
    // Letter case does not matter, and the groups tab answers to three spellings: its title
    // without the blank, the title with a hyphen, and "Bridge".
    struct Case {
        const char16_t* arg;
        BrowserTab expected;
    } cases[] = {{u"NEXTTRACK", BrowserTab::nextTrack},
                 {u"bpmgroups", BrowserTab::groups},
                 {u"Bridge", BrowserTab::groups},
                 {u"bpm-groups", BrowserTab::groups}};
    for (const auto& c : cases) {
        panel->selectTabNamed(c.arg);
        EXPECT_EQ(host.tab, c.expected) << QString::fromUtf16(c.arg).toStdString();
    }
    // The library is empty, yet no empty-library view appears, because the tab is decided before
    // the library's content rule applies.
    EXPECT_EQ(panel->content(), nullptr); // the other tabs' views come later
}

TEST_F(Panel, TakesTheMainViewsLibraryPlace) {
    ListLibrary lib(test::generatedTracks(5));
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    test::FakeMainViewHost mainHost;
    MainView view(mainHost, layout);
    view.resize(1512, 944);
    auto panel = make(*lib);
    // Ownership passes to the main view, which becomes the panel's parent and deletes it. Keeping
    // it in the unique_ptr as well would delete it twice. The library is declared before the view,
    // so it outlives the panel in either case.
    LibraryPanel* p = panel.release();
    view.setLibraryView(p);
    EXPECT_EQ(view.librarySlot(), p);
    EXPECT_EQ(p->parentWidget(), &view);
    EXPECT_GE(p->height(), 150);
    // The anchor is compared with the panel's geometry in its parent's coordinates, so it has to
    // follow the place the layout really gave the panel.
    EXPECT_EQ(view.anchors().value(TourAnchor::library), p->geometry());
}

// ---------------------------------------------------------------- the table

class Table : public Panel {
protected:
    TrackTable& tableOf(LibraryPanel& p) {
        auto* t = p.trackTable();
        // EXPECT is used because googletest's ASSERT macros return without a value and so compile
        // only in functions returning void.
        EXPECT_TRUE(t);
        return *t;
    }
    // Lists the ids in table order, after the model's filter and sort, so that tests can compare
    // positions directly.
    std::vector<std::int64_t> visibleIDs(LibraryViewModel& m) {
        std::vector<std::int64_t> out;
        for (const auto& t : m.visibleTracks()) out.push_back(t.id);
        return out;
    }
    // Clicks the middle of the section, away from its edges, where a press would start a resize
    // instead of a sort. The position comes from the logical index, so it holds after columns are
    // moved. A hidden section has no width and must be shown first.
    void clickHeader(TrackTable& t, TrackColumn c) {
        QHeaderView* h = t.horizontalHeader();
        const int x = h->sectionViewportPosition(int(c)) + h->sectionSize(int(c)) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    }
};

TEST_F(Table, TheModelPassesTheTesterThroughResetsAndRowChanges) {
    ListLibrary lib(test::generatedTracks(50));
    auto panel = make(*lib);
    TrackTableModel& model = tableOf(*panel).tableModel();
    // The tester listens to the model's signals and checks its consistency on each change. In
    // fatal mode a broken reset or row change aborts the run at the point where it happens.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 50);
    lib->searchText = "Track 001";
    // Read without a drain: the table model follows the library at once, unlike the panel's
    // content view.
    EXPECT_EQ(model.rowCount(), int(lib->visibleTracks().size()));
    EXPECT_LT(model.rowCount(), 50);
    lib->searchText = "";
    lib->sortOrder = {{TrackColumn::bpm, false}};
    EXPECT_EQ(model.rowCount(), 50);
}

TEST_F(Table, AReplacedRowRepaintsWithoutAReset) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    TrackTableModel& model = tableOf(*panel).tableModel();
    // The spies are attached after the panel has been built, so the first fill of the model is not
    // counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
    LibraryTrack t = *lib->track(7);
    t.title = "Renamed";
    lib->replace(t);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(rows.count(), 1);
    // The row is taken from the signal's first index rather than assumed, so the check does not
    // depend on where track 7 is sorted.
    const int row = rows[0][0].value<QModelIndex>().row();
    EXPECT_EQ(model.data(model.index(row, int(TrackColumn::title))).toString(), "Renamed");
}

TEST_F(Table, HeaderClicksWriteTheSortOrderAndTheModelSorts) {
    // Ids run one ahead of the vector index: tracks[0] has id 1 and tracks[5] has id 6. The
    // expectations below are written in ids.
    auto tracks = test::generatedTracks(6);
    tracks[0].bpm.reset(); // no tempo at all
    tracks[1].bpm.reset();
    // A tempo from the file tag stands in for a missing analysed one. Track 2 therefore sorts as
    // 90, and track 1 alone sorts as having no tempo.
    tracks[1].tagBPM = 90;
    tracks[2].key.reset();
    tracks[3].colorTag = 2;
    // Index 0 is a real colour tag and must not be confused with no tag. Track 5 (tag 0) has to
    // come before track 4 (tag 2), and both before the untagged tracks.
    tracks[4].colorTag = 0;
    tracks[5].lastPlayed = dateFromSecondsSince1970(1.75e9);
    tracks[4].lastPlayed = dateFromSecondsSince1970(1.74e9);
    ListLibrary lib(tracks);
    auto panel = make(*lib);
    panel->show();
    TrackTable& table = tableOf(*panel);

    clickHeader(table, TrackColumn::bpm);
    ASSERT_EQ(lib->sortOrder().size(), 1u);
    EXPECT_EQ(lib->sortOrder()[0], (TrackSortKey{TrackColumn::bpm, true}));
    EXPECT_EQ(visibleIDs(*lib).front(), 1); // no tempo first (−1)
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), int(TrackColumn::bpm));
    // A second click on the same column reverses the direction, while the first click on another
    // column starts ascending again. Track 1 thus moves from the front to the back.
    clickHeader(table, TrackColumn::bpm);
    EXPECT_FALSE(lib->sortOrder()[0].ascending);
    EXPECT_EQ(visibleIDs(*lib).back(), 1);

    clickHeader(table, TrackColumn::key);
    auto ids = visibleIDs(*lib);
    EXPECT_EQ(ids.back(), 3); // keyless last
    std::vector<std::int64_t> keys;
    // Comparing the sort keys checks the whole order, not just that the keyless track ended up
    // last.
    for (const auto& t : lib->visibleTracks()) keys.push_back(t.keySortKey());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    clickHeader(table, TrackColumn::color);
    ids = visibleIDs(*lib);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 4); // tagged first, by index; untagged after

    // This column is hidden by default and has no width to click on, so it is shown first.
    table.setColumnHidden(int(TrackColumn::lastPlayed), false);
    clickHeader(table, TrackColumn::lastPlayed);
    ids = visibleIDs(*lib);
    EXPECT_EQ(ids[4], 5);
    EXPECT_EQ(ids[5], 6); // never played first, then by date
}

TEST_F(Table, CellsShowTagKeysAndMissingValues) {
    auto tracks = test::generatedTracks(3);
    tracks[0].key.reset();
    tracks[0].tagKey = "8A";
    tracks[1].key.reset();
    // A tag that cannot be read as a key counts as no key. The cell then shows the dash instead of
    // the raw tag text.
    tracks[1].tagKey = "H-moll-ish?";
    tracks[1].energy.reset();
    // The cell shows markup as typed and turns the line break into a blank to stay on one line.
    // Tooltips can be rendered as rich text, so there the angle brackets of the error text must be
    // escaped.
    tracks[2].title = "<b>Bold</b> & \"quoted\"\nsecond line";
    tracks[2].analysisError = "Couldn't decode <file>";
    ListLibrary lib(tracks);
    auto panel = make(*lib);
    TrackTableModel& m = tableOf(*panel).tableModel();
    auto cell = [&](int row, TrackColumn c, int role = Qt::DisplayRole) { return m.data(m.index(row, int(c)), role).toString(); };
    EXPECT_EQ(cell(0, TrackColumn::key), "8A");
    EXPECT_TRUE(cell(0, TrackColumn::key, Qt::ToolTipRole).contains("(from file tag)"));
    EXPECT_EQ(cell(1, TrackColumn::key), QString::fromUtf8("\u2014"));
    EXPECT_EQ(cell(1, TrackColumn::energy), QString::fromUtf8("\u2014"));
    EXPECT_EQ(cell(2, TrackColumn::title), "<b>Bold</b> & \"quoted\" second line");
    EXPECT_TRUE(cell(2, TrackColumn::title, Qt::ToolTipRole).contains("&lt;file&gt;"));
    // A track never played shows an en dash, whereas a missing key or energy shows the longer em
    // dash.
    EXPECT_EQ(cell(0, TrackColumn::plays), QString::fromUtf8("\u2013"));
    EXPECT_EQ(cell(0, TrackColumn::plays, Qt::ToolTipRole), "Not played yet");
}

TEST_F(Table, TheColumnLayoutFollowsTheModelAndHeaderEditsGoBack) {
    ListLibrary lib(test::generatedTracks(5));
    auto panel = make(*lib);
    TrackTable& table = tableOf(*panel);
    QHeaderView* h = table.horizontalHeader();
    EXPECT_TRUE(h->isSectionHidden(int(TrackColumn::lastPlayed)));
    EXPECT_FALSE(h->isSectionHidden(int(TrackColumn::title)));
    EXPECT_EQ(h->sectionSize(int(TrackColumn::title)), 280);

    // Resizing is clamped to the column's limits and stored.
    h->resizeSection(int(TrackColumn::bpm), 200);
    // The request for 200 is cut to the column's maximum of 80. Below, the request for 10 is
    // raised to the minimum of 44.
    EXPECT_EQ(h->sectionSize(int(TrackColumn::bpm)), 80);
    h->resizeSection(int(TrackColumn::key), 10);
    EXPECT_EQ(h->sectionSize(int(TrackColumn::key)), 44);
    // Reads the saved JSON straight from the defaults, which proves that the edits were persisted
    // and not merely kept in the model.
    auto decoded = ColumnLayout::fromJson(*lib.defaults->data(LibraryViewModel::columnsKey));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->layout, lib->columns());

    // Reordering goes into the layout.
    h->moveSection(h->visualIndex(int(TrackColumn::genre)), 0);
    // moveSection takes visual positions while resizeSection takes logical ones, hence the
    // conversion through visualIndex. The layout must record the new order without a drain.
    EXPECT_EQ(lib->columns().columns().front().column, TrackColumn::genre);

    // The header menu: Title cannot be hidden; the others toggle.
    QMenu menu;
    table.fillHeaderMenu(menu);
    // The menu has one entry per column in the default order: entry 0 is Title, entry 1 is Artist
    // and entry 12 is Last Played, which starts unchecked because it is hidden.
    ASSERT_EQ(menu.actions().size(), 13);
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[12]->isChecked());
    menu.actions()[12]->trigger();
    EXPECT_FALSE(h->isSectionHidden(int(TrackColumn::lastPlayed)));
    menu.actions()[1]->trigger();
    EXPECT_TRUE(h->isSectionHidden(int(TrackColumn::artist)));
    EXPECT_FALSE(lib->isColumnVisible("artist"));

    // A change made elsewhere (the toolbar's chooser) shows at once.
    lib->setColumn("artist", true);
    // Edits made through the header show immediately, but a change made in the model reaches the
    // header through the main queue.
    MainQueue::drain();
    EXPECT_FALSE(h->isSectionHidden(int(TrackColumn::artist)));
}

// A table wider than the columns' widths: the columns without a maximum
// share the room, the others keep theirs, and the stored layout keeps the
// user's widths.
TEST_F(Table, TheColumnsFillAWideTableAndTheStoredWidthsStay) {
    ListLibrary lib(test::generatedTracks(5));
    auto panel = make(*lib);
    panel->resize(1800, 500);
    panel->show();
    // The resize has to be processed before the viewport's width is read, or the widths would be
    // compared with the old room.
    QApplication::processEvents();
    TrackTable& table = tableOf(*panel);
    QHeaderView* h = table.horizontalHeader();
    const auto shownTotal = [&] {
        int total = 0;
        for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i)) total += h->sectionSize(i);
        return total;
    };
    const int room = table.viewport()->width();
    // Makes sure there is room to spare. Without it the columns would keep their stored widths and
    // the checks below would prove nothing.
    ASSERT_GT(room, 1200);
    EXPECT_EQ(shownTotal(), room);
    for (const auto& info : TrackColumns::all()) {
        if (h->isSectionHidden(int(info.column))) continue;
        // A column with a maximum stays at its ideal width even where that is below the maximum.
        // The others must each have received part of the spare room.
        if (info.maxWidth)
            EXPECT_EQ(h->sectionSize(int(info.column)), int(info.idealWidth)) << info.id;
        else
            EXPECT_GT(h->sectionSize(int(info.column)), int(info.idealWidth)) << info.id;
    }
    const auto stored = [&](TrackColumn c) {
        for (const auto& column : lib->columns().columns())
            if (column.column == c) return column.width;
        // No real column has a negative width, so a column missing from the layout fails the
        // comparison.
        return -1.0;
    };
    EXPECT_EQ(stored(TrackColumn::title), 280);

    // A user's resize stores the width less the room given; the columns fill again.
    const int shownBPM = h->sectionSize(int(TrackColumn::bpm));
    // BPM has a maximum and so received no extra room: it is shown at its stored 60, and 10 more
    // gives 70 both stored and shown. The columns without a maximum give up those 10 pixels, which
    // keeps the total equal to the room.
    h->resizeSection(int(TrackColumn::bpm), shownBPM + 10);
    EXPECT_EQ(stored(TrackColumn::bpm), 70);
    EXPECT_EQ(h->sectionSize(int(TrackColumn::bpm)), 70);
    EXPECT_EQ(shownTotal(), room);
    const int shownArtist = h->sectionSize(int(TrackColumn::artist));
    // Artist is shown at its stored 160 plus some extra E. Dragging it to 200 + E must store 200,
    // because the extra belongs to the current window size and not to the user's choice.
    h->resizeSection(int(TrackColumn::artist), shownArtist + 40);
    EXPECT_EQ(stored(TrackColumn::artist), 200);
    EXPECT_EQ(shownTotal(), room);

    // Narrower than the stored widths: the stored widths, and a scroll bar.
    panel->resize(700, 500);
    QApplication::processEvents();
    // With no room to spare the extra falls away and the stored widths appear unchanged, including
    // the 200 just set for Artist. The columns are not squeezed to fit.
    EXPECT_EQ(h->sectionSize(int(TrackColumn::title)), 280);
    EXPECT_EQ(h->sectionSize(int(TrackColumn::artist)), 200);
}

TEST_F(Table, StoredGarbageGivesTheDefaultColumns) {
    ListLibrary probe({});
    probe.defaults->setData(LibraryViewModel::columnsKey, "{not json");
    // A second model over the same defaults reads them at creation.
    auto repo = LibraryRepository::open(std::nullopt);
    // The model reads the defaults of the probe library, so the probe must outlive it. Unreadable
    // JSON has to give the default layout rather than an error.
    LibraryViewModel m(std::move(*repo), *probe.defaults, std::make_unique<test::ListReads>());
    EXPECT_EQ(m.columns(), ColumnLayout());
    EXPECT_FALSE(m.columns().isShown(TrackColumn::lastPlayed));
    ColumnLayout l = m.columns();
    // Title stays visible even when the layout is asked directly to hide it, so the rule does not
    // depend on the disabled menu entry.
    l.setVisibility("title", ColumnLayout::Visibility::hidden);
    EXPECT_TRUE(l.isShown(TrackColumn::title));
}

TEST_F(Table, SelectionIsBoundBothWays) {
    ListLibrary lib(test::generatedTracks(100));
    auto panel = make(*lib);
    TrackTable& table = tableOf(*panel);
    table.selectRow(3);
    EXPECT_EQ(lib->selection(), (LibraryViewModel::Selection{lib->visibleTracks()[3].id}));

    table.selectAll();
    EXPECT_EQ(lib->selection().size(), 100u);
    // Selecting everything must produce one range over all rows and not a hundred single-row
    // ranges.
    EXPECT_EQ(table.selectionModel()->selection().size(), 1); // one range

    lib->selection = {5, 6, 7, 40};
    MainQueue::drain();
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(table.selectionModel()->selection().size(), 2); // 5–7 and 40
    // Applying the model's selection to the table changes the table's own selection. That must not
    // write a partial set back to the model.
    EXPECT_EQ(lib->selection(), (LibraryViewModel::Selection{5, 6, 7, 40}));

    // A rebuild keeps the selected ids that are still visible.
    lib->sortOrder = {{TrackColumn::title, false}};
    MainQueue::drain();
    // The reversed sort moves the tracks to other rows, so the selection has to be restored by id.
    // Keeping the row numbers would select different tracks.
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 4);
}

TEST_F(Table, RatingsGoToTheSelectionOnlyFromASelectedRow) {
    ListLibrary lib(test::generatedTracks(10));
    auto panel = make(*lib);
    TrackTable& table = tableOf(*panel);
    std::vector<std::pair<std::vector<qint64>, std::int64_t>> rated;
    table.onRate = [&](const std::vector<qint64>& ids, std::int64_t r) { rated.push_back({ids, r}); };
    lib->selection = {1, 2, 3};
    MainQueue::drain();
    const int row1 = *table.tableModel().rowOf(1), row9 = *table.tableModel().rowOf(9);
    // Row 1 is part of the selection, so all three selected tracks are rated. The row of track 9
    // is outside it, so the next call rates that track alone and leaves the selection out.
    table.rate(row1, 4);
    table.rate(row9, 2);
    ASSERT_EQ(rated.size(), 2u);
    // The order of the ids handed over is not part of the contract, so a copy is sorted before the
    // comparison.
    auto sorted = rated[0].first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<qint64>{1, 2, 3}));
    EXPECT_EQ(rated[1].first, (std::vector<qint64>{9}));

    // A click on the third star of a 3-star row clears it; the fifth sends 5.
    panel->show();
    const int row3 = *table.tableModel().rowOf(3); // rating 3
    const QRect cell = table.cellRect(row3, TrackColumn::rating);
    rated.clear();
    // Stars start 4 pixels into the cell and are 12 wide. The third is hit at 4 + 24 + 5 = 33
    // pixels and the fifth at 4 + 48 + 5 = 57.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 4 + 2 * 12 + 5, cell.center().y()));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 4 + 4 * 12 + 5, cell.center().y()));
    ASSERT_EQ(rated.size(), 2u);
    // Clicking the star that equals the current rating sends 0. The callback here just records, so
    // the track still has 3 stars when the fifth is clicked.
    EXPECT_EQ(rated[0].second, 0);
    EXPECT_EQ(rated[1].second, 5);
}

TEST_F(Table, RowsDragOutAsFileURLsInTableOrder) {
    ListLibrary lib(test::generatedTracks(10));
    lib->sortOrder = {{TrackColumn::title, false}};
    auto panel = make(*lib);
    TrackTableModel& m = tableOf(*panel).tableModel();
    // The indexes name row 4 twice and out of order. Each row must give one URL, sorted by row:
    // with titles descending, row 1 is track 9 and row 4 is track 6. The caller owns the returned
    // object.
    std::unique_ptr<QMimeData> mime(m.mimeData({m.index(4, 2), m.index(1, 0), m.index(4, 0)}));
    ASSERT_EQ(mime->urls().size(), 2);
    EXPECT_EQ(mime->urls()[0], QUrl::fromLocalFile("/music/track9.mp3"));
    EXPECT_EQ(mime->urls()[1], QUrl::fromLocalFile("/music/track6.mp3"));

    // The menu's hand-over: the visible tracks of a set of ids, in table order.
    auto picked = tableOf(*panel).selectedTracks({2, 9, 777});
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].id, 9);
    EXPECT_EQ(picked[1].id, 2);
}

TEST_F(Table, ADoubleClickLoadsOntoAFreeDeckOrReportsBothPlaying) {
    ListLibrary lib(test::generatedTracks(10));
    bool bothPlaying = false;
    auto panel = std::make_unique<LibraryPanel>(
        *lib, host.binding(),
        [&](const LibraryTrack& t, std::optional<int> deck) {
            // A double click names no deck, so the choice of a free one is left to the callback.
            EXPECT_FALSE(deck);
            if (bothPlaying)
                lib->message = QStringLiteral("Both decks are playing. Pause one, or drag the track onto a deck.");
            else
                host.loaded.push_back(t);
        },
        [] {});
    panel->resize(1000, 500);
    panel->show();
    TrackTable& table = tableOf(*panel);
    const QRect cell = table.cellRect(2, TrackColumn::artist);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    // The single click before it only selects. One load after both clicks shows that the single
    // click did not load the track too.
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(host.loaded.size(), 1u);
    EXPECT_EQ(host.loaded[0].id, lib->visibleTracks()[2].id);

    bothPlaying = true;
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(lib->message(), QStringLiteral("Both decks are playing. Pause one, or drag the track onto a deck."));
    EXPECT_EQ(host.loaded.size(), 1u);

    bothPlaying = false;
    // An unknown id must be ignored without calling the load callback, so the count stays at one.
    table.primaryAction({424242}); // an id the model does not know
    EXPECT_EQ(host.loaded.size(), 1u);
}

TEST_F(Table, RowsFollowAThemeAppliedLater) {
    ListLibrary lib(test::generatedTracks(3));
    auto panel = make(*lib);
    TrackTable& table = tableOf(*panel);
    ThemePalette light;
    light[ThemePalette::Role::panel] = u"#F2F2F2";
    Theme::apply(light);
    ASSERT_EQ(Theme::panel().name(), "#f2f2f2");
    // Grabbed straight after the theme changes, without a drain or a new table, so the existing
    // table has to paint with the new colours by itself.
    const QImage after = table.grab().toImage();
    // The theme is shared by the whole process, so the standard palette is put back once the image
    // has been taken.
    Theme::apply(ThemePalette::standard());
    // Below the rows: the rows' own fill.
    const QPoint empty(table.width() / 2, table.height() / 2);
    // The table's centre lies well below its three rows, so the sampled pixel shows the background
    // and no cell.
    EXPECT_EQ(QColor(after.pixel(empty)).name(), "#f2f2f2");
}

} // namespace
