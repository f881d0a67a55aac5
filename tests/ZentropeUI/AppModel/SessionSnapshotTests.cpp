/*
 * Pins down the JSON form of a session snapshot in both directions, its summary text, the strict
 * date-time parser and the comparison that leaves out savedAt. One sample snapshot and its exact
 * text, kIntroJson, serve most of the tests: the writer must produce that text byte for byte, and
 * most reader cases change one piece of it and state either the snapshot expected or a refusal.
 * The sample builders and kIntroJson therefore have to change together, and a new mandatory key
 * has to go into both.
 */
#include "ZentropeUI/AppModel/SessionSnapshot.h"

#include "Tasks/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qf;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

// Fields not set here keep their defaults, which kIntroJson spells out as false or 0. The loop
// bounds stay empty, so their keys are missing from that text.
SessionSnapshot::DeckState introDeck() {
    SessionSnapshot::DeckState d;
    d.deck = 1;
    d.trackID = 7;
    d.path = "/m/a.mp3";
    d.title = "Intro";
    d.position = 125.4;
    d.cuePoint = 0;
    d.tempoPercent = 0;
    d.tempoRange = 8;
    d.volume = 0.85;
    return d;
}

SessionSnapshot introSnapshot() {
    SessionSnapshot s;
    s.decks = {introDeck()};
    s.crossfader = 0;
    s.masterVolume = 0.85;
    // Set by hand because a new snapshot takes the wall clock's time at construction, which could
    // not match a fixed text.
    s.savedAt = utc(2026, 3, 7, 21, 14, 5);
    return s;
}

const std::string kIntroJson =
    R"({"decks":[{"deck":1,"trackID":7,"path":"/m/a.mp3","title":"Intro","position":125.4,"cuePoint":0,)"
    R"("tempoPercent":0,"tempoRange":8,"keyLock":false,"loopActive":false,"volume":0.85,"trim":0,"eqLow":0,)"
    R"("eqMid":0,"eqHigh":0,"filter":0}],"crossfader":0,"masterVolume":0.85,"savedAt":"2026-03-07T21:14:05Z"})";

// kIntroJson with one piece of text replaced.
std::string introWith(const std::string& from, const std::string& to) {
    // Replaces the first match only, so the piece must be long enough to hit the right key. A
    // piece that is not found fails the test and returns the text unchanged, so that a case cannot
    // quietly test the plain sample.
    std::string s = kIntroJson;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

} // namespace

TEST(SessionSnapshotFormat, WritesTheKeysInOrderCompactAndShortest) {
    EXPECT_EQ(introSnapshot().toJson(), kIntroJson);
}

TEST(SessionSnapshotFormat, KeyLockAndALoopSitBetweenKeyLockAndLoopActive) {
    SessionSnapshot s = introSnapshot();
    s.decks[0].keyLock = true;
    s.decks[0].loopStart = 30;
    s.decks[0].loopEnd = 34;
    s.decks[0].loopActive = true;
    auto text = s.toJson();
    ASSERT_TRUE(text);
    // The bounds are optional and get keys only when set. The search covers the four neighbouring
    // keys in one piece, so it checks their order as well as their values.
    EXPECT_NE(text->find(R"("keyLock":true,"loopStart":30,"loopEnd":34,"loopActive":true)"), std::string::npos) << *text;
    EXPECT_EQ(SessionSnapshot::fromJson(*text), s);
}

TEST(SessionSnapshotFormat, ReadsBackEqualInAllFourFields) {
    SessionSnapshot s = introSnapshot();
    SessionSnapshot::DeckState a = introDeck();
    a.deck = 0;
    a.trackID = 9007199254740993; // above 2^53: kept exactly
    // Covers non-ASCII text and the characters JSON must or may escape: quote, backslash, slash
    // and line break.
    a.title = "Ünïcode \"quoted\" \\ / line\nbreak";
    // The sum is 0.30000000000000004 as a double, so a writer that rounds to fewer than 17 digits
    // would fail the exact comparison.
    a.position = 0.1 + 0.2;
    a.tempoPercent = -3.7;
    a.tempoRange = 16;
    a.eqLow = -1;
    a.filter = 1e-12;
    s.decks.insert(s.decks.begin(), a);
    s.crossfader = -0.3;
    s.masterVolume = 0.6;
    auto text = s.toJson();
    ASSERT_TRUE(text);
    auto back = SessionSnapshot::fromJson(*text);
    ASSERT_TRUE(back);
    // The fields are compared one by one before the whole, so a failure shows which of them was
    // lost.
    EXPECT_EQ(back->decks, s.decks);
    EXPECT_EQ(back->crossfader, s.crossfader);
    EXPECT_EQ(back->masterVolume, s.masterVolume);
    EXPECT_EQ(back->savedAt, s.savedAt);
    EXPECT_EQ(*back, s);
}

TEST(SessionSnapshotFormat, ANonFiniteNumberAnywhereWritesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no form for NaN or infinity, so one bad number anywhere must cancel the whole text.
    // Each round spoils one field; the last gives loopStart a finite value and spoils loopEnd,
    // which reaches the optional fields too.
    for (int field = 0; field < 5; ++field) {
        SessionSnapshot s = introSnapshot();
        if (field == 0) s.crossfader = nan;
        if (field == 1) s.masterVolume = inf;
        if (field == 2) s.decks[0].position = -inf;
        if (field == 3) s.decks[0].filter = nan;
        if (field == 4) {
            s.decks[0].loopStart = 1;
            s.decks[0].loopEnd = nan;
        }
        EXPECT_FALSE(s.toJson()) << field;
    }
}

TEST(SessionSnapshotFormat, SavedAtIsWholeSecondsOfTheWallClock) {
    // 22:14:05.987 at an offset of 3600 s is 21:14:05.987 UTC. The fraction is cut, not rounded up
    // to 06, which matters because the reader refuses fractional seconds.
    ManualWallClock clock(QDateTime(QDate(2026, 3, 7), QTime(22, 14, 5, 987), Qt::OffsetFromUTC, 3600));
    const QDateTime whole = utc(2026, 3, 7, 21, 14, 5);
    EXPECT_EQ(SessionSnapshot::wallClockNow(), whole);
    EXPECT_EQ(SessionSnapshot::wallClockNow().timeSpec(), Qt::UTC);
    SessionSnapshot s; // savedAt: the moment of construction
    EXPECT_EQ(s.savedAt, whole);
    EXPECT_EQ(SessionSnapshot::fromJson(*s.toJson())->savedAt, whole);
}

TEST(SessionSnapshotSummary, LinesPerDeck) {
    // Deck index 1 is B, and 125.4 s is 2 minutes and 5 whole seconds.
    EXPECT_EQ(introSnapshot().summary(), QStringLiteral("Deck B: Intro at 2:05"));

    SessionSnapshot s = introSnapshot();
    s.decks.clear();
    EXPECT_EQ(s.summary(), QString());

    // Indexes 0 and 1 become letters, others the index plus one, even at INT64_MAX where the sum
    // no longer fits 64 bits. Seconds are cut, so 59.99 gives 0:59, and minutes do not roll into
    // hours, so 3600 gives 60:00. Negative and NaN positions show 0:00, and 1e300 is capped at
    // 1000000000 s, which is 16666666:40.
    struct Case {
        std::int64_t deck;
        double position;
        const char* line;
    } cases[] = {
        {2, 59.99, "Deck 3: T at 0:59"},
        {0, 0, "Deck A: T at 0:00"},
        {-1, 61, "Deck 0: T at 1:01"},
        {5, -12, "Deck 6: T at 0:00"},
        {1, std::numeric_limits<double>::quiet_NaN(), "Deck B: T at 0:00"},
        {1, 1e300, "Deck B: T at 16666666:40"},
        {INT64_MAX, 3600, "Deck 9223372036854775808: T at 60:00"},
        {INT64_MIN, 3600, "Deck -9223372036854775807: T at 60:00"},
    };
    for (const auto& c : cases) {
        SessionSnapshot one = introSnapshot();
        one.decks[0].deck = c.deck;
        one.decks[0].title = "T";
        one.decks[0].position = c.position;
        EXPECT_EQ(one.summary(), QString::fromUtf8(c.line)) << c.deck << " " << c.position;
    }

    SessionSnapshot two = introSnapshot();
    SessionSnapshot::DeckState a = introDeck();
    a.deck = 0;
    a.title = "<b>Intro</b>";
    a.position = 3;
    two.decks.insert(two.decks.begin(), a);
    // One line per deck in list order, with no line break at the end. Markup in a title passes
    // through unescaped, so whoever displays the summary must treat it as plain text.
    EXPECT_EQ(two.summary(), QStringLiteral("Deck A: <b>Intro</b> at 0:03\nDeck B: Intro at 2:05"));
}

TEST(SessionSnapshotReader, Table) {
    const std::string pretty = R"({
      "x": 1,
      "savedAt" : "2026-03-07T21:14:05Z",
      "masterVolume": 0.85,
      "decks": [ { "filter": 0, "eqHigh": 0, "eqMid": 0, "eqLow": 0, "trim": 0, "volume": 0.85,
                   "loopActive": false, "keyLock": false, "tempoRange": 8, "tempoPercent": 0,
                   "cuePoint": 0, "position": 125.4, "title": "Intro", "path": "\/m\/a.mp3",
                   "trackID": 7, "deck": 1, "extra": [null, {}] } ],
      "crossfader": 0
    })";
    SessionSnapshot intro = introSnapshot();
    // Equal to the sample, because 1.0 is a whole number and is accepted for an integer field,
    // while 1.5 is refused.
    SessionSnapshot deck1 = intro;
    SessionSnapshot bigID = intro;
    bigID.decks[0].trackID = 9007199254740993;
    SessionSnapshot inParis = intro; // 22:14:05+01:00 is 21:14:05 UTC

    struct Case {
        const char* name;
        // In the decks-as-object case, the array starts at index 9, after {"decks":, and a length
        // of find("],") - 8 takes in its closing bracket.
        std::string text;
        // Empty means the whole text is refused: one missing key, wrong type or bad deck is not
        // skipped or filled with a default. Null is accepted for the loop bounds but not for
        // crossfader.
        std::optional<SessionSnapshot> expected;
    } cases[] = {
        {"pretty, reordered, extra keys", pretty, intro},
        {"no loop keys", kIntroJson, intro},
        {"both loop keys null", introWith(R"("keyLock":false,)", R"("keyLock":false,"loopStart":null,"loopEnd":null,)"),
         intro},
        {"trim missing", introWith(R"("trim":0,)", ""), std::nullopt},
        {"keyLock 1", introWith(R"("keyLock":false)", R"("keyLock":1)"), std::nullopt},
        {"deck 1.0", introWith(R"("deck":1,)", R"("deck":1.0,)"), deck1},
        {"deck 1.5", introWith(R"("deck":1,)", R"("deck":1.5,)"), std::nullopt},
        {"big trackID", introWith(R"("trackID":7)", R"("trackID":9007199254740993)"), bigID},
        {"fractional savedAt", introWith("05Z", "05.250Z"), std::nullopt},
        {"zoneless savedAt", introWith("05Z", "05"), std::nullopt},
        {"space for T", introWith("2026-03-07T", "2026-03-07 "), std::nullopt},
        {"Feb 30", introWith("2026-03-07T21:14:05Z", "2026-02-30T10:00:00Z"), std::nullopt},
        {"offset", introWith("2026-03-07T21:14:05Z", "2026-03-07T22:14:05+01:00"), inParis},
        {"decks an object", introWith(kIntroJson.substr(9, kIntroJson.find("],") - 8), "{}"), std::nullopt},
        {"trailing text", kIntroJson + " x", std::nullopt},
        {"loopStart a text", introWith(R"("keyLock":false,)", R"("keyLock":false,"loopStart":"1",)"), std::nullopt},
        {"title a number", introWith(R"("Intro")", "5"), std::nullopt},
        {"savedAt missing", introWith(R"(,"savedAt":"2026-03-07T21:14:05Z")", ""), std::nullopt},
        {"crossfader null", introWith(R"("crossfader":0)", R"("crossfader":null)"), std::nullopt},
        {"a deck not an object", introWith(R"("decks":[)", R"("decks":[1,)"), std::nullopt},
        {"an array at the top", "[" + kIntroJson + "]", std::nullopt},
        {"empty", "", std::nullopt},
        {"truncated", kIntroJson.substr(0, kIntroJson.size() / 2), std::nullopt},
        {"not JSON", "session", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionSnapshot::fromJson(c.text), c.expected) << c.name << "\n" << c.text;

    // The decks-as-object case above must really have replaced the array.
    EXPECT_NE(introWith(kIntroJson.substr(9, kIntroJson.find("],") - 8), "{}").find(R"("decks":{})"), std::string::npos);
    // One bound alone is kept as read; the deck model applies a loop only with both.
    auto half = SessionSnapshot::fromJson(introWith(R"("keyLock":false,)", R"("keyLock":false,"loopStart":4,)"));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->decks[0].loopStart, 4.0);
    EXPECT_FALSE(half->decks[0].loopEnd);
}

// Accepts whole seconds with a capital Z or an offset with a colon, and compares instants: 00:30
// at +01:00 is 23:30 UTC on the last day of the year before. Hour 24, second 60 and days missing
// from the calendar are refused rather than carried over. The "+026" case has the right width, so
// it catches a parser that reads a sign as part of the year.
TEST(SessionSnapshotReader, InternetDateTimes) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2026-03-07T21:14:05Z", utc(2026, 3, 7, 21, 14, 5)},
        {"2026-03-07T22:14:05+01:00", utc(2026, 3, 7, 21, 14, 5)},
        {"2026-03-07T16:44:05-04:30", utc(2026, 3, 7, 21, 14, 5)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        {"2026-01-01T00:30:00+01:00", utc(2025, 12, 31, 23, 30, 0)},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2026-03-07T24:00:00Z", std::nullopt},
        {"2026-03-07T21:60:05Z", std::nullopt},
        {"2026-03-07T21:14:60Z", std::nullopt},
        {"2026-13-07T21:14:05Z", std::nullopt},
        {"2026-03-07T21:14:05z", std::nullopt},
        {"2026-03-07T21:14:05+0100", std::nullopt},
        {"2026-03-07T21:14:05+24:00", std::nullopt},
        {"2026-03-07T21:14:05.5Z", std::nullopt},
        {"+026-03-07T21:14:05Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInternetDateTime(c.text), c.expected) << c.text;
}

TEST(SessionSnapshotState, SameStateIgnoresOnlySavedAt) {
    SessionSnapshot a = introSnapshot();
    SessionSnapshot b = a;
    // Moves the time of saving by an hour and nothing else, so full equality fails while the state
    // still counts as the same.
    b.savedAt = a.savedAt.addSecs(3600);
    EXPECT_TRUE(a.sameState(b));
    EXPECT_FALSE(a == b);
    // No snapshot at all counts as a different state.
    EXPECT_FALSE(a.sameState(std::nullopt));

    SessionSnapshot c = a;
    // The comparison has no tolerance: even 1e-12 on a filter of 0 is a change.
    c.decks[0].filter += 1e-12;
    EXPECT_FALSE(a.sameState(c));
    SessionSnapshot d = a;
    d.decks[0].loopStart = 1;
    d.decks[0].loopEnd = 2;
    EXPECT_FALSE(a.sameState(d));
    SessionSnapshot e = a;
    e.masterVolume = 0.84;
    EXPECT_FALSE(a.sameState(e));
    SessionSnapshot f = a;
    f.decks.clear();
    EXPECT_FALSE(a.sameState(f));
}
