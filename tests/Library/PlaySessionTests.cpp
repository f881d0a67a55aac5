/*
 * Checks how plays are grouped into nights by the pauses between them, how a night is written out
 * as title, CSV and tracklist, and how a counter reports a start time once thirty audible seconds
 * have added up. Times are built from seconds since 1970, mostly as offsets from one evening, so
 * expected values can be worked out by hand. The title depends on locale and time zone, which are
 * state of the whole process, so tests with such texts pin both before they build any.
 */
#include "Library/OnAirCounter.h"
#include "Library/PlaySession.h"
#include "PinnedLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qf::dateFromSecondsSince1970;
using qf::MusicalKey;
using qf::OnAirCounter;
using qf::PlayRecord;
using qf::PlaySession;
using qf::secondsSince1970;

namespace {

// 2026-06-01 20:00:00 UTC.
constexpr double eight = 1780344000;

// The id serves only to recognise a play after grouping; tests that just count nights leave it at
// 0.
PlayRecord play(double at, std::string title = "T", std::int64_t id = 0) {
    return PlayRecord{.id = id, .playedAt = dateFromSecondsSince1970(at), .title = std::move(title)};
}

std::vector<std::int64_t> ids(const PlaySession& night) {
    std::vector<std::int64_t> out;
    for (const auto& p : night.plays) out.push_back(p.id);
    return out;
}

} // namespace

// ---- nights ----

TEST(PlaySession, PausesUpToThreeHoursKeepOneNight) {
    struct Case {
        const char* what;
        std::vector<double> offsets;
        std::size_t nights;
    };
    // The limit is 10,800 seconds and belongs to the night. In the first case the pauses are
    // 10,740 seconds each, so the plays stay together although the last comes 21,480 seconds after
    // the first. One second over the limit, 10,801, starts a new night.
    const Case cases[] = {
        {"20:00, 22:59, 01:58", {0, 2 * 3600 + 59 * 60, 5 * 3600 + 58 * 60}, 1},
        {"20:00, 23:00:01", {0, 10801}, 2},
        {"exactly 10,800 s", {0, 10800}, 1},
        {"a lone play", {0}, 1},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<PlayRecord> records;
        for (double o : c.offsets) records.push_back(play(eight + o));
        EXPECT_EQ(PlaySession::group(records).size(), c.nights) << c.what;
    }
}

TEST(PlaySession, NewestNightFirstPlaysOldestFirstTiesInInputOrder) {
    const double day = 86400;
    // Out of order, three nights; 5 and 6 share a time.
    const std::vector<PlayRecord> records = {play(eight + day + 60, "", 4), play(eight, "", 1),
                                             play(eight + 2 * day, "", 5), play(eight + day, "", 3),
                                             play(eight + 2 * day, "", 6), play(eight + 30, "", 2)};
    // The input is in no order, so grouping has to sort by time before it can measure pauses. The
    // sort must be stable: 5 and 6 share a time and have to keep their input order.
    const auto nights = PlaySession::group(records);
    ASSERT_EQ(nights.size(), 3u);
    EXPECT_EQ(ids(nights[0]), (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(ids(nights[1]), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(ids(nights[2]), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(secondsSince1970(nights[1].start()), eight + day);
    // A night is identified by its start time.
    EXPECT_EQ(nights[1].id(), nights[1].start());
    EXPECT_EQ(secondsSince1970(nights[1].end()), eight + day + 60);
}

TEST(PlaySession, PauseIsMeasuredFromThePreviousPlay) {
    std::vector<PlayRecord> records;
    // Each pause is 10,000 seconds, under the limit, while the whole night spans 40,000 seconds,
    // or 11:06:40. Measuring from the first play instead would split it.
    for (int i = 0; i < 5; ++i) records.push_back(play(eight + i * 10000.0));
    const auto nights = PlaySession::group(records);
    ASSERT_EQ(nights.size(), 1u);
    EXPECT_EQ(nights[0].elapsed(nights[0].plays.back()), "11:06:40");
}

TEST(PlaySession, ElapsedTexts) {
    // The plays passed to elapsed below are not part of this night; only its start matters.
    // Fractions are cut off, not rounded, so 59.9 gives 0:59. Hours appear from 3,600 seconds on
    // and don't wrap at 24. A play before the start, or a time that is not a number, gives 0:00.
    const PlaySession night{{play(eight)}};
    struct Case {
        double offset;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{59.9, "0:59"}, Case{425, "7:05"}, Case{3599, "59:59"},
                          Case{3600, "1:00:00"}, Case{12 * 3600 + 189, "12:03:09"}, Case{100 * 3600.0, "100:00:00"},
                          Case{-5, "0:00"}, Case{std::numeric_limits<double>::quiet_NaN(), "0:00"}})
        EXPECT_EQ(night.elapsed(play(eight + c.offset)), c.text) << c.offset;
}

TEST(PlaySession, EmptyNightHasTheFarPastDate) {
    qf::test::pinLocaleAndZone();
    // With no plays there is no first or last one to read, so start and end fall back to a fixed
    // date.
    const PlaySession empty;
    EXPECT_EQ(empty.start(), qf::distantPast());
    EXPECT_EQ(empty.end(), qf::distantPast());
    // 6e10 seconds are about 1,900 years, so the date must lie that far before 1970; the title
    // below shows it as year 0001.
    EXPECT_LT(secondsSince1970(empty.start()), -6e10);
    EXPECT_EQ(empty.csv(), "Played At,Elapsed,Artist,Title,BPM,Key,Deck,File\n");
    EXPECT_EQ(empty.tracklist(), "Quillfen Pro \u00B7 " + empty.title() + "\n\n");
    EXPECT_NE(empty.title().find("0001"), std::string::npos) << empty.title();
}

TEST(PlaySession, TitleInTheUsersLocaleAndZone) {
    qf::test::pinLocaleAndZone();
    // 21:30:05 UTC is 17:30 in New York (daylight time).
    const PlaySession night{{play(1780349405)}};
    // Seconds are not shown: 17:30:05 local time becomes 5:30 PM.
    EXPECT_EQ(night.title(), "Mon, Jun 1, 2026 5:30 PM");
}

// ---- exports ----

TEST(PlaySession, CsvAndTracklistOfOneNight) {
    qf::test::pinLocaleAndZone();
    // Decks 0 and 1 are written as A and B, deck 2 as the number 3. The tempo is rounded to one
    // decimal, so 127.96 becomes 128.0. The missing artist leaves an empty CSV field.
    const PlayRecord first{.playedAt = dateFromSecondsSince1970(1780349405),
                           .deck = 1,
                           .title = "Say \"Hi\", Now",
                           .bpm = 127.96,
                           .key = MusicalKey(9, true),
                           .path = "/m/a.mp3"};
    // The half second is dropped in both columns: 425.5 seconds after 21:30:05 is written as
    // 21:37:10 and 7:05. Tempo and key are not set and stay empty.
    const PlayRecord second{.playedAt = dateFromSecondsSince1970(1780349405 + 425.5),
                            .deck = 2,
                            .title = "Plain",
                            .artist = "Artist",
                            .path = "/m/b.mp3"};
    const PlayRecord third{.playedAt = dateFromSecondsSince1970(1780349405 + 3700),
                           .deck = 0,
                           .title = "Song",
                           .artist = "Björk",
                           .bpm = 120.04,
                           .key = MusicalKey(0, false),
                           .path = "/m/c d.flac"};
    const PlaySession night{{first, second, third}};
    // CSV times are in UTC whatever zone is pinned, unlike the title. A quote inside a value is
    // doubled and the whole value put in quotes.
    EXPECT_EQ(night.csv(), "Played At,Elapsed,Artist,Title,BPM,Key,Deck,File\n"
                           "2026-06-01T21:30:05Z,0:00,,\"Say \"\"Hi\"\", Now\",128.0,8A,B,/m/a.mp3\n"
                           "2026-06-01T21:37:10Z,7:05,Artist,Plain,,,3,/m/b.mp3\n"
                           "2026-06-01T22:31:45Z,1:01:40,Björk,Song,120.0,8B,A,/m/c d.flac\n");
    // The tracklist is plain text, so nothing is quoted, and a play without an artist has no dash.
    EXPECT_EQ(night.tracklist(), "Quillfen Pro \u00B7 " + night.title() +
                                     "\n\n"
                                     "0:00  Say \"Hi\", Now\n"
                                     "7:05  Artist \u2013 Plain\n"
                                     "1:01:40  Björk \u2013 Song\n");
}

TEST(PlaySession, CsvQuotesEveryValueThatWouldSplitTheRow) {
    struct Case {
        std::string value, written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        // A carriage return with a line feed is one grapheme, and a lone one
        // is none of the three: either would still split the row.
        {"two\r\nlines", "\"two\r\nlines\""},
        {"two\rlines", "\"two\rlines\""},
        // A comma carrying a combining mark is one grapheme, but still a comma.
        {"a,\u0301b", "\"a,\u0301b\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The same value goes into title, artist and path, so all three free text columns are
        // checked for each case.
        const PlayRecord p{.playedAt = dateFromSecondsSince1970(0), .title = c.value, .artist = c.value, .path = c.value};
        // Cuts the header off by its length, since a search for the first line break would not
        // help to find the end of rows whose values contain breaks.
        const std::string line = PlaySession{{p}}.csv().substr(std::string("Played At,Elapsed,Artist,Title,BPM,Key,Deck,File\n").size());
        EXPECT_EQ(line, "1970-01-01T00:00:00Z,0:00," + c.written + "," + c.written + ",,,A," + c.written + "\n")
            << c.value;
    }
}

TEST(PlayRecord, DisplayName) {
    EXPECT_EQ((PlayRecord{.title = "Song", .artist = "Artist"}.displayName()), "Artist \u2013 Song");
    EXPECT_EQ((PlayRecord{.title = "Song"}.displayName()), "Song");
}

// ---- the on-air counter ----

TEST(OnAirCounter, ThirtyAudibleSecondsReportOnceWithTheFirstStepsStart) {
    OnAirCounter c;
    EXPECT_FALSE(c.logged() || c.startedAt());
    // The first step ends at 1001 and lasts one second, so the start is 1000, the time passed in
    // less the step.
    for (int i = 1; i <= 29; ++i)
        EXPECT_FALSE(c.advance(1, true, dateFromSecondsSince1970(1000 + i))) << i;
    const auto started = c.advance(1, true, dateFromSecondsSince1970(1030));
    ASSERT_TRUE(started);
    EXPECT_EQ(secondsSince1970(*started), 1000);
    EXPECT_TRUE(c.logged());
    // Once the start has been reported, later steps return nothing, audible or not.
    for (bool audible : {true, false, true})
        EXPECT_FALSE(c.advance(1, audible, dateFromSecondsSince1970(1031)));
}

TEST(OnAirCounter, StepsOutsideTheRangeAreIgnoredWhole) {
    // Accepted steps are above 0 and at most 1 second; 1 itself counts in the test above, 1.0001
    // doesn't.
    for (double step : {1.0001, 5.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        OnAirCounter c;
        EXPECT_FALSE(c.advance(step, true, dateFromSecondsSince1970(50))) << step;
        EXPECT_EQ(c.seconds(), 0) << step;
        EXPECT_FALSE(c.startedAt()) << step;
    }
    // A long step never completes the count, however many come.
    OnAirCounter c;
    // Forty steps of 1.5 seconds would make 60 if they counted.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(c.advance(1.5, true, dateFromSecondsSince1970(i)));
    EXPECT_FALSE(c.logged());
}

TEST(OnAirCounter, PausesNeitherCountNorResetAndTheStartStays) {
    OnAirCounter c;
    double now = 100;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(c.advance(1, true, dateFromSecondsSince1970(now += 1)));
    // These steps make 250 silent seconds, which leave both the count of 20 and the start at 100
    // as they were. Ten more audible seconds then complete the thirty.
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(c.advance(0.5, false, dateFromSecondsSince1970(now += 0.5)));
    EXPECT_EQ(c.seconds(), 20);
    EXPECT_EQ(secondsSince1970(*c.startedAt()), 100);
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(c.advance(1, true, dateFromSecondsSince1970(now += 1)));
    const auto started = c.advance(1, true, dateFromSecondsSince1970(now += 1));
    ASSERT_TRUE(started);
    EXPECT_EQ(secondsSince1970(*started), 100);
}

TEST(OnAirCounter, UnevenTicksReachTheThresholdInclusively) {
    OnAirCounter c;
    // 0.25 adds up exactly; the 120th step makes 30.0.
    for (int i = 1; i < 120; ++i) ASSERT_FALSE(c.advance(0.25, true, dateFromSecondsSince1970(i * 0.25)));
    // After 119 steps the count is 29.75, so this step lands exactly on 30 and must already
    // report.
    EXPECT_TRUE(c.advance(0.25, true, dateFromSecondsSince1970(30)));
    EXPECT_EQ(c.seconds(), 30);
}
