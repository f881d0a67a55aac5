// A queue played out, heard: the app model on the real engine and decoder,
// the null output pumped by hand in 256-frame blocks on one manual clock
// (host time and uptime), the driver fired for every 8 ms of audio and the
// polls and tick for every 33 ms (tests/ZentropeUI/support/AutomixSoundHarness).
// Seven generated tracks at 124 and 128 BPM with exact stored grids; six
// transitions, one of each style. Nothing here reads the wall clock: every
// figure is the same in every run.
#include "AutomixSoundHarness.h"

#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Automix/AutomixMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

TEST(AutomixQueueSound, SevenTracksPlayOutThroughSixTransitionsOfEveryStyle) {
    // Stems are never heard here: no separation competes for the cores.
    SoundRun r(SoundRun::Options{.separateStems = false});
    AppModel& app = r.app();
    std::vector<AutomixStyle> styles{AutomixStyle::fade, AutomixStyle::bassSwap, AutomixStyle::filter,
                                     AutomixStyle::cut, AutomixStyle::echoOut};
    // After each hand-over the next style.
    r.onHandOver = [&](Transition&) {
        if (r.automix().status() != AutomixController::Status::playing || styles.empty()) return;
        auto s = r.automix().settings();
        s.style = styles.front();
        styles.erase(styles.begin());
        r.automix().settings = s;
    };
    const LibraryTrack t124 = r.import(kT124, "t124.wav");
    const LibraryTrack t128 = r.import(kT128, "t128.wav");
    ASSERT_TRUE(t124.bpm && t128.bpm);
    // Nothing of the library's own analysis may land during the run.
    ASSERT_TRUE(pumpUntil([&] {
        return !app.library().analysisProgress() && !app.library().isAnalyzing(t124.id) &&
               !app.library().isAnalyzing(t128.id);
    }));
    const std::vector<LibraryTrack> queue{t124, t128, t124, t128, t124, t128, t124};
    app.activeDeckIndex = 0;
    r.automix().add(queue);
    const auto seventh = r.automix().queue().back().id;
    r.automix().start();

    double lastPlaying = 0; // audio time the last track was last heard playing
    while (r.automix().isOn() && r.now() < 400) {
        r.block();
        if (HasFatalFailure()) return;
        if (r.transitions.size() == 6 && app.deck(r.automix().currentDeck().value_or(0)).isPlaying()) lastPlaying = r.now();
    }
    ASSERT_FALSE(r.automix().isOn()) << "still on at " << r.now() << " s";

    // The run: six synced, pre-rolled transitions in the styles asked for.
    const std::vector<std::string> expectedLines{
        "Automix: Filter Sweep over 8 bars, sync true, pre-rolled true",
        "Automix: Smooth Fade over 8 bars, sync true, pre-rolled true",
        "Automix: Bass Swap over 8 bars, sync true, pre-rolled true",
        "Automix: Filter Sweep over 8 bars, sync true, pre-rolled true",
        "Automix: Power Cut over 1 bars, sync true, pre-rolled true",
        "Automix: Echo Out over 2 bars, sync true, pre-rolled true",
    };
    EXPECT_EQ(r.mixLines(), expectedLines);

    ASSERT_EQ(r.transitions.size(), 6u) << r.automix().message().value_or("").toStdString() << " first mixOut "
                                        << (r.transitions.empty() ? -1.0 : r.transitions[0].plan.mixOut);
    // Out of T124 the blends start at beat 64 (31.2177 s), Power Cut at beat
    // 80 (38.9597 s); out of T128 at 30.25 s, Echo Out at 37.75 s. Every mix-in is 0.25 s.
    const std::array<double, 6> mixOuts{31.2177, 30.25, 31.2177, 30.25, 38.9597, 37.75};
    for (std::size_t i = 0; i < 6; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("transition " + std::to_string(i + 1));
        EXPECT_EQ(t.from, int(i % 2)) << "odd ones out of A, even ones out of B";
        ASSERT_EQ(t.to, 1 - int(i % 2));
        EXPECT_NEAR(t.plan.mixOut, mixOuts[i], 1e-4);
        EXPECT_NEAR(t.plan.mixIn, 0.25, 1e-6);
        EXPECT_TRUE(t.plan.sync);
        // The outgoing deck paused within one tick of the transition's end.
        const double end = t.plan.mixOut + t.plan.beats() * 60 / t.outgoingBPM;
        EXPECT_TRUE(t.outgoingStoppedAtEnd);
        EXPECT_GE(t.outgoingEndTime, end - 1e-3);
        EXPECT_LE(t.outgoingEndTime, end + (0.033 + double(kBlock) / kRate) * t.outgoingRate + 1e-3);
    }

    // The end.
    EXPECT_EQ(r.automix().message(), std::optional<QString>(QString::fromUtf8("Automix finished — the queue is empty.")));
    EXPECT_EQ(r.automix().status(), AutomixController::Status::off);
    const auto& history = r.automix().history();
    ASSERT_EQ(history.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(history[i].id, queue[i].id) << i;
    ASSERT_TRUE(r.automix().current());
    EXPECT_EQ(r.automix().current()->id, seventh);
    EXPECT_FALSE(app.automixCurve());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(app.deck(i).syncEnabled()) << i;

    // 0.1 s after every hand-over only the incoming track is heard, at its
    // channel's and the master's gain and its loudness trim.
    for (std::size_t i = 0; i < 6; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("hand-over " + std::to_string(i + 1));
        const ClickTrack& in = i % 2 == 0 ? kT128 : kT124;
        const ClickTrack& out = i % 2 == 0 ? kT124 : kT128;
        const std::size_t at = t.handOverFrame + std::size_t(0.1 * kRate);
        const double expected = 0.08 * std::pow(0.85, 4) * std::pow(10, t.incomingTrimDb / 20);
        const double level = partialLevel(r.left, at, in.chord[2] * t.incomingRate);
        std::printf("hand-over %zu: %.2f dBFS, expected %.2f\n", i + 1, dB(level), dB(expected));
        EXPECT_NEAR(dB(level), dB(expected), 1.0);
        EXPECT_LT(dB(partialLevel(r.left, at, out.chord[2] * t.outgoingRate)), -60);
    }

    // The crossfade law: each partial at its expected level, 0.08 × the
    // crossfader's gain for the deck's side × the channel fader and master
    // (0.85² each) × the loudness trim × the channel EQ's gain at that
    // frequency, measured on a stand-alone node set to the frame's bands and
    // filter. Blends at p 0.2…0.8, Power Cut at 0.25/0.5/0.75 on the top
    // partial only (the lower ones sit on its sweeping high-pass), Echo Out at
    // 0.25. A point is where the outgoing playhead passes its beat.
    struct LawPoint {
        std::size_t transition;
        double p;
    };
    std::vector<LawPoint> points;
    for (std::size_t i = 0; i < 4; ++i)
        for (double p : {0.2, 0.35, 0.5, 0.65, 0.8}) points.push_back({i, p});
    for (double p : {0.25, 0.5, 0.75}) points.push_back({4, p});
    points.push_back({5, 0.25});
    int lawChecked = 0, lawSilent = 0;
    double lawWorst = 0;
    for (const LawPoint& point : points) {
        const Transition& t = r.transitions[point.transition];
        const double beat = t.mixStartBeat + point.p * t.plan.beats();
        const double trackTime = t.plan.mixOut + (beat - t.mixStartBeat) * 60 / t.outgoingBPM;
        const auto at = r.timeAtPosition(t.from, trackTime, t.beginFrame, t.handOverFrame);
        ASSERT_TRUE(at) << "transition " << point.transition + 1 << " p " << point.p;
        const BlockRecord* rec = r.blockAt(*at);
        ASSERT_TRUE(rec);
        const AutomixFrame f = AutomixPlanner::frame(t.plan.style, point.p);
        const auto gains = AppModel::crossfaderGains(AutomixMath::mappedCrossfader(f.crossfader, t.from),
                                                     AppModel::CrossfaderCurve::smooth);
        for (int side = 0; side < 2; ++side) { // 0 outgoing, 1 incoming
            const int deck = side == 0 ? t.from : t.to;
            const ClickTrack& track = (point.transition % 2 == 0) == (side == 0) ? kT124 : kT128;
            const auto& d = rec->deck[std::size_t(deck)];
            const double g = deck % 2 == 0 ? gains.a : gains.b;
            const ChannelEQ eq = side == 0
                ? ChannelEQ{DeckViewModel::eqGainDb(f.outgoingLow, false), DeckViewModel::eqGainDb(f.outgoingMid, false),
                            DeckViewModel::eqGainDb(f.outgoingHigh, false), f.outgoingFilter}
                : ChannelEQ{DeckViewModel::eqGainDb(f.incomingLow, false), DeckViewModel::eqGainDb(f.incomingMid, false),
                            DeckViewModel::eqGainDb(f.incomingHigh, false), f.incomingFilter};
            const bool topOnly = t.plan.style == AutomixStyle::cut;
            for (std::size_t k = topOnly ? 2 : 0; k < 3; ++k) {
                const double hz = track.chord[k] * d.tempo;
                const double expected = 0.08 * g * std::pow(0.85, 4) * std::pow(10, d.trim * 12 / 20) *
                                        channelEQGain(eq, hz);
                const double level = partialLevel(r.left, std::size_t(*at * kRate), hz);
                SCOPED_TRACE("transition " + std::to_string(point.transition + 1) + " p " + std::to_string(point.p) +
                             (side == 0 ? " outgoing " : " incoming ") + std::to_string(track.chord[k]) + " Hz");
                if (g == 0 || !d.playing) {
                    EXPECT_LT(dB(level), -60);
                    ++lawSilent;
                } else if (dB(expected) >= -50) {
                    EXPECT_NEAR(dB(level), dB(expected), 1.0);
                    lawWorst = std::max(lawWorst, std::abs(dB(level) - dB(expected)));
                    ++lawChecked;
                }
            }
        }
    }
    std::printf("crossfade law: %d partials within %.2f dB of expected, %d silenced\n", lawChecked, lawWorst,
                lawSilent);

    // Power Cut and Echo Out: the incoming channel reaches its full gain
    // within one tick and one block (38.3 ms) of the planned switch beat.
    for (std::size_t i : {4u, 5u}) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("cut " + std::to_string(i + 1));
        const auto out = std::size_t(t.from), in = std::size_t(t.to);
        const double switchAt = t.plan.mixOut + t.plan.beats() * 60 / t.outgoingBPM;
        const auto handOver = double(t.handOverFrame) / kRate;
        // The full gain: what the incoming channel has 0.1 s after the hand-over.
        float full = 0;
        double switchTime = -1, fullTime = -1;
        for (const auto& b : r.blocks)
            if (b.time >= handOver + 0.1) {
                full = b.deck[in].gain;
                break;
            }
        for (std::size_t k = 1; k < r.blocks.size(); ++k) {
            const auto& b = r.blocks[k];
            if (b.time < double(t.beginFrame) / kRate) continue;
            if (b.time > handOver + 0.1) break;
            if (switchTime < 0 && b.deck[out].position >= switchAt && r.blocks[k - 1].deck[out].position < switchAt)
                switchTime = b.time - (b.deck[out].position - switchAt) / t.outgoingRate;
        }
        ASSERT_GT(switchTime, 0);
        ASSERT_GT(full, 0.5f);
        for (const auto& b : r.blocks)
            if (b.time >= switchTime - 0.5 && b.deck[in].gain >= full - 1e-6f) {
                fullTime = b.time;
                break;
            }
        const double lateness = fullTime - switchTime;
        std::printf("%s: incoming full gain %.1f ms after the switch beat\n", i == 4 ? "Power Cut" : "Echo Out",
                    lateness * 1000);
        EXPECT_GE(lateness, 0.0);
        EXPECT_LE(lateness, 0.0383);
    }

    // Each click detector's delay, measured on its source.
    const std::array<double, 2> delays{detectorDelay(kT124), detectorDelay(kT128)};
    // Power Cut and Echo Out: the first four incoming clicks heard after the
    // switch lie on the outgoing grid continued, fitted on the outgoing's
    // clicks of the last bar before the switch (Echo Out: before its echo).
    for (std::size_t i : {4u, 5u}) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE(i == 4 ? "Power Cut grid" : "Echo Out grid");
        const ClickTrack& out = i % 2 == 0 ? kT124 : kT128;
        const ClickTrack& in = i % 2 == 0 ? kT128 : kT124;
        const double period = 60 / out.bpm;
        const double lastBar = t.plan.style == AutomixStyle::echoOut ? 0 : t.plan.beats() - 4;
        const std::size_t start = t.beginFrame - std::size_t(kRate), end = t.handOverFrame + std::size_t(2 * kRate);
        const BlockRecord* first = r.blockAt(double(t.beginFrame) / kRate);
        ASSERT_TRUE(first);
        const auto outBand =
            thirdOctaveBand(r.left, start, end, out.click * first->deck[std::size_t(t.from)].tempo);
        const auto inBand = thirdOctaveBand(r.left, start, end, in.click * t.incomingRate);
        // Least squares over the bar's four onsets: sample = a + b × beat.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const double beat = lastBar + k;
            const auto at = r.timeAtPosition(t.from, t.plan.mixOut + beat * period, start, t.handOverFrame);
            ASSERT_TRUE(at) << "beat " << beat;
            const auto o = onset(outBand, std::size_t(*at * kRate) - start, 0.01);
            ASSERT_TRUE(o) << "outgoing click at beat " << beat;
            const double y = *o - delays[i % 2];
            sx += beat, sy += y, sxx += beat * beat, sxy += beat * y, ++n;
        }
        const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
        // The clicks that start once the incoming channel is fully open.
        float full = 0;
        for (const auto& rec : r.blocks)
            if (rec.time >= double(t.handOverFrame) / kRate + 0.1) {
                full = rec.deck[std::size_t(t.to)].gain;
                break;
            }
        double open = -1;
        for (const auto& rec : r.blocks)
            if (rec.frame >= t.beginFrame && rec.deck[std::size_t(t.to)].gain >= full - 1e-6f) {
                open = double(rec.frame - start) + kBlock;
                break;
            }
        ASSERT_GT(open, 0);
        int found = 0;
        double worst = 0;
        for (double beat = t.plan.beats(); found < 4 && beat < t.plan.beats() + 12; ++beat) {
            const double predicted = a + b * beat;
            if (predicted < open) continue;
            const auto o = onset(inBand, std::size_t(std::lround(predicted)), 0.01);
            ASSERT_TRUE(o) << "incoming click at beat " << beat;
            const double gap = (*o - delays[1 - i % 2] - predicted) / kRate;
            EXPECT_LE(std::abs(gap), 0.002) << "beat " << beat;
            worst = std::max(worst, std::abs(gap));
            ++found;
        }
        EXPECT_EQ(found, 4);
        std::printf("%s: first %d incoming clicks within %.2f ms of the outgoing grid\n",
                    i == 4 ? "Power Cut" : "Echo Out", found, worst * 1000);
    }

    // Blends: wherever both clicks are heard at −40 dBFS or more (and each
    // well above the other's leak into its band), the
    // incoming one starts within ±2 ms of the outgoing one; on at least 12
    // beats a transition. Each band's delay is measured on its source.
    for (std::size_t i = 0; i < 4; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("blend " + std::to_string(i + 1));
        const ClickTrack& out = i % 2 == 0 ? kT124 : kT128;
        const ClickTrack& in = i % 2 == 0 ? kT128 : kT124;
        const double outDelay = delays[i % 2], inDelay = delays[1 - i % 2];
        const double period = 60 / out.bpm;
        std::vector<double> beats;
        for (std::int64_t k = 0; k < 120; ++k) {
            const double beat = out.anchor + double(k) * period;
            if (beat >= t.plan.mixOut) beats.push_back(beat);
        }
        const auto gaps = clickGaps(r, t, beats, out.click, outDelay, in.click, inDelay);
        const int heard = int(gaps.size());
        double worst = 0;
        for (std::size_t j = 0; j < gaps.size(); ++j) {
            worst = std::max(worst, std::abs(gaps[j]));
            EXPECT_LE(std::abs(gaps[j]), 0.002) << "click pair " << j;
        }
        std::printf("blend %zu: %d beats heard together, worst %.2f ms apart\n", i + 1, heard, worst * 1000);
        EXPECT_GE(heard, 12);
    }

    // No gap: from 0.25 s to the end of the seventh track no 50 ms span in
    // which every 10 ms window is below −60 dBFS (windows 1 ms apart).
    ASSERT_GT(lastPlaying, 0);
    const std::size_t from = std::size_t(0.25 * kRate), to = std::size_t(lastPlaying * kRate) - kBlock;
    const QuietSpan quiet = longestQuiet(r.left, from, to);
    EXPECT_LT(quiet.seconds, 0.05 - 1e-9) << "silent from " << double(quiet.at) / kRate << " s";
}
