// The controller hub on a fake host: devices found and lost on the
// in-process port, the start-up messages and the lights it sends, the MIDI
// monitor, the routing order (learn, learned bindings, the DDJ-SB2 map),
// soft takeover, the jog's velocities, the browser and the events the hub
// shapes itself.
#include "ControllerManagerAccess.h"
#include "FakeControllerHost.h"

#include "Controller/ControllerManager.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Midi/InProcessPort.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace qf {
namespace {

using E = ControllerEvent;
using HubAccess = test::ControllerManagerAccess;
using midi::InProcessPort;
using Words = std::vector<std::uint32_t>;

// Jog velocities come from floating-point divisions, so they are compared within this margin and
// not for equality.
constexpr double kTolerance = 1e-9;

// Each try drains the main queue first, so that work posted there from the MIDI side has run
// before the condition is checked. It gives up after five seconds and returns false, which the
// caller has to test.
template <class Pred>
bool waitFor(Pred done) {
    return QTest::qWaitFor([&] {
        MainQueue::drain();
        return done();
    }, 5000);
}

// Builds the 32-bit form the port carries: 0x90, 0x0B, 0x7F becomes 0x20900B7F, with message type
// 2 and group 0 in the top byte and the three MIDI bytes below.
std::uint32_t word(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return midi::channelVoiceWord(status, data1, data2);
}

// The member order matters: the hub keeps a pointer to the host and a reference to the store, so
// it is declared after both and destroyed before them. Tests either send through the port, which
// needs start() and a drained main queue, or call receive() and apply() directly, which needs
// neither.
struct HubRig {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<InProcessPort> port = std::make_shared<InProcessPort>();
    test::FakeControllerHost host;
    std::unique_ptr<ControllerManager> hub;
    // Raised before use, so the first source gets 0x1001. A source added again under an old name
    // gets a new id, as a new connection.
    std::int32_t lastID = 0x1000;

    HubRig() {
        // The factory holds its own share of the port, so the port lasts as long as the hub may
        // ask for a client.
        hub = std::make_unique<ControllerManager>(*defaults, [p = port] { return p->makeClient(); });
        hub->setHost(&host);
    }

    // A device with a source and a destination of that name, the destination first.
    // A source as the sequencer lists one: with a unique id, the connection's
    // key to its name.
    void addSource(const std::string& name) { port->addSource(name, ++lastID); }
    // The destination has to exist before the source is noticed, because the hub sends its
    // start-up list on connecting. The wait needs a started hub and a name it accepts as a
    // DDJ-SB2; any other name would run into the timeout.
    void plug(const std::string& name) {
        port->addDestination(name);
        addSource(name);
        EXPECT_TRUE(waitFor([&] { return hub->connectedDevice() == name; }));
    }
    // Every list sent to the destination, as words.
    std::vector<Words> lists(const std::string& destination) const {
        std::vector<Words> out;
        for (const auto& list : port->sent(destination)) {
            Words words;
            // A packet has room for more words than it uses, so only the first wordCount are
            // copied.
            for (const midi::Packet& p : list) words.insert(words.end(), p.words.begin(), p.words.begin() + p.wordCount);
            out.push_back(std::move(words));
        }
        return out;
    }
    void apply(const ControllerEvent& e) { HubAccess::apply(*hub, e); }
    void receive(const std::vector<MIDIMessage>& messages, const std::string& source) {
        HubAccess::receive(*hub, messages, source);
    }
    // The words of the lists the tick sent.
    Words tickWords(const std::string& destination) {
        // The port keeps all it was sent, so the count taken before the tick marks where the new
        // lists begin. They are joined into one run of words, which hides how the hub split them.
        const std::size_t before = port->sent(destination).size();
        hub->tick();
        Words words;
        const auto all = lists(destination);
        for (std::size_t i = before; i < all.size(); ++i) words.insert(words.end(), all[i].begin(), all[i].end());
        return words;
    }
};

// Ignores position, for checks where the order of the lights does not matter.
bool contains(const Words& words, std::uint32_t w) { return std::find(words.begin(), words.end(), w) != words.end(); }

// ---- devices, start-up and lights ----

TEST(ControllerHub, ADeviceThatAppearsGetsTheStartupListThenEveryLightOnce) {
    HubRig rig;
    log::TestSink log;
    rig.hub->start();
    ASSERT_TRUE(rig.hub->isStarted());
    EXPECT_EQ(rig.hub->connectedDevice(), std::nullopt);
    rig.plug("ddj-sb2 virtual"); // lower case is the device too
    EXPECT_TRUE(log.contains("Controller", "DDJ-SB2 connected"));
    EXPECT_TRUE(rig.hub->otherDevices().empty());
    // One list of three notes goes out on connecting, before any tick; the lights have to wait for
    // the tick.
    EXPECT_EQ(rig.lists("ddj-sb2 virtual"), (std::vector<Words>{{0x2090727F, 0x2091727F, 0x209B097F}}));

    rig.hub->tick(); // nothing loaded: every light, off
    auto lists = rig.lists("ddj-sb2 virtual");
    // The start-up list plus two lists of lights: 104 words, divided into 64 and 40.
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[1].size(), 64u);
    EXPECT_EQ(lists[2].size(), 40u);
    // The first word is the play light of the first deck with velocity 0, which means off.
    EXPECT_EQ(lists[1][0], 0x20900B00u);
    rig.hub->tick(); // steady: nothing sent
    // The hub compares with what it last sent, so a tick without changes adds no list, not even an
    // empty one.
    EXPECT_EQ(rig.lists("ddj-sb2 virtual").size(), 3u);

    // Loaded and stopped, then playing: the play and cue lights change, on their two notes each.
    rig.host.facts[0].hasTrack = true;
    // This tick sends the lights of a loaded, stopped deck on its own, so the list checked below
    // holds just the change to playing.
    rig.hub->tick();
    rig.host.facts[0].isPlaying = true;
    const std::size_t before = rig.lists("ddj-sb2 virtual").size();
    rig.hub->tick();
    lists = rig.lists("ddj-sb2 virtual");
    ASSERT_EQ(lists.size(), before + 1);
    // Play goes on at notes 0x0B and 0x47, cue goes off at 0x0C and 0x48. Cue appears because the
    // tick before had lit it.
    EXPECT_EQ(lists.back(), (Words{0x20900B7F, 0x2090477F, 0x20900C00, 0x20904800}));
}

TEST(ControllerHub, TwoDevicesAndOthersAreListedInOrder) {
    HubRig rig;
    rig.hub->start();
    rig.addSource("Studio Keys");
    rig.addSource("DDJ-SB2 MIDI 1");
    rig.addSource("My DDJ-SB2 Spare");
    ASSERT_TRUE(waitFor([&] { return rig.hub->otherDevices().size() == 2; }));
    // The first matching source becomes the connected device; a second one is listed with the
    // others, although its messages are still mapped.
    EXPECT_EQ(rig.hub->connectedDevice(), "DDJ-SB2 MIDI 1");
    EXPECT_EQ(rig.hub->otherDevices(), (ControllerManager::Names{"Studio Keys", "My DDJ-SB2 Spare"}));

    // Both go through the map, each by its own name.
    rig.receive({{0x90, 0x0B, 0x7F, 0}}, "My DDJ-SB2 Spare");
    rig.receive({{0x90, 0x0B, 0x7F, 0}}, "Studio Keys");
    // A single call: the spare's note is mapped to play, while the same note from the keyboard has
    // no binding and no map.
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"play 0"}));
}

TEST(ControllerHub, ADeviceThatComesBackIsConnectedAfresh) {
    HubRig rig;
    rig.hub->start();
    rig.plug("DDJ-SB2 MIDI 1");
    rig.hub->tick();
    // This sets up a fader that has lost its hold: it last stood at 0.9 while the program now says
    // 0.3.
    rig.host.volumes[0] = 0.2;
    rig.apply(E::ChannelFader{0, 0.9}); // picks up at once, then the screen moves it
    rig.host.volumes[0] = 0.3;

    // Removing the source alone ends the connection; the destination stays in the port with its
    // record of sent lists.
    rig.port->removeSource("DDJ-SB2 MIDI 1");
    ASSERT_TRUE(waitFor([&] { return !rig.hub->connectedDevice(); }));
    rig.hub->tick(); // lights are recorded, nothing is cleared
    // plug() would add the destination a second time, so only the source is put back.
    rig.addSource("DDJ-SB2 MIDI 1");
    ASSERT_TRUE(waitFor([&] { return rig.hub->connectedDevice().has_value(); }));
    auto lists = rig.lists("DDJ-SB2 MIDI 1");
    EXPECT_EQ(lists.back(), (Words{0x2090727F, 0x2091727F, 0x209B097F}));
    // All 104 lights go out again although no fact has changed, since a device that was away may
    // have lost its lights.
    EXPECT_EQ(rig.tickWords("DDJ-SB2 MIDI 1").size(), 104u);
    // 0.8 is far from 0.3 and on the same side as 0.9, so without a fresh pick-up it would be
    // ignored.
    rig.apply(E::ChannelFader{0, 0.8}); // every control picked up directly again
    EXPECT_EQ(rig.host.volumes[0], 0.8);
}

TEST(ControllerHub, ResyncAsksForPositionsAndPicksEveryControlUpAgain) {
    HubRig rig;
    rig.hub->start();
    rig.plug("DDJ-SB2 MIDI 1");
    rig.apply(E::ChannelFader{0, 0.5});
    rig.host.volumes[0] = 0.1; // the on-screen fader moved away
    // The fader went from 0.5 to 0.9 without coming near 0.1 or crossing it, so the program's
    // value stands.
    rig.apply(E::ChannelFader{0, 0.9});
    EXPECT_EQ(rig.host.volumes[0], 0.1);
    rig.hub->resyncControls();
    // Of the three start-up words, only the last, the request for positions, is repeated.
    EXPECT_EQ(rig.lists("DDJ-SB2 MIDI 1").back(), (Words{0x209B097F}));
    // The very value refused above is now taken, which shows that the pick-up state was reset.
    rig.apply(E::ChannelFader{0, 0.9});
    EXPECT_EQ(rig.host.volumes[0], 0.9);
}

TEST(ControllerHub, AFailedStartIsReportedOnceAndMIDIStaysOff) {
    HubRig rig;
    log::TestSink log;
    // The failure has to be set before start(), which is where the client is made.
    rig.port->failStep(InProcessPort::Step::client, -2);
    rig.hub->start();
    EXPECT_FALSE(rig.hub->isStarted());
    EXPECT_EQ(rig.hub->errorMessage(), "Couldn\u2019t create the MIDI client (error -2).");
    EXPECT_EQ(log.count("Controller", "MIDI start failed: Couldn\u2019t create the MIDI client (error -2)."), 1);
    rig.hub->start(); // nothing is retried
    EXPECT_EQ(log.count("Controller", "MIDI start failed: Couldn\u2019t create the MIDI client (error -2)."), 1);
    rig.port->addDestination("DDJ-SB2 MIDI 1");
    rig.addSource("DDJ-SB2 MIDI 1");
    // There is no condition to wait for when nothing should happen, so the port is flushed and the
    // queue drained before checking that the device went unnoticed.
    rig.port->flush();
    MainQueue::drain();
    EXPECT_EQ(rig.hub->connectedDevice(), std::nullopt);
    EXPECT_TRUE(rig.hub->otherDevices().empty());
    // The destination exists, so an empty record shows that the tick and the resync themselves
    // hold back when MIDI is off.
    rig.hub->tick();
    rig.hub->resyncControls();
    EXPECT_TRUE(rig.port->sent("DDJ-SB2 MIDI 1").empty());
}

TEST(ControllerHub, LightsFromTheHostsFacts) {
    HubRig rig;
    rig.hub->start();
    rig.plug("DDJ-SB2 MIDI 1");
    // The first tick sends all the lights, so the later lists hold only what the facts below
    // change.
    rig.hub->tick();
    auto& a = rig.host.facts[0];
    a.level = 0.5;
    a.hasTrack = true;
    a.loopActive = true;
    // A range of 10 to 12 seconds is 2 s long; at 120 BPM that is 2 × 120 / 60 = 4 beats, the
    // length whose lights are expected.
    a.loopRange = std::pair(10.0, 12.0);
    a.gridBPM = 120; // 2 s at 0.5 s a beat: four beats
    a.stemsReady = true;
    a.stemsOn = {true, true, false};
    a.fx = {false, false, true};
    Words words = rig.tickWords("DDJ-SB2 MIDI 1");
    // A level of 0.5 arrives as controller value 0x3A. The loop shows on two notes, 0x12 and 0x22.
    for (std::uint32_t w : {word(0xB0, 0x02, 0x3A), word(0x97, 0x12, 0x7F), word(0x97, 0x22, 0x7F),
                            word(0x97, 0x70, 0x7F), word(0x97, 0x71, 0x7F), word(0x97, 0x73, 0x7F),
                            word(0x94, 0x49, 0x7F), word(0x94, 0x65, 0x7F)})
        EXPECT_TRUE(contains(words, w)) << std::hex << w;
    // The third stem is off, so its pad must not be lit along with the other two.
    EXPECT_FALSE(contains(words, word(0x97, 0x72, 0x7F)));

    a.loopActive = false; // exited, range kept: no loop light
    a.stemsReady = false; // separating again: every stem pad dark
    // An off word is sent just for a light that was on, so finding these words proves that they
    // were lit before and are dark now.
    words = rig.tickWords("DDJ-SB2 MIDI 1");
    for (std::uint32_t w : {word(0x97, 0x12, 0x00), word(0x97, 0x22, 0x00), word(0x97, 0x70, 0x00),
                            word(0x97, 0x71, 0x00), word(0x97, 0x73, 0x00)})
        EXPECT_TRUE(contains(words, w)) << std::hex << w;
}

TEST(ControllerHub, PlayingPadsBlinkOnTheQuarterSecondsSince2001) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The clock starts 100 s after the reference, which is quarter second 400. Even quarters light
    // a playing pad and odd ones darken it. It is declared before the rig, so it outlasts the hub.
    ManualWallClock clock(reference.addMSecs(100'000));
    HubRig rig;
    rig.hub->start();
    rig.plug("DDJ-SB2 MIDI 1");
    rig.host.padLoaded[0] = rig.host.padPlaying[0] = true;
    rig.host.padLoaded[1] = true;
    Words words = rig.tickWords("DDJ-SB2 MIDI 1");
    // The playing pad 0x30 and the loaded pad 0x31 are lit, and the empty pad 0x32 is sent as off
    // because a first tick sends all the lights.
    EXPECT_TRUE(contains(words, word(0x97, 0x30, 0x7F)));
    EXPECT_TRUE(contains(words, word(0x97, 0x31, 0x7F)));
    EXPECT_TRUE(contains(words, word(0x97, 0x32, 0x00)));
    clock.advance(0.25);
    // Quarter 401 is odd, so the playing pad goes dark. The exact match also shows that the loaded
    // pad is steady and is not sent again.
    EXPECT_EQ(rig.tickWords("DDJ-SB2 MIDI 1"), (Words{word(0x97, 0x30, 0x00)}));
    clock.advance(0.25);
    EXPECT_EQ(rig.tickWords("DDJ-SB2 MIDI 1"), (Words{word(0x97, 0x30, 0x7F)}));
}

// ---- the monitor and the routing ----

TEST(ControllerHub, TheMonitorKeepsFortyLinesNewestFirstAndPublishesAtTheTick) {
    HubRig rig;
    rig.hub->start();
    rig.addSource("Studio Keys");
    // The source has to be known before its notes arrive, since the monitor lines show its name.
    ASSERT_TRUE(waitFor([&] { return rig.hub->otherDevices().size() == 1; }));
    Words notes;
    for (std::uint8_t n = 0; n < 45; ++n) notes.push_back(word(0x90, n, 0x7F));
    rig.port->inject("Studio Keys", notes, 1'000'000'000);
    // The flush gets the notes through the port and the drain runs what was posted, so an empty
    // monitor below means unpublished lines and not late ones.
    rig.port->flush();
    MainQueue::drain();
    EXPECT_TRUE(rig.hub->monitor().isEmpty()); // not before the tick
    rig.hub->tick();
    const QStringList monitor = rig.hub->monitor();
    ASSERT_EQ(monitor.size(), 40);
    // 45 notes numbered 0 to 44 were sent and 40 lines are kept, so the newest is 44 and the
    // oldest is 44 - 39 = 5. Numbers are padded to line up.
    EXPECT_EQ(monitor.front(), QStringLiteral("Studio Keys  ch 1  Note On    44  →  127"));
    EXPECT_EQ(monitor.back(), QStringLiteral("Studio Keys  ch 1  Note On     5  →  127"));
    EXPECT_TRUE(rig.host.calls.empty()); // neither learned nor a DDJ-SB2
}

TEST(ControllerHub, MonitorLinesCutTheNameBetweenCharacters) {
    struct Row {
        std::string source;
        QString start;
    };
    // Names are cut to 14 visible characters. The second name has 13 letters and an e with a
    // combining accent, which counts as one, so the accent stays and the Z goes. Line breaks and
    // tabs become spaces, and an invalid UTF-8 byte becomes the replacement character.
    const Row rows[] = {
        {"Very Long Device Name", QStringLiteral("Very Long Devi  ch 1")},
        {"ABCDEFGHIJKLMe\u0301Z", QStringLiteral("ABCDEFGHIJKLMe\u0301  ch 1")},
        {"", QStringLiteral("  ch 1")},
        {"Two\nLines\tTab", QStringLiteral("Two Lines Tab  ch 1")},
        {"Bad \xFF Byte", QStringLiteral("Bad \uFFFD Byte  ch 1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        HubRig rig;
        rig.receive({{0x90, 0x0B, 0x7F, 0}}, row.source);
        rig.hub->tick();
        ASSERT_EQ(rig.hub->monitor().size(), 1);
        EXPECT_TRUE(rig.hub->monitor().front().startsWith(row.start)) << rig.hub->monitor().front().toStdString();
    }
}

TEST(ControllerHub, ALearnedBindingOverridesTheMapForItsControlOnly) {
    HubRig rig;
    // Controller 19 is 0x13, the high half of the first deck's channel fader in the map; the
    // binding gives it to the crossfader.
    rig.hub->learnMap.modify([](MIDILearnMap& map) { map.bind({0xB0, 19, 0, 0}, "crossfader"); });
    // Controller 0x33 is 0x13 + 32, the low half. On 0xB0 it must be consumed with its high half,
    // or the map would see half a fader move. The same pair on 0xB1 has no binding and goes to the
    // map.
    rig.receive({{0xB0, 0x13, 0x7F, 0}, {0xB0, 0x33, 0x00, 0}, {0xB1, 0x13, 0x40, 0}, {0xB1, 0x33, 0x00, 0}},
                "DDJ-SB2 MIDI 1");
    EXPECT_EQ(rig.host.crossfaderValue, 1);
    EXPECT_EQ(rig.host.volumes[0], 0.85); // the LSB was the binding's, consumed
    // The two halves join as 64 × 128 + 0 = 8192, out of a maximum of 16383.
    EXPECT_DOUBLE_EQ(rig.host.volumes[1], 8192.0 / 16383);
}

TEST(ControllerHub, AWaitingActionSwallowsDeviceMessagesAfterTheirMonitorLine) {
    HubRig rig;
    rig.hub->startLearning("deckA.tempo");
    // The map would handle a pad from this device, so the empty call list below shows that
    // learning comes before it.
    rig.receive({{0x97, 0x00, 0x7F, 0}}, "DDJ-SB2 MIDI 1");
    rig.hub->tick();
    EXPECT_EQ(rig.hub->monitor().size(), 1);
    EXPECT_EQ(rig.hub->learnHint(), "\u201CTempo Fader\u201D needs a knob or fader, not a button.");
    EXPECT_TRUE(rig.host.calls.empty());
}

TEST(ControllerHub, WithoutAHostEventsAreDroppedAndTheTickOnlyPublishesTheMonitor) {
    HubRig rig;
    rig.hub->start();
    rig.plug("DDJ-SB2 MIDI 1");
    rig.hub->setHost(nullptr);
    rig.receive({{0x90, 0x0B, 0x7F, 0}}, "DDJ-SB2 MIDI 1");
    // No tick has run yet, so the lights are still due. If the host were there, the tick would add
    // their lists and the count would differ.
    const std::size_t lists = rig.lists("DDJ-SB2 MIDI 1").size();
    rig.hub->tick();
    EXPECT_EQ(rig.hub->monitor().size(), 1);
    EXPECT_EQ(rig.lists("DDJ-SB2 MIDI 1").size(), lists);
    EXPECT_TRUE(rig.host.calls.empty());
}

TEST(ControllerHub, ReleasedWhileThePortInjects) {
    // The rig is on the heap so that its end can be placed by hand. There is little to assert: the
    // test passes when it neither crashes nor hangs.
    auto rig = std::make_unique<HubRig>();
    rig->hub->start();
    rig->plug("DDJ-SB2 MIDI 1");
    std::atomic<bool> stop{false};
    // The feeder has its own share of the port and so does not reach through the rig, whose hub
    // disappears while it runs.
    std::thread feeder([&, port = rig->port] {
        for (int i = 0; i < 10'000 && !stop; ++i) {
            const Words w{word(0xB0, 0x13, std::uint8_t(i & 0x7F)), word(0xB0, 0x33, 0)};
            port->inject("DDJ-SB2 MIDI 1", w, std::uint64_t(i) * 1'000'000);
        }
    });
    // Gives the feeder time to start, so that messages are in flight when the hub goes.
    QTest::qWait(5);
    MainQueue::drain();
    // Only the hub is destroyed here. The port has to live on because the feeder is still
    // injecting.
    rig->hub.reset(); // joins the MIDI thread; what it posted finds nothing
    MainQueue::drain();
    // Set before the join, which would otherwise wait for all 10,000 rounds.
    stop = true;
    feeder.join();
    MainQueue::drain();
    rig.reset();
}

// ---- events the hub shapes ----

TEST(ControllerHubEvents, SoftTakeoverAgainstTheProgram) {
    HubRig rig;
    rig.host.volumes[0] = 0.2;
    rig.apply(E::ChannelFader{0, 0.9}); // fresh: engaged
    EXPECT_EQ(rig.host.volumes[0], 0.9);
    rig.host.volumes[0] = 0.3; // from the screen
    // 0.8 is half the range away from 0.3 and lies on the same side as the last position, 0.9, so
    // it neither meets nor crosses the program's value.
    rig.apply(E::ChannelFader{0, 0.8});
    EXPECT_EQ(rig.host.volumes[0], 0.3);
    rig.apply(E::ChannelFader{0, 0.34}); // within 0.06
    EXPECT_EQ(rig.host.volumes[0], 0.34);

    rig.apply(E::Crossfader{0.2});
    rig.host.crossfaderValue = -0.5; // Automix moved it
    rig.apply(E::Crossfader{0.1});
    EXPECT_EQ(rig.host.crossfaderValue, -0.5);
    // At 0.2 from -0.5 this is outside the pick-up distance, but the way from 0.1 to -0.7 passes
    // over -0.5, and that is enough.
    rig.apply(E::Crossfader{-0.7}); // crossed
    EXPECT_EQ(rig.host.crossfaderValue, -0.7);
    // Once engaged, a control may jump any distance: from -0.7 to 0 is taken at once.
    rig.apply(E::Crossfader{0});
    rig.apply(E::Crossfader{0.03}); // what was recorded is what was written: still engaged
    EXPECT_EQ(rig.host.crossfaderValue, 0.03);

    // Each control has its own state; EQ bands by name and deck.
    rig.host.eqs[1][2] = -0.5;
    // The first move of this band is taken whatever the distance, although other controls have
    // lost and regained their hold.
    rig.apply(E::EQ{1, E::Band::high, 0.4});
    EXPECT_EQ(rig.host.eqs[1][2], 0.4);
    EXPECT_EQ(rig.host.eqs[0][2], 0);
}

// The valid ranges are decks 0 and 1, hot cues 0 to 7, effects 0 to 2 and samplers 0 to 7. A value
// that is not a number, a jog turn of no steps and a browse of no steps are dropped too.
TEST(ControllerHubEvents, WhatIsDroppedBeforeAnythingIsRead) {
    HubRig rig;
    rig.apply(E::Play{2});
    rig.apply(E::Play{-1});
    rig.apply(E::ChannelFader{0, std::nan("")});
    rig.apply(E::FXBeats{0, std::nan("")});
    rig.apply(E::HotCue{0, 8});
    rig.apply(E::FXToggle{0, 3});
    rig.apply(E::Sampler{8});
    rig.apply(E::JogTurn{0, 0, E::JogSurface::ring, 1});
    rig.apply(E::Browse{0});
    EXPECT_TRUE(rig.host.calls.empty());
    // A fader move is written to the host's volumes, so these are checked besides the call list.
    EXPECT_EQ(rig.host.volumes[0], 0.85);
}

TEST(ControllerHubEvents, FXBeatsPicksTheNearestChoice) {
    struct Row {
        double value;
        std::optional<std::string> call; // none: nothing written
    };
    // The knob covers eight choices, with the index being value × 7, rounded: 0.36 gives 2.52, so
    // index 3, which is 0.75 beats. Values outside 0 to 1 are held at the ends. 0.5 gives index 4,
    // one beat, which the host already has, so nothing is written.
    const Row rows[] = {{0.5, std::nullopt}, {0, "fxBeats 0 0.125"}, {1, "fxBeats 0 8"},
                        {1.5, "fxBeats 0 8"}, {-0.2, "fxBeats 0 0.125"}, {0.36, "fxBeats 0 0.75"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        HubRig rig;
        rig.apply(E::FXBeats{0, row.value});
        EXPECT_EQ(rig.host.calls, row.call ? std::vector<std::string>{*row.call} : std::vector<std::string>{});
    }
    HubRig rig;
    // With another length in place, the same knob position now has something to change.
    rig.host.fxBeatLengths[0] = 2;
    rig.apply(E::FXBeats{0, 0.5}); // 3.5 rounds up: 1 beat
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"fxBeats 0 1"}));
}

TEST(ControllerHubEvents, JogVelocitiesFromTheMessagesTimes) {
    // One jog step is a 720th of a turn. Velocity is steps × unit / dt, with dt held between 0.002
    // and 0.04 s: two steps in 10 ms give 0.01745 / 0.01 = 1.745 radians a second.
    const double unit = 2 * M_PI / 720;
    {
        HubRig rig;
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.00});
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.01});
        ASSERT_EQ(rig.host.jogVelocities.size(), 2u);
        EXPECT_NEAR(rig.host.jogVelocities[0], 0.4363323129985824, kTolerance); // the first: dt 0.04
        EXPECT_NEAR(rig.host.jogVelocities[1], 1.7453292519943295, kTolerance);
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.011}); // 1 ms: dt 0.002
        EXPECT_NEAR(rig.host.jogVelocities[2], 8.726646259971648, kTolerance);
        // The difference is negative here, and the lower limit keeps the velocity finite and its
        // direction right.
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 0.5}); // before the last: dt 0.002
        EXPECT_NEAR(rig.host.jogVelocities[3], 2 * unit / 0.002, kTolerance);
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 100}); // after a pause: dt 0.04
        EXPECT_NEAR(rig.host.jogVelocities[4], 2 * unit / 0.04, kTolerance);
        // Only 10 ms have passed since the other deck's turn, but this deck has no earlier time of
        // its own and so gets 0.04.
        rig.apply(E::JogTurn{1, 2, E::JogSurface::ring, 100.01}); // each deck its own time
        EXPECT_NEAR(rig.host.jogVelocities[5], 2 * unit / 0.04, kTolerance);
    }
    {
        HubRig rig; // the top takes the smoothed velocity; the ring nothing while scratching
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.00});
        rig.apply(E::JogTouch{0, true});
        // The ring's silence depends on the host's scratching state, so the test sets that state
        // itself.
        rig.host.scratching[0] = true;
        rig.apply(E::JogTurn{0, 2, E::JogSurface::top, 1.01});
        // The raw velocity over these 10 ms would be 1.7453; the top passes on two fifths of it.
        EXPECT_NEAR(rig.host.jogVelocities.back(), 0.6981317007977319, kTolerance);
        rig.host.calls.clear();
        rig.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.02});
        EXPECT_TRUE(rig.host.calls.empty());
        rig.apply(E::JogTouch{0, false});
        // The search surface seeks instead of setting a velocity: -4 steps at 0.05 s each make
        // -0.2 s.
        rig.apply(E::JogTurn{0, -4, E::JogSurface::search, 1.03});
        EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"jogTouchEnded 0", "seekBy 0 -0.2"}));
    }
}

TEST(ControllerHubEvents, BrowseMovesTheSelectionOnTheLibraryTab) {
    const auto ids = [](int n) {
        std::vector<std::int64_t> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        return v;
    };
    struct Row {
        int visible;
        std::vector<std::int64_t> selected;
        E event;
        std::vector<std::int64_t> expected;
    };
    // Without a selection, turning back counts from beyond the last row, 11 - 3 = 8, and turning
    // forward starts at the first. A move past the end stops at the last row, and a shifted step
    // counts as ten: 15 - 10 = 5.
    const Row rows[] = {
        {10, {}, E::Browse{-3}, {8}},
        {10, {}, E::Browse{1}, {1}},
        {10, {5}, E::Browse{20}, {10}},
        {20, {15}, E::BrowseShift{-1}, {5}},
        {10, {42}, E::Browse{1}, {1}},      // not visible: nothing selected
        {10, {7, 3}, E::Browse{1}, {4}},    // the first row in table order
        {0, {}, E::Browse{1}, {}},
    };
    for (const Row& row : rows) {
        HubRig rig;
        rig.host.visible = ids(row.visible);
        rig.host.selected = row.selected;
        rig.apply(row.event);
        // An empty expectation means that the selection stays as it was.
        EXPECT_EQ(rig.host.selected, row.expected.empty() ? row.selected : row.expected);
    }
    HubRig rig;
    rig.host.visible = ids(3);
    rig.host.tab = 1; // groups
    // A turn of zero must not even switch the tab.
    rig.apply(E::Browse{0});
    EXPECT_EQ(rig.host.tab, 1);
    rig.apply(E::Browse{1});
    EXPECT_EQ(rig.host.tab, 0);
    // The step that switches to the library also moves the selection, so no turn of the knob is
    // lost.
    EXPECT_EQ(rig.host.selected, (std::vector<std::int64_t>{1}));
    rig.host.visible.clear();
    rig.host.tab = 1;
    rig.apply(E::Browse{1}); // the tab switches, nothing to select
    EXPECT_EQ(rig.host.tab, 0);

    // From the library the press goes to groups; from the sampler it goes back to the library and
    // not on to the next tab.
    rig.apply(E::BrowseShiftPress{});
    EXPECT_EQ(rig.host.tab, 1);
    rig.host.tab = 7; // sampler: back to library
    rig.apply(E::BrowseShiftPress{});
    EXPECT_EQ(rig.host.tab, 0);
}

TEST(ControllerHubEvents, BrowsePressLoadsTheSmallestSelectedID) {
    HubRig rig;
    rig.apply(E::BrowsePress{});
    EXPECT_TRUE(rig.host.calls.empty());
    // The ids are given out of order to show that the smallest is loaded and not the first.
    rig.host.selected = {9, 4};
    rig.apply(E::BrowsePress{});
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"loadToFreeDeck 4"}));
}

TEST(ControllerHubEvents, EveryOtherCaseReachesItsHostCall) {
    HubRig rig;
    // The values include the highest that pass the range checks, such as hot cue 7, effect 2 and
    // sampler 7. Roll and its release share one event type, and its flag decides between roll and
    // endRoll.
    const std::vector<std::pair<E, std::string>> rows = {
        {E::Play{1}, "play 1"},           {E::Stutter{0}, "stutter 0"},
        {E::Cue{0}, "cue 0"},             {E::JumpToStart{1}, "jumpToStart 1"},
        {E::Sync{1}, "sync 1"},           {E::KeyLock{0}, "keyLock 0"},
        {E::TempoRange{1}, "tempoRange 1"}, {E::VinylMode{1}, "vinylMode 1"},
        {E::HeadphoneCue{1}, "headphoneCue 1"}, {E::HotCue{1, 7}, "hotCue 1 7"},
        {E::DeleteHotCue{0, 2}, "deleteHotCue 0 2"}, {E::AutoLoop{0, 4}, "autoLoop 0 4"},
        {E::LoopIn{0}, "loopIn 0"},       {E::LoopOut{0}, "loopOut 0"},
        {E::ReloopExit{1}, "reloopExit 1"}, {E::LoopHalve{0}, "loopHalve 0"},
        {E::LoopDouble{0}, "loopDouble 0"}, {E::LoopMove{0, -1}, "loopMove 0 -1"},
        {E::LoopLengthStep{0, 1}, "loopLength 0 1"}, {E::SelectedLoop{1}, "selectedLoop 1"},
        {E::BeatJump{0, -16}, "beatJump 0 -16"}, {E::Roll{0, 0.25, true}, "roll 0 0.25"},
        {E::Roll{0, 0.25, false}, "endRoll 0"}, {E::Kill{0, E::Band::mid}, "kill 0 mid"},
        {E::Stem{1, E::StemPart::drums}, "stem 1 1"}, {E::StemSolo{0, E::StemPart::vocals}, "solo 0 0"},
        {E::StemsReset{1}, "stemsReset 1"}, {E::FXToggle{1, 2}, "fx 1 2"},
        {E::FXNextType{0, 0}, "fxNext 0 0"}, {E::Sampler{3}, "sampler 3"},
        {E::SamplerStop{7}, "samplerStop 7"}, {E::Load{1}, "load 1"},
        {E::Quantize{}, "quantize"},      {E::AutomixToggle{}, "automix"},
        {E::RecordToggle{}, "record"},    {E::JogTouch{1, true}, "jogTouchBegan 1"},
    };
    for (const auto& [event, call] : rows) {
        // The rows share one rig, so the list is emptied first; the comparison then demands
        // exactly one call for the event.
        rig.host.calls.clear();
        rig.apply(event);
        EXPECT_EQ(rig.host.calls, std::vector<std::string>{call}) << call;
    }
}

} // namespace
} // namespace qf
