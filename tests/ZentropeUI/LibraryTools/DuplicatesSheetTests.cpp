// The duplicates sheet's texts and its state and merge flow, over a
// recording merge call.
#include "ZentropeUI/LibraryTools/DuplicatesSheetModel.h"
#include "ZentropeUI/LibraryTools/DuplicatesTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

using namespace qf;
using Outcome = LibraryViewModel::MergeOutcome;
using TrackID = LibraryViewModel::TrackID;

// Pins the default locale, since the expected texts use English number formats such as "8.0 MB".
class DuplicatesSheetTest : public ::testing::Test {
protected:
    DuplicatesSheetTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Builds a track in memory only. The path comes from the id, so copies with different ids never
// share a file.
LibraryTrack copy(std::int64_t id, const std::string& title = "Song", const std::string& artist = "X") {
    LibraryTrack t;
    t.id = id;
    t.title = title;
    t.artist = artist;
    t.path = "/music/" + std::to_string(id) + ".mp3";
    return t;
}

// The suggested id is the keeper until another is chosen. The tracks keep the order of the ids,
// which the merge tests rely on when they compare the removed copies.
DuplicateGroup groupOf(std::vector<std::int64_t> ids, std::int64_t suggested) {
    DuplicateGroup g{.suggested = suggested};
    for (auto id : ids) g.tracks.push_back(copy(id));
    return g;
}

TEST_F(DuplicatesSheetTest, Subtitle) {
    // With no groups there is nothing to count, so the subtitle explains what counts as a
    // duplicate instead.
    EXPECT_EQ(DuplicatesTexts::subtitle({}),
              "Songs that are in the library more than once (same artist, title and length).");
    const QString tail = ". The copy to keep is picked for you: the one with your cues, rating and plays, then the best audio.";
    // Each group keeps one copy, so the extras are (3 - 1) + (2 - 1) + (2 - 1) = 4. Song and copy
    // take the singular independently of each other.
    EXPECT_EQ(DuplicatesTexts::subtitle({groupOf({1, 2, 3}, 1), groupOf({4, 5}, 4), groupOf({6, 7}, 6)}),
              "3 songs with 4 extra copies" + tail);
    EXPECT_EQ(DuplicatesTexts::subtitle({groupOf({1, 2}, 1)}), "1 song with 1 extra copy" + tail);
}

TEST_F(DuplicatesSheetTest, CopyRowFields) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The rate is size times 8 over duration, in thousands: 8000000 * 8 / 200 gives 320 kbps, and
    // 641000 * 8 / 16 gives 320.5, rounded up to 321. A missing, negative or non-finite input
    // gives an empty text, and so does the 64000 kbps that one second of 8 MB would come to.
    const struct {
        double duration;
        std::int64_t size;
        const char* rate;
    } rates[] = {{200, 8000000, "320 kbps"}, {16, 641000, "321 kbps"}, {1.0, 8000000, ""}, {200, 0, ""},
                 {0, 8000000, ""},           {nan, 8000000, ""},        {inf, 8000000, ""}, {200, -5, ""}};
    for (const auto& r : rates) EXPECT_EQ(DuplicatesTexts::bitRate(r.duration, r.size), r.rate) << r.duration << " " << r.size;

    // Units are decimal: 8000000 bytes are 8.0 MB, not 7.6, and sizes under a thousand stay in
    // bytes.
    EXPECT_EQ(DuplicatesTexts::fileSize(8000000), "8.0 MB");
    EXPECT_EQ(DuplicatesTexts::fileSize(999), "999 bytes");
    // Unlike the subtitle, these two keep the plural for one.
    EXPECT_EQ(DuplicatesTexts::cues(1), "1 cues");
    EXPECT_EQ(DuplicatesTexts::plays(1), "1 plays");
    // Ratings are held to five stars at the top; zero and below show a dash.
    const std::pair<std::int64_t, QString> ratings[] = {
        {3, "★★★"}, {0, "–"}, {-2, "–"}, {9, "★★★★★"}};
    for (const auto& [rating, text] : ratings) EXPECT_EQ(DuplicatesTexts::stars(rating), text) << rating;

    EXPECT_EQ(DuplicatesTexts::format("/home/dj/Music/Salsa/x.flac"), "FLAC");
    EXPECT_EQ(DuplicatesTexts::format("/home/dj/Music/noext"), "");
    // The home folder is shortened to a tilde only where a whole path component ends, so /home/djx
    // is not taken for a folder inside /home/dj.
    const std::pair<const char*, const char*> folders[] = {
        {"/home/dj/Music/Salsa/x.flac", "~/Music/Salsa"},
        {"/home/dj/x.flac", "~"},
        {"/home/djx/x.flac", "/home/djx"},
        {"/music/x, y/b.mp3", "/music/x, y"},
    };
    for (auto [path, text] : folders) EXPECT_EQ(DuplicatesTexts::folder(path, "/home/dj"), text) << path;

    // Without an artist the dash goes too, leaving the bare title.
    EXPECT_EQ(DuplicatesTexts::songName(copy(1, "T", "A")), "A – T");
    EXPECT_EQ(DuplicatesTexts::songName(copy(1, "T", "")), "T");
}

// Stands in for the library's merge call: it logs each request and answers failed for the keepers
// listed as failing. The returned function captures this, so the recorder must outlive the model
// it is given to; the tests declare it first.
struct Recorder {
    struct Call {
        TrackID keep;
        std::vector<TrackID> remove;
        bool trash;
    };
    std::vector<Call> calls;
    std::set<TrackID> failing; // keepers whose merge the store refuses
    DuplicatesSheetModel::MergeFn fn() {
        return [this](TrackID keep, const std::vector<TrackID>& remove, bool trash) {
            calls.push_back({keep, remove, trash});
            return failing.count(keep) ? Outcome::failed : Outcome::merged;
        };
    }
};

TEST_F(DuplicatesSheetTest, AChosenKeeperMergesTheOthersInGroupOrder) {
    Recorder r;
    DuplicatesSheetModel m(r.fn());
    m.refresh({groupOf({1, 2, 3}, 1), groupOf({4, 5}, 4)});
    EXPECT_EQ(m.keeper(m.groups[0]), 1);
    // The first number names the group, the second the copy to keep. The group's id does not move
    // with the choice, so the merge below still addresses group 1.
    m.choose(1, 2);
    EXPECT_EQ(m.keeper(m.groups[0]), 2);
    m.pressMerge(1);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].keep, 2);
    // With 2 kept, the suggested copy 1 is removed like any other extra, and the order of the
    // group is preserved.
    EXPECT_EQ(r.calls[0].remove, (std::vector<TrackID>{1, 3}));
    EXPECT_FALSE(r.calls[0].trash);
    EXPECT_EQ(m.merged, 1);
    ASSERT_EQ(m.groups.size(), 1u);
    // The 27 characters reach just into the second sentence, which shows that the fixed tail
    // follows the new count.
    EXPECT_EQ(m.subtitle().left(27), "1 song with 1 extra copy. T");
    EXPECT_EQ(m.mergeAllTitle(), "Merge All 1 Songs");
}

TEST_F(DuplicatesSheetTest, WithTrashOnMergeAsksFirst) {
    Recorder r;
    DuplicatesSheetModel m(r.fn());
    m.refresh({groupOf({1, 2}, 1)});
    m.trashFiles = true;
    // With the trash option on, a press only stores the pending question. The merge call waits for
    // answerTrash(true), and a refusal clears the question and leaves the group as it was.
    m.pressMerge(1);
    EXPECT_TRUE(r.calls.empty());
    ASSERT_TRUE(m.pendingTrash);
    EXPECT_EQ(m.trashQuestion().acceptButton, "Merge and Move to Trash");
    EXPECT_TRUE(m.trashQuestion().destructive);
    m.answerTrash(false);
    EXPECT_FALSE(m.pendingTrash);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(m.groups.size(), 1u);

    // The refusal left nothing behind, so the same group can be pressed again. This time the trash
    // flag reaches the merge call, and the last group leaving after a counted merge makes the list
    // all tidy.
    m.pressMerge(1);
    m.answerTrash(true);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_TRUE(r.calls[0].trash);
    EXPECT_TRUE(m.showsAllTidy());
}

TEST_F(DuplicatesSheetTest, MergeAllQuestions) {
    // An empty merge function is enough here, because the test only reads questions and declines;
    // accepting would call it.
    DuplicatesSheetModel m({});
    m.refresh({groupOf({1, 2}, 1), groupOf({3, 4}, 3), groupOf({5, 6}, 5)});
    auto q = m.mergeAllQuestion();
    EXPECT_EQ(q.text, "Merge all 3 songs?");
    EXPECT_EQ(q.acceptButton, "Merge All");
    EXPECT_FALSE(q.destructive);
    EXPECT_TRUE(q.informativeText.endsWith("Ctrl+Z undoes it."));
    m.trashFiles = true;
    // The question is built from the current trash option, so it has to be fetched again after a
    // change. With files going to the Trash it turns destructive and no longer promises that
    // Ctrl+Z undoes it.
    q = m.mergeAllQuestion();
    EXPECT_EQ(q.acceptButton, "Merge and Move Extra Files to Trash");
    EXPECT_TRUE(q.destructive);
    EXPECT_EQ(q.informativeText, "The chosen copy of each song keeps everything (hot cues, rating, crates, plays). "
                                 "The other files go to the Trash.");
    m.pressMergeAll();
    EXPECT_TRUE(m.confirmAll);
    m.answerMergeAll(false);
    EXPECT_FALSE(m.confirmAll);
    EXPECT_EQ(m.groups.size(), 3u);
}

// A refused merge stays listed with its keeper; the others go on.
TEST_F(DuplicatesSheetTest, AFailedMergeStaysListed) {
    Recorder r;
    // Refusal goes by keeper, and 4 is not the suggested one. The choose(3, 4) below is what makes
    // this group fail.
    r.failing = {4};
    DuplicatesSheetModel m(r.fn());
    m.refresh({groupOf({1, 2}, 1), groupOf({3, 4}, 3), groupOf({5, 6}, 5)});
    m.choose(3, 4);
    m.pressMerge(3);
    EXPECT_EQ(m.merged, 0);
    ASSERT_EQ(m.groups.size(), 3u);
    EXPECT_EQ(m.keeper(*m.group(3)), 4);

    m.pressMergeAll();
    m.answerMergeAll(true);
    // One call came from the single press and three from merging all. The refusal in the middle
    // does not stop the group after it, so two merges count.
    EXPECT_EQ(r.calls.size(), 4u);
    EXPECT_EQ(m.merged, 2);
    ASSERT_EQ(m.groups.size(), 1u);
    // The group is still listed under id 3 although 4 is its chosen keeper.
    EXPECT_EQ(m.groups[0].id(), 3);
    EXPECT_EQ(m.keeper(m.groups[0]), 4);
    EXPECT_FALSE(m.showsAllTidy());
    EXPECT_TRUE(m.subtitle().startsWith("1 song with 1 extra copy."));
}

TEST_F(DuplicatesSheetTest, NothingToMergeLeavesWithoutCounting) {
    // This outcome drops the group from the list but does not raise the merged count. That count
    // is what separates the two empty states: at zero the sheet says there were no duplicates,
    // above zero that all is tidy.
    DuplicatesSheetModel m([](TrackID, const std::vector<TrackID>&, bool) { return Outcome::nothingToMerge; });
    m.refresh({groupOf({1, 2}, 1)});
    m.pressMerge(1);
    EXPECT_TRUE(m.groups.empty());
    EXPECT_EQ(m.merged, 0);
    EXPECT_FALSE(m.showsAllTidy()) << "No duplicates, not All tidy";
}

} // namespace
