// Learned bindings: binding, the events they make, their labels and their
// stored form, good and bad.
#include "Controller/MIDILearnMap.h"
#include "ControllerEventTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

using E = ControllerEvent;
using LearnEvents = std::optional<std::vector<ControllerEvent>>;

// The two results differ for the caller: no value means that the map has no use for the message
// and it passes on, while an empty list means that the message was taken but makes no event.
const LearnEvents kNotHandled = std::nullopt;
const LearnEvents kConsumed = std::vector<ControllerEvent>{};
LearnEvents oneEvent(E e) { return std::vector<ControllerEvent>{std::move(e)}; }

MIDIMessage learnMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { return {status, data1, data2, 0}; }

std::vector<std::string> boundIDs(const MIDILearnMap& map) {
    std::vector<std::string> out;
    for (const auto& b : map.bindings) out.push_back(b.actionID);
    return out;
}

TEST(MIDILearnMap, ACCButtonFiresOnTheWayUpThrough64) {
    MIDILearnMap map;
    map.bind(learnMessage(0xB0, 7, 0), "deckA.play");
    // The rows run in order on one map, which remembers each controller's last value. The second
    // 127 gives nothing because the value was already high, and after the drop to 0 a 100 counts
    // as a new press.
    const std::pair<int, LearnEvents> rows[] = {
        {0, kConsumed}, {127, oneEvent(E::Play{0})}, {127, kConsumed}, {0, kConsumed}, {100, oneEvent(E::Play{0})},
    };
    for (const auto& [value, events] : rows) EXPECT_EQ(map.events(learnMessage(0xB0, 7, std::uint8_t(value))), events) << value;

    MIDILearnMap fresh;
    fresh.bind(learnMessage(0xB0, 7, 0), "deckA.play");
    // The threshold includes 64: 63 is still low, and the step from 63 to 64 fires.
    EXPECT_EQ(fresh.events(learnMessage(0xB0, 7, 63)), kConsumed);
    EXPECT_EQ(fresh.events(learnMessage(0xB0, 7, 64)), oneEvent(E::Play{0})); // a first value of 64 counts as a rise
}

TEST(MIDILearnMap, WhatEachMessageGives) {
    MIDILearnMap map;
    map.bind(learnMessage(0xB0, 1, 0), "crossfader");
    map.bind(learnMessage(0x95, 60, 127), "deckB.play");
    map.bind(learnMessage(0xB3, 9, 0), "deckA.tempo");
    map.bind(learnMessage(0x92, 40, 127), "deckA.volume"); // a fader bound to a pad: only from a stored file
    // Written straight into the list, as bind() is not needed to place an id that has no action
    // behind it.
    map.bindings.push_back({0xB4, 2, "deckZ.nothing"}); // an id the catalogue lacks
    struct Row {
        MIDIMessage message;
        LearnEvents events;
    };
    // Controller values are scaled to 0 to 1, so 127 gives a crossfader of 1. Tempo runs the other
    // way, and 0 gives 1. The LSB of a learned controller is its number plus 32, here 1 + 32 = 33,
    // and it is swallowed on the bound channel so that nothing else acts on it.
    const Row rows[] = {
        {learnMessage(0xB0, 1, 127), oneEvent(E::Crossfader{1})},
        {learnMessage(0xB0, 33, 5), kConsumed},          // the LSB of a learned control
        {learnMessage(0xB1, 33, 5), kNotHandled},              // another channel: not handled
        {learnMessage(0xB0, 2, 5), kNotHandled},               // an unbound controller
        {learnMessage(0x95, 60, 127), oneEvent(E::Play{1})},
        {learnMessage(0x95, 60, 0), kConsumed},          // a note-on of velocity 0 is a release
        {learnMessage(0x85, 60, 64), kConsumed},
        {learnMessage(0x95, 61, 127), kNotHandled},
        {learnMessage(0xB3, 9, 0), oneEvent(E::Tempo{0, 1})},
        {learnMessage(0x92, 40, 127), kConsumed},        // a note-on to a continuous action
        {learnMessage(0x82, 40, 0), kConsumed},
        {learnMessage(0xB4, 2, 127), kNotHandled},             // an unknown id passes the message on
        {learnMessage(0xA5, 60, 127), kNotHandled},            // key pressure on a bound note
        {learnMessage(0xC0, 1, 0), kNotHandled},
        {learnMessage(0xD0, 1, 0), kNotHandled},
        {learnMessage(0xE0, 1, 64), kNotHandled},
    };
    for (const Row& r : rows)
        EXPECT_EQ(map.events(r.message), r.events) << r.message.description();
}

TEST(MIDILearnMap, BindReplacesTheControlAndTheAction) {
    MIDILearnMap map;
    map.bind(learnMessage(0x85, 0x3C, 0), "deckB.play"); // a note-off binds the note
    ASSERT_EQ(map.bindings.size(), 1u);
    // The status is stored as a note-on, 0x85 becoming 0x95, so that later presses of the note
    // match the binding.
    EXPECT_EQ(map.bindings[0], (MIDIBinding{0x95, 60, "deckB.play"}));

    map.bind(learnMessage(0xB0, 7, 40), "crossfader");
    // Controller 7 can serve one action, so crossfader loses its binding here and gets a new one
    // on controller 8 below, added at the end.
    map.bind(learnMessage(0xB0, 7, 40), "headmix"); // the control goes to the new action
    EXPECT_EQ(boundIDs(map), (std::vector<std::string>{"deckB.play", "headmix"}));
    map.bind(learnMessage(0xB0, 8, 40), "crossfader");
    map.bind(learnMessage(0x95, 61, 127), "deckB.play"); // re-learning moves the action to the end
    EXPECT_EQ(boundIDs(map), (std::vector<std::string>{"headmix", "crossfader", "deckB.play"}));
    EXPECT_EQ(map.binding("crossfader"), (MIDIBinding{0xB0, 8, "crossfader"}));
    EXPECT_EQ(map.binding("master"), std::nullopt);

    // Pitch bend, both pressures and program change can't be bound. The call leaves the map as it
    // was, with its three bindings, and does not clear or replace one.
    for (const MIDIMessage& m : {learnMessage(0xE0, 0, 64), learnMessage(0xA0, 1, 1), learnMessage(0xD0, 1, 0), learnMessage(0xC0, 5, 0)}) {
        map.bind(m, "master");
        EXPECT_EQ(map.bindings.size(), 3u) << m.description();
    }

    // The remaining bindings keep their order.
    map.clear("crossfader");
    EXPECT_EQ(boundIDs(map), (std::vector<std::string>{"headmix", "deckB.play"}));
    map.clearAll();
    EXPECT_TRUE(map.bindings.empty());
}

TEST(MIDILearnMap, ClearAllKeepsTheLastValues) {
    MIDILearnMap map;
    map.bind(learnMessage(0xB0, 7, 0), "deckA.cue");
    ASSERT_EQ(map.events(learnMessage(0xB0, 7, 100)), oneEvent(E::Cue{0}));
    map.clearAll();
    map.bind(learnMessage(0xB0, 7, 0), "deckA.cue");
    // The last values are kept apart from the bindings and survive clearAll(). A control that
    // stayed at 100 therefore shows no rise when bound again, and must fall below 64 before it can
    // fire.
    EXPECT_EQ(map.events(learnMessage(0xB0, 7, 100)), kConsumed); // still high from before
    EXPECT_EQ(map.events(learnMessage(0xB0, 7, 10)), kConsumed);
    EXPECT_EQ(map.events(learnMessage(0xB0, 7, 100)), oneEvent(E::Cue{0}));
}

TEST(MIDILearnMap, AStoredMapWithDuplicatesTakesTheFirst) {
    auto map = MIDILearnMap::fromJson(
        R"({"bindings":[{"status":176,"data1":7,"actionID":"crossfader"},{"status":176,"data1":7,"actionID":"master"},)"
        R"({"status":177,"data1":1,"actionID":"crossfader"}]})");
    ASSERT_TRUE(map);
    // Status 176 is 0xB0. Loading does not replace earlier entries as bind() would, where the last
    // one wins. Both lookups, by control and by action, settle on the first match.
    EXPECT_EQ(map->events(learnMessage(0xB0, 7, 127)), oneEvent(E::Crossfader{1}));
    EXPECT_EQ(map->binding("crossfader"), (MIDIBinding{0xB0, 7, "crossfader"}));
}

TEST(MIDILearnMap, CanLearn) {
    // Dereferenced without a check, so both ids must be in the catalogue.
    const LearnAction& button = *LearnCatalog::action("deckA.play");
    const LearnAction& fader = *LearnCatalog::action("deckA.volume");
    EXPECT_TRUE(MIDILearnMap::canLearn(learnMessage(0xB0, 7, 0), button));
    EXPECT_TRUE(MIDILearnMap::canLearn(learnMessage(0xBF, 7, 0), fader));
    EXPECT_TRUE(MIDILearnMap::canLearn(learnMessage(0x90, 11, 1), button));
    // A note has no range of positions, so it suits a button but not a fader; a controller suits
    // both.
    EXPECT_FALSE(MIDILearnMap::canLearn(learnMessage(0x90, 11, 1), fader));
    // A release is refused here, as a note-on of velocity 0 or as a note-off, although bind()
    // itself accepts a note-off.
    EXPECT_FALSE(MIDILearnMap::canLearn(learnMessage(0x90, 11, 0), button));
    EXPECT_FALSE(MIDILearnMap::canLearn(learnMessage(0x80, 11, 64), button));
    EXPECT_FALSE(MIDILearnMap::canLearn(learnMessage(0xE0, 0, 64), fader));
}

TEST(MIDIBinding, Label) {
    // The channel is the low half of the status plus one, so 0xB0 reads as channel 1 and 0x9F as
    // channel 16. The high half chooses between CC and Note.
    EXPECT_EQ((MIDIBinding{0xB0, 7, "crossfader"}).label(), "ch 1 \u00B7 CC 7");
    EXPECT_EQ((MIDIBinding{0x91, 60, "deckB.play"}).label(), "ch 2 \u00B7 Note 60");
    EXPECT_EQ((MIDIBinding{0xB2, 7, "x"}).label(), "ch 3 \u00B7 CC 7");
    EXPECT_EQ((MIDIBinding{0x9F, 127, "x"}).label(), "ch 16 \u00B7 Note 127");
}

// Written exactly as toJson() writes it, in key order and without spaces, because the round trip
// below compares the text. 176 is 0xB0 and 145 is 0x91.
constexpr const char* kExample =
    R"({"bindings":[{"status":176,"data1":7,"actionID":"crossfader"},{"status":145,"data1":60,"actionID":"deckB.play"}]})";

TEST(MIDILearnMap, StoredForm) {
    const auto map = MIDILearnMap::fromJson(kExample);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->bindings.size(), 2u);
    EXPECT_EQ(map->bindings[0].label(), "ch 1 \u00B7 CC 7");
    EXPECT_EQ(map->bindings[1].label(), "ch 2 \u00B7 Note 60");
    EXPECT_EQ(map->toJson(), kExample);
    EXPECT_EQ(MIDILearnMap().toJson(), R"({"bindings":[]})");
    // Key order and white space carry no meaning; an id the catalogue lacks is kept.
    const auto reordered = MIDILearnMap::fromJson(
        " {\"extra\":[1],\"bindings\":[{\"actionID\":\"deckQ.old\",\"data1\":7.0,\"status\":176,\"note\":\"x\"}]} ");
    ASSERT_TRUE(reordered);
    // Unknown keys are dropped when the map is written again, and 7.0 is accepted as the whole
    // number 7.
    EXPECT_EQ(reordered->toJson(), R"({"bindings":[{"status":176,"data1":7,"actionID":"deckQ.old"}]})");
}

TEST(MIDILearnMap, BadStoredFormsAreRefusedWhole) {
    const std::string good = R"({"status":176,"data1":7,"actionID":"crossfader"})";
    // Puts each bad entry after a good one, so a reader that kept what it had parsed so far would
    // return a map and fail the test.
    const auto with = [&](const std::string& bad) { return R"({"bindings":[)" + good + "," + bad + "]}"; };
    // The first eight rows are wrong as documents: not JSON, the wrong shape, or text after the
    // end. The others have one entry with a key missing, a value out of range or a wrong type.
    const std::string rows[] = {
        "",
        "not json",
        "\xFF\xFE{}",
        R"([{"bindings":[]}])",
        R"({})",
        R"({"bindings":{}})",
        R"({"bindings":null})",
        R"({"bindings":[]} x)",
        with(R"({"data1":7,"actionID":"crossfader"})"),
        with(R"({"status":176,"actionID":"crossfader"})"),
        with(R"({"status":176,"data1":7})"),
        with(R"({"status":256,"data1":7,"actionID":"master"})"),
        with(R"({"status":-1,"data1":7,"actionID":"master"})"),
        with(R"({"status":176.5,"data1":7,"actionID":"master"})"),
        with(R"({"status":"176","data1":7,"actionID":"master"})"),
        with(R"({"status":176,"data1":null,"actionID":"master"})"),
        with(R"({"status":176,"data1":7,"actionID":7})"),
        with("[176,7,\"master\"]"),
        with("null"),
    };
    for (const std::string& text : rows) EXPECT_FALSE(MIDILearnMap::fromJson(text).has_value()) << text;
    // The counterpart to the refusals: 255 is the highest status that fits a byte, and an empty id
    // passes because loading does not look ids up in the catalogue.
    EXPECT_TRUE(MIDILearnMap::fromJson(with(R"({"status":255,"data1":0,"actionID":""})")));
}

} // namespace
} // namespace qf
