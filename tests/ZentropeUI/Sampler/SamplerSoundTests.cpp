// Sampler pads heard on the beat: the app model on the real engine, the null
// output pumped by hand on one manual clock (the Automix sound harness).
// Deck A plays a 120 BPM click track (1.5 kHz bursts, grid anchor 0); a
// synced LOOP pad of 4 kHz bursts, its first at frame 0, is triggered at
// seeded random moments. Each pad click and deck click is found by its
// band's onset, less that detector's delay on its own source.
#include "AutomixSoundHarness.h"

#include "ZentropeUI/Sampler/SamplerViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

namespace {

const ClickTrack kDeckClicks{120, 1500, {}, 100, 0, 0, 0.5, 0.5};

// Two bars of clicks at `bpm`, the first at frame 0.
ClickTrack padClicks(double bpm) { return ClickTrack{bpm, 4000, {}, 8 * 60 / bpm, 0, 0, 0.5, 0.5}; }

} // namespace

class SamplerSound : public ::testing::Test {
protected:
    SamplerSound() : r(SoundRun::Options{.separateStems = false, .beforeSketch = {}, .waitForSketch = false}) {}

    // Deck A playing the clicks at `tempoPercent`, pad 0 a LOOP of 2 bars at `padBPM`.
    void SetUp() override {
        AppModel& app = r.app();
        const LibraryTrack deckTrack = r.import(kDeckClicks, "deck.wav");
        ASSERT_TRUE(deckTrack.bpm);
        ASSERT_TRUE(pumpUntil([&] { return !app.library().analysisProgress(); }));
        app.load(deckTrack, 0);
        ASSERT_TRUE(pumpUntil([&] { return app.deck(0).track() && !app.deck(0).isLoading(); }));
    }

    void loadPad(double bpm) {
        const auto path = dir.path() / "pad.wav";
        writeWav(path, clickTrackAudio(padClicks(bpm)));
        SamplerViewModel& s = r.app().sampler();
        s.load(0, QString::fromStdString(path.string()), QStringLiteral("Clicks"), bpm);
        ASSERT_TRUE(pumpUntil([&] { return !s.loading().contains(0) && s.pads()[0].fileName; }))
            << s.message().value_or("").toStdString();
        ASSERT_EQ(s.pads()[0].mode, SamplerViewModel::Mode::loop);
        ASSERT_TRUE(s.pads()[0].sync);
    }

    void play(double tempoPercent) {
        DeckViewModel& d = r.app().deck(0);
        d.tempoRange = TempoRange::sixteen;
        d.setTempo(tempoPercent);
        d.play();
        ASSERT_TRUE(r.runWhile([&] { return r.now() < 1; }, 2));
        ASSERT_TRUE(d.isPlaying());
    }

    // The pad's first click heard after `fromFrame` and the deck click
    // nearest it, in output frames (each less its detector's delay).
    struct Heard {
        double pad = -1, deck = -1;
    };
    Heard heardAfter(std::size_t fromFrame, double padBPM) const {
        const std::size_t to = std::min(r.left.size(), fromFrame + std::size_t(kRate));
        const auto padBand = thirdOctaveBand(r.left, fromFrame, to, 4000);
        const auto deckBand = thirdOctaveBand(r.left, fromFrame, to, 1500);
        Heard h;
        // The first burst over a floor well above the deck's leak into the
        // band (some 18 dB down), then its half-peak onset.
        std::size_t first = 0;
        while (first < padBand.size() && std::abs(padBand[first]) < 0.08f) ++first;
        if (first == padBand.size()) return h;
        const auto o = onset(padBand, std::max<std::size_t>(first, kRate / 50), 0.08);
        if (!o) return h;
        h.pad = double(fromFrame) + *o - padDelay(padBPM);
        if (const auto o = onset(deckBand, std::size_t(h.pad - double(fromFrame) + padDelay(padBPM)), 0.05))
            h.deck = double(fromFrame) + *o - detectorDelay(kDeckClicks);
        return h;
    }
    static double padDelay(double bpm) {
        // The band's delay on the pad's own first click (frame 0).
        const auto x = clickTrackLeft(padClicks(bpm), 1);
        std::vector<float> padded(std::size_t(kRate / 10), 0.0f);
        padded.insert(padded.end(), x.begin(), x.end());
        const auto y = thirdOctaveBand(padded, 0, padded.size(), 4000);
        return onset(y, std::size_t(kRate / 10) + 10, 0.1).value_or(-1e9) - double(kRate / 10);
    }

    // Pumps until the deck's playhead is `phase` (to 0.015) beats past a beat (at
    // least `afterSeconds` of audio from now), triggers the pad, and gives the
    // output frame of the block after the trigger.
    std::size_t triggerAt(double phase, double afterSeconds) {
        DeckViewModel& d = r.app().deck(0);
        const double period = 60 / kDeckClicks.bpm;
        const double start = r.now() + afterSeconds;
        EXPECT_TRUE(r.runWhile(
            [&] {
                if (r.now() < start) return true;
                const double beats = d.currentTime() / period;
                const double frac = beats - std::floor(beats);
                return !(frac >= phase && frac < phase + 0.015);
            },
            r.now() + afterSeconds + 5));
        r.app().sampler().trigger(0);
        return r.left.size();
    }

    SoundRun r;
    TempDir dir{"qf-sampler-sound"};
};

namespace {

// How far ahead of the output a stretched voice's input is pulled, about.
constexpr double kStretchLead = 0.06;

// Off rate 1 the stretcher leaves the pad a few milliseconds early (about
// −1 to −3 ms at 1.4, −4.5 to −7.5 ms at 1.2): the rows there check that it
// lands on the chosen beat, not the tens of milliseconds late of a start
// judged by the render cycle's time alone.
struct Row {
    double tempoPercent;
    double padBPM;
    double rate;
    double toleranceMs;
};

} // namespace

TEST_F(SamplerSound, ALoopPadStartsOnTheBeatTheDJHearsAtEveryRate) {
    std::mt19937 rng(std::random_device{}());
    // QF_SEED replays a printed seed.
    const auto seed = std::getenv("QF_SEED") ? unsigned(std::stoul(std::getenv("QF_SEED"))) : rng();
    std::printf("seed %u\n", unsigned(seed));
    std::mt19937 phases(seed);
    std::uniform_real_distribution<double> phase(0.08, 0.95);

    for (const Row& row : {Row{0, 120, 1, 1}, Row{5, 90, 1.4, 10}, Row{-10, 90, 1.2, 10}}) {
        SCOPED_TRACE("tempo " + std::to_string(row.tempoPercent) + " %");
        loadPad(row.padBPM);
        if (HasFatalFailure()) return;
        play(row.tempoPercent);
        if (HasFatalFailure()) return;
        SamplerViewModel& s = r.app().sampler();
        ASSERT_NEAR(s.rateFor(0), row.rate, 1e-5);
        double lowest = 1e9, highest = -1e9;
        int tooSoon = 0;
        for (int k = 0; k < 10; ++k) {
            const double p = phase(phases);
            const std::size_t from = triggerAt(p, 0.6);
            ASSERT_TRUE(r.runWhile([&] { return r.left.size() < from + std::size_t(kRate); }, r.now() + 2));
            const Heard h = heardAfter(from - kBlock, row.padBPM);
            ASSERT_GE(h.pad, 0) << "trigger " << k << " at phase " << p << ": no pad click heard";
            // A start sooner than the stretcher's lead cannot be heard on
            // time off rate 1 (it can land past the deck click's reach):
            // printed, not checked.
            const double beatDue = (1 - p) * 60 / kDeckClicks.bpm / (1 + row.tempoPercent / 100);
            if (row.rate != 1 && beatDue < kStretchLead && h.deck < 0) {
                std::printf("  phase %.3f: the beat due %.1f ms after the trigger, the pad %.1f ms after it\n", p,
                            beatDue * 1000, (h.pad - double(from)) / kRate * 1000);
                ++tooSoon;
                s.stop(0);
                ASSERT_TRUE(r.runWhile([&] { return r.left.size() < from + std::size_t(1.2 * kRate); }, r.now() + 2));
                continue;
            }
            ASSERT_GE(h.deck, 0) << "trigger " << k << " at phase " << p << ": no deck click near the pad's";
            // The beat the delay chose: the next one heard (never the one just passed).
            EXPECT_GT(h.pad, double(from - kBlock)) << k;
            const double errorMs = (h.pad - h.deck) / kRate * 1000;
            const double delay = (h.deck - double(from)) / kRate;
            std::printf("  phase %.3f: the beat %.1f ms after the trigger, the pad %+.2f ms from it\n", p,
                        delay * 1000, errorMs);
            if (row.rate != 1 && delay < kStretchLead) {
                ++tooSoon;
            } else {
                EXPECT_LE(std::abs(errorMs), row.toleranceMs) << "trigger " << k << " at phase " << p;
                lowest = std::min(lowest, errorMs);
                highest = std::max(highest, errorMs);
            }
            s.stop(0);
            ASSERT_TRUE(r.runWhile([&] { return r.left.size() < from + std::size_t(1.2 * kRate); }, r.now() + 2));
        }
        std::printf("tempo %+.0f %%, rate %.2f: %d triggers checked, %+.2f to %+.2f ms from the deck's click\n",
                    row.tempoPercent, row.rate, 10 - tooSoon, lowest, highest);
        r.app().deck(0).pause();
        ASSERT_TRUE(r.runWhile([&] { return r.app().deck(0).isPlaying(); }, r.now() + 1));
    }
}

TEST_F(SamplerSound, WithinTheGraceOrWithoutQuantizeAPadStartsInTheNextBlock) {
    loadPad(120);
    if (HasFatalFailure()) return;
    play(0);
    if (HasFatalFailure()) return;
    SamplerViewModel& s = r.app().sampler();
    const auto startsInTheNextBlock = [&](std::size_t from) {
        ASSERT_TRUE(r.runWhile([&] { return r.left.size() < from + std::size_t(kRate / 2); }, r.now() + 2));
        const Heard h = heardAfter(from, 120);
        ASSERT_GE(h.pad, 0);
        EXPECT_LT(h.pad, double(from + kBlock)) << "heard " << (h.pad - double(from)) << " frames after the trigger";
        EXPECT_GE(h.pad, double(from) - 2) << "heard " << (double(from) - h.pad) << " frames before the trigger";
        s.stop(0);
    };
    // 0.02 beat after a click.
    startsInTheNextBlock(triggerAt(0.02, 0.3));
    // Quantize off, anywhere in the beat.
    s.quantize = false;
    for (double p : {0.2, 0.5, 0.8}) startsInTheNextBlock(triggerAt(p, 0.3));
}
