// Automatic bridge tracks, on the app model with fake decks and the
// recording fake bridge maker (its completions arrive through the main
// queue). Deck A plays P at 128 BPM; the head "Peak" is at 100 BPM; the clip
// "Break" is selected; the maker's bars are 4/8/4 and bridgeRampBars 16.
#include "AutomixScenario.h"
#include "FakeBridgeMaker.h"

#include "Core/MainQueue.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

using A = AutomixAccess;
using Status = AutomixController::Status;

// One fixed id stands for the clip in the maker's selection, its clip list and its name table, so
// a request can be compared against it exactly.
const Uuid breakClip = Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();

// A test runs in steps: startWith puts P on deck 0 and starts Automix, tick lets Automix look at
// the pair and ask the maker, and the test then ends the render itself with complete or fail. That
// result reaches the controller when deliver drains the main queue, so a test can check the state
// in between.
struct BridgeRig : AutomixScenario {
    std::shared_ptr<FakeBridgeMaker> maker = std::make_shared<FakeBridgeMaker>();
    LibraryTrack peak = named(track(3, 100, 0, 200), "Peak");

    static LibraryTrack named(LibraryTrack t, const std::string& title) {
        t.title = title;
        return t;
    }
    // The outgoing tempo has to be settled here, before startWith puts P on the deck. With the
    // defaults P at 128 leads into Peak at 100, a 28 % step (128 ÷ 100).
    explicit BridgeRig(double outBPM = 128, bool withMaker = true) {
        P.bpm = outBPM;
        maker->selected = breakClip;
        maker->clips = {breakClip};
        maker->names[breakClip] = QStringLiteral("Break");
        if (withMaker) app().setBridgeMaker(maker);
        auto settings = automix().settings();
        // Differs from the maker's own ramp of 8 bars on purpose, so a request shows which of the
        // two its ramp length came from.
        settings.bridgeRampBars = 16;
        automix().settings = settings;
    }
    // P is already playing on deck 0 when start() runs, so Automix takes it as the outgoing track
    // and the first queued track as the one to bridge to.
    void startWith(const std::vector<LibraryTrack>& queued) {
        give(0, P, {0.4, 205.5});
        play(0, 100);
        automix().add(queued);
        automix().start();
    }
    // Delivers what the main queue holds (the maker's completions).
    static void deliver() {
        // Several passes leave room for work that a drained task posts in its turn.
        for (int i = 0; i < 10; ++i) MainQueue::drain();
    }
    // Must match the form of the keys in bridgeRequests: outgoing track id, a dash, incoming track
    // id. These are track ids, not queue entry ids, so a track queued again under a new entry
    // still makes the same pair.
    QString key(const LibraryTrack& to) const {
        return QString::number(P.id) + QStringLiteral("-") + QString::number(to.id);
    }
    bool asked() const { return !maker->requests.empty(); }
};

// What a finished render hands back. Its tempo lives in the map alone: 16 intro, 32 ramp and 16
// outro beats at 4 beats a bar, which is 4 + 8 + 4 bars.
LibraryTrack bridgeTrack(std::int64_t id, double from, double to) {
    LibraryTrack t = AutomixScenario::track(id, from, 0, 60);
    // The helper track() sets a fixed tempo and grid, which are cleared so that the map is the one
    // source of beats.
    t.bpm = std::nullopt;
    t.gridAnchor = std::nullopt;
    t.tempoMap = TempoMap(from, to, 16, 32, 16, 4, 0);
    t.title = "Bridge";
    return t;
}

TEST(AutomixBridges, aBigJumpAsksTheMakerForABridgeAndHoldsTheNextTrackBack) {
    BridgeRig s;
    s.startWith({s.peak});
    s.tick();
    auto& c = s.automix();
    EXPECT_TRUE(A::bridgeRequests(c).count(s.key(s.peak)));
    EXPECT_TRUE(c.preparingBridge());
    ASSERT_EQ(s.maker->requests.size(), 1u);
    const BridgeSettings& r = s.maker->requests[0];
    EXPECT_EQ(r.clipID, breakClip);
    EXPECT_DOUBLE_EQ(r.startBPM, 128);
    EXPECT_DOUBLE_EQ(r.endBPM, 100);
    // Intro and outro lengths come from the maker, while the 16 ramp bars come from Automix's
    // bridgeRampBars in place of the maker's 8.
    EXPECT_EQ(r.introBars, 4);
    EXPECT_EQ(r.rampBars, 16);
    EXPECT_EQ(r.outroBars, 4);
    EXPECT_EQ(c.statusText(), QStringLiteral("Making a Bridge track…"));
    // While the render is pending the head is held back. Loading it now would leave no place for
    // the bridge ahead of it.
    EXPECT_FALSE(A::loadedItemID(c));
    EXPECT_FALSE(s.deck(1).isLoading());
    s.tick();
    // The pair is already noted in bridgeRequests, so a further tick must not start a second
    // render.
    EXPECT_EQ(s.maker->requests.size(), 1u);
}

TEST(AutomixBridges, tempoChangesThePlannerWouldSyncAskForNothing) {
    struct Case {
        double from, to;
        bool asked;
    };
    // The step is the speed change the incoming track would need, with half and double time
    // allowed. 120 ÷ 126 is −4.8 %; 70 → 140 counts as no change, being double time; 135 ÷ 125 is
    // 8.0 % and still within the default limit; 136 ÷ 125 is 8.8 % and asks for a bridge.
    for (const Case k : {Case{120, 126, false}, Case{70, 140, false}, Case{135, 125, false}, Case{136, 125, true}}) {
        BridgeRig s(k.from);
        const LibraryTrack next = AutomixScenario::track(3, k.to, 0, 200);
        s.startWith({next});
        s.tick();
        EXPECT_EQ(s.asked(), k.asked) << k.from << " → " << k.to;
        EXPECT_EQ(A::bridgeRequests(s.automix()).empty(), !k.asked);
    }
}

TEST(AutomixBridges, withoutBridgesOrTemposOrAMakerNothingHappensAndNothingIsSaid) {
    const std::vector<std::pair<const char*, std::function<void(BridgeRig&)>>> cases = {
        {"bridges off",
         [](BridgeRig& s) {
             auto settings = s.automix().settings();
             settings.useBridges = false;
             s.automix().settings = settings;
         }},
        {"outgoing a bridge", [](BridgeRig& s) { s.P = bridgeTrack(1, 140, 128); }},
        {"incoming a bridge", [](BridgeRig& s) { s.peak = bridgeTrack(3, 100, 100); }},
        {"tempo unknown", [](BridgeRig& s) { s.peak.bpm = std::nullopt; }},
        {"no maker", [](BridgeRig& s) { s.app().setBridgeMaker(nullptr); }},
    };
    for (const auto& [name, arrange] : cases) {
        BridgeRig s;
        // Must come before startWith, which passes on P and Peak as they are at that moment.
        arrange(s);
        s.startWith({s.peak});
        s.tick();
        EXPECT_FALSE(s.asked()) << name;
        EXPECT_TRUE(A::bridgeRequests(s.automix()).empty()) << name;
        EXPECT_FALSE(s.automix().message()) << name;
        EXPECT_FALSE(s.automix().preparingBridge()) << name;
    }
}

TEST(AutomixBridges, withoutAClipThePowerCutNoticeComesOncePerPair) {
    BridgeRig s;
    // With no clip selected there is nothing to render from, so Automix explains itself and does
    // not wait.
    s.maker->selected = std::nullopt;
    s.startWith({s.peak});
    s.tick();
    const QString notice = QStringLiteral(
        "Big tempo jump ahead — capture a Bridge Clip in the Bridges tab so Automix can bridge it. Using a Power Cut.");
    EXPECT_EQ(s.automix().message(), notice);
    EXPECT_FALSE(s.automix().preparingBridge());
    // Cleared so that a repeated notice would show up in the final check.
    s.automix().message = std::nullopt;
    s.tick();
    // A clip chosen after the notice does not reopen the question: this pair has had its answer.
    s.maker->selected = breakClip;
    s.tick();
    s.automix().stop();
    s.automix().start();
    s.tick();
    // Clearing and adding again gives Peak a new entry id, but the pair is known by its track ids
    // and stays silent.
    s.automix().add({s.peak});
    s.automix().clearQueue();
    s.automix().add({s.peak});
    s.tick();
    EXPECT_FALSE(s.automix().message());
    EXPECT_FALSE(s.asked());
}

TEST(AutomixBridges, aFinishedBridgeGoesInAheadOfTheTrackItLeadsInto) {
    BridgeRig s;
    const LibraryTrack after = AutomixScenario::track(4, 100, 0, 200);
    s.startWith({s.peak, after});
    s.tick();
    // Entry ids taken before the insertion show afterwards that the waiting entries were moved
    // down and not recreated.
    const auto ids = std::vector<QUuid>{s.automix().queue()[0].id, s.automix().queue()[1].id};
    s.maker->complete(bridgeTrack(50, 128, 100));
    BridgeRig::deliver();
    auto& c = s.automix();
    ASSERT_EQ(c.queue().size(), 3u);
    EXPECT_TRUE(c.queue()[0].isAutoBridge);
    EXPECT_EQ(c.queue()[0].track.id, 50);
    EXPECT_NE(c.queue()[0].id, ids[0]);
    EXPECT_EQ(c.queue()[1].id, ids[0]);
    EXPECT_EQ(c.queue()[2].id, ids[1]);
    EXPECT_EQ(c.message(), QStringLiteral("Added a Bridge (128 → 100 BPM, clip “Break”) before “Peak”."));
    EXPECT_FALSE(c.preparingBridge());
    s.tick();
    EXPECT_EQ(A::loadedItemID(c), c.queue()[0].id); // the bridge is loaded next
    EXPECT_EQ(s.maker->requests.size(), 1u);        // P → bridge asks nothing
}

TEST(AutomixBridges, theNoticeNamesTheClipSelectedWhenTheRenderEndsAndWholeTempos) {
    BridgeRig s(126.5);
    s.peak.bpm = 127.5;
    auto settings = s.automix().settings();
    // 126.5 ÷ 127.5 is a step of only 0.8 %, so the limit goes below that to have a bridge asked
    // for.
    settings.maxSyncChange = 0.5;
    s.automix().settings = settings;
    s.startWith({s.peak});
    s.tick();
    ASSERT_TRUE(s.asked());
    // Renamed while the render is pending. The message shows the new name, so it is looked up when
    // the render ends and not when it was asked for.
    s.maker->names[breakClip] = QStringLiteral("Loop");
    s.maker->complete(bridgeTrack(50, 126.5, 127.5));
    BridgeRig::deliver();
    // Both tempos lie halfway between whole numbers and round to the even one: 126.5 to 126 and
    // 127.5 to 128.
    EXPECT_EQ(s.automix().message(), QStringLiteral("Added a Bridge (126 → 128 BPM, clip “Loop”) before “Peak”."));
}

TEST(AutomixBridges, aBridgeForAHeadThatChangedIsDroppedAndTheNewPairAsksOnItsOwn) {
    BridgeRig s;
    const LibraryTrack other = AutomixScenario::track(4, 128, 0, 200);
    s.startWith({s.peak, other});
    s.tick();
    s.automix().moveToTop(s.automix().queue()[1].id);
    // The wait ends with the move itself, before another tick, because the pending render no
    // longer belongs to the head.
    EXPECT_FALSE(s.automix().preparingBridge());
    s.tick(); // 128 → 128: no bridge for the new pair
    EXPECT_EQ(s.maker->requests.size(), 1u);
    // The late result is for a pair that is no longer next. Putting it in would place a ramp to
    // 100 BPM ahead of a 128 BPM track.
    s.maker->complete(bridgeTrack(50, 128, 100));
    BridgeRig::deliver();
    ASSERT_EQ(s.automix().queue().size(), 2u);
    EXPECT_FALSE(s.automix().queue()[0].isAutoBridge);
    EXPECT_FALSE(s.automix().message());
}

TEST(AutomixBridges, aFailedRenderSaysWhy) {
    BridgeRig s;
    s.startWith({s.peak});
    s.tick();
    s.maker->fail("That bridge clip no longer exists.");
    BridgeRig::deliver();
    EXPECT_EQ(s.automix().message(), QStringLiteral("Couldn’t make a bridge: That bridge clip no longer exists."));
    EXPECT_FALSE(s.automix().preparingBridge());
    // The head stays queued and the wait is over, so a failed render does not block the run.
    ASSERT_EQ(s.automix().queue().size(), 1u);
}

TEST(AutomixBridges, aRenderEndingWhileAutomixIsOffStillGoesInAtAnUnchangedHead) {
    BridgeRig s;
    s.startWith({s.peak});
    s.tick();
    // Stopping leaves the request pending. What counts when it ends is whether the head is still
    // the same.
    s.automix().stop();
    s.maker->complete(bridgeTrack(50, 128, 100));
    BridgeRig::deliver();
    ASSERT_EQ(s.automix().queue().size(), 2u);
    EXPECT_TRUE(s.automix().queue()[0].isAutoBridge);
}

TEST(AutomixBridges, aRenderEndingAfterTheControllerIsGoneIsDropped) {
    auto maker = std::make_shared<FakeBridgeMaker>();
    {
        BridgeRig s;
        // Sharing the rig's maker keeps it, and the completion it holds, alive after the rig is
        // gone.
        maker = s.maker;
        s.startWith({s.peak});
        s.tick();
        ASSERT_EQ(maker->pending.size(), 1u);
        // Destroys the app model and its controller with the render pending. The model pointer is
        // cleared with it so that the rig does not refer to a destroyed object.
        s.h.model.reset();
        s.model = nullptr;
    }
    maker->complete(bridgeTrack(50, 128, 100));
    BridgeRig::deliver(); // nothing to reach, and no crash
    SUCCEED();
}

TEST(AutomixBridges, aStaleRenderEndingFirstKeepsTheNewHeadWaitingForItsOwnBridge) {
    BridgeRig s;
    // At half time 128 counts as 64, and 64 ÷ 90 is −28.9 %, a smaller step than the 42 % at full
    // tempo but still far over the limit.
    const LibraryTrack h2 = AutomixScenario::track(4, 90, 0, 200); // 28.9 %
    s.startWith({s.peak, h2});
    s.tick(); // R1, for Peak
    auto& c = s.automix();
    const auto h2ID = c.queue()[1].id;
    c.moveToTop(h2ID);
    s.tick(); // R2, for H2
    ASSERT_EQ(s.maker->requests.size(), 2u);
    EXPECT_TRUE(c.preparingBridge());
    s.maker->complete(bridgeTrack(50, 128, 100)); // R1 ends first
    BridgeRig::deliver();
    // The wait belongs to the current head's own request. If a result for another pair ended it,
    // the next tick would load H2 without its bridge.
    EXPECT_TRUE(c.preparingBridge());
    s.tick();
    EXPECT_FALSE(A::loadedItemID(c));
    EXPECT_FALSE(s.deck(1).isLoading());
    EXPECT_EQ(c.queue()[0].id, h2ID);
    s.maker->complete(bridgeTrack(51, 128, 90));
    BridgeRig::deliver();
    EXPECT_FALSE(c.preparingBridge());
    ASSERT_EQ(c.queue().size(), 3u);
    EXPECT_TRUE(c.queue()[0].isAutoBridge);
    EXPECT_EQ(c.queue()[0].track.id, 51);
    EXPECT_EQ(c.queue()[1].id, h2ID);
    s.tick();
    EXPECT_EQ(A::loadedItemID(c), c.queue()[0].id); // the bridge is mixed into first
}

} // namespace
