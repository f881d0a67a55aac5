// The controller hub's learn flow on an in-memory defaults store: waiting,
// binding, the hint, what is swallowed, closing the window, and the learned
// bindings read and stored under "midi.learn".
#include "ControllerEventTesting.h"
#include "ControllerManagerAccess.h"

#include "Controller/ControllerManager.h"
#include "Core/Log.h"
#include "Settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qf {
namespace {

using E = ControllerEvent;
using HubAccess = test::ControllerManagerAccess;
using HubEvents = std::optional<std::vector<ControllerEvent>>;

// The key comes from the hub's own constant, so the tests seed and read the same entry that the
// hub loads when it is built and rewrites when a binding changes.
const QString kLearnKey = QString::fromLatin1(ControllerManager::learnKey);

MIDIMessage hubMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { return {status, data1, data2, 0}; }

std::string storedLearnMap(const UserDefaults& defaults) {
    const auto bytes = defaults.data(kLearnKey);
    return bytes ? bytes->toStdString() : "<none>";
}

// The hub is built on a reference to the store, so the store is declared first: it exists before
// the hub and is destroyed after it. The hub is not started, because send() hands messages
// straight to the learn step.
struct LearnRig {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<ControllerManager> hub = std::make_unique<ControllerManager>(*defaults);

    // True means the learn step took the message, either by binding it or by swallowing it; false
    // means it is free to go on to the later routing steps.
    bool send(const MIDIMessage& m, const std::string& source = "DDJ-SB2 MIDI 1") { return HubAccess::learn(*hub, m, source); }
    HubEvents events(const MIDIMessage& m) {
        HubEvents out;
        // modify() hands out a map that can be changed, and its result is carried out through a
        // captured reference, which is filled by the time the next line returns it.
        hub->learnMap.modify([&](MIDILearnMap& map) { out = map.events(m); });
        return out;
    }
};

TEST(ControllerManagerLearn, AKnobBindsSavesAndLogs) {
    LearnRig rig;
    log::TestSink log;
    rig.hub->isLearnWindowShown = true;
    rig.hub->startLearning("crossfader");
    EXPECT_TRUE(rig.send(hubMessage(0xB0, 7, 40), "Studio Keys"));
    ASSERT_EQ(rig.hub->learnMap->bindings.size(), 1u);
    EXPECT_EQ(rig.hub->learnMap->bindings[0], (MIDIBinding{0xB0, 7, "crossfader"}));
    // The status is saved in decimal, 0xB0 being 176. The value 40 that happened to arrive is not
    // part of the binding.
    EXPECT_EQ(storedLearnMap(*rig.defaults), R"({"bindings":[{"status":176,"data1":7,"actionID":"crossfader"}]})");
    EXPECT_EQ(rig.hub->learning(), std::nullopt);
    EXPECT_EQ(rig.hub->learnHint(), std::nullopt);
    EXPECT_TRUE(log.contains("Controller", "Learned crossfader from Studio Keys"));

    EXPECT_FALSE(rig.send(hubMessage(0xB0, 7, 127))); // no longer waiting
    // The crossfader runs from -1 to 1, so the highest controller value, 127, becomes 1.
    EXPECT_EQ(rig.events(hubMessage(0xB0, 7, 127)), HubEvents(std::vector<E>{E::Crossfader{1}}));

    // A second hub on the same store reads the binding back.
    ControllerManager again(*rig.defaults);
    // The second hub is not started either: the stored bindings are read during construction.
    EXPECT_EQ(again.learnMap->bindings, rig.hub->learnMap->bindings);
}

TEST(ControllerManagerLearn, AButtonBindsItsNote) {
    LearnRig rig;
    rig.hub->startLearning("deckA.play");
    EXPECT_TRUE(rig.send(hubMessage(0x90, 0x0B, 0x7F)));
    EXPECT_EQ(rig.hub->learnMap->binding("deckA.play"), (MIDIBinding{0x90, 11, "deckA.play"}));
    EXPECT_EQ(rig.events(hubMessage(0x90, 0x0B, 0x7F)), HubEvents(std::vector<E>{E::Play{0}}));
    // The binding was made from status 0x90, yet the note-off 0x80 for the same note belongs to it
    // too. The result holds an empty list rather than no value: the message is taken and causes no
    // event.
    EXPECT_EQ(rig.events(hubMessage(0x80, 0x0B, 0x00)), HubEvents(std::vector<E>{}));
    // In MIDI a note-on with velocity 0 is a release, so it must not play the deck a second time.
    EXPECT_EQ(rig.events(hubMessage(0x90, 0x0B, 0x00)), HubEvents(std::vector<E>{}));
}

// While an action waits, a message that cannot be bound to it is still consumed. It changes
// neither the bindings nor the store, and the wait goes on.
TEST(ControllerManagerLearn, WhatAWaitingActionSwallows) {
    struct Row {
        const char* waiting;
        MIDIMessage message;
        std::optional<std::string> hint;
    };
    const std::string tempoHint = "\u201CTempo Fader\u201D needs a knob or fader, not a button.";
    // Controllers 32 to 63 carry the low halves of 0 to 31, so 40 belongs to 8 and 63 to 31, on
    // channel 1 and channel 4 alike. Binding one would tie the action to the fine half of a fader.
    // For a button, releases, pitch bend, aftertouch and program changes are passed over without a
    // hint.
    const Row rows[] = {
        {"deckA.tempo", hubMessage(0x99, 0x24, 0x7F), tempoHint}, // a pad for a fader
        {"deckA.tempo", hubMessage(0xB0, 40, 0x40), std::nullopt}, // a 14-bit LSB
        {"deckA.tempo", hubMessage(0xB3, 32, 0x40), std::nullopt},
        {"deckA.tempo", hubMessage(0xB3, 63, 0x40), std::nullopt},
        {"deckA.play", hubMessage(0x80, 0x0B, 0x40), std::nullopt},
        {"deckA.play", hubMessage(0x90, 0x0B, 0x00), std::nullopt},
        {"deckA.play", hubMessage(0xE0, 0x00, 0x40), std::nullopt},
        {"deckA.play", hubMessage(0xA0, 0x0B, 0x7F), std::nullopt},
        {"deckA.play", hubMessage(0xC0, 0x05, 0x00), std::nullopt},
        {"deckA.play", hubMessage(0xD0, 0x05, 0x00), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message.description());
        // A new rig for each row keeps an earlier hint or binding from deciding the next result.
        LearnRig rig;
        rig.hub->startLearning(r.waiting);
        EXPECT_TRUE(rig.send(r.message));
        EXPECT_TRUE(rig.hub->learnMap->bindings.empty());
        EXPECT_EQ(rig.hub->learning(), r.waiting); // still waiting
        EXPECT_EQ(rig.hub->learnHint(), r.hint);
        // The key must be absent altogether; an empty map saved at this point would also be a
        // failure.
        EXPECT_FALSE(rig.defaults->contains(kLearnKey));
    }
}

TEST(ControllerManagerLearn, StartingAgainCancellingAndClosingEndTheWait) {
    LearnRig rig;
    rig.hub->isLearnWindowShown = true;
    rig.hub->startLearning("deckA.tempo");
    // A note cannot drive the tempo fader, so this raises the hint that the next startLearning()
    // has to remove.
    rig.send(hubMessage(0x90, 1, 1));
    ASSERT_TRUE(rig.hub->learnHint().has_value());
    rig.hub->startLearning("crossfader");
    EXPECT_EQ(rig.hub->learning(), "crossfader");
    EXPECT_EQ(rig.hub->learnHint(), std::nullopt);

    // The crossfader needs a knob or fader as well, so the same note brings a hint back before the
    // window closes.
    rig.send(hubMessage(0x90, 1, 1));
    ASSERT_TRUE(rig.hub->learnHint().has_value());
    rig.hub->isLearnWindowShown = false;
    EXPECT_EQ(rig.hub->learning(), std::nullopt);
    EXPECT_EQ(rig.hub->learnHint(), std::nullopt);
    // With no action waiting, even a knob that would have suited the crossfader is left for normal
    // routing.
    EXPECT_FALSE(rig.send(hubMessage(0xB0, 7, 40)));

    // The window is closed here, and the wait can still begin: starting does not depend on the
    // window being shown.
    rig.hub->startLearning("crossfader");
    rig.hub->cancelLearning();
    EXPECT_EQ(rig.hub->learning(), std::nullopt);
    EXPECT_FALSE(rig.send(hubMessage(0xB0, 7, 40)));

    // Opening the window does not clear a wait; every false assignment does.
    rig.hub->startLearning("crossfader");
    rig.hub->isLearnWindowShown = true;
    EXPECT_EQ(rig.hub->learning(), "crossfader");
    rig.hub->isLearnWindowShown = false;
    EXPECT_EQ(rig.hub->learning(), std::nullopt);

    // An id the catalogue lacks waits for nothing.
    rig.hub->startLearning("deckZ.play");
    // Both a control change and a note are tried, so the refusal cannot come from a mismatch
    // between knob and button.
    EXPECT_FALSE(rig.send(hubMessage(0xB0, 7, 40)));
    EXPECT_FALSE(rig.send(hubMessage(0x90, 7, 40)));
    EXPECT_TRUE(rig.hub->learnMap->bindings.empty());
}

TEST(ControllerManagerLearn, ClearingRewritesTheStore) {
    LearnRig rig;
    rig.hub->startLearning("crossfader");
    rig.send(hubMessage(0xB0, 7, 40));
    rig.hub->startLearning("deckB.play");
    rig.send(hubMessage(0x91, 60, 127));
    // The store is rewritten at once, without a separate save: the crossfader entry goes, and
    // status 145 (0x91) with note 60 stays.
    rig.hub->clearLearned("crossfader");
    EXPECT_EQ(storedLearnMap(*rig.defaults), R"({"bindings":[{"status":145,"data1":60,"actionID":"deckB.play"}]})");
    rig.hub->clearAllLearned();
    EXPECT_TRUE(rig.hub->learnMap->bindings.empty());
    // Clearing everything saves an empty list and leaves the key in place.
    EXPECT_EQ(storedLearnMap(*rig.defaults), R"({"bindings":[]})");
}

TEST(ControllerManagerLearn, AnUnreadableStoreGivesNoBindingsAndIsKept) {
    // In order: nothing stored, a string entry, bytes that are not valid UTF-8, a binding without
    // its actionID, and one whose actionID is a number.
    const std::function<void(UserDefaults&)> stores[] = {
        [](UserDefaults&) {},
        [](UserDefaults& d) { d.setString(kLearnKey, R"({"bindings":[]})"); }, // text, not bytes
        [](UserDefaults& d) { d.setData(kLearnKey, "\xC3\x28"); },
        [](UserDefaults& d) { d.setData(kLearnKey, R"({"bindings":[{"status":176,"data1":7}]})"); },
        [](UserDefaults& d) { d.setData(kLearnKey, R"({"bindings":[{"status":176,"data1":7,"actionID":7}]})"); },
    };
    for (std::size_t i = 0; i < std::size(stores); ++i) {
        SCOPED_TRACE(i);
        auto defaults = UserDefaults::inMemory();
        stores[i](*defaults);
        // The entry is read both as bytes and as text, because one of the stores holds a string
        // and a change to it has to show as well.
        const auto before = defaults->data(kLearnKey);
        const auto beforeText = defaults->string(kLearnKey);
        // The sink is in place before the hub is built, since loading happens in the constructor
        // and must log nothing.
        log::TestSink log;
        ControllerManager hub(*defaults);
        EXPECT_TRUE(hub.learnMap->bindings.empty());
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(defaults->data(kLearnKey), before);
        EXPECT_EQ(defaults->string(kLearnKey), beforeText);
    }

    // An id from elsewhere is kept and saved again with the next change.
    auto defaults = UserDefaults::inMemory();
    defaults->setData(kLearnKey, R"({"bindings":[{"status":176,"data1":9,"actionID":"deckQ.old"}]})");
    ControllerManager hub(*defaults);
    // Loading is more lenient than startLearning(), which waits for nothing when the id is
    // unknown: the stored id is kept.
    ASSERT_EQ(hub.learnMap->bindings.size(), 1u);
    hub.startLearning("master");
    // Value 0 is a valid knob position, so it binds, unlike a note-on with velocity 0. The new
    // binding is then saved after the old one.
    ASSERT_TRUE(HubAccess::learn(hub, hubMessage(0xB0, 10, 0), "Keys"));
    EXPECT_EQ(storedLearnMap(*defaults), R"({"bindings":[{"status":176,"data1":9,"actionID":"deckQ.old"},)"
                                 R"({"status":176,"data1":10,"actionID":"master"}]})");
}

} // namespace
} // namespace qf
