/*
 * Checks how a loop is cut out of stereo audio and how its tempo follows from its length. Sources
 * filled with ramps are sliced, and expectSeam compares every frame of a result with the source
 * frames it must come from, so a wrong start or blend shows as a wrong number. Table cases then
 * cover input that gives no clip, and the tempo and bar count picked for a duration.
 */
#include "Bridge/ClipCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;

namespace {

// A float holds whole numbers exactly up to 16,777,216, so each left value names its own frame;
// the right channel's sign and scale expose swapped channels.
struct Source {
    std::vector<float> left, right;
    explicit Source(std::size_t frames) : left(frames), right(frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = float(i);
            right[i] = -float(i) * 0.5f;
        }
    }
    std::optional<ClipAudio> slice(double sr, double start, std::int64_t bars, double bpm, std::int64_t beatsPerBar,
                                   double crossfade) const {
        return ClipCapture::slice(left.data(), right.data(), std::int64_t(left.size()), sr, start, bars, bpm,
                                  beatsPerBar, crossfade);
    }
};

// Frames below x are the float blend of the loop with the music after it; the rest are copies.
void expectSeam(const ClipAudio& clip, const Source& s, std::int64_t h, std::int64_t x) {
    const auto n = clip.frameCount();
    const std::int64_t e = h + n;
    for (std::int64_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto& src = ch == 0 ? s.left : s.right;
            const float got = (ch == 0 ? clip.left : clip.right)[std::size_t(i)];
            float want = src[std::size_t(h + i)];
            // At i = 0 the weight m is 0, so the clip starts on the frame just after the loop and
            // the jump from its last frame to its first continues the music. With x = 0 nothing
            // past the loop is read.
            if (i < x) {
                const float m = float(i) / float(x);
                want = m * want + (1.0f - m) * src[std::size_t(e + i)];
            }
            ASSERT_EQ(got, want) << "frame " << i << " channel " << ch;
        }
    }
}

} // namespace

TEST(ClipCapture, SlicesBarsAndBlendsTheSeam) {
    // The start is 0.5 s × 44,100 = 22,050 and the loop 16 beats × 0.5 s × 44,100 = 352,800
    // frames; the 5,000 left over exceed the fade.
    const Source s(22050 + 352800 + 5000);
    auto clip = s.slice(44100, 0.5, 4, 120, 4, 0.008);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frameCount(), 352800);
    EXPECT_EQ(clip->right.size(), 352800u);
    EXPECT_EQ(clip->sampleRate, 44100);
    EXPECT_EQ(clip->bpm, 120);
    EXPECT_EQ(clip->beats, 16);
    EXPECT_EQ(clip->left[0], s.left[22050 + 352800]);
    // 0.008 s × 44,100 = 352.8, rounded down to 352 frames.
    expectSeam(*clip, s, 22050, 352);
}

TEST(ClipCapture, StartRoundsHalfAwayFromZero) {
    const Source s(200);
    // 64 × 0.1640625 = 10.5 exactly.
    auto clip = s.slice(64, 0.1640625, 1, 120, 4, 0);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frameCount(), 128);
    // Rounding half to even would start at frame 10.
    EXPECT_EQ(clip->left[0], 11.0f);
}

TEST(ClipCapture, BlendIsLimitedByWhatFollowsTheLoop) {
    // 1 bar at 120 BPM and 44.1 kHz is 88,200 frames; 100 frames follow it.
    const Source s(88200 + 100);
    auto hundred = s.slice(44100, 0, 1, 120, 4, 1.0);
    ASSERT_TRUE(hundred);
    expectSeam(*hundred, s, 0, 100);

    const Source exact(88200);
    auto atEnd = exact.slice(44100, 0, 1, 120, 4, 0.008);
    ASSERT_TRUE(atEnd);
    expectSeam(*atEnd, exact, 0, 0);

    // 3 frames: a quarter of the loop is 0 frames.
    const Source tiny(10);
    auto three = tiny.slice(3, 0, 1, 60, 1, 1.0);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->frameCount(), 3);
    expectSeam(*three, tiny, 0, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN fade length means no fade; it does not refuse the clip.
    auto noFade = s.slice(44100, 0, 1, 120, 4, nan);
    ASSERT_TRUE(noFade);
    expectSeam(*noFade, s, 0, 0);
}

TEST(ClipCapture, GivesNothingForUnusableInput) {
    const Source s(100000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double sr, start;
        std::int64_t bars;
        double bpm;
    };
    // One bar is 88,200 frames and fits from 0, so each case fails by its named value alone. From
    // 0.5 s it would end at 22,050 + 88,200 = 110,250, past the 100,000 held.
    const std::vector<Case> cases{
        {"bars 0", 44100, 0, 0, 120},        {"tempo 0", 44100, 0, 1, 0},         {"rate 0", 0, 0, 1, 120},
        {"start -0.01", 44100, -0.01, 1, 120}, {"past the end", 44100, 0.5, 1, 120}, {"NaN tempo", 44100, 0, 1, nan},
        {"NaN rate", nan, 0, 1, 120},         {"NaN start", 44100, nan, 1, 120},   {"infinite start", 44100, inf, 1, 120},
        {"infinite tempo", 44100, 0, 1, inf},
    };
    for (const auto& c : cases) EXPECT_FALSE(s.slice(c.sr, c.start, c.bars, c.bpm, 4, 0.008)) << c.name;
    EXPECT_TRUE(s.slice(44100, 0.2, 1, 120, 4, 0.008));
}

TEST(ClipCapture, LoopTempo) {
    struct Case {
        double duration;
        std::optional<double> estimate;
        std::optional<std::pair<double, std::int64_t>> result;
    };
    // The tempo is bars × 4 beats × 60 / duration. For 7.8 s, 2 bars give 61.54 and 4 give 123.08,
    // and the estimate of 61 picks the first. For 4 s, 4 bars would match the estimate of 240, but
    // that is over the upper bound of 160, so the answer is 2 bars at 120.
    const std::vector<Case> cases{
        {8.0, 120, std::pair(120.0, std::int64_t(4))},     {7.8, 61, std::pair(61.538462, std::int64_t(2))},
        {15.9, 130, std::pair(120.754717, std::int64_t(8))}, {4.0, 240, std::pair(120.0, std::int64_t(2))},
        {3.0, std::nullopt, std::pair(160.0, std::int64_t(2))}, {100, std::nullopt, std::nullopt},
        {0.5, 120, std::nullopt},                              {0.5, std::nullopt, std::nullopt},
        {std::nan(""), 120, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = ClipCapture::loopTempo(c.duration, c.estimate, 4);
        ASSERT_EQ(r.has_value(), c.result.has_value()) << c.duration;
        if (!r) continue;
        EXPECT_NEAR(r->first, c.result->first, 5e-7) << c.duration;
        EXPECT_EQ(r->second, c.result->second) << c.duration;
    }
    // 3.0 s for 2 bars is exactly 160: the bound is inclusive.
    EXPECT_EQ(ClipCapture::loopTempo(3.0, std::nullopt, 4)->first, 160.0);
}
