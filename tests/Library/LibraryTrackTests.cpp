/*
 * Checks the values that LibraryTrack works out from its fields: sort keys, tempo labels, beat
 * grid, analysis state, hash, file name and URL. No database is needed, since tracks are built in
 * memory with designated initializers and a field left out keeps its default. Larger rule sets run
 * as tables, and the name of a row is printed when it fails. The last test covers ImportedMetadata
 * built from a title alone.
 */
#include "Library/LibraryTrack.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qf::LibraryTrack;
using qf::MusicalKey;
using qf::TempoMap;

namespace {

// A key is a pitch counted in semitones from C, plus a minor flag, so A is 9 and C is 0.
const MusicalKey aMinor(9, true);
const MusicalKey cMajor(0, false);

// Only the two end tempos vary. The tests look at nothing else in a map except whether there is
// one.
TempoMap ramp(double from, double to) { return TempoMap(from, to, 16, 32, 16, 4, 0.5); }

} // namespace

TEST(LibraryTrack, KeySortKeyFollowsTheCamelotWheel) {
    struct Row {
        const char* name;
        std::optional<MusicalKey> key;
        std::optional<std::string> tagKey;
        std::int64_t expected;
    };
    // 8A gives 16 and 8B gives 17, so minor and major of one wheel number sort side by side. The
    // highest real key, 12B, gives 25, and 999 puts tracks without a readable key behind it.
    const std::vector<Row> rows{
        {"A minor (8A)", aMinor, std::nullopt, 16},
        {"C major (8B)", cMajor, std::nullopt, 17},
        {"tag Am", std::nullopt, "Am", 16},
        {"tag unparsable", std::nullopt, "not a key", 999},
        {"no key", std::nullopt, std::nullopt, 999},
        {"analysed key wins over tag", cMajor, "Am", 17},
        {"G# minor (1A)", MusicalKey(8, true), std::nullopt, 2},
        {"Db major (3B)", MusicalKey(1, false), std::nullopt, 7},
        {"E major (12B)", MusicalKey(4, false), std::nullopt, 25},
    };
    for (const auto& r : rows) {
        LibraryTrack t{.tagKey = r.tagKey, .key = r.key};
        EXPECT_EQ(t.keySortKey(), r.expected) << r.name;
    }
    // Every key lands on 2 × Camelot number + (1 when major).
    for (int index = 0; index < 24; ++index) {
        // Indexes 0 to 23 are all valid, twelve pitches in two modes, so the optional can be read
        // without a check.
        const auto k = *MusicalKey::fromIndex(index);
        EXPECT_EQ(LibraryTrack{.key = k}.keySortKey(), 2 * k.camelotNumber() + (k.isMinor() ? 0 : 1)) << index;
    }
}

TEST(LibraryTrack, BpmLabelAndTempoReaders) {
    struct Row {
        const char* name;
        std::optional<double> bpm, tagBPM;
        std::optional<TempoMap> map;
        std::optional<std::string> label;
        std::optional<double> entry, exit, display;
        double sortKey;
    };
    // A map supplies the label, entry and exit, but display and sort key come only from bpm or the
    // tag. The second row has a map and neither of those, hence no display tempo and a sort key of
    // -1. Ramp labels round to whole numbers, 120.5 to 121, while a single tempo keeps one
    // decimal. 100.25 is an exact tie in binary and prints as 100.2.
    const std::vector<Row> rows{
        {"ramp 120 to 128.4", 120.0, std::nullopt, ramp(120, 128.4), "120\u2192128", 120.0, 128.4, 120.0, 120},
        {"ramp rounds halves up", std::nullopt, std::nullopt, ramp(120.5, 127.5), "121\u2192128", 120.5, 127.5,
         std::nullopt, -1},
        {"whole bpm", 128.0, std::nullopt, std::nullopt, "128", 128.0, 128.0, 128.0, 128},
        {"fractional bpm", 126.4, std::nullopt, std::nullopt, "126.4", 126.4, 126.4, 126.4, 126.4},
        {"tag bpm only", std::nullopt, 125.0, std::nullopt, "125", 125.0, 125.0, 125.0, 125},
        {"bpm beats tag", 100.25, 125.0, std::nullopt, "100.2", 100.25, 100.25, 100.25, 100.25},
        {"no tempo", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, -1},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& r : rows) {
        LibraryTrack t{.tagBPM = r.tagBPM, .bpm = r.bpm, .tempoMap = r.map};
        EXPECT_EQ(t.bpmLabel(), r.label) << r.name;
        // NaN is unequal even to itself, so the comparisons below would fail on correct values.
        // For that row only the label is checked, and its other expected values are never used.
        if (r.bpm && std::isnan(*r.bpm)) continue;
        EXPECT_EQ(t.entryBPM(), r.entry) << r.name;
        EXPECT_EQ(t.exitBPM(), r.exit) << r.name;
        EXPECT_EQ(t.displayBPM(), r.display) << r.name;
        EXPECT_EQ(t.bpmSortKey(), r.sortKey) << r.name;
        EXPECT_EQ(t.isBridge(), r.map.has_value()) << r.name;
    }
}

TEST(LibraryTrack, NeedsAnalysisRules) {
    struct Row {
        const char* name;
        std::int64_t version;
        std::optional<std::string> error;
        std::optional<double> bpm;
        bool map;
        bool expected;
    };
    // A stored error blocks another analysis, whatever the version in these rows. Without an
    // error, a version below 2 needs one when neither tempo nor map is there, while from version 2
    // on a missing tempo is accepted as the result.
    const std::vector<Row> rows{
        {"new", 0, std::nullopt, std::nullopt, false, true},
        {"new but failed", 0, "Too short to analyze", std::nullopt, false, false},
        {"version 1 with bpm", 1, std::nullopt, 120.0, false, false},
        {"version 1 with map", 1, std::nullopt, std::nullopt, true, false},
        {"version 1 with nothing", 1, std::nullopt, std::nullopt, false, true},
        {"negative version with nothing", -3, std::nullopt, std::nullopt, false, true},
        {"version 2", 2, std::nullopt, std::nullopt, false, false},
        {"version 2 failed", 2, "x", 120.0, true, false},
        {"future version", 7, std::nullopt, std::nullopt, false, false},
    };
    for (const auto& r : rows) {
        LibraryTrack t{.bpm = r.bpm, .analysisVersion = r.version, .analysisError = r.error};
        if (r.map) t.tempoMap = ramp(120, 124);
        EXPECT_EQ(t.needsAnalysis(), r.expected) << r.name;
        // Being analysed depends on the version alone. The row "version 1 with nothing" is
        // therefore analysed and still needs analysis.
        EXPECT_EQ(t.isAnalyzed(), r.version > 0) << r.name;
    }
}

TEST(LibraryTrack, BeatGridAndLiveTempo) {
    LibraryTrack t{.bpm = 120.0, .gridAnchor = 2.3};
    // At 120 bpm a beat lasts 0.5 s and a bar of four beats 2 s, so bars starting from 2.3 s also
    // start at 0.3 s. The tolerance is there because 2.3 has no exact binary form.
    auto grid = t.beatGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->bpm, 120);
    EXPECT_EQ(grid->beatsPerBar, 4);
    EXPECT_NEAR(grid->anchor, 0.3, 1e-9); // reduced into the 2 s bar
    EXPECT_FALSE(t.isLiveTempo());

    // A grid needs a tempo above zero and an anchor. Each of these tracks breaks one of the two
    // conditions.
    for (auto bad : {LibraryTrack{.bpm = 0.0, .gridAnchor = 1.0}, LibraryTrack{.bpm = -120.0, .gridAnchor = 1.0},
                     LibraryTrack{.bpm = 120.0}})
        EXPECT_FALSE(bad.beatGrid());

    // A tempo is live when there is a bpm but neither an anchor nor a map. The first track above
    // failed this through its anchor, and this one stops being live once it gets a map.
    LibraryTrack live{.bpm = 124.0};
    EXPECT_TRUE(live.isLiveTempo());
    live.tempoMap = ramp(124, 126);
    EXPECT_FALSE(live.isLiveTempo());
}

TEST(LibraryTrack, SortKeysOfMissingValues) {
    const LibraryTrack none;
    EXPECT_EQ(none.energySortKey(), -1);
    EXPECT_EQ(none.yearSortKey(), 0);
    EXPECT_EQ(none.colorSortKey(), 99);
    EXPECT_LT(none.lastPlayedSortKey(), qf::dateFromSecondsSince1970(-1e9));
    // Colour 0 is a real value and must not be taken for an absent one.
    const LibraryTrack some{.year = 1999, .energy = 7, .colorTag = 0, .lastPlayed = qf::dateFromSecondsSince1970(5)};
    EXPECT_EQ(some.energySortKey(), 7);
    EXPECT_EQ(some.yearSortKey(), 1999);
    EXPECT_EQ(some.colorSortKey(), 0);
    EXPECT_EQ(some.lastPlayedSortKey(), qf::dateFromSecondsSince1970(5));
}

TEST(LibraryTrack, EqualityAndHashCoverEveryField) {
    const LibraryTrack a{.id = 4, .path = "/m/a.flac", .rating = 3};
    LibraryTrack b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LibraryTrack>{}(a), std::hash<LibraryTrack>{}(b));
    // Equal tracks must share a hash, but unequal ones need not in general. The unequal hashes
    // here show that the rating takes part in the hash.
    b.rating = 4;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<LibraryTrack>{}(a), std::hash<LibraryTrack>{}(b));
    // An absent value and a present zero differ.
    LibraryTrack c = a;
    c.energy = 0;
    EXPECT_NE(std::hash<LibraryTrack>{}(a), std::hash<LibraryTrack>{}(c));
    // Negative zero hashes like zero (they compare equal).
    LibraryTrack z1 = a, z2 = a;
    // 0.0 and -0.0 differ in their sign bit, so hashing the raw bits would split two equal tracks
    // and break hashed containers.
    z1.duration = 0.0;
    z2.duration = -0.0;
    EXPECT_EQ(z1, z2);
    EXPECT_EQ(std::hash<LibraryTrack>{}(z1), std::hash<LibraryTrack>{}(z2));
}

TEST(LibraryTrack, FileNameAndUrl) {
    // The escapes are the two UTF-8 bytes of é. They and the spaces must survive the round trip
    // through QUrl, which percent-encodes both in its encoded form.
    const LibraryTrack t{.path = "/music/Caf\xC3\xA9 del Mar/01 Intro.mp3"};
    EXPECT_EQ(t.fileName(), "01 Intro.mp3");
    EXPECT_EQ(t.url().toLocalFile().toStdString(), t.path);
    EXPECT_TRUE(t.url().isLocalFile());
}

TEST(ImportedMetadata, TitleOnlyHasEveryOtherFieldAtItsDefault) {
    const qf::ImportedMetadata m("Bridge 1");
    EXPECT_EQ(m.title, "Bridge 1");
    EXPECT_TRUE(m.artist.empty() && m.album.empty() && m.genre.empty() && m.comment.empty());
    EXPECT_EQ(m.duration, 0);
    EXPECT_EQ(m.fileSize, 0);
    // These must be absent, not zero or empty, so that a missing tag can be told from a real
    // value.
    EXPECT_FALSE(m.year || m.tagBPM || m.tagKey || m.artwork);
}
