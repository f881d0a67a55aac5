// The sidebar lists, search, filter, sort, counts, genres and the column layout.
#include "LibraryModelSupport.h"

#include "Tasks/Clock.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

using namespace qf;
using test::ModelFixture;
using Sidebar = LibraryViewModel::SidebarItem;
using Value = SQLiteDatabase::Value;

// In seconds, the unit the added dates and the fixed clock below share.
constexpr double day = 86400;

// Rows made together share one block: a row taken into another list stays
// whole after its first list is gone or has a new row in its place.
TEST(TrackListRows, ARowOutlivesTheListThatMadeIt) {
    // Declared outside the inner scope on purpose: the list that made the row is destroyed at the
    // closing brace, and the checks after it read the row through this list alone.
    TrackList subset;
    {
        TrackList all(std::vector<LibraryTrack>{{.id = 1, .title = "Amber Line"}, {.id = 2, .title = "Blue Hour"}});
        // Only the row moves over, at index 0 here although it was index 1 in its first list.
        subset.push_back(all.row(1));
        // Putting a new row at the index must leave the old row's contents alone. If it wrote into
        // the shared row instead, the subset would read "Blue Hour (Edit)" below.
        all.set(1, LibraryTrack{.id = 2, .title = "Blue Hour (Edit)"});
        EXPECT_EQ(all[1].title, "Blue Hour (Edit)");
    }
    ASSERT_EQ(subset.size(), 1u);
    EXPECT_EQ(subset[0].id, 2);
    EXPECT_EQ(subset[0].title, "Blue Hour");
}

TEST_F(ModelFixture, TheHistorySidebarShowsNoRowsButTheFilteredLibraryStays) {
    // The second argument is the added date and the third the title. Library order is newest
    // first, which is why b (200) comes before a (100) in the expectations.
    auto a = add("a", 100, "Alpha"), b = add("b", 200, "Beta");
    auto& m = open();
    m.searchText = "alp";
    m.sidebar = Sidebar::history();
    EXPECT_TRUE(m.visibleTracks().empty());
    // The search still narrows the filtered library while the sidebar shows nothing, so the two
    // lists cannot be derived from one another.
    EXPECT_EQ(ids(m.filteredTracks()), (std::vector<std::int64_t>{a.id}));
    m.searchText = "";
    EXPECT_EQ(ids(m.filteredTracks()), (std::vector<std::int64_t>{b.id, a.id}));
}

TEST_F(ModelFixture, RecentlyAddedReachesBackFourteenDaysInclusive) {
    const double now = 1.8e9;
    ManualWallClock clock(QDateTime::fromSecsSinceEpoch(qint64(now), Qt::UTC));
    // Exactly on the limit: 14 * 86400 = 1209600 seconds before now still counts. The next track
    // is one second older and must drop out, which pins the comparison as inclusive.
    auto edge = add("edge", now - 14 * day);
    auto older = add("older", now - 14 * day - 1);
    auto fresh = add("fresh", now - 3600);
    auto& m = open();
    m.sidebar = Sidebar::recentlyAdded();
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{fresh.id, edge.id}));
    (void)older;
}

TEST_F(ModelFixture, NeedsAttentionListsFailedAndTempoLessAnalyses) {
    // No analysis version is set, so this track has simply not been tried yet and must not be
    // listed, though it has no tempo either.
    auto never = add("never", 100);
    auto noBPM = add("nobpm", 200);
    set("analysis_version = 2", noBPM.id);
    // Analysed and with a tempo, so it stays out for the whole test.
    auto fine = add("fine", 300);
    set("analysis_version = 2, bpm = 120", fine.id);
    auto& m = open();
    m.sidebar = Sidebar::needsAttention();
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{noBPM.id}));
    EXPECT_EQ(m.needsAttentionCount(), 1);

    // The never-analysed track after a failed analysis.
    ASSERT_TRUE(m.repository().saveAnalysisFailure("Couldn’t decode", never.id));
    // The failure was written to the repository only, so the row is read again and handed to the
    // model. The two dereferences unwrap the two layers of the lookup's result.
    m.replace(*(*m.repository().track(never.id)));
    // The failed track takes its place by added date, 100 after 200, and not by when it failed.
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{noBPM.id, never.id}));
    EXPECT_EQ(m.needsAttentionCount(), 2);
}

TEST_F(ModelFixture, TheSearchTextFiltersAloneWhileTheFilterHoldsAnother) {
    auto a = add("a", 100, "Alpha"), b = add("b", 200, "Beta");
    auto& m = open();
    TrackFilter f;
    f.text = "beta";
    m.filter = f;
    // The filter holds "beta", yet both tracks are listed, because the search text is empty and it
    // alone decides the text criterion.
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{b.id, a.id})); // the filter's own text is ignored
    m.searchText = "ALPHA";
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{a.id}));
    // The effective filter is the assigned one with its text replaced by the search text, letter
    // case kept as typed.
    EXPECT_EQ(m.effectiveFilter().text, "ALPHA");
    // Other criteria still count.
    f.bpmMin = 100;
    // The filter again carries "beta" as well as the tempo limit. Alpha passes the search but has
    // no tempo, so a minimum of 100 shuts it out and nothing is left.
    m.filter = f;
    EXPECT_TRUE(m.visibleTracks().empty());
}

// Compares the model's quick search with a plain row-by-row match over each field and text, so the
// two ways of matching cannot drift apart.
TEST_F(ModelFixture, SearchWithPreparedTextsMatchesTheFilterInEveryScope) {
    add("x1", 100, "Deep Night");
    auto t = add("x2", 200, "Sunrise");
    set("artist = 'Night Owl', genre = 'Deep House', album = 'Dawn'", t.id);
    add("x3", 300, "Über Alles");
    auto& m = open();
    for (auto field : TrackFilter::allFields) {
        // "night" is in the title of one track and the artist of another, so the scope changes the
        // answer. "üBER" needs case folding beyond ASCII, "zzz" matches nothing, and the empty
        // text leaves the filter inactive, so each row is expected.
        for (const char* text : {"night", "deep ho", "üBER", "x2", "dawn", "zzz", ""}) {
            TrackFilter f;
            f.field = field;
            m.filter = f;
            m.searchText = QString::fromUtf8(text);
            std::vector<std::int64_t> expected;
            // Walking the tracks in the model's own order makes the expected list check the order
            // as well as the members.
            for (const auto& row : m.tracks())
                if (!m.effectiveFilter().isActive() || m.effectiveFilter().matches(row)) expected.push_back(row.id);
            EXPECT_EQ(ids(m.visibleTracks()), expected) << TrackFilter::rawValue(field) << " " << text;
            EXPECT_EQ(ids(m.filteredTracks()), expected);
        }
    }
}

TEST_F(ModelFixture, FilteredTracksKeepLibraryOrderWhileTheTableIsSorted) {
    auto a = add("a", 100, "Charlie"), b = add("b", 200, "Alpha"), c = add("c", 300, "Bravo");
    auto& m = open();
    m.sortOrder = {{TrackColumn::title, true}};
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{b.id, c.id, a.id}));
    // Sorting touches only the visible list. This one stays newest first: 300, 200, 100.
    EXPECT_EQ(ids(m.filteredTracks()), (std::vector<std::int64_t>{c.id, b.id, a.id}));
    m.sortOrder = {{TrackColumn::title, false}};
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{a.id, c.id, b.id}));
    // An empty order means no sorting at all, so the table falls back to library order and does
    // not keep the last sort.
    m.sortOrder = {};
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{c.id, b.id, a.id}));
}

TEST_F(ModelFixture, SortsAreStableMultiKeyAndEqualTheComparisonRules) {
    // Titles that exercise case, digits and accents; ties broken by the second key, then library order.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"track 10", "B"}, {"Track 2", "a"}, {"émile", "b"}, {"Eve", "A"},  {"alpha", "a"},
        {"Beta", "B"},     {"TRACK 2", "A"}, {"", "b"},       {"Alpha", ""}, {"track 2", "a"}};
    // Counts down by one for each row, so the first row is the newest and library order equals the
    // order of the table above. The tie-breaks below rely on that.
    double date = 1000;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Every third row, from the first, gets no tempo, and the others get 120 or 121 by odd or
        // even index. With so few distinct values the tempo sort has many ties, so the second key
        // and missing values are both exercised.
        auto t = add("s" + std::to_string(i), date -= 1, rows[i].first);
        set("artist = ?, bpm = ?", t.id, {Value::text(rows[i].second), i % 3 ? Value::real(120 + double(i % 2)) : Value::null()});
    }
    auto& m = open();
    const QCollator collator = TrackListKeys::textCollator();
    const std::vector<LibraryViewModel::SortOrder> orders = {
        {{TrackColumn::title, true}},
        {{TrackColumn::title, false}},
        {{TrackColumn::artist, true}, {TrackColumn::title, false}},
        {{TrackColumn::bpm, false}, {TrackColumn::artist, true}},
        {{TrackColumn::key, true}, {TrackColumn::added, true}},
    };
    for (const auto& order : orders) {
        m.sortOrder = order;
        // A copy in library order. The stable sort keeps that order for rows equal on all keys,
        // which is the result the model has to reproduce.
        auto expected = m.tracks().toVector();
        std::stable_sort(expected.begin(), expected.end(), [&](const LibraryTrack& a, const LibraryTrack& b) {
            // The first key that tells the rows apart decides. The comparison is given the whole
            // key, direction included, so its sign is used as it is. A full tie returns false, as
            // a strict ordering must.
            for (const auto& key : order)
                if (int c = TrackListKeys::compare(a, b, key, collator)) return c < 0;
            return false;
        });
        EXPECT_EQ(ids(m.visibleTracks()), ids(expected));
    }
    // The collator is the numeric, case-insensitive one: "Track 2" before "track 10", equal cases keep library order.
    m.sortOrder = {{TrackColumn::title, true}};
    std::vector<std::string> titles;
    for (const auto& t : m.visibleTracks()) titles.push_back(t.title);
    // Written out by hand, since the loop above uses the same comparison as its reference and
    // would not notice a wrong collator. The empty title comes first, and "émile" sorts as an e,
    // before "Eve".
    EXPECT_EQ(titles, (std::vector<std::string>{"", "alpha", "Alpha", "Beta", "émile", "Eve", "Track 2", "TRACK 2",
                                                "track 2", "track 10"}));
}

TEST_F(ModelFixture, APlainCrateWithAStaleMemberShowsTheRestInMembershipOrder) {
    auto a = add("a", 100), b = add("b", 200), c = add("c", 300);
    auto crate = repo->createCrate("Crate");
    ASSERT_TRUE(crate);
    // Neither by date nor by id: newest first would give c, b, a. The expected lists can therefore
    // only come from the membership order.
    ASSERT_TRUE(repo->addTracks({c.id, a.id, b.id}, crate->id));
    auto& m = open(true);
    m.sidebar = Sidebar::crate(crate->id);
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{c.id, a.id, b.id}));
    // A reload that reads the tracks but fails on the crates: the members
    // still name the removed track, the index no longer has it.
    ASSERT_TRUE(m.repository().removeTracks({a.id}));
    // Set after opening, so that the count covers the reads of the coming reload and the second
    // one fails.
    reads->failOn(2);
    m.reload();
    // Guards the set-up: the crate must still name three members, or the checks below would pass
    // without meeting a stale one.
    ASSERT_EQ(m.crateTrackIDs().at(crate->id).size(), 3u);
    EXPECT_FALSE(m.track(a.id).has_value());
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{c.id, b.id}));
    // The count is the number of stored members, so here it stays at 3 while two rows are shown.
    EXPECT_EQ(m.count(crate->id), 3);
}

TEST_F(ModelFixture, CratesThatListNothing) {
    add("a", 100);
    auto empty = repo->createCrate("Empty");
    auto noRules = repo->createSmartCrate("No rules", SmartRules{});
    ASSERT_TRUE(empty && noRules);
    auto& m = open();
    // Three ways to be empty: a plain crate without members, a smart crate without rules, which
    // matches nothing and not everything, and an id that belongs to no crate and still has to give
    // 0.
    for (std::int64_t id : {empty->id, noRules->id, std::int64_t(9999)}) {
        m.sidebar = Sidebar::crate(id);
        EXPECT_TRUE(m.visibleTracks().empty()) << id;
        EXPECT_EQ(m.count(id), 0) << id;
    }
}

TEST_F(ModelFixture, ASmartCrateListsItsMatchesAndCachesItsCount) {
    auto a = add("a", 100, "House One"), b = add("b", 200, "Techno"), c = add("c", 300, "house two");
    auto smart = repo->createSmartCrate("House", SmartRules{SmartRules::Match::all,
                                                            {SmartRule(SmartRule::Field::title, SmartRule::Op::contains, "house")}});
    ASSERT_TRUE(smart);
    auto& m = open();
    m.sidebar = Sidebar::crate(smart->id);
    // The rule ignores case, so "house two" matches as well as "House One". Smart crates have no
    // membership order and list in library order, newest first.
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{c.id, a.id}));
    EXPECT_EQ(m.count(smart->id), 2);
    // Looking the id up with at() throws if no count was stored, so this checks that the entry
    // exists as well as its value.
    EXPECT_EQ(m.smartCounts().at(smart->id), 2);
    (void)b;
}

TEST_F(ModelFixture, GenresAreTrimmedKeptByExactTextAndSortedIgnoringCase) {
    // " House" and "House" merge after trimming, while "house" stays a genre of its own. The empty
    // and the blank text vanish, and only the outer whitespace goes, so the line break inside a
    // name survives.
    const char* genres[] = {" House", "House", "house", "Techno\t", "", "  ", "acid", "Line\nbreak", "\tAmbient"};
    double date = 1000;
    for (const char* g : genres) {
        // Gives each track a different date and, through it, a different name: g999, g998 and so
        // on.
        date -= 1;
        auto t = add("g" + std::to_string(int(date)), date);
        set("genre = ?", t.id, {Value::text(g)});
    }
    auto& m = open();
    EXPECT_EQ(m.allGenres(),
              (std::vector<std::string>{"acid", "Ambient", "House", "house", "Line\nbreak", "Techno"}));
}

TEST_F(ModelFixture, ClearingFiltersRebuildsTwiceAndKeepsSidebarAndSort) {
    add("a", 100);
    auto& m = open();
    m.sidebar = Sidebar::needsAttention();
    m.sortOrder = {{TrackColumn::artist, false}};
    TrackFilter f;
    f.energyMin = 3;
    m.filter = f;
    m.searchText = "x";
    // Connected after the assignments above, which rebuild the list too and would spoil the count.
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    m.clearFilters();
    // The filter and the search text are two assignments, and each one rebuilds the list.
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(m.filter(), TrackFilter());
    EXPECT_TRUE(m.searchText().isEmpty());
    EXPECT_EQ(m.sidebar(), Sidebar::needsAttention());
    EXPECT_EQ(m.sortOrder(), (LibraryViewModel::SortOrder{{TrackColumn::artist, false}}));
}

TEST_F(ModelFixture, AssigningTheCurrentValueStillRebuilds) {
    add("a", 100);
    auto& m = open();
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    QSignalSpy announced(&m, &ObservableObject::willChange);
    // Nothing compares old and new values: assigning a property its own value goes through the
    // full rebuild.
    m.sidebar = m.sidebar();
    EXPECT_EQ(rebuilt.count(), 1);
    m.searchText = m.searchText();
    m.filter = m.filter();
    m.sortOrder = m.sortOrder();
    // One from the sidebar and one from each of the three assignments since.
    EXPECT_EQ(rebuilt.count(), 4);
    // Only a lower bound, so an assignment may announce itself more than once.
    EXPECT_GE(announced.count(), 4);
    // A write through the meta-object is an assignment too.
    EXPECT_TRUE(m.setProperty("searchText", QString()));
    EXPECT_EQ(rebuilt.count(), 5);
    EXPECT_EQ(m.property("sidebar").value<Sidebar>(), Sidebar::allTracks());
}

TEST_F(ModelFixture, BPMGroupsCoverTheFilteredLibraryNotTheSidebar) {
    auto a = add("a", 100), b = add("b", 200);
    set("bpm = 121", a.id);
    set("bpm = 126", b.id);
    auto& m = open();
    // This sidebar shows no rows, so groups built from the visible list would come out empty.
    m.sidebar = Sidebar::history();
    auto groups = m.bpmGroups();
    ASSERT_EQ(groups.groups.size(), 2u);
    // The tempos lie 5 apart. The starting width keeps 121 and 126 in separate groups, and a width
    // of 8 brings them together.
    m.groupWidth = 8;
    EXPECT_EQ(m.bpmGroups().groups.size(), 1u);
}

// ---- columns ----

class ColumnFixture : public ::testing::Test {
protected:
    std::unique_ptr<LibraryViewModel> make() {
        // Each call opens its own repository without a path but passes the same defaults, so a
        // second call stands for a restart of the program in which the column layout can carry
        // over.
        return std::make_unique<LibraryViewModel>(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
    }
    // The models are given this store by reference. As a fixture member it outlives those made
    // inside a test body.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
};

TEST_F(ColumnFixture, UntouchedColumnsAreVisibleAndSetColumnStoresTheLayout) {
    auto m = make();
    EXPECT_FALSE(defaults->contains(LibraryViewModel::columnsKey)); // nothing stored at first
    EXPECT_TRUE(m->isColumnVisible("album"));
    // An id that names no column counts as visible, so a caller cannot use this to learn whether a
    // column exists.
    EXPECT_TRUE(m->isColumnVisible("noSuchColumn"));
    EXPECT_FALSE(m->columns().isShown(TrackColumn::lastPlayed)); // its declared default
    m->setColumn("album", false);
    EXPECT_FALSE(m->isColumnVisible("album"));
    auto stored = defaults->data(LibraryViewModel::columnsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, m->columns().toJson());
    // The entry is written whole: the width is stored too, although only the visibility was
    // changed.
    EXPECT_TRUE(stored->contains(R"({"id":"album","visibility":"hidden","width":140})"));
    m->setColumn("album", true);
    EXPECT_TRUE(m->isColumnVisible("album"));
    EXPECT_NE(*defaults->data(LibraryViewModel::columnsKey), *stored);
    // Title cannot be hidden.
    m->setColumn("title", false);
    EXPECT_TRUE(m->isColumnVisible("title"));
    // Pairs of id and display name. The columns number 13 in all, and those that cannot be
    // switched, such as the title, are not among these.
    EXPECT_EQ(LibraryViewModel::optionalColumns().size(), 8u);
    EXPECT_EQ(LibraryViewModel::optionalColumns()[0].first, "artist");
    EXPECT_EQ(LibraryViewModel::optionalColumns()[7].second, "Added");
}

TEST_F(ColumnFixture, ARestartReadsTheLayoutBackAndWritesItOnce) {
    ColumnLayout layout;
    {
        auto m = make();
        m->setColumn("genre", false);
        // The layout is edited as a copy and assigned back whole. Changing the copy does not touch
        // the model until then.
        ColumnLayout l = m->columns();
        l.setWidth(TrackColumn::artist, 222);
        l.move(TrackColumn::bpm, 0);
        m->columns = l;
        layout = l;
    }
    // Stored with spacing of its own, so the write-back shows.
    QByteArray spaced = layout.toJson();
    // Still the same JSON when parsed, but different bytes. If loading did not write the layout
    // back, the spaces would remain and the last check would fail.
    spaced.replace(",", ", ");
    defaults->setData(LibraryViewModel::columnsKey, spaced);
    auto m = make();
    EXPECT_EQ(m->columns(), layout);
    EXPECT_EQ(m->columns().columns()[0].column, TrackColumn::bpm);
    EXPECT_FALSE(m->isColumnVisible("genre"));
    EXPECT_EQ(*defaults->data(LibraryViewModel::columnsKey), layout.toJson());
}

TEST_F(ColumnFixture, UnreadableLayoutsGiveTheDefaultsAndWriteNothing) {
    // Each entry breaks one thing: not JSON at all, no version, another version, an unknown
    // visibility, a missing visibility, an array at the top, and a number out of range. One bad
    // column is enough to reject the whole layout.
    const QByteArray cases[] = {
        QByteArray("\xff\xfe garbage", 10),
        "{}",
        R"({"version":2,"columns":[]})",
        R"({"version":1,"columns":[{"id":"title","visibility":"sometimes","width":280}]})",
        R"({"version":1,"columns":[{"id":"title","width":280}]})",
        R"([1,2,3])",
        // A width past any double is no JSON number the reader takes.
        R"({"version":1,"columns":[{"id":"title","visibility":"automatic","width":1e999}]})",
    };
    for (const auto& bytes : cases) {
        defaults->setData(LibraryViewModel::columnsKey, bytes);
        auto m = make();
        EXPECT_EQ(m->columns(), ColumnLayout()) << bytes.toStdString();
        EXPECT_FALSE(m->columns().isShown(TrackColumn::lastPlayed));
        // The stored bytes must survive a failed read, so starting the program does not replace a
        // layout it cannot read.
        EXPECT_EQ(*defaults->data(LibraryViewModel::columnsKey), bytes); // nothing written
    }
}

TEST_F(ColumnFixture, MendedLayoutsDropUnknownIdsAndClampWidthsWithoutWriting) {
    // Unlike the cases above, these faults are mended column by column: an unknown id, widths
    // outside the limits, a hidden title, and a second entry for a column already listed.
    const QByteArray bytes = R"({"version":1,"columns":[)"
                             R"({"id":"color","visibility":"visible","width":-20},)"
                             R"({"id":"waveform","visibility":"hidden","width":50},)"
                             R"({"id":"title","visibility":"hidden","width":10},)"
                             R"({"id":"bpm","visibility":"hidden","width":500},)"
                             R"({"id":"color","visibility":"hidden","width":30}]})";
    defaults->setData(LibraryViewModel::columnsKey, bytes);
    auto m = make();
    const auto& cols = m->columns().columns();
    // Three stored columns are kept, color, title and bpm, and the ten not mentioned are added.
    ASSERT_EQ(cols.size(), 13u);
    // The first entry for color wins, so it is visible and not hidden as in the later one, and its
    // width of -20 is raised to 22.
    EXPECT_EQ(cols[0], (ColumnLayout::Column{TrackColumn::color, ColumnLayout::Visibility::visible, 22}));
    EXPECT_EQ(cols[1].column, TrackColumn::title);
    EXPECT_EQ(cols[1].visibility, ColumnLayout::Visibility::automatic); // a stored hidden title is ignored
    // Only the visibility of the stored title is dropped. Its width of 10 is still used and raised
    // to the minimum.
    EXPECT_EQ(cols[1].width, 160);
    EXPECT_EQ(cols[2], (ColumnLayout::Column{TrackColumn::bpm, ColumnLayout::Visibility::hidden, 80}));
    EXPECT_EQ(cols[3].column, TrackColumn::artist); // the rest join untouched in declared order
    EXPECT_TRUE(m->isColumnVisible("color"));
    // A mended layout is kept in memory only, whereas one that reads back without mending is
    // written again at once.
    EXPECT_EQ(*defaults->data(LibraryViewModel::columnsKey), bytes);
}

TEST(TrackColumns, WidthsAreClampedToEachColumnsLimits) {
    struct Case {
        TrackColumn column;
        double width, expected;
    };
    // Finite widths go to the nearest limit, so bpm stays within 48 and 80. Widths that are not
    // finite are no request to clamp: NaN gives bpm 60, and infinity gives title 280, though 5000
    // is allowed there. NaN needs care because its ordered comparisons are all false, so it would
    // slip past plain limit checks.
    const Case cases[] = {{TrackColumn::bpm, -5, 48},          {TrackColumn::bpm, 500, 80},
                          {TrackColumn::bpm, 70, 70},          {TrackColumn::bpm, std::nan(""), 60},
                          {TrackColumn::title, INFINITY, 280}, {TrackColumn::title, 5000, 5000},
                          {TrackColumn::color, -INFINITY, 22}, {TrackColumn::lastPlayed, INFINITY, 120}};
    for (const auto& c : cases)
        EXPECT_EQ(TrackColumns::clampedWidth(c.column, c.width), c.expected)
            << TrackColumns::info(c.column).id << " " << c.width;
}

} // namespace
