/*
 * Checks how crates and their member rows are stored: positions, duplicates, deletion, restoring
 * and smart rules. Each test starts its own TestLibrary, acts through the repository, and looks at
 * the outcome either through the repository or with direct SQL. Direct SQL also sets up states
 * such as position gaps, a deleted track or unreadable rules. Snapshots returned by a delete or a
 * removal are the input of restore, so several tests run that pair in sequence and compare both
 * ends.
 */
#include "Library/LibraryRepository.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::Crate;
using qf::CrateMembership;
using qf::SmartRule;
using qf::SmartRules;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;
using IDs = std::vector<std::int64_t>;

namespace {

// Tracks with ids 1…n.
void addTracks(TestLibrary& lib, int n) {
    // The ids follow from inserting into an empty library, so the tests call this before adding
    // anything else and then use plain numbers as track ids.
    for (int i = 1; i <= n; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
}

// Gives (track, position) pairs straight from the table, so gaps in the positions show, which
// trackIDsInCrate cannot reveal. Rows at equal positions come in rowid order.
std::vector<std::pair<std::int64_t, std::int64_t>> rows(TestLibrary& lib, std::int64_t crate) {
    auto r = lib.raw->query("SELECT track_id, position FROM crate_tracks WHERE crate_id = ? ORDER BY position, rowid",
                            {V::integer(crate)}, [](const qf::SQLiteDatabase::Statement& s) {
                                return std::make_pair(s.integer(0), s.integer(1));
                            });
    EXPECT_TRUE(r);
    // The call inside decltype is never run; it only names the return type, so a failed query
    // yields an empty list.
    return r ? *r : decltype(rows(lib, crate)){};
}

} // namespace

TEST(CrateStore, AddsAfterEveryMemberAndReportsOnlyNewOnes) {
    TestLibrary lib;
    addTracks(lib, 9);
    const auto crate = lib.repo->createCrate("Warm-up");
    ASSERT_TRUE(crate);
    EXPECT_EQ(*crate, (Crate{crate->id, "Warm-up", 0, std::nullopt}));

    // The repeated 5 is dropped and uses up no position: 5 lands at 0 and 7 at 1. The result lists
    // just the rows added.
    EXPECT_EQ(lib.repo->addTracks({5, 5, 7}, crate->id), IDs({5, 7}));
    EXPECT_EQ(rows(lib, crate->id), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 0}, {7, 1}}));
    // Track 7 stays at 1, and 9 goes to 2, one past the largest position.
    EXPECT_EQ(lib.repo->addTracks({7, 9}, crate->id), IDs({9}));
    EXPECT_EQ(rows(lib, crate->id), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 0}, {7, 1}, {9, 2}}));
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate->id), IDs({5, 7, 9}));
    EXPECT_EQ(lib.repo->addTracks({}, crate->id), IDs());

    // A missing track fails its foreign key and the whole call rolls back.
    auto bad = lib.repo->addTracks({3, 99}, crate->id);
    // Track 3 exists and comes first in the list, so its absence from the crate afterwards shows
    // the rollback.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate->id), IDs({5, 7, 9}));
}

TEST(CrateStore, NewCratesGoAfterTheLargestPosition) {
    TestLibrary lib;
    EXPECT_EQ(lib.repo->allCrates()->size(), 0u);
    const auto a = *lib.repo->createCrate("A");
    const auto b = *lib.repo->createCrate("B");
    const auto c = *lib.repo->createCrate("C");
    EXPECT_EQ(std::tuple(a.position, b.position, c.position), std::tuple(0, 1, 2));
    lib.exec("UPDATE crates SET position = 5 WHERE id = ?", {V::integer(c.id)});
    // One past the largest position gives 6; counting the three crates would have given 3.
    EXPECT_EQ(lib.repo->createCrate("D")->position, 6);
    ASSERT_TRUE(lib.repo->deleteCrate(lib.repo->allCrates()->back().id)); // D at 6
    ASSERT_TRUE(lib.repo->deleteCrate(c.id));                               // C at 5
    const auto e = *lib.repo->createSmartCrate("E", SmartRules::starters()[0].second);
    // With D and C gone the largest position left is B's 1, so E gets 2. Freed positions are not
    // remembered.
    EXPECT_EQ(e.position, 2);
    EXPECT_TRUE(e.isSmart());

    // Equal positions list by id.
    lib.exec("UPDATE crates SET position = 0");
    std::vector<std::int64_t> ids;
    const auto crates = lib.repo->allCrates();
    ASSERT_TRUE(crates);
    for (const auto& crate : *crates) ids.push_back(crate.id);
    EXPECT_EQ(ids, IDs({a.id, b.id, e.id}));
}

// A delete followed by a restore must bring back ids, names, rules, crate order and member
// positions unchanged.
TEST(CrateStore, DeleteThenRestoreGivesTheSameCratesAndMembers) {
    TestLibrary lib;
    addTracks(lib, 4);
    const auto plain = *lib.repo->createCrate("Plain");
    const auto smart = *lib.repo->createSmartCrate("Smart", SmartRules::starters()[2].second);
    ASSERT_TRUE(lib.repo->addTracks({3, 1, 4}, plain.id));
    // Leaves track 3 at 0 and track 4 at 2, so a restore that renumbered members would be noticed.
    ASSERT_TRUE(lib.repo->removeTracks({1}, plain.id)); // a gap at position 1
    ASSERT_TRUE(lib.repo->addTracks({2}, smart.id));    // the store does not tell them apart
    const auto before = *lib.repo->allCrates();
    const IDs plainMembers = *lib.repo->trackIDsInCrate(plain.id);

    // Each crate is restored before the next is deleted, so the full list can be compared with the
    // earlier one after the loop.
    for (const auto& crate : before) {
        const IDs members = *lib.repo->trackIDsInCrate(crate.id);
        auto snapshot = lib.repo->deleteCrate(crate.id);
        // Two layers are tested: the call succeeded, and a crate was found to delete. An unknown
        // id passes the first and leaves the second empty, as checked at the end.
        ASSERT_TRUE(snapshot && *snapshot) << crate.name;
        EXPECT_EQ((*snapshot)->crate, crate);
        EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id)->size(), 0u);
        ASSERT_TRUE(lib.repo->restore(**snapshot)) << crate.name;
        EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id), members) << crate.name;
    }
    EXPECT_EQ(*lib.repo->allCrates(), before);
    EXPECT_EQ(rows(lib, plain.id), (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 0}, {4, 2}}));
    EXPECT_EQ(lib.repo->trackIDsInCrate(plain.id), plainMembers);
    const auto unknown = lib.repo->deleteCrate(999);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

TEST(CrateStore, RestoringOverAPresentCrateKeepsItsMembers) {
    TestLibrary lib;
    addTracks(lib, 3);
    const auto crate = *lib.repo->createCrate("Old name");
    ASSERT_TRUE(lib.repo->addTracks({1, 2}, crate.id));
    const auto snapshot = **lib.repo->deleteCrate(crate.id);
    ASSERT_TRUE(lib.repo->restore(snapshot));
    // Track 3 joins after the snapshot was taken, so it stays only if the second restore leaves
    // present members alone. The rename, in contrast, is undone by it.
    ASSERT_TRUE(lib.repo->addTracks({3}, crate.id));
    ASSERT_TRUE(lib.repo->renameCrate(crate.id, "New name"));

    // The second restore updates the row in place: nothing cascades away.
    ASSERT_TRUE(lib.repo->restore(snapshot));
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id), IDs({1, 2, 3}));
    EXPECT_EQ(lib.repo->allCrates()->at(0).name, "Old name");
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM crates"), 1);
}

TEST(CrateStore, RestoreWithAMissingTrackWritesNothing) {
    TestLibrary lib;
    addTracks(lib, 2);
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({1, 2}, crate.id));
    const auto snapshot = **lib.repo->deleteCrate(crate.id);
    // Removed while the crate is already deleted, so the snapshot still names track 2 and its
    // member row breaks the foreign key.
    lib.exec("DELETE FROM tracks WHERE id = 2");
    auto r = lib.repo->restore(snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    // Track 1 could still have been restored, yet not even the crate row remains: crate and
    // members are written together or not at all.
    EXPECT_EQ(lib.repo->allCrates()->size(), 0u);
}

TEST(CrateStore, RemovingMembersKeepsPositionsAndRestoreFillsTheGap) {
    TestLibrary lib;
    addTracks(lib, 3);
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({1, 2, 3}, crate.id));
    // Removing a track that is not a member succeeds with an empty list.
    EXPECT_EQ(lib.repo->removeTracks(IDs{9}, crate.id), std::vector<CrateMembership>());
    const auto removed = lib.repo->removeTracks(IDs{2}, crate.id);
    ASSERT_TRUE(removed);
    // The membership carries the old position 1, which lets restore put track 2 back between 1 and
    // 3 instead of at the end.
    EXPECT_EQ(*removed, (std::vector<CrateMembership>{{crate.id, 2, 1}}));
    EXPECT_EQ(rows(lib, crate.id), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {3, 2}}));
    ASSERT_TRUE(lib.repo->restore(*removed));
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id), IDs({1, 2, 3}));
    // A row already present keeps its own position.
    ASSERT_TRUE(lib.repo->restore(std::vector<CrateMembership>{{crate.id, 1, 7}}));
    // Had the restore moved track 1 to position 7, track 2 at position 1 would now come first.
    EXPECT_EQ(rows(lib, crate.id).front(), std::make_pair(std::int64_t(1), std::int64_t(0)));
}

TEST(CrateStore, UnreadableRulesReadAsAPlainCrate) {
    TestLibrary lib;
    addTracks(lib, 1);
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({1}, crate.id));
    // Kept so that the rule read back can be matched by id, showing that the id survives storage.
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(lib.repo->setRules({SmartRules::Match::all, {SmartRule(id, SmartRule::Field::bpm, SmartRule::Op::is, "", 128, 0)}},
                                   crate.id));
    ASSERT_TRUE(lib.repo->allCrates()->at(0).isSmart());
    EXPECT_EQ(lib.repo->allCrates()->at(0).rules->rules.at(0).id, id);

    // The last two texts are well-formed JSON with a field "tempo" and an operator "equals" that
    // the reader does not accept. Such rules must not make allCrates fail, since one damaged crate
    // would then hide the whole list.
    for (const char* text : {"", "{damaged", R"({"match":"all","rules":[{"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","field":"tempo","op":"is","text":"","number":1,"number2":0}]})",
                             R"({"match":"all","rules":[{"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","field":"bpm","op":"equals","text":"","number":1,"number2":0}]})"}) {
        // Written by SQL because setRules takes typed rules and could not store such texts.
        // Without a WHERE it reaches every crate, here just the one.
        lib.exec("UPDATE crates SET rules = ?", {V::text(text)});
        const auto read = lib.repo->allCrates();
        ASSERT_TRUE(read) << text;
        EXPECT_FALSE(read->at(0).isSmart()) << text;
    }
    // Its member rows come back into use, and a restore writes NULL rules.
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id), IDs({1}));
    // The snapshot holds the crate as it was read, without rules, so the unreadable text is gone
    // for good after this round trip.
    ASSERT_TRUE(lib.repo->restore(**lib.repo->deleteCrate(crate.id)));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM crates WHERE rules IS NULL"), 1);

    // Unknown ids are no error.
    EXPECT_TRUE(lib.repo->setRules(SmartRules{}, 999));
    EXPECT_TRUE(lib.repo->renameCrate(999, "x"));
}
