// Beat-grid editing and tap tempo on the recording fake deck and library:
// the grid each operation sends, with its action name and key, on a manual
// uptime clock. Storing, undo and merging are the library's.
#include "DeckTestSupport.h"

#include "Tasks/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

namespace {

constexpr std::int64_t kID = 4'000'000'000'123; // beyond what a double spells plainly

// A deck on a 300 s track with a recording library and a clock that moves only when a test moves
// it. uptime is the first member, so it exists before the deck is built and outlives it. The track
// comes in by value and always gets kID, since the edit keys are built from that ID.
struct GridRig {
    ManualUptime uptime{100};
    DeckHarness h;
    DeckViewModel& deck;
    FakeDeck& fake;
    FakeLibrary library;

    explicit GridRig(LibraryTrack t, double playhead = 10.3) : deck(h.build()), fake(*h.fake) {
        fake.loadTrack(300);
        fake.playhead = playhead;
        t.id = kID;
        deck.track = t;
        deck.duration = 300;
        deck.library = &library;
    }
    const FakeLibrary::GridEdit& last() const { return library.grids.back(); }
};

// The fourth argument is the anchor in seconds. Tempo and anchor together make a grid that can be
// edited.
LibraryTrack gridded(double bpm, double anchor) { return trackRecord(kID, bpm, std::nullopt, anchor); }
// Has neither an analysed tempo, a tag tempo nor an anchor.
LibraryTrack noGrid() { return trackRecord(kID); }

// Taps 0.5 s apart are 120 BPM as heard. With the fader at +4 % the track itself is slower, so 120
// / 1.04 is stored, rounded to 115.38. The anchor is the playhead reduced to the first bar: four
// beats at 120 last 2 s, and 10.3 leaves 0.3. Three taps store nothing; the fourth does.
TEST(DeckGridEdit, FourTapsStoreTheTappedTempoAroundThePlayhead) {
    struct Row {
        const char* name;
        double fader;
        double bpm;
        double anchor;
    };
    const Row rows[] = {
        {"fader at 0", 0, 120.00, 0.3},
        {"fader at +4 %", 4, 115.38, std::fmod(10.3, 240 / 115.38)},
    };
    for (const Row& row : rows) {
        GridRig r(noGrid());
        r.deck.setTempo(row.fader);
        for (int i = 0; i < 4; ++i) {
            r.uptime.set(100 + 0.5 * i);
            r.deck.tap();
            EXPECT_EQ(r.deck.tapCount(), i + 1) << row.name;
            EXPECT_EQ(r.library.grids.size(), i < 3 ? 0u : 1u) << row.name << ", tap " << i + 1;
        }
        ASSERT_EQ(r.library.grids.size(), 1u) << row.name;
        EXPECT_EQ(r.last().grid.bpm, row.bpm) << row.name;
        EXPECT_NEAR(r.last().grid.anchor, row.anchor, 1e-9) << row.name;
        EXPECT_EQ(r.last().grid.beatsPerBar, 4) << row.name;
        EXPECT_EQ(r.last().trackID, kID) << row.name;
        EXPECT_EQ(r.last().actionName, "Tap Tempo") << row.name;
        // The ID has to appear in full digits, which a detour through a double could turn into
        // exponent notation.
        EXPECT_EQ(r.last().key, QStringLiteral("tap-4000000000123")) << row.name;
    }
}

// The count stops at 16, but every tap from the fourth on still sends a grid, so twenty taps give
// 17 edits. They share one key, which lets the library treat them as one series.
TEST(DeckGridEdit, APauseStartsANewSeriesAndTheSeriesKeepsSixteenTaps) {
    GridRig r(noGrid());
    for (int i = 0; i < 20; ++i) {
        r.uptime.set(100 + 0.5 * i);
        r.deck.tap();
        EXPECT_EQ(r.deck.tapCount(), std::min(i + 1, 16));
    }
    EXPECT_EQ(r.library.grids.size(), 17u); // taps 4 to 20, all under one key
    for (const auto& edit : r.library.grids) EXPECT_EQ(edit.key, r.library.grids.front().key);

    // The last tap was at 109.5, so this one comes 2.5 s later. That gap is long enough to start
    // again at one tap, and a single tap stores nothing.
    r.uptime.advance(2.5);
    r.deck.tap();
    EXPECT_EQ(r.deck.tapCount(), 1);
    EXPECT_EQ(r.library.grids.size(), 17u);

    r.deck.tap(); // the same uptime again
    EXPECT_EQ(r.deck.tapCount(), 1);
}

// Counting and storing are separate: the series fills up to its 16 taps, but the tempo is refused
// each time, so the track's grid at 120 is left alone.
TEST(DeckGridEdit, AHeldKeyCountsTapsButStoresNoAbsurdTempo) {
    GridRig r(gridded(120, 0.1));
    for (int i = 0; i < 30; ++i) {
        r.uptime.set(100 + 0.04 * i); // 1,500 BPM
        r.deck.tap();
    }
    EXPECT_EQ(r.deck.tapCount(), 16);
    EXPECT_TRUE(r.library.grids.empty());
}

// The anchor is the chosen downbeat modulo the new bar length, 240 / BPM. With no grid, the
// playhead is the downbeat: at 128 a bar is 1.875 s and 10.3 leaves 0.925. On 120 @ 0.1 the last
// downbeat before 10.37 is 10.1, and with bars of 1.92 s at 125 that leaves 0.5.
TEST(DeckGridEdit, ATypedTempoKeepsTheDownbeatBeforeThePlayhead) {
    struct Row {
        const char* name;
        LibraryTrack track;
        double playhead;
        double typed;
        double anchor;
    };
    const Row rows[] = {
        {"no grid: a downbeat at the playhead", noGrid(), 10.3, 128, 0.925},
        {"120 @ 0.1: the downbeat at 10.1 stays", gridded(120, 0.1), 10.37, 125, 0.5},
        {"a live track gets a fresh grid", trackRecord(kID, 121.3), 10.3, 120, 0.3},
        {"the lowest accepted", noGrid(), 10.3, 20, 10.3},
        {"the highest accepted", noGrid(), 10.3, 400, std::fmod(10.3, 0.6)},
    };
    for (const Row& row : rows) {
        GridRig r(row.track, row.playhead);
        r.deck.setBPM(row.typed);
        ASSERT_EQ(r.library.grids.size(), 1u) << row.name;
        EXPECT_EQ(r.last().grid.bpm, row.typed) << row.name;
        EXPECT_NEAR(r.last().grid.anchor, row.anchor, 1e-9) << row.name;
        EXPECT_EQ(r.last().actionName, "Change BPM") << row.name;
        // A typed tempo carries no key, unlike taps and nudges.
        EXPECT_FALSE(r.last().key) << row.name;
    }
    // Both limits, 20 and 400, are accepted above, and the values just beyond them are refused
    // here. NaN needs care, since every ordered comparison with it is false.
    for (double refused : {19.99, 400.01, kNaN, kInf, -kInf, 0.0, -120.0}) {
        GridRig r(gridded(120, 0.1));
        r.deck.setBPM(refused);
        EXPECT_TRUE(r.library.grids.empty()) << refused;
    }
}

// The result is wrapped into one bar, 2 s at 120 BPM: 0.002 - 0.005 = -0.003 becomes 1.997, and
// 1.998 + 0.005 = 2.003 becomes 0.003. A nudge of 0 is still sent.
TEST(DeckGridEdit, ANudgeShiftsTheStoredGridWithinItsBar) {
    struct Row {
        double anchor;
        double milliseconds;
        double expected;
    };
    const Row rows[] = {{0.002, -5, 1.997}, {1.998, 5, 0.003}, {0.1, 1, 0.101}, {0.5, 0, 0.5}};
    for (const Row& row : rows) {
        GridRig r(gridded(120, row.anchor));
        r.deck.nudgeGrid(row.milliseconds);
        ASSERT_EQ(r.library.grids.size(), 1u) << row.anchor;
        EXPECT_EQ(r.last().grid.bpm, 120);
        EXPECT_NEAR(r.last().grid.anchor, row.expected, 1e-9) << row.anchor << " " << row.milliseconds;
        EXPECT_EQ(r.last().actionName, "Nudge Beat Grid");
        EXPECT_EQ(r.last().key, QStringLiteral("nudge-4000000000123"));
    }
    // A nudge needs a finite distance and an anchor to move. The last two tracks have a tempo but
    // no anchor.
    struct Refused {
        const char* name;
        LibraryTrack track;
        double milliseconds;
    };
    const Refused refused[] = {
        {"NaN", gridded(120, 0.1), kNaN},
        {"+∞", gridded(120, 0.1), kInf},
        {"a live track", trackRecord(kID, 121.3), 5},
        {"a tag BPM only", trackRecord(kID, std::nullopt, 100), 5},
    };
    for (const Refused& row : refused) {
        GridRig r(row.track);
        r.deck.nudgeGrid(row.milliseconds);
        EXPECT_TRUE(r.library.grids.empty()) << row.name;
    }
}

// Unlike a nudge, this needs only a tempo, which may come from the tag. At 100 BPM a bar is 2.4 s,
// and 61.7 - 25 * 2.4 = 1.7. An existing grid keeps its tempo and takes its new anchor from the
// playhead.
TEST(DeckGridEdit, ADownbeatAtThePlayhead) {
    struct Row {
        const char* name;
        LibraryTrack track;
        double playhead;
        double bpm;
        double anchor;
    };
    const Row rows[] = {
        {"tag BPM 100 only", trackRecord(kID, std::nullopt, 100), 61.7, 100, 1.7},
        {"on 120 @ 0.1", gridded(120, 0.1), 10.37, 120, 0.37},
        {"a live track at 121.3", trackRecord(kID, 121.3), 10.3, 121.3, std::fmod(10.3, 240 / 121.3)},
    };
    for (const Row& row : rows) {
        GridRig r(row.track, row.playhead);
        r.deck.setDownbeatHere();
        ASSERT_EQ(r.library.grids.size(), 1u) << row.name;
        EXPECT_EQ(r.last().grid.bpm, row.bpm) << row.name;
        EXPECT_NEAR(r.last().grid.anchor, row.anchor, 1e-9) << row.name;
        EXPECT_EQ(r.last().grid.beatsPerBar, 4) << row.name;
        EXPECT_EQ(r.last().actionName, "Set Downbeat") << row.name;
        EXPECT_FALSE(r.last().key) << row.name;
    }
    // Checks the expected anchor as a plain number, since the row above uses a formula.
    EXPECT_NEAR(std::fmod(10.3, 240 / 121.3), 0.407172, 1e-6);
    // With no tempo at all, or a tag of 0, there is no bar length to divide by, so nothing is
    // sent.
    for (auto t : {noGrid(), trackRecord(kID, std::nullopt, 0.0)}) {
        GridRig r(t);
        r.deck.setDownbeatHere();
        EXPECT_TRUE(r.library.grids.empty());
    }
}

// The deck sends a factor for the library to apply and works out no grid itself. A tag tempo alone
// is not enough here, although it is for setting a downbeat.
TEST(DeckGridEdit, HalveAndDoubleNeedAnAnalysedTempo) {
    GridRig r(gridded(128, 0.3));
    r.deck.halveBPM();
    r.deck.doubleBPM();
    ASSERT_EQ(r.library.scales.size(), 2u);
    EXPECT_EQ(r.library.scales[0].trackIDs, std::vector<std::int64_t>{kID});
    EXPECT_EQ(r.library.scales[0].factor, 0.5);
    EXPECT_EQ(r.library.scales[0].actionName, "Halve BPM");
    EXPECT_EQ(r.library.scales[1].factor, 2);
    EXPECT_EQ(r.library.scales[1].actionName, "Double BPM");

    GridRig tagOnly(trackRecord(kID, std::nullopt, 100));
    tagOnly.deck.halveBPM();
    tagOnly.deck.doubleBPM();
    EXPECT_TRUE(tagOnly.library.scales.empty());
}

// The nudge works from the row's own anchor, 0.1 + 0.005 = 0.105, not from the tempo map the deck
// plays by.
TEST(DeckGridEdit, ABridgeTrackEditsItsRowButPlaysAgainstItsMap) {
    LibraryTrack t = gridded(120, 0.1);
    t.tempoMap = TempoMap(120, 128, 16, 16, 16, 4, 0.1);
    GridRig r(t);
    const auto playing = r.deck.beatGrid();
    r.deck.nudgeGrid(5);
    ASSERT_EQ(r.library.grids.size(), 1u);
    EXPECT_NEAR(r.last().grid.anchor, 0.105, 1e-9);
    EXPECT_EQ(r.deck.beatGrid(), playing); // nothing changes until the library reports back
}

TEST(DeckGridEdit, NothingHappensWithoutATrackOrALibrary) {
    {
        GridRig r(gridded(120, 0.1));
        r.deck.track = std::nullopt;
        // Four taps at this spacing would store 120 BPM on a loaded track; without one they are
        // not even counted.
        for (int i = 0; i < 4; ++i) {
            r.uptime.advance(0.5);
            r.deck.tap();
        }
        r.deck.setBPM(128);
        r.deck.halveBPM();
        r.deck.nudgeGrid(5);
        r.deck.setDownbeatHere();
        EXPECT_EQ(r.deck.tapCount(), 0);
        EXPECT_TRUE(r.library.grids.empty());
        EXPECT_TRUE(r.library.scales.empty());
    }
    {
        GridRig r(gridded(120, 0.1));
        // The track and its grid stay in place, so the null library is the only reason nothing is
        // sent.
        r.deck.library = nullptr;
        r.deck.setBPM(128);
        r.deck.doubleBPM();
        r.deck.nudgeGrid(5);
        r.deck.setDownbeatHere();
        r.deck.tap();
        EXPECT_TRUE(r.library.grids.empty());
        EXPECT_TRUE(r.library.scales.empty());
    }
}

} // namespace
