/*
 * Checks how narration clips become volume ramps and how a gain is read back from them. `clips`
 * builds placements from pairs of start and length, `DuckEnvelope::make` turns them into ramps,
 * and `expectRamps` compares the result with a table. A clip at 2.25 lasting 3 gives a window from
 * 1.9 to 5.65, that is 0.35 before the clip to 0.4 after it. The ramp down ends where the window
 * starts, and the ramp up begins where it ends.
 */
#include "ZentropeUI/Harness/DuckEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qf::tutorial;
using Ramp = DuckEnvelope::Ramp;

namespace {

std::vector<VoicePlacement> clips(std::initializer_list<std::pair<double, double>> list) {
    std::vector<VoicePlacement> out;
    for (auto [at, seconds] : list) out.push_back({"clip.wav", at, seconds});
    return out;
}

void expectRamps(const DuckEnvelope& env, const std::vector<Ramp>& want, const char* label) {
    EXPECT_EQ(env.startVolume, 0.55) << label;
    // A size mismatch leaves this helper before the loop can index past the shorter list; the
    // calling test still goes on to its next case.
    ASSERT_EQ(env.ramps.size(), want.size()) << label;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(env.ramps[i].from, want[i].from, 1e-12) << label << " ramp " << i;
        EXPECT_NEAR(env.ramps[i].to, want[i].to, 1e-12) << label << " ramp " << i;
        EXPECT_NEAR(env.ramps[i].start, want[i].start, 1e-9) << label << " ramp " << i;
        EXPECT_NEAR(env.ramps[i].end, want[i].end, 1e-9) << label << " ramp " << i;
    }
}

} // namespace

TEST(DuckEnvelope, RampsFollowTheWindows) {
    // The second window ends at 10.4 without a ramp up: after the last window the volume stays at
    // 0.15 until the closing fade.
    const std::vector<Ramp> twoWindows = {
        {0.55, 0.15, 1.55, 1.9}, {0.15, 0.55, 5.65, 6.0}, {0.55, 0.15, 7.3, 7.65}, {0.15, 0, 58, 60}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Close windows are joined. In "merged" the gap runs from 5.65 to 5.85, so the volume stays
    // down, while a gap of 1.5 gets a ramp up and a ramp down.
    struct Case {
        const char* label;
        double T;
        std::vector<VoicePlacement> voices;
        std::vector<Ramp> ramps;
    } cases[] = {
        {"two windows", 60, clips({{2.25, 3}, {8.0, 2}}), twoWindows},
        {"merged", 60, clips({{2.25, 3}, {6.2, 1}}), {{0.55, 0.15, 1.55, 1.9}, {0.15, 0, 58, 60}}},
        {"no clips", 60, {}, {{0.55, 0, 58, 60}}},
        {"too short", 1.5, clips({{0.25, 1}}), {{0.55, 0, 0, 1.5}}},
        {"clamped at 0", 60, clips({{0.2, 1}}), {{0.55, 0.15, 0, 0}, {0.15, 0, 58, 60}}},
        {"out of order", 60, clips({{8.0, 2}, {2.25, 3}}), twoWindows},
        // Window ends 1.9+… : first (0.65, 2.4), next starts 0.99 s / 1.5 s later.
        {"0.99 s apart", 60, clips({{1.0, 1}, {3.74, 1}}), {{0.55, 0.15, 0.3, 0.65}, {0.15, 0, 58, 60}}},
        {"1.5 s apart",
         60,
         clips({{1.0, 1}, {4.25, 1}}),
         {{0.55, 0.15, 0.3, 0.65}, {0.15, 0.55, 2.4, 2.75}, {0.55, 0.15, 3.55, 3.9}, {0.15, 0, 58, 60}}},
        {"fade starts at the window's end", 10, clips({{7.0, 1}, {20, 1}}),
         {{0.55, 0.15, 6.3, 6.65}, {0.15, 0, 8.4, 10}}},
        {"non-finite skipped", 60, clips({{nan, 1}, {2.25, 3}, {8.0, std::numeric_limits<double>::infinity()}, {8.0, 2}}),
         twoWindows},
    };
    for (const auto& c : cases) expectRamps(DuckEnvelope::make(c.voices, c.T), c.ramps, c.label);
}

TEST(DuckEnvelope, GainInterpolatesAndSteps) {
    const auto env = DuckEnvelope::make(clips({{2.25, 3}, {8.0, 2}}), 60);
    EXPECT_NEAR(env.gain(0), 0.55, 1e-12);
    // 0.15 into a ramp 0.35 long, so about 0.379.
    EXPECT_NEAR(env.gain(1.7), 0.55 - 0.4 * (0.15 / 0.35), 1e-9);
    EXPECT_NEAR(env.gain(3.0), 0.15, 1e-12);
    EXPECT_NEAR(env.gain(6.5), 0.55, 1e-12);
    EXPECT_NEAR(env.gain(30), 0.15, 1e-12);
    EXPECT_NEAR(env.gain(59), 0.075, 1e-9);
    EXPECT_NEAR(env.gain(60), 0, 1e-12);

    const auto step = DuckEnvelope::make(clips({{0.2, 1}}), 60);
    // This ramp runs from 0 to 0, so its end value already holds at 0 and the start volume just
    // before it.
    EXPECT_NEAR(step.gain(0), 0.15, 1e-12);
    EXPECT_NEAR(step.gain(-0.01), 0.55, 1e-12);
}
