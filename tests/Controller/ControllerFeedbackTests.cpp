// The DDJ-SB2's lights from a deck's light state, and the soft-takeover
// pickup rule.
#include "Controller/DDJSB2.h"
#include "Controller/SoftTakeover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace qf {
namespace {

using TestLights = DDJSB2::DeckLights;

// "91 0B=7F 47=7F …": each run of one status written once, then data1=data2.
std::string hexList(const std::array<MIDIMessage, DDJSB2::lightCount>& messages) {
    std::ostringstream out;
    out << std::uppercase << std::hex;
    // No status byte is negative, so the first message always opens a run, and without a leading
    // line break.
    int status = -1;
    for (const MIDIMessage& m : messages) {
        if (m.status != status) {
            out << (status < 0 ? "" : "\n") << int(m.status) << ":";
            status = m.status;
        }
        out << " ";
        // The width applies to one output only and is set again for each number. The int casts
        // keep the bytes from printing as characters.
        out.width(2), out.fill('0'), out << int(m.data1) << "=";
        out.width(2), out.fill('0'), out << int(m.data2);
    }
    return out.str();
}

TEST(DDJSB2Lights, AFullDeckStateInTheDevicesOrder) {
    TestLights s;
    s.playing = true;
    s.sync = true;
    s.vinyl = true;
    s.hotCues = {true, false, false, true, false, true, false, false};
    // Half a millionth off 2, still close enough to light the pad for two beats, 11 in the list
    // below.
    s.loopBeats = 2.0000005;
    s.samplers = {false, true, false, true};
    s.stems = {true, false, true};
    s.stemsAltered = true;
    s.fx = {false, true, false};
    // Appears as the last message, 3A, which is 58.
    s.level = 0.5;
    const auto messages = DDJSB2::lights(1, s);
    // Hot cues, loops, samplers and stems are one run of 98.
    EXPECT_EQ(hexList(messages),
              "91: 0B=7F 47=7F 0C=00 48=00 58=7F 5C=7F 1A=00 60=00 17=7F 4E=7F 54=00 68=00\n"
              "98: 00=7F 08=7F 01=00 09=00 02=00 0A=00 03=7F 0B=7F 40=00 48=00 41=7F 49=7F 42=00 4A=00 43=00 4B=00"
              " 10=00 11=7F 12=00 13=00 22=7F"
              " 30=00 31=7F 32=00 33=7F"
              " 70=7F 78=7F 71=00 79=00 72=7F 7A=7F 73=7F 7B=7F\n"
              "95: 47=00 63=00 48=7F 64=7F 49=00 65=00\n"
              "B1: 02=3A");
    for (const MIDIMessage& m : messages) EXPECT_EQ(m.time, 0);
}

TEST(DDJSB2Lights, AllOffOnEachDecksChannels) {
    // Each deck has its own four status bytes, one apart between decks. The counts add up to 52
    // messages: 12, 33, 6 and the single meter value.
    struct Row {
        int deck;
        std::map<int, int> countByStatus;
    };
    const Row rows[] = {
        {0, {{0x90, 12}, {0x97, 33}, {0x94, 6}, {0xB0, 1}}},
        {1, {{0x91, 12}, {0x98, 33}, {0x95, 6}, {0xB1, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.deck);
        std::map<int, int> counts;
        for (const MIDIMessage& m : DDJSB2::lights(r.deck, TestLights())) {
            ++counts[m.status];
            // Off is sent explicitly as a zero, so the number of messages doesn't depend on the
            // state.
            EXPECT_EQ(m.data2, 0);
        }
        EXPECT_EQ(counts, r.countByStatus);
    }
}

TEST(DDJSB2Lights, LoopPadsLightForTheirLengthOnly) {
    struct Row {
        std::optional<double> beats;
        std::array<bool, 5> lit; // notes 16, 17, 18, 19, 34
    };
    // Notes 16 to 19 stand for 1, 2, 4 and 8 beats, and note 34 lights for any loop. An offset of
    // 9e-7 still counts as a match. NaN is a loop without a matching length, while no value at all
    // means no loop, so everything stays dark.
    const Row rows[] = {
        {1.0, {true, false, false, false, true}},
        {4.0000001, {false, false, true, false, true}},
        {8 - 9e-7, {false, false, false, true, true}},
        {2.000002, {false, false, false, false, true}}, // 2e-6 away: no length pad
        {3.0, {false, false, false, false, true}},
        {1e9, {false, false, false, false, true}},
        {std::numeric_limits<double>::quiet_NaN(), {false, false, false, false, true}},
        {std::nullopt, {false, false, false, false, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.beats.value_or(-1));
        TestLights s;
        s.loopBeats = r.beats;
        const auto messages = DDJSB2::lights(0, s);
        const std::uint8_t notes[] = {16, 17, 18, 19, 34};
        for (int i = 0; i < 5; ++i) {
            // The loop pads start at index 28, after 12 messages of the first status and 16 for
            // the hot cues.
            EXPECT_EQ(messages[std::size_t(28 + i)].data1, notes[i]);
            EXPECT_EQ(messages[std::size_t(28 + i)].data2, r.lit[std::size_t(i)] ? 0x7F : 0) << int(notes[i]);
        }
    }
}

TEST(DDJSB2Lights, MeterValue) {
    // The value climbs to 115 just below 0.99, then jumps to its top of 119, where anything louder
    // stays. Negative levels and NaN give 0.
    const std::pair<double, int> rows[] = {
        {0.5, 58},   {0.98, 114}, {0.989, 115}, {0.99, 119}, {1.5, 119},
        {0, 0},      {-0.2, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e-9, 0},   {std::numeric_limits<double>::infinity(), 119},
    };
    for (const auto& [level, byte] : rows) {
        TestLights s;
        s.level = level;
        // Relies on the meter being the last message in the list.
        const MIDIMessage meter = DDJSB2::lights(0, s).back();
        EXPECT_EQ(meter.status, 0xB0);
        EXPECT_EQ(meter.data1, 2);
        EXPECT_EQ(meter.data2, byte) << level;
    }
}

constexpr double kPickup = 0.06; // the hub's pickup distance

TEST(SoftTakeover, ANewStateAppliesAtOnce) {
    SoftTakeover s;
    // The arguments are the hardware's value, the program's value and the pickup distance. The two
    // values lie 0.8 apart, yet a fresh state accepts the first movement.
    EXPECT_TRUE(s.shouldApply(0.9, 0.1, kPickup));
    EXPECT_TRUE(s.engaged);
}

TEST(SoftTakeover, MovedByTheProgramWaitsForThePickUp) {
    SoftTakeover s;
    ASSERT_TRUE(s.shouldApply(0.5, 0.5, kPickup));
    // Records what the hardware last set, so a later program value that differs from it reveals a
    // change made elsewhere.
    s.wrote(0.5);
    // The program moves the value to 0.2: 0.8 lies on the hardware's side.
    EXPECT_FALSE(s.shouldApply(0.8, 0.2, kPickup));
    EXPECT_FALSE(s.engaged);
    // Only 0.05 from the program's value, so control is taken up again; 0.8 was 0.6 away and the
    // movement from 0.5 to 0.8 never passed 0.2.
    EXPECT_TRUE(s.shouldApply(0.25, 0.2, kPickup)); // within 0.06
    EXPECT_TRUE(s.engaged);
}

TEST(SoftTakeover, ACrossingPicksUp) {
    SoftTakeover s;
    s.engaged = false;
    s.lastHardware = 0.1;
    // Moving from 0.1 to 0.9 passes 0.5, which is enough although the new position is still 0.4
    // away, well outside the pickup distance.
    EXPECT_TRUE(s.shouldApply(0.9, 0.5, kPickup));
    EXPECT_TRUE(s.engaged);
    EXPECT_EQ(s.lastHardware, 0.9);
}

TEST(SoftTakeover, SmallDriftKeepsItEngaged) {
    SoftTakeover s;
    s.wrote(0.5);
    // The program's value differs by 0.002 from the one written, so it counts as unmoved and even
    // a jump to 0 applies.
    EXPECT_TRUE(s.shouldApply(0.0, 0.502, kPickup)); // within 0.003 of what was written
    EXPECT_TRUE(s.engaged);

    SoftTakeover moved;
    moved.wrote(0.5);
    // A drift of 0.004 exceeds the margin, and 0.0 is too far from 0.504 to pick up.
    EXPECT_FALSE(moved.shouldApply(0.0, 0.504, kPickup));
    EXPECT_FALSE(moved.engaged);
    // A refused position is still remembered, since the next call needs it to detect a crossing.
    EXPECT_EQ(moved.lastHardware, 0.0);
}

} // namespace
} // namespace qf
