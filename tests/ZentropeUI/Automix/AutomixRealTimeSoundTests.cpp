// Automix heard in real time: the sound harness paced like a sound card, so
// audio goes on while the incoming deck's waveform and loudness are still
// being computed on the utility pool (the harness's usual hold would hide
// that). A track Mix-Now'd the moment its load lands must still come in on
// its first audible downbeat and at the outgoing track's loudness.
#include "AutomixSoundHarness.h"

#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Automix/AutomixMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

namespace {

// The outgoing track: 1.5 kHz clicks over an A chord, 6 dB below the usual fixture.
const ClickTrack kQuiet{124, 1500, {220, 330, 660}, 48, 0.25, 0.04, 0.3, 0.2};
// The incoming one: 4 kHz clicks over a D chord at the usual level, 30 s
// long, silent for its first 3.8 s. Its grid runs from 0.25 s, so its first
// audible downbeat is beat 8.
const ClickTrack kLoud{124, 4000, {293.66, 587.33, 880}, 30, 0.25, 0.08, 0.6, 0.4, 3.8};
const double kFirstAudibleDownbeat = 0.25 + 8 * 60.0 / 124;

// Holds the incoming track's waveform-and-loudness pass (the shorter file)
// until the test opens it, as a busy machine would.
constexpr const char* kIncomingPass = "incoming sketch";

} // namespace

TEST(AutomixRealTimeSound, AMixNowRightAfterTheLoadWaitsForTheWaveformAndLoudness) {
    Gate gate;
    gate.hold(kIncomingPass);
    SoundRun::Options options;
    options.separateStems = false;
    options.beforeSketch = [&gate](const DecodedTrack& t) {
        if (double(t.frameCount()) < 40 * t.sampleRate()) gate.pass(kIncomingPass);
    };
    SoundRun r(options);
    // Whatever fails below, no pool thread stays at the gate.
    struct Release {
        Gate& gate;
        ~Release() { gate.openAll(); }
    } release{gate};

    AppModel& app = r.app();
    const LibraryTrack quiet = r.import(kQuiet, "quiet.wav");
    const LibraryTrack loud = r.import(kLoud, "loud.wav");
    ASSERT_TRUE(quiet.bpm && loud.bpm);
    ASSERT_TRUE(pumpUntil([&] {
        return !app.library().analysisProgress() && !app.library().isAnalyzing(quiet.id) &&
               !app.library().isAnalyzing(loud.id);
    }));
    auto settings = r.automix().settings();
    settings.style = AutomixStyle::fade;
    r.automix().settings = settings;
    app.activeDeckIndex = 0;
    r.automix().add({quiet, loud});
    r.automix().start();
    DeckViewModel& in = app.deck(1);
    // Real time until the transition has begun with the incoming deck
    // analysed: from then on nothing is left to wait for.
    r.realTime = [&] { return r.transitions.empty() || in.isAnalyzingWaveform(); };

    std::optional<double> mixNowAt, openedAt;
    int analysingTicks = 0, fixedWhileAnalysing = 0;
    r.afterTick = [&] {
        AutomixController& automix = r.automix();
        if (!mixNowAt) {
            if (automix.status() != AutomixController::Status::playing || !in.track() ||
                in.track()->id != loud.id || in.isLoading())
                return;
            // The load has just landed: Mix Now at once.
            mixNowAt = r.now();
            EXPECT_TRUE(in.isAnalyzingWaveform());
            automix.mixNow();
            return;
        }
        if (!in.isAnalyzingWaveform() && !app.deck(0).isAnalyzingWaveform()) return;
        ++analysingTicks;
        // Nothing is fixed while a deck analyses: no plan, no countdown, no pre-roll.
        if (automix.plan() || automix.secondsToMix() || in.isPlaying() || !r.transitions.empty())
            ++fixedWhileAnalysing;
        if (!openedAt && r.now() >= *mixNowAt + 1.0) {
            openedAt = r.now();
            gate.open(kIncomingPass);
        }
    };
    const auto handedOver = [&] { return !r.transitions.empty() && r.transitions[0].handOverFrame > 0; };
    ASSERT_TRUE(r.runWhile(
        [&] { return !handedOver() || r.now() < double(r.transitions[0].handOverFrame) / kRate + 1.5; }, 45))
        << "at " << r.now() << " s, status " << int(r.automix().status());

    ASSERT_TRUE(mixNowAt && openedAt);
    std::printf("Mix Now at %.3f s; the incoming pass held until %.3f s; %d ticks while it analysed\n", *mixNowAt,
                *openedAt, analysingTicks);
    // Audio went on while the deck analysed: a second of it, 30 ticks.
    EXPECT_GE(analysingTicks, 29);
    EXPECT_EQ(fixedWhileAnalysing, 0);

    ASSERT_EQ(r.transitions.size(), 1u);
    const Transition& t = r.transitions[0];
    EXPECT_EQ(t.from, 0);
    ASSERT_EQ(t.to, 1);
    EXPECT_EQ(t.plan.style, AutomixStyle::fade);
    EXPECT_EQ(t.plan.bars, 8);
    // Mix Now's point, a downbeat of the outgoing track after the analysis,
    // not the planned one at beat 64 (31.2 s).
    const double bar = 4 * 60 / kQuiet.bpm;
    const double bars = (t.plan.mixOut - kQuiet.anchor) / bar;
    EXPECT_NEAR(bars, std::round(bars), 1e-6);
    EXPECT_GT(t.plan.mixOut, *openedAt);
    EXPECT_LT(t.plan.mixOut, 30.0);
    // The incoming track comes in on its first audible downbeat, not in its
    // silence: in the plan, and on the engine as the outgoing deck passes the mix point.
    EXPECT_NEAR(t.plan.mixIn, kFirstAudibleDownbeat, 1e-6);
    const std::size_t mixFrom = t.beginFrame - std::size_t(kRate);
    const auto outAt = r.timeAtPosition(t.from, t.plan.mixOut, mixFrom, t.handOverFrame);
    const auto inAt = r.timeAtPosition(t.to, t.plan.mixIn, mixFrom, t.handOverFrame);
    ASSERT_TRUE(outAt && inAt);
    std::printf("the incoming deck reached its mix-in %.2f ms after the outgoing deck its mix point\n",
                (*inAt - *outAt) * 1000);
    EXPECT_NEAR(*inAt, *outAt, 0.001);

    // Heard: two bars into the fade the incoming chord sounds at the crossfade
    // law's level: 0.08 × the crossfader's gain × the channel fader and
    // master (0.85² each) × its trim × its channel EQ's gain there.
    const auto at = r.timeAtPosition(t.from, t.plan.mixOut + 2 * bar, t.beginFrame, t.handOverFrame);
    ASSERT_TRUE(at);
    const BlockRecord* rec = r.blockAt(*at);
    ASSERT_TRUE(rec);
    const AutomixFrame f = AutomixPlanner::frame(t.plan.style, 0.25);
    const auto gains = AppModel::crossfaderGains(AutomixMath::mappedCrossfader(f.crossfader, t.from),
                                                 AppModel::CrossfaderCurve::smooth);
    const ChannelEQ eq{DeckViewModel::eqGainDb(f.incomingLow, false), DeckViewModel::eqGainDb(f.incomingMid, false),
                       DeckViewModel::eqGainDb(f.incomingHigh, false), f.incomingFilter};
    const double hz = kLoud.chord[2];
    const double expected = kLoud.partial * gains.b * std::pow(0.85, 4) *
                            std::pow(10, rec->deck[1].trim * 12 / 20) * channelEQGain(eq, hz);
    const double heard = partialLevel(r.left, std::size_t(*at * kRate), hz);
    std::printf("two bars in: the incoming chord at %.2f dBFS, expected %.2f\n", dB(heard), dB(expected));
    EXPECT_NEAR(dB(heard), dB(expected), 1.0);

    // The loudness match: the incoming partial after the hand-over within
    // 1 dB of the outgoing one before the transition (the files differ by 6 dB).
    const double before = partialLevel(r.left, t.beginFrame - std::size_t(kRate), kQuiet.chord[2]);
    const double after = partialLevel(r.left, t.handOverFrame + std::size_t(kRate), kLoud.chord[2]);
    std::printf("outgoing %.2f dBFS before, incoming %.2f dBFS after (trim %.2f dB)\n", dB(before), dB(after),
                t.incomingTrimDb);
    EXPECT_NEAR(dB(after), dB(before), 1.0);
    EXPECT_LT(dB(partialLevel(r.left, t.beginFrame - std::size_t(kRate), kLoud.chord[2])), -60);
    EXPECT_LT(dB(partialLevel(r.left, t.handOverFrame + std::size_t(kRate), kQuiet.chord[2])), -60);
}
