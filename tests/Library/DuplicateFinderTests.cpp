/*
 * Checks how copies of one song are found and which copy is suggested to keep. Artist and title
 * are normalised into a match key, tracks with equal keys are split into runs of close durations,
 * and the best score in a run decides the keeper, which comes first in its group. The tests follow
 * that path from the text rules through quality and score to whole groups. Cue counts and the scan
 * time are passed in, so the results depend only on the values given here.
 */
#include "Library/DuplicateFinder.h"
#include "PinnedLocale.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using qf::dateFromSecondsSince1970;
using qf::DuplicateFinder;
using qf::DuplicateGroup;
using qf::LibraryTrack;

namespace {

constexpr double secondsPerDay = 86400;
// A fixed moment, so that the part of the score that depends on age does not change with the
// clock.
const qf::LibraryDate scanTime = dateFromSecondsSince1970(1'800'000'000);

// Copies share title and artist, so they have the same match key and differ in id, path and
// duration. They also count as added at the scan time, which gives them equal age points and makes
// ties easy to build. The change runs last and can override any field.
LibraryTrack copy(std::int64_t id, double duration, const std::function<void(LibraryTrack&)>& change = {}) {
    LibraryTrack t{.id = id,
                   .path = "/m/" + std::to_string(id) + ".mp3",
                   .title = "Song",
                   .artist = "Artist",
                   .duration = duration,
                   .dateAdded = scanTime};
    if (change) change(t);
    return t;
}

std::vector<std::int64_t> ids(const DuplicateGroup& g) {
    std::vector<std::int64_t> out;
    for (const auto& t : g.tracks) out.push_back(t.id);
    return out;
}

// An MP3 at a bit rate, over 200 s.
void mp3At(LibraryTrack& t, double kbps) {
    t.duration = 200;
    // At 320 this is 320 * 1000 / 8 * 200 = 8,000,000 bytes, from which the bit rate comes out as
    // 320 again.
    t.fileSize = std::int64_t(kbps * 1000 / 8 * 200);
}

} // namespace

// ---- normalising ----

TEST(DuplicateFinder, NormalizeTable) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // A bracketed part is dropped when its whole content is a known remark, a four-digit year or
    // blank, so "(2011)" goes but "(Remastered 2011)" stays as words. The closing bracket need not
    // match the opening one. A leading track number is removed at two digits, as in "99
    // Luftballons", but not at four, and a title that is only "1999" is kept. Digits of other
    // scripts count as digits, "&" becomes "and", and other punctuation separates words.
    const Case cases[] = {
        {"Song", "song"},
        {"Song (Official Video)", "song"},
        {"Song [HD]", "song"},
        {"Song (2011)", "song"},
        {"Song ( )", "song"},
        {"Song ()", "song"},
        {"Song (Remastered)", "song"},
        {"Song (Official Video]", "song"},
        {"Song (\tlyrics )", "song"},
        {"\uFF33\uFF4F\uFF4E\uFF47", "song"},
        {"Song (\u0662\u0660\u0661\u0661)", "song"},
        {"Song (Live)", "song live"},
        {"Song (Remastered 2011)", "song remastered 2011"},
        {"Song (Official Video) (Live) [HD]", "song live"},
        {"Beyonc\u00E9 & X", "beyonce and x"},
        {"BEYONCE and x", "beyonce and x"},
        {"Beyonce\u0301 &X", "beyonce and x"},
        {"99 Luftballons", "luftballons"},
        {"  07 - Intro", "intro"},
        {"1999", "1999"},
        {"1234 Song", "1234 song"},
        {"(Official Video)", ""},
        {"", ""},
        {"  --  ", ""},
        {"AC/DC", "ac dc"},
        {"R\u00F6yksopp", "royksopp"},
    };
    for (const Case& c : cases) EXPECT_EQ(DuplicateFinder::normalize(c.text), c.normalized) << c.text;
}

TEST(DuplicateFinder, NormalizeFoldsCaseAccentsAndWidthAlike) {
    struct Pair {
        const char *a, *b;
    };
    // Case folding has to go beyond lower-casing: the sharp s equals "ss" in either case, and the
    // Greek sigma at the end of a word equals the one inside it.
    for (const Pair& p : {Pair{"Stra\u00DFe", "STRASSE"}, Pair{"STRA\u1E9EE", "strasse"},
                          Pair{"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2"},
                          Pair{"Ｃａｆé", "CAFE"}, Pair{"Ｓｏｎｇ (Ｏｆｆｉｃｉａｌ Ｖｉｄｅｏ)", "song"}}) {
        EXPECT_EQ(DuplicateFinder::normalize(p.a), DuplicateFinder::normalize(p.b)) << p.a;
        // Two empty results would also be equal, so the comparison alone could pass without
        // proving anything.
        EXPECT_FALSE(DuplicateFinder::normalize(p.a).empty()) << p.a;
    }
}

TEST(DuplicateFinder, ShortcutsGiveTheFullPathsResult) {
    // Plain ASCII without brackets that starts with a printable non-digit
    // takes a byte-wise shortcut; a leading "(1) " is removed again by the
    // full path and leaves the rest alone.
    std::mt19937 rng(7);
    const char pieces[] = "abcXYZ0189 &-_.,'!?/\t";
    int shortcuts = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int length = int(rng() % 24);
        // The size of the array includes its terminating zero, which the -1 keeps out of the
        // texts. The engine's output for a fixed seed is set by the C++ standard, so each run
        // tries the same texts.
        for (int j = 0; j < length; ++j) text += pieces[rng() % (sizeof pieces - 1)];
        const std::string full = DuplicateFinder::normalize("(1) " + text);
        if (!text.empty() && text[0] > ' ' && !(text[0] >= '0' && text[0] <= '9')) {
            ++shortcuts;
            EXPECT_EQ(DuplicateFinder::normalize(text), full) << text;
        }
    }
    // Makes sure that the comparison really ran. Of the 21 characters 15 can start a text that
    // qualifies, so about two thirds of the 3000 should get there.
    EXPECT_GT(shortcuts, 1000);
}

TEST(DuplicateFinder, MatchKeysTable) {
    struct Case {
        const char *artist, *title, *path;
        std::optional<std::string> key;
    };
    // A missing artist is taken from the title, split at the first " - " once the track number is
    // gone, and a missing title comes from the file name. With an artist present the title is not
    // split, so "Title - Remix" stays whole. A title that normalises to nothing gives no key even
    // if the artist is known, as such tracks would otherwise all match each other.
    const Case cases[] = {
        {"Artist", "Title", "/m/x.mp3", "artist|title"},
        {"", "01. Artist - Title", "/m/x.mp3", "artist|title"},
        {"", "", "/m/01. Artist - Title.mp3", "artist|title"},
        {"Artist", "01 - Intro", "/m/x.mp3", "artist|intro"},
        {"", "Artist - Title - Extended Mix", "/m/x.mp3", "artist|title extended mix"},
        {"", "Song", "/m/x.mp3", "|song"},
        {"X", "(Official Video)", "/m/x.mp3", std::nullopt},
        {"X", "", "/m/.mp3", "x|mp3"},
        {"X", "", "/m/", "x|m"},
        {"", "", "", std::nullopt},
        {"Artist", "Title - Remix", "/m/x.mp3", "artist|title remix"},
    };
    for (const Case& c : cases) {
        const LibraryTrack t{.id = 1, .path = c.path, .title = c.title, .artist = c.artist};
        EXPECT_EQ(DuplicateFinder::matchKey(t), c.key) << c.artist << " / " << c.title << " / " << c.path;
    }
}

// ---- quality and keeper score ----

TEST(DuplicateFinder, QualityAndBitRate) {
    struct Case {
        const char* path;
        double duration;
        std::int64_t size;
        double quality;
        std::optional<double> bitrate;
    };
    // Lossless formats get 400 by extension alone, whatever their size. For the others the bit
    // rate counts up to 320: 20,000,000 bytes over 200 s are 800 kbps, capped to 320, while
    // 4,000,000 bytes give 160. Where size or duration allows no bit rate, 128 is assumed. The
    // path "/m/flac" has no extension and so is not lossless.
    const Case cases[] = {
        {"/m/a.flac", 200, 1000, 400, 0.04},
        {"/m/a.WAV", 0, 0, 400, std::nullopt},
        {"/m/a.mp3", 200, 20'000'000, 320, 800},
        {"/m/a.mp3", 200, 4'000'000, 160, 160},
        {"/m/a.mp3", 1.0, 4'000'000, 128, std::nullopt},
        {"/m/a.mp3", 200, 0, 128, std::nullopt},
        {"/m/a.m4a", std::numeric_limits<double>::quiet_NaN(), 4'000'000, 128, std::nullopt},
        {"/m/flac", 200, 4'000'000, 160, 160},
    };
    for (const Case& c : cases) {
        const LibraryTrack t{.path = c.path, .duration = c.duration, .fileSize = c.size};
        EXPECT_EQ(DuplicateFinder::quality(t), c.quality) << c.path << " " << c.size;
        EXPECT_EQ(DuplicateFinder::bitrate(t), c.bitrate) << c.path << " " << c.size;
    }
}

TEST(DuplicateFinder, KeeperScoreAddsItsParts) {
    LibraryTrack t = copy(1, 200, [](auto& t) {
        mp3At(t, 320);
        t.rating = 3;
        t.playCount = 60;
        t.gridEdited = true;
        t.dateAdded = scanTime - std::chrono::duration<double>(912.5 * secondsPerDay);
    });
    // The parts are 320 for quality, 2 cues at 1000, 3 rating points at 300, 1000 for the edited
    // grid, and plays at 20 each, where 60 would give 1200 but stop at 500. The age part starts at
    // 10 and loses one point per 365 days: 912.5 days are 2.5 years, which leaves 7.5.
    EXPECT_NEAR(DuplicateFinder::keeperScore(t, 2, scanTime), 320 + 2000 + 900 + 1000 + 500 + 7.5, 1e-9);
    LibraryTrack plain = copy(2, 200, [](auto& t) { mp3At(t, 320); });
    EXPECT_NEAR(DuplicateFinder::keeperScore(plain, 0, scanTime), 330, 1e-9);
    plain.dateAdded = scanTime - std::chrono::duration<double>(11 * 365 * secondsPerDay);
    // After eleven years the age part would be -1, but it ends at zero and leaves the quality
    // alone.
    EXPECT_NEAR(DuplicateFinder::keeperScore(plain, 0, scanTime), 320, 1e-9);
    // A date added in the future earns more than 10.
    plain.dateAdded = scanTime + std::chrono::duration<double>(365 * secondsPerDay);
    EXPECT_NEAR(DuplicateFinder::keeperScore(plain, 0, scanTime), 331, 1e-9);
}

// ---- groups ----

TEST(DuplicateFinder, DurationsChainWithinThreeSeconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> durations;
        std::vector<std::vector<std::int64_t>> groups; // ids, in group order
    };
    // Tracks are compared with their neighbour after sorting by duration, so 200, 202.5 and 205
    // form one group although its ends are 5 s apart. An unknown duration sorts first as 0 and
    // joins the next track despite the gap, but does not carry on to the one at 400. A run of one
    // track makes no group.
    const Case cases[] = {
        {"3.0 s apart", {200.0, 203.0}, {{1, 2}}},
        {"3.5 s apart", {200.0, 203.5}, {}},
        {"a chain of three", {200.0, 202.5, 205.0}, {{1, 2, 3}}},
        {"0 joins its neighbour only", {200, 400, 0}, {{3, 1}}},
        {"not finite counts as 0", {200, 400, nan}, {{3, 1}}},
        {"two runs", {300, 100, 301, 102}, {{2, 4}, {1, 3}}},
        {"all unique", {100}, {}},
    };
    for (const Case& c : cases) {
        std::vector<LibraryTrack> tracks;
        for (std::size_t i = 0; i < c.durations.size(); ++i) tracks.push_back(copy(std::int64_t(i) + 1, c.durations[i]));
        const auto groups = DuplicateFinder::groups(tracks, {}, scanTime);
        std::vector<std::vector<std::int64_t>> got;
        for (const auto& g : groups) got.push_back(ids(g));
        // Equal scores: the earliest of the run (the shortest) is kept.
        EXPECT_EQ(got, c.groups) << c.what;
    }
    EXPECT_TRUE(DuplicateFinder::groups({}, {}, scanTime).empty());
}

TEST(DuplicateFinder, BridgesAndKeylessTracksAreNeverGrouped) {
    // Track 2 shares key and duration with track 1 and is left out only because of its tempo map,
    // so track 1 has no partner. Tracks 3 and 4 have titles that normalise to nothing and must not
    // match each other through that.
    const auto groups = DuplicateFinder::groups(
        {copy(1, 200), copy(2, 200, [](auto& t) { t.tempoMap = qf::TempoMap(120, 128, 16, 32, 16, 4, 0); }),
         copy(3, 200, [](auto& t) { t.title = "(Official Video)"; }),
         copy(4, 200, [](auto& t) { t.title = "[HD]"; })},
        {}, scanTime);
    EXPECT_TRUE(groups.empty());
}

TEST(DuplicateFinder, TheKeeperByScore) {
    const auto flac = [](std::int64_t id) {
        return copy(id, 200, [](auto& t) {
            t.path = "/m/a.flac";
            t.fileSize = 40'000'000;
        });
    };
    const auto mp3 = [](std::int64_t id, const std::function<void(LibraryTrack&)>& more = {}) {
        return copy(id, 200, [&](auto& t) {
            mp3At(t, 320);
            if (more) more(t);
        });
    };
    struct Case {
        const char* what;
        std::vector<LibraryTrack> tracks;
        std::unordered_map<std::int64_t, std::int64_t> cues;
        std::int64_t keeper;
    };
    // The FLAC leads by 80 points, 400 against 320, with equal age points on both sides. Five
    // plays add 100 and overtake it, as do a rating point or a cue. Cue counts are looked up by
    // track id, so those of track 9 change nothing here.
    const Case cases[] = {
        {"flac over a 320 mp3", {mp3(1), flac(2)}, {}, 2},
        {"one more cue", {mp3(1), flac(2)}, {{1, 1}}, 1},
        {"five more plays", {mp3(1, [](auto& t) { t.playCount = 5; }), flac(2)}, {}, 1},
        {"one more rating point", {mp3(1, [](auto& t) { t.rating = 1; }), flac(2)}, {}, 1},
        {"an edited grid", {mp3(1, [](auto& t) { t.gridEdited = true; }), flac(2)}, {}, 1},
        // Exactly 80 points more: a tie, so the earlier copy of the run wins.
        {"four more plays", {flac(2), mp3(1, [](auto& t) { t.playCount = 4; })}, {}, 2},
        {"cues of another track", {mp3(1), flac(2)}, {{9, 3}}, 2},
    };
    for (const Case& c : cases) {
        const auto groups = DuplicateFinder::groups(c.tracks, c.cues, scanTime);
        ASSERT_EQ(groups.size(), 1u) << c.what;
        EXPECT_EQ(groups[0].suggested, c.keeper) << c.what;
        EXPECT_EQ(groups[0].tracks.front().id, c.keeper) << c.what;
        // The group's id is the lowest track id in it, so it does not depend on which copy is
        // suggested.
        EXPECT_EQ(groups[0].id(), 1) << c.what;
    }

    // Two FLACs of 201 s and 200 s: the shorter comes first in the run and wins the tie.
    auto longer = flac(1), shorter = flac(2);
    longer.duration = 201;
    const auto g = DuplicateFinder::groups({longer, shorter}, {}, scanTime);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].suggested, 2);
}

TEST(DuplicateFinder, KeeperFirstThenOldestFirst) {
    const auto added = [](std::int64_t id, double daysAgo) {
        return copy(id, 200, [&](auto& t) { t.dateAdded = scanTime - std::chrono::duration<double>(daysAgo * secondsPerDay); });
    };
    // Track 5 has the cue; the others come by date added, equal dates in their given order.
    const auto groups = DuplicateFinder::groups({added(7, 10), added(3, 30), added(5, 1), added(9, 30), added(4, 20)},
                                                {{5, 1}}, scanTime);
    ASSERT_EQ(groups.size(), 1u);
    // Tracks 3 and 9 were both added 30 days ago and keep their input order, so the sort by date
    // must be stable.
    EXPECT_EQ(ids(groups[0]), (std::vector<std::int64_t>{5, 3, 9, 4, 7}));
    EXPECT_EQ(groups[0].suggested, 5);
    EXPECT_EQ(groups[0].id(), 3);
    // A group without tracks has no lowest id and answers 0.
    EXPECT_EQ(DuplicateGroup{}.id(), 0);
}

TEST(DuplicateFinder, GroupOrderBySizeThenTitleInTheLocale) {
    // The order of titles depends on the collation rules of the locale, so it is pinned before the
    // groups are made.
    qf::test::pinLocaleAndZone();
    const auto song = [](std::int64_t id, const char* title) { return copy(id, 200, [&](auto& t) { t.title = title; }); };
    const auto groups = DuplicateFinder::groups({song(1, "Beta"), song(2, "Beta"), song(3, "alpha"), song(4, "alpha"),
                                                 song(5, "Eve"), song(6, "Eve"), song(7, "\u00C9mile"),
                                                 song(8, "\u00C9mile"), song(9, "Zed"), song(10, "Zed"), song(11, "Zed")},
                                                {}, scanTime);
    std::vector<std::string> titles;
    for (const auto& g : groups) titles.push_back(g.tracks.front().title);
    // The group of three comes first by size. The rest follow the alphabet: comparing bytes would
    // put "Beta" before "alpha" and the accented title last, whereas here the accented E sorts as
    // an E and its "m" comes before the "v" of "Eve".
    EXPECT_EQ(titles, (std::vector<std::string>{"Zed", "alpha", "Beta", "\u00C9mile", "Eve"}));
}
