/*
 * Checks how a hot cue is built and how the library repository stores it. Constructing a HotCue
 * already cleans its colour and loop length, so the store tests build cues, save them under the id
 * of a track that was added first, and read them back by that id. Values that the constructor
 * would have changed are written by SQL instead. Saving, deleting and reading return results that
 * can carry an error, and the tests separate input that is dropped quietly from input that fails.
 */
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

using qf::HotCue;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;

TEST(HotCue, ConstructionNormalisesColourAndLoop) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::optional<double> loopBeats;
        std::optional<double> expected;
    };
    // Only a finite length above zero makes a loop: 8 and 0.25 are kept, while 0, -2, infinity and
    // NaN end up as no loop at all.
    for (const Row& r : {Row{"zero", 0.0, std::nullopt}, Row{"eight", 8.0, 8.0}, Row{"infinite", inf, std::nullopt},
                         Row{"nan", nan, std::nullopt}, Row{"negative", -2.0, std::nullopt},
                         Row{"absent", std::nullopt, std::nullopt}, Row{"quarter", 0.25, 0.25}}) {
        const HotCue cue(3, 12.5, std::nullopt, "", r.loopBeats);
        EXPECT_EQ(cue.colorIndex, 3) << r.name;
        EXPECT_EQ(cue.loopBeats, r.expected) << r.name;
        EXPECT_EQ(cue.isLoop(), r.expected.has_value()) << r.name;
        EXPECT_EQ(cue.id(), 3) << r.name;
    }
    EXPECT_EQ(HotCue::defaultColor(9), 1);
    // Both results match a C++ remainder by 8, which keeps the sign: 9 gives 1 and -9 gives -1.
    EXPECT_EQ(HotCue::defaultColor(-9), -1);
    EXPECT_EQ(HotCue(2, 1.0, 6).colorIndex, 6);
    EXPECT_NE(std::hash<HotCue>{}(HotCue(2, 1.0)), std::hash<HotCue>{}(HotCue(2, 1.0, std::nullopt, "", 4.0)));
}

TEST(CueStore, SavesReadsReplacesAndDeletes) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    // Slot 5 is saved before slot 2, so the comparison below shows that reading sorts by slot and
    // not by time of saving.
    ASSERT_TRUE(lib.repo->saveCue(HotCue(5, 30.0, 1, "Drop"), t.id));
    ASSERT_TRUE(lib.repo->saveCue(HotCue(2, 10.0, std::nullopt, "", 8.0), t.id));
    auto cues = lib.repo->cues(t.id);
    ASSERT_TRUE(cues);
    EXPECT_EQ(*cues, (std::vector<HotCue>{HotCue(2, 10.0, 2, "", 8.0), HotCue(5, 30.0, 1, "Drop")}));

    ASSERT_TRUE(lib.repo->saveCue(HotCue(5, 31.0, 4, "Drop 2"), t.id)); // same slot: replaced
    EXPECT_EQ(lib.repo->cues(t.id)->back(), HotCue(5, 31.0, 4, "Drop 2"));
    EXPECT_EQ(lib.repo->cues(t.id)->size(), 2u);

    // Replacing must clear the stored loop length too, or the 8 beats saved earlier would stay
    // with the new cue.
    ASSERT_TRUE(lib.repo->saveCue(HotCue(2, 10.0), t.id)); // a loop back to a plain cue
    EXPECT_FALSE(lib.repo->cues(t.id)->front().isLoop());

    ASSERT_TRUE(lib.repo->deleteCue(5, t.id));
    ASSERT_TRUE(lib.repo->deleteCue(7, t.id)); // nothing there: no error
    EXPECT_EQ(lib.repo->cues(t.id)->size(), 1u);
    EXPECT_TRUE(lib.repo->cues(999)->empty());

    // Reading an unknown track gives an empty list, but writing a cue for one breaks a database
    // constraint and is reported.
    auto orphan = lib.repo->saveCue(HotCue(0, 1.0), 999);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT);
}

TEST(CueStore, InvalidCuesAreDroppedWithoutError) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    struct Row {
        const char* name;
        HotCue cue;
    };
    const std::vector<Row> rows{
        {"slot 8", HotCue(8, 1.0)},
        {"slot -1", HotCue(-1, 1.0)},
        {"NaN position", HotCue(0, std::numeric_limits<double>::quiet_NaN())},
        {"infinite position", HotCue(0, -std::numeric_limits<double>::infinity())},
    };
    for (const auto& r : rows) EXPECT_TRUE(lib.repo->saveCue(r.cue, t.id)) << r.name;
    EXPECT_TRUE(lib.repo->cues(t.id)->empty());
    // Counting in the table itself proves that nothing was written; reading cues alone would not
    // show a row that the reader skips.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points"), 0);
}

TEST(CueStore, StoredLoopLengthsThatAreNotPositiveReadAsPlainCues) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    // The rows go in by SQL because the HotCue constructor would drop -2 and 0 before they reached
    // the table.
    lib.exec("INSERT INTO cue_points (track_id, slot, position, color, label, loop_beats) VALUES "
             "(?, 0, 1, 0, 'a', -2), (?, 1, 2, 1, 'b', 0), (?, 2, 3, 2, '', 16)",
             {V::integer(t.id), V::integer(t.id), V::integer(t.id)});
    auto cues = lib.repo->cues(t.id);
    ASSERT_TRUE(cues && cues->size() == 3);
    EXPECT_FALSE((*cues)[0].isLoop());
    EXPECT_FALSE((*cues)[1].isLoop());
    EXPECT_EQ((*cues)[2].loopBeats, 16);
}

TEST(CueStore, CueCounts) {
    TestLibrary lib;
    EXPECT_TRUE(lib.repo->cueCounts()->empty());
    const auto a = lib.add("/m/a.mp3");
    const auto b = lib.add("/m/b.mp3");
    lib.add("/m/c.mp3");
    ASSERT_TRUE(lib.repo->saveCue(HotCue(0, 1.0), a.id));
    ASSERT_TRUE(lib.repo->saveCue(HotCue(1, 2.0), a.id));
    ASSERT_TRUE(lib.repo->saveCue(HotCue(7, 3.0), b.id));
    // The third track has no cues and so no entry in the map, not an entry of 0.
    EXPECT_EQ(*lib.repo->cueCounts(), (std::unordered_map<std::int64_t, std::int64_t>{{a.id, 2}, {b.id, 1}}));
}
