// The 131 learnable actions: order, ids, titles, groups and the events they make.
#include "Controller/LearnCatalog.h"
#include "ControllerEventTesting.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qf {
namespace {

using E = ControllerEvent;
using LearnKind = LearnAction::Kind;

TEST(LearnCatalog, OrderAndIds) {
    // The pointers from action() are later compared with the addresses of these elements, so
    // actions() has to expose the catalogue's own storage; a copy would fail.
    const auto actions = LearnCatalog::actions();
    ASSERT_EQ(actions.size(), 131u);
    std::set<std::string> ids;
    for (const LearnAction& a : actions) ids.insert(a.id);
    // The set drops duplicates, so a size equal to the action count proves every id is unique.
    EXPECT_EQ(ids.size(), 131u);

    // The rows pin the edges of each block: 53 actions for deck A from 0, 53 for deck B, 3 master
    // from 106, 8 sampler pads from 109, their 8 stops from 117 and 6 more from 125, which makes
    // 131.
    const std::pair<std::size_t, const char*> rows[] = {
        {0, "deckA.play"},        {6, "deckA.tempo"},   {31, "deckA.jumpfwd16"}, {32, "deckA.volume"},
        {41, "deckA.fx1"},        {52, "deckA.stemsreset"}, {53, "deckB.play"},  {106, "crossfader"},
        {108, "master"},          {109, "sampler1"},    {116, "sampler8"},       {117, "sampler1stop"},
        {124, "sampler8stop"},    {125, "automix"},     {130, "loadfree"},
    };
    for (const auto& [index, id] : rows) EXPECT_EQ(actions[index].id, id) << index;
    // Every action is found by its own id, and only that one.
    for (const LearnAction& a : actions) EXPECT_EQ(LearnCatalog::action(a.id), &a) << a.id;
    EXPECT_EQ(LearnCatalog::action(""), nullptr);
    EXPECT_EQ(LearnCatalog::action("deckC.play"), nullptr);
    // The lookup is exact, so even a trailing space finds nothing.
    EXPECT_EQ(LearnCatalog::action("deckA.play "), nullptr);
}

TEST(LearnCatalog, GroupsAndTitles) {
    const auto actions = LearnCatalog::actions();
    std::vector<std::pair<std::string, int>> groups; // in order of first appearance, with counts
    for (const LearnAction& a : actions) {
        // A new run starts when the group name changes. If that name already had a run, its
        // actions are not contiguous and the inner loop reports it.
        if (groups.empty() || groups.back().first != a.group) {
            for (const auto& g : groups) EXPECT_NE(g.first, a.group) << "group split: " << a.id;
            groups.emplace_back(a.group, 0);
        }
        ++groups.back().second;
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"Deck A", 32}, {"Mixer A", 9}, {"FX & Stems A", 12}, {"Deck B", 32}, {"Mixer B", 9},
        {"FX & Stems B", 12}, {"Master", 3}, {"Sampler", 16}, {"App", 6},
    };
    EXPECT_EQ(groups, expected);

    const std::pair<std::size_t, const char*> titles[] = {
        {26, "Beat Jump Back 16"},  {27, "Beat Jump Back 4"},     {19, "Auto Loop 16 Beats"},
        {21, "Loop \u00BD"},        {22, "Loop \u00D72"},         {44, "FX 2 Next Effect"},
        {124, "Stop Sampler Pad 8"}, {130, "Load to a Free Deck"}, {53 + 14, "Hot Cue 8"},
    };
    for (const auto& [index, title] : titles) EXPECT_EQ(actions[index].title, title) << index;
    // Deck B repeats deck A's block with its own letter.
    for (std::size_t i = 0; i < 53; ++i) {
        EXPECT_EQ(actions[i + 53].title, actions[i].title);
        EXPECT_EQ(actions[i + 53].kind, actions[i].kind);
        // Dropping the first five characters removes "deckA", so "deckA.play" leaves ".play" and
        // has to match "deckB.play".
        EXPECT_EQ(actions[i + 53].id, "deckB" + actions[i].id.substr(5));
    }
}

TEST(LearnCatalog, EventsMade) {
    struct Row {
        const char* id;
        int data2;
        E event;
    };
    // A seven-bit value has no exact middle: 63 and 64 land on -1/127 and 1/127, and trim has to
    // turn both into 0. One step further out, 62 and 65 give -3/127 and 3/127, which are kept.
    // Tempo has no such zone, so 64 stays at -1/127.
    const Row rows[] = {
        {"deckB.tempo", 0, E::Tempo{1, 1}},
        {"deckB.tempo", 127, E::Tempo{1, -1}},
        {"deckB.tempo", 64, E::Tempo{1, 1 - 128.0 / 127}}, // no dead zone
        {"deckA.trim", 63, E::Trim{0, 0}},
        {"deckA.trim", 64, E::Trim{0, 0}},
        {"deckA.trim", 62, E::Trim{0, -3.0 / 127}},
        {"deckA.trim", 65, E::Trim{0, 3.0 / 127}},
        {"deckA.trim", 0, E::Trim{0, -1}},
        {"deckA.trim", 127, E::Trim{0, 1}},
        {"deckB.high", 127, E::EQ{1, E::Band::high, 1}},
        {"crossfader", 0, E::Crossfader{-1}},
        {"deckA.volume", 0, E::ChannelFader{0, 0}},
        {"deckA.volume", 127, E::ChannelFader{0, 1}},
        {"deckB.fxbeats", 64, E::FXBeats{1, 64.0 / 127}},
        {"master", 127, E::MasterVolume{1}},
        {"deckA.play", 0, E::Play{0}},
        {"sampler8stop", 127, E::SamplerStop{7}},
        {"browseup", 127, E::Browse{-1}},
        {"loadfree", 127, E::BrowsePress{}},
        {"deckB.jumpback16", 127, E::BeatJump{1, -16}},
        {"deckA.loop16", 127, E::AutoLoop{0, 16}},
        {"deckA.looplengthdown", 127, E::LoopLengthStep{0, -1}},
        {"deckB.fx3next", 127, E::FXNextType{1, 2}},
        {"deckA.inst", 127, E::Stem{0, E::StemPart::instrumental}},
        {"deckB.killmid", 127, E::Kill{1, E::Band::mid}},
    };
    for (const Row& r : rows) {
        const LearnAction* a = LearnCatalog::action(r.id);
        // Has to stop the test on failure, because the next line dereferences the pointer.
        ASSERT_NE(a, nullptr) << r.id;
        // Dividing by 127.0 keeps the fraction; integer division would turn every value below 127
        // into 0.
        const E made = a->event(r.data2 / 127.0);
        EXPECT_TRUE(test::nearlyEqual(made, r.event, 1e-15))
            << r.id << " " << r.data2 << ": " << testing::PrintToString(made);
    }
}

TEST(LearnCatalog, KindsAndWhatCannotBeLearned) {
    // The knob and fader actions are continuous: 9 a deck, 3 master.
    int continuous = 0;
    // Collects the variant index of every event the catalogue can make, to be checked against the
    // full list of event names below.
    std::set<std::size_t> cases;
    for (const LearnAction& a : LearnCatalog::actions()) {
        if (a.kind == LearnKind::continuous) ++continuous;
        // Both ends and the middle are tried, so an action whose event case depended on the value
        // would add each case it makes.
        for (const double v : {0.0, 0.5, 1.0}) {
            const E made = a.event(v);
            cases.insert(made.value.index());
            if (a.kind == LearnKind::button) {
                EXPECT_EQ(made, a.event(0.0)) << a.id; // a button ignores the value
            }
        }
    }
    EXPECT_EQ(continuous, 21);
    const std::set<std::string_view> unlearnable = {
        "stutter", "jumpToStart", "tempoRange", "vinylMode", "jogTouch", "jogTurn", "deleteHotCue",
        "loopIn", "loopOut", "loopMove", "roll", "stemSolo", "browseShift", "browseShiftPress"};
    // Each name has to be in exactly one of the two sets, so the counts, 0 or 1, must differ. A
    // new event case fails here until it gets an action or joins the list above. The position in
    // kEventNames has to match the variant index.
    for (std::size_t i = 0; i < test::kEventNames.size(); ++i)
        EXPECT_NE(cases.count(i), unlearnable.count(test::kEventNames[i])) << test::kEventNames[i];
}

} // namespace
} // namespace qf
