/*
 * Checks TempoMap, which joins a steady intro, a tempo ramp and a steady outro into one mapping
 * between beats and seconds. Expected times come from the closed formula of the ramp, and the
 * reverse mapping is tested by sending beats to seconds and back. Further tests cover the grids
 * derived from a map, the limits its constructor applies, and its JSON text form. That text form
 * is deliberately laxer than the constructor about ranges but strict about missing or mistyped
 * members.
 */
#include "Analysis/TempoMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

using qf::TempoMap;

namespace {

// A bridge from 120 to 128 BPM: 16 beats intro, 32 ramp, 16 outro.
TempoMap mapA() { return TempoMap(120, 128, 16, 32, 16, 4, 0); }

// The exact output expected of encoded(), down to member order and whole numbers without a decimal
// point; the decoding tests also start from it.
const char* kMapAText =
    R"({"startBPM":120,"endBPM":128,"introBeats":16,"rampBeats":32,"outroBeats":16,"beatsPerBar":4,"offset":0})";

} // namespace

TEST(TempoMap, TimesPositionsAndTempos) {
    const TempoMap m = mapA();
    struct Row {
        const char* name;
        double got, want, tolerance;
    };
    // The tempo rises linearly over beats, so it is 124 at beat 32, halfway. Summing 60 / bpm over
    // the ramp gives 60 × 32 / 8 × ln(128 / 120) = 240 × ln(128 / 120), about 15.489 s, after the
    // 8 s of intro. The outro adds 16 × 60 / 128 = 7.5 s.
    const std::vector<Row> rows = {
        {"time of beat 16", m.time(16), 8.0, 1e-12},
        {"time of beat 48", m.time(48), 8 + 240 * std::log(128.0 / 120.0), 1e-12},
        {"time of beat 48 (figure)", m.time(48), 23.48925, 1e-5},
        {"end time", m.endTime(), 30.98925, 1e-5},
        {"time of beat 32", m.time(32), 15.86956, 1e-5},
        {"time of beat -4", m.time(-4), -2.0, 1e-12},
        {"beat at 20 s", m.beatPosition(20), 40.61013, 1e-5},
        {"bpm at 20 s", m.bpm(20), 126.1525, 1e-4},
        {"bpm at beat 16", m.bpmAtBeat(16), 120, 0},
        {"bpm at beat 48", m.bpmAtBeat(48), 128, 0},
        {"bpm at beat 32", m.bpmAtBeat(32), 124, 1e-12},
        {"bpm before the start", m.bpmAtBeat(-10), 120, 0},
        {"ramp start time", m.rampStartTime(), 8.0, 1e-12},
        {"outro start time", m.outroStartTime(), 23.48925, 1e-5},
        {"local grid tempo at 20 s", m.localGrid(20).bpm, 126.1525, 1e-4},
        {"local grid anchor at 20 s", m.localGrid(20).anchor, 0.68523, 1e-5},
        {"local grid bar at 20 s", m.localGrid(20).barLength(), 1.90246, 1e-5},
    };
    for (const auto& r : rows) EXPECT_NEAR(r.got, r.want, r.tolerance) << r.name;
    EXPECT_EQ(m.totalBeats(), 64);
    EXPECT_EQ(m.rampStartBeat(), 16.0);
    EXPECT_EQ(m.outroStartBeat(), 48.0);
    // The local grid lines up with the map's own bars: at 20 s the position is 0.61 beats past the
    // bar line at beat 40, which puts that line at 19.710 s, and modulo the bar of 1.90246 s this
    // leaves the anchor 0.685.
    EXPECT_EQ(m.localGrid(20).beatsPerBar, 4);
}

TEST(TempoMap, BeatPositionInvertsTimeInEveryPart) {
    const std::vector<std::pair<const char*, TempoMap>> maps = {
        {"rising ramp", mapA()},
        {"falling ramp with offset", TempoMap(140, 100, 8, 24, 8, 4, 1.25)},
        {"flat ramp", TempoMap(120, 120 + 1e-10, 16, 32, 16, 4, 0)},
        {"no ramp", TempoMap(120, 128, 16, 0, 16, 4, 0)},
    };
    // The beats lie before the start, on the part boundaries, just beside them and beyond the end,
    // where a wrong choice of part would show.
    for (const auto& [name, m] : maps)
        for (double beta : {-8.0, -0.5, 0.0, 3.25, 16.0, 16.5, 31.0, 47.9, 48.0, 48.1, 64.0, 100.0})
            EXPECT_NEAR(m.beatPosition(m.time(beta)), beta, 1e-9) << name << " at beat " << beta;
}

TEST(TempoMap, FlatAndStepMaps) {
    // Tempos closer than 1e-9 make the whole map linear up to the outro.
    const TempoMap flat(120, 120 + 1e-10, 16, 32, 16, 4, 2.0);
    for (double beta : {0.0, 16.0, 30.0, 48.0}) EXPECT_NEAR(flat.time(beta), 2.0 + beta * 0.5, 1e-9) << beta;

    // Ramp 0: time is continuous at the intro's end and the tempo steps there.
    const TempoMap step(120, 128, 16, 0, 16, 4, 0);
    EXPECT_NEAR(step.time(16), 8.0, 1e-12);
    EXPECT_NEAR(step.time(16 + 1e-9), 8.0, 1e-9);
    // One beat into the outro already takes 60 / 128 = 0.46875 s, with nothing in between the two
    // tempos.
    EXPECT_NEAR(step.time(17), 8.0 + 60.0 / 128, 1e-12);
    EXPECT_EQ(step.bpmAtBeat(15.99), 120);
    EXPECT_EQ(step.bpmAtBeat(16.01), 128);
}

TEST(TempoMap, GridsAndConstructorLimits) {
    const TempoMap m = mapA();
    EXPECT_EQ(m.introGrid(), qf::BeatGrid(120, 0, 4));
    const qf::BeatGrid outro = m.outroGrid();
    EXPECT_EQ(outro.bpm, 128);
    // A bar at 128 BPM lasts 240 / 128 = 1.875 s. The outro starts at 23.489 s, twelve whole bars
    // plus 0.989 s, and that remainder is the anchor.
    EXPECT_NEAR(outro.anchor, std::fmod(m.outroStartTime(), 1.875), 1e-12);

    // Negative beat counts become 0 and a bar keeps at least one beat, so its length cannot be
    // zero.
    const TempoMap clamped(120, 128, -3, -1, -2, 0, 0);
    EXPECT_EQ(clamped.introBeats, 0);
    EXPECT_EQ(clamped.rampBeats, 0);
    EXPECT_EQ(clamped.outroBeats, 0);
    EXPECT_EQ(clamped.beatsPerBar, 1);

    // The two equal maps collapse into one entry; the third differs only in offset, so equality
    // has to include it.
    std::unordered_set<TempoMap> set{mapA(), mapA(), TempoMap(120, 128, 16, 32, 16, 4, 0.5)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TempoMap, TextFormIsExactAndStrict) {
    EXPECT_EQ(mapA().encoded(), kMapAText);
    EXPECT_EQ(TempoMap::decode(mapA().encoded()), mapA());
    // Fractions such as 97.3 have no exact binary form, so the text must carry enough digits to
    // restore the same double.
    const TempoMap odd(97.3, 133.125, 0, 7, 3, 3, -0.04);
    EXPECT_EQ(TempoMap::decode(odd.encoded()), odd);
    // Members in any order, white space and extra members are fine.
    EXPECT_EQ(TempoMap::decode(R"( { "offset":0, "beatsPerBar":4, "outroBeats":16, "rampBeats":32,
        "introBeats":16, "endBPM":128, "startBPM":120, "note":"x" } )"),
              mapA());

    const std::vector<std::string> keys = {"startBPM", "endBPM", "introBeats", "rampBeats", "outroBeats", "beatsPerBar", "offset"};
    for (const auto& key : keys) {
        auto doc = qf::json::parse(kMapAText);
        auto members = *doc->object();
        // The members are a copy of the parsed object, so each round removes a single key from an
        // otherwise complete document.
        std::erase_if(members, [&](const qf::json::Member& m) { return m.key == key; });
        const auto text = qf::json::write(qf::json::Value(members));
        EXPECT_EQ(TempoMap::decode(text), std::nullopt) << "without " << key;
    }
    // The complete documents each break one rule: a number given as a string, a fractional beat
    // count and a tempo of 0.
    for (const char* bad : {"", "not json", "[]", "null", R"({"startBPM":120})",
                            R"({"startBPM":"120","endBPM":128,"introBeats":16,"rampBeats":32,"outroBeats":16,"beatsPerBar":4,"offset":0})",
                            R"({"startBPM":120,"endBPM":128,"introBeats":16.5,"rampBeats":32,"outroBeats":16,"beatsPerBar":4,"offset":0})",
                            R"({"startBPM":0,"endBPM":128,"introBeats":16,"rampBeats":32,"outroBeats":16,"beatsPerBar":4,"offset":0})"})
        EXPECT_EQ(TempoMap::decode(bad), std::nullopt) << bad;
    EXPECT_EQ(TempoMap::decode(std::nullopt), std::nullopt);

    // Values are taken as they stand: a negative beat count is not clamped.
    const auto raw = TempoMap::decode(
        R"({"startBPM":120,"endBPM":128,"introBeats":-4,"rampBeats":32,"outroBeats":16,"beatsPerBar":0,"offset":0})");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->introBeats, -4);
    EXPECT_EQ(raw->beatsPerBar, 0);
    // The stored 0 is kept, yet the derived grid raises it to 1.
    EXPECT_EQ(raw->localGrid(3.0).beatsPerBar, 1);

    // JSON has no way to write NaN, so encoding yields no text at all.
    TempoMap broken = mapA();
    broken.offset = std::nan("");
    EXPECT_EQ(broken.encoded(), std::nullopt);
}
