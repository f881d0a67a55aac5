// A bridge, heard: T128 then T124 on the sound harness, with a sync limit of
// 2 % so the 3.23 % step asks for a bridge. The app's Bridges model really
// renders, from a generated clip in its clip store (one bar at 120 BPM: a
// 2 kHz click per beat over a held 440 Hz tone), a 128 → 124 BPM bridge of
// 4 + 8 + 4 bars; Automix puts it ahead of T124 and mixes through it.
#include "AutomixSoundHarness.h"

#include "Bridge/BridgeClipStore.h"
#include "ZentropeUI/Bridges/BridgeViewModel.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

namespace {

// The clip's sound: a 2 kHz click on every beat at 120 BPM (the tracks'
// burst, at 0.5) over a 440 Hz tone at 0.1. Its first bar is the clip; 880
// whole cycles of the tone loop seamlessly.
const ClickTrack kLoop{120, 2000, {440}, 48, 0, 0.1, 0.5, 0.5};

ClipAudio loopClip() {
    ClipAudio c;
    c.left = clickTrackLeft(kLoop, 4 * 60 / kLoop.bpm);
    c.right = c.left;
    c.sampleRate = kRate;
    c.bpm = kLoop.bpm;
    c.beats = 4;
    return c;
}

// The bridge deck after a tick: its tempo at the playhead as the deck model
// has it (the one sync follows), and whether Automix glides it.
struct BridgeTick {
    double position = 0;
    double bpm = 0;
    bool glides = false;
};

} // namespace

TEST(AutomixBridgeSound, ATempoJumpBeyondTheSyncLimitIsBridgedByARenderedRampHeardInStep) {
    // Stems are never heard here: no separation competes with the render.
    SoundRun r(SoundRun::Options{.separateStems = false});
    AppModel& app = r.app();
    BridgeViewModel& bridges = app.bridges();
    const auto clip = bridges.clipStore().add(loopClip(), "Loop", "generated");
    ASSERT_TRUE(clip) << clip.error().description();
    bridges.clips = bridges.clipStore().clips();
    bridges.selectedClipID = clip->id;
    bridges.introBars = 4;
    bridges.rampBars = 8;
    bridges.outroBars = 4;
    ASSERT_EQ(app.automix().bridges, bridges.maker().get());

    const LibraryTrack t128 = r.import(kT128, "t128.wav");
    const LibraryTrack t124 = r.import(kT124, "t124.wav");
    ASSERT_TRUE(t124.bpm && t128.bpm);
    ASSERT_TRUE(pumpUntil([&] {
        return !app.library().analysisProgress() && !app.library().isAnalyzing(t124.id) &&
               !app.library().isAnalyzing(t128.id);
    }));
    auto settings = r.automix().settings();
    settings.maxSyncChange = 2; // 128 → 124 is 3.23 %
    r.automix().settings = settings;
    app.activeDeckIndex = 0;
    r.automix().add({t128, t124});
    const auto t124Entry = r.automix().queue().back().id;
    r.automix().start();

    // No audio while the bridge renders (events only, a bounded wait).
    r.hold = [&] { return r.automix().preparingBridge(); };
    r.holdLimitSeconds = 120;
    // Ticks that end with the render pending: one, as the hold lets neither
    // audio nor a tick through until it ends.
    int bridgeAsked = 0;
    bool t124BeforeBridge = false; // T124 on a deck while T128 was still current
    std::vector<BridgeTick> bridgeTicks;
    std::optional<std::vector<AutomixController::Item>> queueWithBridge; // at the tick that saw its message
    r.afterTick = [&] {
        AutomixController& automix = r.automix();
        if (automix.preparingBridge()) ++bridgeAsked;
        if (!queueWithBridge && !r.messages.empty()) queueWithBridge = automix.queue();
        for (int i = 0; i < 2; ++i) {
            DeckViewModel& d = app.deck(i);
            if (!d.track()) continue;
            if (d.track()->id == t124.id && automix.history().empty()) t124BeforeBridge = true;
            if (!d.track()->isBridge() || !d.isPlaying()) continue;
            const auto& glide = AutomixAccess::glide(automix);
            bridgeTicks.push_back({d.currentTime(), d.effectiveBPM().value_or(0), glide && glide->deck == i});
        }
    };
    double lastPlaying = 0;
    while (r.automix().isOn() && r.now() < 300) {
        r.block();
        if (HasFatalFailure()) return;
        if (r.transitions.size() == 2 && app.deck(r.automix().currentDeck().value_or(0)).isPlaying())
            lastPlaying = r.now();
    }
    ASSERT_FALSE(r.automix().isOn()) << "still on at " << r.now() << " s";
    for (const auto& m : r.messages) std::printf("message: %s\n", m.c_str());

    // The bridge: asked for once, put in ahead of T124 with its message, and
    // T124 not loaded until the bridge was playing.
    EXPECT_EQ(bridgeAsked, 1);
    EXPECT_FALSE(t124BeforeBridge);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front(), "Added a Bridge (128 → 124 BPM, clip “Loop”) before “" + t124.title + "”.");
    ASSERT_TRUE(queueWithBridge);
    ASSERT_EQ(queueWithBridge->size(), 2u);
    const AutomixController::Item bridgeEntry = queueWithBridge->front();
    EXPECT_TRUE(bridgeEntry.isAutoBridge);
    EXPECT_EQ(queueWithBridge->back().id, t124Entry);
    const LibraryTrack bridge = bridgeEntry.track;
    ASSERT_TRUE(bridge.tempoMap);
    EXPECT_EQ(*bridge.tempoMap, TempoMap(128, 124, 16, 32, 16, 4, 0));

    // Into the bridge and out of it: two synced, pre-rolled Smooth Fades over
    // the bridge's own 4-bar intro and outro, A → B → A.
    EXPECT_EQ(r.mixLines(), std::vector<std::string>(2, "Automix: Smooth Fade over 4 bars, sync true, pre-rolled true"));
    ASSERT_EQ(r.transitions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("transition " + std::to_string(i + 1));
        EXPECT_EQ(r.transitions[i].from, int(i));
        ASSERT_EQ(r.transitions[i].to, 1 - int(i));
        EXPECT_TRUE(r.transitions[i].outgoingStoppedAtEnd);
    }

    // The end.
    EXPECT_EQ(r.messages.back(), "Automix finished — the queue is empty.");
    EXPECT_EQ(r.automix().status(), AutomixController::Status::off);
    const auto& history = r.automix().history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, t128.id);
    EXPECT_EQ(history[1].id, bridge.id);
    ASSERT_TRUE(r.automix().current());
    EXPECT_EQ(r.automix().current()->id, t124Entry);
    EXPECT_EQ(r.automix().current()->track.id, t124.id);

    // The bridge deck's tempo: the engine deck stays at ratio 1 in every
    // block it plays (no glide; sync holds it at 0 %), and the model's tempo
    // at the playhead is 128 BPM for the 16 intro beats (7.5 s), falls to
    // 124 BPM over the 32 ramp beats (to 7.5 + 480 × ln(128/124) = 22.7394 s)
    // and stays there.
    const int b = r.transitions[0].to;
    int bridgeBlocks = 0;
    for (const BlockRecord& rec : r.blocks) {
        if (rec.frame < r.transitions[0].beginFrame || rec.frame >= r.transitions[1].handOverFrame) continue;
        ++bridgeBlocks;
        EXPECT_EQ(rec.deck[std::size_t(b)].tempo, 1.0) << "at " << rec.time << " s";
    }
    EXPECT_GT(bridgeBlocks, 0);
    const double rampStart = 16 * 60.0 / 128, rampEnd = rampStart + 480 * std::log(128.0 / 124);
    std::array<int, 3> ticks{}; // intro, ramp, outro
    double previous = 1e9;
    for (const BridgeTick& t : bridgeTicks) {
        EXPECT_FALSE(t.glides) << t.position;
        if (t.position < rampStart - 1e-3) {
            ++ticks[0];
            EXPECT_NEAR(t.bpm, 128, 1e-9) << t.position;
        } else if (t.position > rampEnd + 1e-3) {
            ++ticks[2];
            EXPECT_NEAR(t.bpm, 124, 1e-9) << t.position;
        } else if (t.position > rampStart + 1e-3 && t.position < rampEnd - 1e-3) {
            ++ticks[1];
            EXPECT_LT(t.bpm, 128) << t.position;
            EXPECT_GT(t.bpm, 124) << t.position;
            EXPECT_LE(t.bpm, previous) << t.position;
        }
        previous = t.bpm;
    }
    EXPECT_GT(ticks[0], 0);
    EXPECT_GT(ticks[1], 0);
    EXPECT_GT(ticks[2], 0);
    // Played to its map's end, where the second mix ends and it is paused
    // within a tick and a block.
    const double bridgeEnd = bridge.tempoMap->endTime();
    EXPECT_GE(r.transitions[1].outgoingEndTime, bridgeEnd - 1e-3);
    EXPECT_LE(r.transitions[1].outgoingEndTime, bridgeEnd + kTickSeconds + double(kBlock) / kRate + 1e-3);
    std::printf("bridge: %d/%d/%d ticks in intro/ramp/outro, paused at %.3f s, its map ends at %.3f s\n", ticks[0],
                ticks[1], ticks[2], r.transitions[1].outgoingEndTime, bridgeEnd);

    // The ramp heard: between the two mixes only the bridge plays, and its
    // clicks, beats 17 to 47, lie a beat apart as the ramp has it. With the
    // tempo at beat k 128 − (k − 16) ÷ 8, beats j and k are
    // 480 × ln(bpm(j) ÷ bpm(k)) s apart: 14.2868 s from 17 to 47.
    const double clickDelay = detectorDelay(kLoop);
    {
        const Transition& in = r.transitions[0];
        const Transition& out = r.transitions[1];
        const auto solo = thirdOctaveBand(r.left, in.handOverFrame, out.beginFrame, kLoop.click);
        std::vector<double> clicks;
        for (int k = 17; k <= 47; ++k) {
            const auto at = r.timeAtPosition(b, bridge.tempoMap->time(k), in.handOverFrame, out.beginFrame);
            if (!at) continue;
            const auto o = onset(solo, std::size_t(*at * kRate) - in.handOverFrame, 0.05);
            if (o) clicks.push_back((*o - clickDelay) / kRate);
        }
        ASSERT_EQ(clicks.size(), 31u);
        const double span = clicks.back() - clicks.front();
        const double first = clicks[1] - clicks[0], last = clicks[30] - clicks[29];
        std::printf("ramp heard: beats 17-47 over %.4f s (expected %.4f), first beat %.2f ms (%.2f), last %.2f ms (%.2f)\n",
                    span, 480 * std::log(127.875 / 124.125), first * 1000, 480000 * std::log(127.875 / 127.75),
                    last * 1000, 480000 * std::log(124.25 / 124.125));
        EXPECT_NEAR(span, 480 * std::log(127.875 / 124.125), 0.010);
        EXPECT_NEAR(first, 480 * std::log(127.875 / 127.75), 0.002);
        EXPECT_NEAR(last, 480 * std::log(124.25 / 124.125), 0.002);
    }

    // Each mix: where both clicks are heard, the incoming one within ±7 ms of
    // the outgoing one (the renderer's ±5 ms and sync's ±2 ms), on at least 6
    // beats: the bridge on T128's beats, then T124 on the bridge's.
    for (std::size_t i = 0; i < 2; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("mix " + std::to_string(i + 1));
        std::vector<double> beats; // of the outgoing track, from the mix point
        for (int k = 0; k < 200; ++k) {
            const double at = i == 0 ? kT128.anchor + k * 60 / kT128.bpm : bridge.tempoMap->time(k);
            if (at >= t.plan.mixOut - 1e-6) beats.push_back(at);
        }
        const auto gaps = i == 0 ? clickGaps(r, t, beats, kT128.click, detectorDelay(kT128), kLoop.click, clickDelay)
                                 : clickGaps(r, t, beats, kLoop.click, clickDelay, kT124.click, detectorDelay(kT124));
        double worst = 0;
        for (double gap : gaps) {
            worst = std::max(worst, std::abs(gap));
            EXPECT_LE(std::abs(gap), 0.007);
        }
        std::printf("mix %zu: %zu beats heard together, worst %.2f ms apart\n", i + 1, gaps.size(), worst * 1000);
        EXPECT_GE(gaps.size(), 6u);
    }

    // No gap: from 0.25 s to the end of T124 no 50 ms span in which every
    // 10 ms window is below −60 dBFS.
    ASSERT_GT(lastPlaying, 0);
    const QuietSpan quiet =
        longestQuiet(r.left, std::size_t(0.25 * kRate), std::size_t(lastPlaying * kRate) - kBlock);
    EXPECT_LT(quiet.seconds, 0.05 - 1e-9) << "silent from " << double(quiet.at) / kRate << " s";
}
