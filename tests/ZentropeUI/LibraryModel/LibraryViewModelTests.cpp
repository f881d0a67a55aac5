// Creation, reload, one-row replace and the look-ups of the library model.
#include "LibraryModelSupport.h"

#include "Core/Log.h"
#include "Tasks/Tasks.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace qf;
using test::ModelFixture;
using Value = SQLiteDatabase::Value;

// In these cases the limit is half the processors, rounded down and held between 1 and 4: 1 halves
// to 0 and is raised to 1, 7 gives 3, and 16 halves to 8 and is cut to 4.
TEST(LibraryViewModelCreation, AnalysisSlotsFollowTheProcessorCount) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (auto [processors, most] : cases) EXPECT_EQ(LibraryViewModel::maxConcurrentAnalysesFor(processors), most);
    // The model reads the injected count.
    Tasks::setProcessorCountForTesting(6);
    auto repo = LibraryRepository::open(std::nullopt);
    auto defaults = UserDefaults::inMemory();
    LibraryViewModel model(std::move(*repo), *defaults);
    // Half of 6. The count has to be injected before the model is built for this to hold on every
    // machine.
    EXPECT_EQ(model.maxConcurrentAnalyses, 3);
    Tasks::setProcessorCountForTesting(0);
}

// A stored number above zero is taken as the lower bound, even one as high as 300. An absent key,
// zero, a negative number and NaN fall back to 78.
TEST(LibraryViewModelCreation, StoredLowerBoundOrTheDefaultWindow) {
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 78}, {0, 78}, {-5, 78}, {88, 88}, {300, 300}, {std::nan(""), 78}};
    for (auto [stored, lower] : cases) {
        auto defaults = UserDefaults::inMemory();
        // The absent case leaves the key out altogether, which the check for "nothing written
        // back" relies on: a fallback to 78 must not create the key, nor remove a bad value that
        // was there.
        if (stored) defaults->setDouble(LibraryViewModel::bpmRangeKey, *stored);
        LibraryViewModel model(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
        EXPECT_EQ(model.bpmRange().lower, lower) << stored.value_or(-1);
        EXPECT_EQ(defaults->contains(LibraryViewModel::bpmRangeKey), stored.has_value()); // nothing written back
    }
    // A text under the key is not a number.
    auto defaults = UserDefaults::inMemory();
    // As a number 88 would be accepted, so the 78 below shows that the text is not converted.
    defaults->setString(LibraryViewModel::bpmRangeKey, "88");
    LibraryViewModel model(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
    EXPECT_EQ(model.bpmRange().lower, 78);
    // Assigning saves the lower bound.
    model.bpmRange = BPMRange(98);
    EXPECT_EQ(defaults->doubleValue(LibraryViewModel::bpmRangeKey), 98);
}

TEST_F(ModelFixture, AnEmptyStoreQueuesAnEmptyListOnce) {
    auto& m = open();
    EXPECT_TRUE(m.tracks().empty());
    EXPECT_TRUE(m.crates().empty());
    EXPECT_TRUE(m.sets().empty());
    EXPECT_TRUE(m.indexByID().empty());
    EXPECT_FALSE(m.selectedSetID().has_value());
    EXPECT_EQ(m.sidebar(), LibraryViewModel::SidebarItem::allTracks());
    EXPECT_TRUE(m.historySessions().empty());
    EXPECT_FALSE(m.message().has_value());
    // Creation makes its request even when there is nothing to analyse: one entry, no ids, not
    // urgent.
    ASSERT_EQ(m.analysisRequests().size(), 1u);
    EXPECT_EQ(m.analysisRequests()[0], (LibraryViewModel::AnalysisRequest{{}, false}));
    EXPECT_EQ(m.featureCatchUpRequests(), 1);
}

// Version 0 is queued with or without a BPM, version 1 when the BPM is missing and there is no
// tempo map, and version 2 is left alone. A stored analysis error keeps a track out at versions 0
// and 1, so a file that failed is not tried again at each start.
TEST_F(ModelFixture, CreationQueuesTracksThatNeedAnalysisInLibraryOrder) {
    auto map = TempoMap(120, 128, 16, 32, 16, 4, 0);
    // Both bridges carry a tempo map and lose their BPM below. The one at version 0 is queued all
    // the same; at version 1 the map stands in for the missing BPM.
    auto bridge = repo->insertGenerated("/music/bridge0.wav", ImportedMetadata("Bridge"), map, 5,
                                        dateFromSecondsSince1970(900));
    ASSERT_TRUE(bridge);
    auto bridge1 = repo->insertGenerated("/music/bridge1.wav", ImportedMetadata("Bridge 1"), map, 5,
                                         dateFromSecondsSince1970(800));
    ASSERT_TRUE(bridge1);
    set("analysis_version = 0, bpm = NULL", bridge->id);
    set("analysis_version = 1, bpm = NULL", bridge1->id); // v1, no BPM, a tempo map: not queued

    struct Row {
        const char* name;
        std::int64_t version;
        std::optional<double> bpm;
        const char* error;
        bool queued;
    };
    const Row rows[] = {
        {"v0", 0, std::nullopt, nullptr, true},          {"v0-bpm", 0, 120.0, nullptr, true},
        {"v1-none", 1, std::nullopt, nullptr, true},     {"v1-bpm", 1, 124.0, nullptr, false},
        {"v2-none", 2, std::nullopt, nullptr, false},    {"v0-error", 0, std::nullopt, "bad file", false},
        {"v1-error", 1, std::nullopt, "no beats", false},
    };
    std::vector<std::int64_t> expected;
    double date = 2000;
    std::vector<std::pair<std::int64_t, bool>> made;
    for (const auto& r : rows) {
        // Each row is ten seconds older than the one before, from 1990 down to 1930. The bridges,
        // at 900 and 800, therefore come after all of them in library order.
        auto t = add(r.name, date -= 10);
        set("analysis_version = ?, bpm = ?, analysis_error = ?", t.id,
            {Value::integer(r.version), r.bpm ? Value::real(*r.bpm) : Value::null(),
             r.error ? Value::text(r.error) : Value::null()});
        made.emplace_back(t.id, r.queued);
    }
    // Newest added first: the rows in the order made, then the two bridges.
    for (auto [id, queued] : made)
        if (queued) expected.push_back(id);
    // Only the first bridge is expected; the second is at version 1 with a map.
    expected.push_back(bridge->id);

    auto& m = open();
    ASSERT_EQ(m.analysisRequests().size(), 1u);
    EXPECT_EQ(m.analysisRequests()[0].ids, expected);
    EXPECT_FALSE(m.analysisRequests()[0].urgent);
    EXPECT_EQ(m.featureCatchUpRequests(), 1);
}

// The selected set can vanish from the store without the model knowing. Reload then picks the
// earliest set left and loads its running order, so the selection does not name a deleted set.
TEST_F(ModelFixture, ReloadMovesFromADeletedSetToTheEarliestRemaining) {
    auto a = add("a", 100), b = add("b", 200);
    auto first = repo->createSet("First");
    auto second = repo->createSet("Second");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(repo->setTracks({a.id, b.id}, first->id));
    ASSERT_TRUE(repo->setTracks({b.id}, second->id));
    auto& m = open();
    EXPECT_EQ(m.selectedSetID(), first->id); // the earliest, at creation
    EXPECT_EQ(ids(m.setTracks()), (std::vector<std::int64_t>{a.id, b.id}));

    // Assigning the selection loads that set's tracks at once; no reload is needed.
    m.selectedSetID = second->id;
    EXPECT_EQ(ids(m.setTracks()), (std::vector<std::int64_t>{b.id}));
    // Deleting through the repository bypasses the model, whose selection still names the deleted
    // set until the reload.
    ASSERT_TRUE(m.repository().deleteSet(second->id)); // elsewhere
    m.reload();
    EXPECT_EQ(m.selectedSetID(), first->id);
    EXPECT_EQ(ids(m.setTracks()), (std::vector<std::int64_t>{a.id, b.id}));

    // With none left the selection is absent and the running order empty.
    ASSERT_TRUE(m.repository().deleteSet(first->id));
    m.reload();
    EXPECT_FALSE(m.selectedSetID().has_value());
    EXPECT_TRUE(m.setTracks().empty());
}

TEST_F(ModelFixture, ReloadWithoutSetsLoadsTheEmptyRunningOrderOnce) {
    auto& m = open();
    // The spy is attached after creation, so the load done there is not counted and the 1 below
    // belongs to the reload alone.
    QSignalSpy loads(&m, &LibraryViewModel::setTracksRebuilt);
    m.reload();
    EXPECT_EQ(loads.count(), 1); // absent assigned once more, its rule ran
    EXPECT_FALSE(m.selectedSetID().has_value());
    EXPECT_TRUE(m.setTracks().empty());
}

// A crate that is still stored stays selected over a reload. A deleted one gives way to all
// tracks, not to the crate that remains, unlike the sets, where the selection moves to a
// neighbour.
TEST_F(ModelFixture, ReloadMovesTheSidebarOffAVanishedCrate) {
    auto crate = repo->createCrate("Warm-up");
    auto other = repo->createCrate("Peak");
    ASSERT_TRUE(crate && other);
    auto& m = open();
    m.sidebar = LibraryViewModel::SidebarItem::crate(other->id);
    m.reload();
    EXPECT_EQ(m.sidebar(), LibraryViewModel::SidebarItem::crate(other->id)); // still there
    ASSERT_TRUE(m.repository().deleteCrate(other->id));
    m.reload();
    EXPECT_EQ(m.sidebar(), LibraryViewModel::SidebarItem::allTracks());
}

// Reload takes over the tracks before it reads the crates. When the second read fails it stops
// there, so the new tracks stand beside the crates, sets and members of the last complete load,
// and the failure is both shown and logged.
TEST_F(ModelFixture, AReloadFailingOnTheCratesKeepsTheOldCratesBesideTheNewTracks) {
    auto a = add("a", 100);
    auto crate = repo->createCrate("Old");
    ASSERT_TRUE(crate);
    ASSERT_TRUE(repo->addTracks({a.id}, crate->id));
    auto set = repo->createSet("Old set");
    ASSERT_TRUE(set);
    auto& m = open(true);
    // Copies for the comparison after the failed reload.
    const auto oldCrates = m.crates();
    const auto oldSets = m.sets();
    const auto oldMembers = m.crateTrackIDs();

    // Tracks, crates, sets and crate members all change in the store, so a kept value can be told
    // from one read afresh.
    auto b = m.repository().insert("/music/b.mp3", ImportedMetadata("B"), dateFromSecondsSince1970(500));
    ASSERT_TRUE(b);
    ASSERT_TRUE(m.repository().createCrate("New"));
    ASSERT_TRUE(m.repository().createSet("New set"));
    ASSERT_TRUE(m.repository().addTracks({b->id}, crate->id));

    log::TestSink sink;
    // Creation has done its own reads by now; the second read of the coming reload is the one to
    // fail.
    reads->failOn(2); // allTracks, then allCrates
    m.reload();
    EXPECT_EQ(ids(m.tracks()), (std::vector<std::int64_t>{b->id, a.id}));
    EXPECT_EQ(m.crates(), oldCrates);
    EXPECT_EQ(m.sets(), oldSets);
    EXPECT_EQ(m.crateTrackIDs(), oldMembers);
    const std::string description = test::FailingReads::error().description();
    EXPECT_EQ(m.message(), "Couldn’t read the library: " + QString::fromStdString(description));
    EXPECT_EQ(sink.count("LibraryUI", "Reload failed: " + description), 1);
    // One failure gives one log line; the reads after it are not tried and add nothing.
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_EQ(sink.lines()[0].level, log::Level::Error);
    // The index matches the new tracks, and the lists were rebuilt from them.
    ASSERT_EQ(m.indexByID().size(), m.tracks().size());
    // The index maps an id to its row. Track a was at row 0 and is now at row 1 behind the newer
    // b, so an index left from before the reload would point at the wrong track.
    for (std::size_t i = 0; i < m.tracks().size(); ++i) EXPECT_EQ(m.indexByID().at(m.tracks()[i].id), i);
    EXPECT_EQ(ids(m.visibleTracks()), ids(m.tracks()));
    EXPECT_TRUE(m.track(b->id).has_value());
}

TEST_F(ModelFixture, AStoreFailingAtCreationLeavesTheNoticeAndQueuesNothing) {
    add("a", 100);
    auto repoOwned = std::move(lib.repo);
    // The seam is built on the repository before the pointer moves into the model. Moving a
    // unique_ptr leaves the object where it is, so what the seam refers to stays valid.
    auto seam = std::make_unique<test::FailingReads>(*repoOwned);
    seam->failOn(1);
    LibraryViewModel m(std::move(repoOwned), *defaults, std::move(seam));
    EXPECT_TRUE(m.tracks().empty());
    EXPECT_TRUE(m.message().has_value());
    // A failed first read still leads to the one creation request, with no ids in it.
    ASSERT_EQ(m.analysisRequests().size(), 1u);
    EXPECT_TRUE(m.analysisRequests()[0].ids.empty());
}

TEST_F(ModelFixture, ReplaceOfAnUnknownIDChangesAndCallsNothing) {
    auto a = add("a", 100);
    auto& m = open();
    int told = 0;
    m.onTrackChanged = [&](const LibraryTrack&) { ++told; };
    // The spies cover the general notice, the rebuild and the row change, and the callback has its
    // own counter, so an unknown id must leave every one of them silent.
    QSignalSpy announced(&m, &ObservableObject::willChange);
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    QSignalSpy rows(&m, &LibraryViewModel::tracksChanged);
    // The stranger shares everything with a but its id and title. The id alone must decide, or the
    // row of a would be overwritten.
    LibraryTrack stranger = a;
    stranger.id = a.id + 100;
    stranger.title = "Stranger";
    m.replace(stranger);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(m.tracks()[0].title, "Title");
}

// A replace puts the new value into the library row and every row of the running order, adjusts
// the smart counts, and calls back once the lists are up to date.
TEST_F(ModelFixture, ReplaceUpdatesEveryRowOfTheTrackInTheSetThenTellsOnce) {
    auto a = add("a", 100), b = add("b", 200);
    auto s = repo->createSet("Set");
    ASSERT_TRUE(s);
    // Track a stands twice in the set, at rows 0 and 2, so stopping at the first match would leave
    // row 2 stale.
    ASSERT_TRUE(repo->setTracks({a.id, b.id, a.id}, s->id));
    auto smart = repo->createSmartCrate("Titled", SmartRules{SmartRules::Match::all,
                                                             {SmartRule(SmartRule::Field::title, SmartRule::Op::contains, "new")}});
    ASSERT_TRUE(smart);
    auto& m = open();
    // The title "Title" does not contain "new". Asking before the replace makes sure the cache
    // holds a count that the replace has to adjust.
    EXPECT_EQ(m.count(smart->id), 0);
    EXPECT_EQ(m.smartCounts().size(), 1u);

    LibraryTrack changed = a;
    changed.title = "New title";
    // Collects the title from the visible and the filtered list. Two entries mean both were
    // current and the callback ran once; a second call would make it four.
    std::vector<std::string> seenInCallback;
    m.onTrackChanged = [&](const LibraryTrack& t) {
        EXPECT_EQ(t, changed);
        // The lists are rebuilt before the callback.
        for (const auto& row : m.visibleTracks())
            if (row.id == t.id) seenInCallback.push_back(row.title);
        for (const auto& row : m.filteredTracks())
            if (row.id == t.id) seenInCallback.push_back(row.title);
    };
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    QSignalSpy rows(&m, &LibraryViewModel::tracksChanged);
    const auto heldBefore = m.visibleTracks(); // a copy a view kept
    m.replace(changed);
    // Newest first puts b at row 0 and a at row 1. The replace must not write through to a list
    // someone else holds.
    EXPECT_EQ(heldBefore[1], a); // copies keep their values
    EXPECT_EQ(seenInCallback, (std::vector<std::string>{"New title", "New title"}));
    ASSERT_EQ(m.setTracks().size(), 3u);
    EXPECT_EQ(m.setTracks()[0], changed);
    EXPECT_EQ(m.setTracks()[1], b);
    EXPECT_EQ(m.setTracks()[2], changed);
    EXPECT_EQ(*m.track(a.id), changed);
    // The cached count followed the one row, without a recount of the library.
    ASSERT_EQ(m.smartCounts().count(smart->id), 1u);
    // "New title" matches the rule whatever the case of the letters, so the count goes from 0 to
    // 1.
    EXPECT_EQ(m.smartCounts().at(smart->id), 1);
    EXPECT_EQ(m.count(smart->id), 1);
    // The visible order stayed: one row changed, no rebuild.
    EXPECT_EQ(rebuilt.count(), 0);
    // One signal carries the changed id, so a view can refresh that row alone.
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].value<std::vector<qint64>>(), (std::vector<qint64>{a.id}));
}

// Under a title sort a new title can change a row's place. "Zulu" moves a behind "Beta", so
// updating the row in place would leave the list out of order and a rebuild is due.
TEST_F(ModelFixture, AReplaceThatMovesARowRebuildsTheVisibleList) {
    auto a = add("a", 100, "Alpha"), b = add("b", 200, "Beta");
    auto& m = open();
    m.sortOrder = {{TrackColumn::title, true}};
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{a.id, b.id}));
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    LibraryTrack changed = a;
    changed.title = "Zulu"; // the prepared key follows the row
    m.replace(changed);
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{b.id, a.id}));
    EXPECT_EQ(rebuilt.count(), 1);
}

// Reload drops the removed track from the look-ups but not from the selection. Code that walks the
// selection has to expect ids for which track() gives nothing.
TEST_F(ModelFixture, LookUpsAfterAReloadThatDroppedTracks) {
    auto a = add("a", 100), b = add("b", 200);
    ASSERT_TRUE(repo->saveCue(HotCue(2, 1.5), a.id));
    auto& m = open();
    m.selection = {a.id, b.id};
    ASSERT_TRUE(m.repository().removeTracks({b.id}));
    m.reload();
    EXPECT_EQ(m.selection().size(), 2u); // untouched by a reload
    EXPECT_FALSE(m.track(b.id).has_value());
    EXPECT_EQ(m.track(a.id)->id, a.id);
    ASSERT_EQ(m.cues(a.id).size(), 1u);
    // The list holds the stored cues, not one entry per slot: slot 2 is found at index 0.
    EXPECT_EQ(m.cues(a.id)[0].slot, 2);
    EXPECT_TRUE(m.cues(b.id).empty());
}

TEST_F(ModelFixture, HistoryNightsAtCreationNewestFirst) {
    auto a = add("a", 100);
    // The first two plays lie 1000 seconds apart and form one night. The third comes 98000 seconds
    // later, more than a day, and starts another, which is listed first.
    for (double t : {1000.0, 2000.0, 100000.0}) {
        PlayRecord p{.trackID = a.id, .playedAt = dateFromSecondsSince1970(t)};
        ASSERT_TRUE(repo->logPlay(p));
    }
    auto& m = open();
    ASSERT_EQ(m.historySessions().size(), 2u);
    EXPECT_EQ(m.historySessions()[0].plays.size(), 1u);
    EXPECT_EQ(m.historySessions()[1].plays.size(), 2u);
}

} // namespace

namespace {

using qf::test::ModelFixture;

TEST_F(ModelFixture, ArtworkURLOnlyForTracksWithArtwork) {
    using namespace qf;
    QTemporaryDir folder;
    const LibraryTrack with = add("with", 100);
    const LibraryTrack without = add("without", 200);
    set("has_artwork = 1", with.id);
    auto store = std::make_unique<ArtworkStore>(folder.filePath("Artwork").toStdString());
    // A thumbnail on disk does not count without the flag.
    QFile(QString::fromStdString(store->url(without.id))).open(QIODevice::WriteOnly);
    // The store must be in place before open() builds the model, and its url() is needed above,
    // before the pointer is moved.
    artwork = std::move(store);
    open();
    // The rows are fetched from the model because the copies made by add() predate the update of
    // the flag.
    const auto withRow = model->track(with.id);
    const auto withoutRow = model->track(without.id);
    ASSERT_TRUE(withRow && withoutRow);
    // The flag decides by itself: this track has no thumbnail written here and still gets its
    // address, built from its id.
    EXPECT_EQ(model->artworkURL(*withRow), folder.filePath("Artwork") + "/" + QString::number(with.id) + ".jpg");
    EXPECT_EQ(model->artworkURL(*withoutRow), std::nullopt);
}

} // namespace
