// Beat sync through the app model: the hub's entry points, its tick and the
// deck hooks it wires, first on recording fakes, then heard on the real
// engine with the null output pumped by hand.
#include "AppTestSupport.h"

#include "Audio/NullOutput.h"
#include "Core/HostClock.h"
#include "Tasks/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace qf;
using namespace qf::test;

namespace {

// The hub on AppHarness, with a manual uptime (the host clock of the deck
// reads and the jog).
struct HubRig {
    ManualUptime uptime{1000};
    AppHarness h;
    std::vector<std::shared_ptr<FakeDeck>>& fakes = h.fakes;
    audio::FakeOutputBackend* output = h.output;
    AppModel* model;

    // With `fake` the decks drive recording fakes, else the engine's decks.
    explicit HubRig(bool fake) : h(AppHarness::Options{2, fake, std::nullopt}) { model = &h.build(); }
    DeckViewModel& deck(int i) { return model->deck(i); }

    // A fake deck with a 300 s track on a grid anchored at 0.1 s.
    void give(int i, std::optional<double> bpm, double at, bool playing) {
        fakes[std::size_t(i)]->loadTrack(300);
        deck(i).track = trackRecord(i + 1, bpm, std::nullopt, 0.1);
        deck(i).duration = 300;
        fakes[std::size_t(i)]->playhead = at;
        if (playing) deck(i).play();
    }
};

TEST(AppModelSync, TheHubElectsPublishesAndTellsWhyADeckCannotSync) {
    HubRig r(true);
    r.fakes[0]->loadTrack(300);
    r.deck(0).track = trackRecord(1, 127.6); // a live recording: a BPM and no grid
    r.model->toggleSync(0);
    ASSERT_TRUE(r.model->notice().has_value());
    EXPECT_TRUE(r.model->notice()->startsWith(QStringLiteral("Deck A is a live recording (~128 BPM)")));
    EXPECT_EQ(r.model->masterDeckIndex(), std::nullopt);

    r.give(0, 120, 20.1, true);
    r.give(1, 128, 40.3, true);
    r.model->toggleSync(1);
    EXPECT_EQ(r.model->masterDeckIndex(), 0);
    EXPECT_TRUE(r.deck(0).isSyncMaster());
    EXPECT_TRUE(r.deck(1).syncEnabled());
    EXPECT_NEAR(r.deck(1).tempoPercent(), -6.25, 1e-9);

    r.model->toggleSync(5); // names no deck
    r.model->toggleSync(-1);
    EXPECT_EQ(r.model->alignedTime(7), std::nullopt);
    EXPECT_EQ(r.model->masterDeckIndex(), 0);
}

TEST(AppModelSync, TheTickPullsAFollowerIntoPhaseAndItsFaderDropsIt) {
    HubRig r(true);
    r.give(0, 120, 20.1, true);
    r.give(1, 120, 40.1, true);
    r.model->toggleSync(1);
    r.fakes[1]->playhead = 40.2; // 0.2 beats ahead
    r.fakes[1]->clearRecords();
    r.model->tickOnce();
    EXPECT_EQ(r.fakes[1]->bends, std::vector<double>{-0.03});

    r.deck(1).faderPosition().set(0.25); // the hub hears the user's move
    EXPECT_FALSE(r.deck(1).syncEnabled());
    EXPECT_EQ(r.deck(1).syncBend, 0);
    EXPECT_EQ(r.fakes[1]->bends.back(), 0);
}

TEST(AppModelSync, AStoppedFollowerStartsInPhaseThroughTheHubsHooks) {
    HubRig r(true);
    r.give(0, 120, 20.225, true);
    r.give(1, 120, 40, false);
    r.model->toggleSync(1);
    r.fakes[1]->clearRecords();
    r.deck(1).play();
    EXPECT_EQ(r.fakes[1]->seeks.size(), 1u);
    EXPECT_NEAR(r.fakes[1]->seeks[0], 40.225, 1e-9); // 0.45 beats early

    r.deck(1).pause();
    r.deck(1).hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 12.1, HotCue::defaultColor(0), {})}};
    r.fakes[1]->clearRecords();
    r.deck(1).hotCuePressed(0);
    ASSERT_EQ(r.fakes[1]->seeks.size(), 1u);
    EXPECT_NEAR(r.fakes[1]->seeks[0], 12.225, 1e-9);
    EXPECT_EQ(r.fakes[1]->plays, 1);
}

// ---- heard on the real engine ----

constexpr double kRate = 48000;
constexpr double kAnchor = 0.1;

// A click at every beat: a 10 ms burst starting at full height (a cosine),
// on one channel only, so the master output tells the decks apart.
std::shared_ptr<const DecodedTrack> clickTrack(double bpm, double hz, bool left, double seconds = 60) {
    std::vector<float> on(std::size_t(seconds * kRate), 0.0f), off(on.size(), 0.0f);
    const double period = 60 / bpm;
    for (double beat = kAnchor; beat + 0.01 < seconds; beat += period) {
        const auto start = std::size_t(std::llround(beat * kRate));
        for (std::size_t i = 0; i < std::size_t(0.01 * kRate); ++i)
            on[start + i] = float(0.5 * std::cos(2 * std::numbers::pi * hz * double(i) / kRate));
    }
    return left ? DecodedTrack::copyOf(on, off, kRate) : DecodedTrack::copyOf(off, on, kRate);
}

// Onsets in seconds: the first sample over the threshold after 50 ms quiet.
std::vector<double> onsets(const float* samples, std::size_t count) {
    std::vector<double> out;
    std::size_t quietSince = 0;
    bool quiet = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(samples[i]) > 0.02f) {
            if (quiet && i - quietSince > std::size_t(0.05 * kRate)) out.push_back(double(i) / kRate);
            quiet = false;
            quietSince = i;
        } else if (!quiet && i - quietSince > std::size_t(0.02 * kRate)) {
            quiet = true;
        }
    }
    return out;
}

TEST(AppModelSync, ASyncedDeckIsHeardOnTheMastersBeat) {
    HubRig r(false);
    const double seconds = 22;
    r.output->setCaptureCapacity(std::uint32_t(seconds * kRate) + 4096);
    const struct {
        double bpm, hz;
        bool left;
        double start;
    } tracks[] = {{120, 1000, true, 5.0}, {126, 2500, false, 7.33}};
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = r.deck(i);
        d.deck->load(clickTrack(tracks[i].bpm, tracks[i].hz, tracks[i].left));
        d.track = trackRecord(i + 1, tracks[i].bpm, std::nullopt, kAnchor);
        d.duration = 60;
        d.deck->seek(tracks[i].start);
    }
    const auto tick = [&] {
        const std::uint32_t frames = std::uint32_t(std::lround(0.033 * kRate));
        r.output->pump(frames, HostClock::now());
        r.uptime.advance(double(frames) / kRate);
        r.model->tickOnce();
        for (const auto& d : r.model->decks()) d->pollOnce();
    };
    tick(); // the seeks land
    r.deck(0).play();
    r.deck(1).play();
    tick();
    r.model->toggleSync(1);
    ASSERT_EQ(r.model->masterDeckIndex(), 0);
    tick(); // the jump into phase lands
    // Knocked 30 ms out of phase (a hand on the platter): the phase
    // correction must pull it back within the first two seconds.
    r.deck(1).deck->jump(0.03);
    r.output->clearCapture();
    while (r.output->capturedFrames() < std::uint32_t(seconds * kRate)) tick();

    const std::size_t n = r.output->capturedFrames();
    const auto a = onsets(r.output->captured(0), n);
    const auto b = onsets(r.output->captured(1), n);
    ASSERT_GT(a.size(), 40u);
    ASSERT_GT(b.size(), 38u);
    // A pulled-in follower rests just inside the dead band (0.004 beats, 2 ms
    // at 120 BPM); onsets are timed to a sample.
    const double kLimit = 0.002 + 1 / kRate;
    int judged = 0;
    double worst = 0;
    for (double t : b) {
        if (t < 2) continue;
        double nearest = 1e9;
        for (double u : a) nearest = std::abs(u - t) < std::abs(nearest) ? u - t : nearest;
        worst = std::max(worst, std::abs(nearest));
        EXPECT_LE(std::abs(nearest), kLimit) << "B's click at " << t << " s";
        ++judged;
    }
    EXPECT_GE(judged, 38);
    RecordProperty("worst_ms", std::to_string(worst * 1000));
    // A's beats stay where A's own tempo puts them: sync never moves the master.
    for (std::size_t i = 1; i < a.size(); ++i) EXPECT_NEAR(a[i] - a[i - 1], 0.5, 0.0005);
}

} // namespace
