// The automix render's rules: the pair it mixes, its lines and their
// numbers (never through the C locale), the phase trace and the jump.
#include "ZentropeUI/Harness/AutomixRenderRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

namespace qf::harness::render {
namespace {

LibraryTrack tempoTrack(std::string title, std::optional<double> bpm) {
    LibraryTrack t;
    t.title = std::move(title);
    t.bpm = bpm;
    return t;
}

// Pair holds indices into the library as given, lower tempo first, though neighbours are found in
// tempo order. For 120, 124, 126, 130 the gaps are 4, 2 and 4, so tracks 1 and 2 win. In the
// damaged case only 126 and 124 remain, giving 4 then 0.
TEST(AutomixRenderRules, ThePairIsTheClosestNeighboursTiesToTheLowerTempos) {
    struct Case {
        std::vector<std::optional<double>> bpms;
        std::optional<Pair> pair;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {{120, 124, 126, 130}, Pair{1, 2}},
        {{120, 122, 124}, Pair{0, 1}},
        {{128, 128}, Pair{0, 1}},                 // equal: library order
        {{130, 120, 121}, Pair{1, 2}},            // sorted, not library order
        {{124, std::nullopt, 126}, Pair{0, 2}},   // unanalysed skipped
        {{126, nan, 0.0, -5.0, 124}, Pair{4, 0}}, // damaged tempos skipped; the lower first
        {{124}, std::nullopt},
        {{124, std::nullopt}, std::nullopt},
        {{}, std::nullopt},
    };
    // Fewer than two usable tempos must give no pair rather than a track paired with itself.
    for (const auto& c : cases) {
        std::vector<LibraryTrack> tracks;
        for (const auto& b : c.bpms) tracks.push_back(tempoTrack("t", b));
        EXPECT_EQ(choosePair(tracks), c.pair) << c.bpms.size();
    }
}

// Two tracks are the least a pair needs; either flag alone holds the library back, even with five
// tracks.
TEST(AutomixRenderRules, TheLibraryIsReadyWithTwoTracksAndNothingRunning) {
    EXPECT_TRUE(libraryReady(2, false, false));
    EXPECT_FALSE(libraryReady(1, false, false));
    EXPECT_FALSE(libraryReady(5, true, false));
    EXPECT_FALSE(libraryReady(5, false, true));
}

// shortestText prints the fewest digits that read back as the same double, so 0.1 + 0.2 needs
// seventeen, and adds .0 to whole numbers without going to an exponent. NaN loses its sign, but
// signedFixedText keeps the minus of a value that rounds to zero.
TEST(AutomixRenderRules, NumbersAreShortestWithAFractionOrFixedAsPrintfWouldBe) {
    EXPECT_EQ(shortestText(124), "124.0");
    EXPECT_EQ(shortestText(127.83), "127.83");
    EXPECT_EQ(shortestText(12.5), "12.5");
    EXPECT_EQ(shortestText(100000), "100000.0");
    EXPECT_EQ(shortestText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(shortestText(std::nan("")), "nan");
    EXPECT_EQ(shortestText(-std::nan("")), "nan");
    EXPECT_EQ(signedFixedText(0.1, 2), "+0.10");
    EXPECT_EQ(signedFixedText(-0.001, 2), "-0.00");
    EXPECT_EQ(signedFixedText(0, 1), "+0.0");
    EXPECT_EQ(fixedText(3.04, 1), "3.0");
    EXPECT_EQ(fixedText(0.5, 2), "0.50");
}

TEST(AutomixRenderRules, LinesKeepTheirPointUnderACommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Whichever comma locale the machine has; the point stays either way.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "C.UTF-8");
    StatusValues v;
    v.seconds = 3.04;
    v.status = AutomixController::Status::mixing;
    v.progress = 0.5;
    v.crossfader = 0.1;
    v.phaseMs = 100;
    // The product isn't exactly -1.2 in binary; one decimal hides that.
    v.trimDb = -0.1 * 12;
    EXPECT_EQ(statusLine(v),
              "AUTOMIX-RENDER: t 3.0  mixing  progress 0.50  xfader +0.10  phase +100.0 ms  trim -1.2 dB");
    // The locale belongs to the whole process, so later tests would inherit the comma.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(AutomixRenderRules, ThePairPlanLoudnessAndFailureLines) {
    EXPECT_EQ(pairLine(tempoTrack("Low", 124), tempoTrack("High", 127.83)),
              "AUTOMIX-RENDER: Low (124.0) \u2192 High (127.83)");
    // Titles as stored, line breaks included.
    EXPECT_EQ(pairLine(tempoTrack("", 120), tempoTrack("a\nb", 121)), "AUTOMIX-RENDER:  (120.0) \u2192 a\nb (121.0)");

    AutomixPlan plan;
    plan.style = AutomixStyle::bassSwap;
    plan.bars = 4;
    plan.sync = true;
    plan.mixOut = 31;
    EXPECT_EQ(planLine(plan), "AUTOMIX-RENDER: style Bass Swap, 4 bars, sync true, mix at 31.0");
    plan.style = AutomixStyle::fade;
    plan.sync = false;
    // Printed in full: one fixed decimal would show 31.0, the same as the plan above.
    plan.mixOut = 30.967741935483872;
    EXPECT_EQ(planLine(plan), "AUTOMIX-RENDER: style Smooth Fade, 4 bars, sync false, mix at 30.967741935483872");

    // An absent loudness still fills its place as nan, so the line keeps its shape; a plan without
    // a reason likewise shows a dash.
    EXPECT_EQ(loudnessLine(-9.5, std::nullopt), "AUTOMIX-RENDER: loudness out -9.5 dB, in nan dB");
    EXPECT_EQ(noPlanLine(QStringLiteral("Deck B is empty")), "AUTOMIX-RENDER: no plan (Deck B is empty)");
    EXPECT_EQ(noPlanLine(std::nullopt), "AUTOMIX-RENDER: no plan (-)");
    EXPECT_EQ(recorderFailedLine("Permission denied"), "AUTOMIX-RENDER: recorder failed: Permission denied");
    EXPECT_EQ(doneLine(QStringLiteral("/tmp/out.m4a")), "AUTOMIX-RENDER: done \u2192 /tmp/out.m4a");
}

// The lead is taken within the beat and wrapped to at least -0.5 and below +0.5 of one. At 120 BPM
// a beat is 500 ms, so 0.1 s ahead gives +100, and exactly half a beat gives -250 rather than
// +250.
TEST(AutomixRenderRules, ThePhaseIsTheIncomingDecksLeadInMilliseconds) {
    const BeatGrid grid(120, 0, 4);
    struct Case {
        double incomingTime, outgoingTime, incomingPercent;
        std::string text;
    };
    const std::vector<Case> cases = {
        {10.1, 10.0, 0, "+100.0"},
        {10.25, 10.0, 0, "-250.0"}, // half a beat reads as behind
        {9.95, 10.0, 0, "-50.0"},
        {10.0, 10.0, 0, "+0.0"},
    };
    for (const auto& c : cases) {
        const PhaseInput in{grid, c.incomingTime, 120, c.incomingPercent};
        const PhaseInput out{grid, c.outgoingTime, 120, 0};
        EXPECT_EQ(signedFixedText(phaseMilliseconds(in, out), 1), c.text) << c.incomingTime;
    }
    // The follower's beats at its own played tempo: 124 BPM played 2 % slow
    // against 121.52, each 0.1 beat ahead: 0.1 × 60 / 121.52 s.
    const BeatGrid fast(124, 0, 4), slow(121.52, 0, 4);
    // 124 × 0.98 = 121.52, so both decks play at one tempo. The lead is 0.1 beat on the incoming
    // grid, about 49.37 ms at the played tempo; using the unshifted 124 would give about 48.39 and
    // miss the tolerance.
    const PhaseInput in{fast, 0.1 * 60 / 124, 124, -2};
    const PhaseInput out{slow, 0, 121.52, 0};
    EXPECT_NEAR(phaseMilliseconds(in, out), 0.1 * 60 / 121.52 * 1000, 1e-6);
}

// 40.5 - 12 = 28.5, while 7 - 12 would be negative and is held at the track's start.
TEST(AutomixRenderRules, TheJumpIsTwelveSecondsBeforeTheMixNotBeforeTheStart) {
    EXPECT_EQ(seekTarget(7), 0);
    EXPECT_EQ(seekTarget(12), 0);
    EXPECT_EQ(seekTarget(40.5), 28.5);
}

} // namespace
} // namespace qf::harness::render
