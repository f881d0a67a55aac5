/*
 * Slides windows of whole bars over made-up waveforms and checks which of them are suggested as
 * breaks, in what order and with what score. The helpers fill each 2 s bar with constant band
 * levels, so means and scores can be worked out by hand. The last two arguments of a call are the
 * window length in bars and the largest number of results, where zero or less means no limit.
 * Results come best first, with ties going to the earlier bar.
 */
#include "Bridge/BreakFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qf;

namespace {

struct Band {
    float low, mid, high, peak;
};

// `bars` bars of 2 s (120 BPM, 4 beats) at `binsPerSecond`, each bar's bins set by `bar`.
WaveformData bars2s(double binsPerSecond, int bars, const std::function<Band(int bar)>& bar) {
    // The product is cut to a whole number, so the rate should give whole bins per 2 s: 12.5 gives
    // 25.
    const auto perBar = std::size_t(binsPerSecond * 2);
    std::vector<float> low, mid, high, peak;
    for (int b = 0; b < bars; ++b) {
        const Band v = bar(b);
        low.insert(low.end(), perBar, v.low);
        mid.insert(mid.end(), perBar, v.mid);
        high.insert(high.end(), perBar, v.high);
        peak.insert(peak.end(), perBar, v.peak);
    }
    return WaveformData(binsPerSecond, low, mid, high, peak);
}

WaveformData steady(double binsPerSecond, int bars, Band v = {0.5f, 0.25f, 0.5f, 0.5f}) {
    return bars2s(binsPerSecond, bars, [v](int) { return v; });
}

const BeatGrid kGrid(120, 0, 4);

// Keeps the order of the suggestions, so comparing the list also checks their ranking.
std::vector<std::int64_t> startBars(const std::vector<BreakSuggestion>& s) {
    std::vector<std::int64_t> out;
    for (const auto& x : s) out.push_back(x.startBar);
    return out;
}

} // namespace

TEST(BreakFinder, WindowsStartAtTheFirstDownbeat) {
    const auto w = steady(10, 10);
    auto late = BreakFinder::suggest(w, BeatGrid(120, 2.5, 4), 20, 1, 1);
    ASSERT_EQ(late.size(), 1u);
    // The grid's beat at 2.5 s is moved back by one 2 s bar to 0.5 s, the earliest downbeat inside
    // the track.
    EXPECT_EQ(late[0].start, 0.5);
    auto early = BreakFinder::suggest(w, BeatGrid(120, 0.3, 4), 20, 1, 0);
    // Bars start at 0.3, 2.3 and so on up to 16.3 s. A tenth would end at 20.3 s, past the 20 s
    // track.
    ASSERT_EQ(early.size(), 9u);
    for (std::size_t i = 0; i < early.size(); ++i) {
        EXPECT_EQ(early[i].startBar, std::int64_t(i));
        EXPECT_DOUBLE_EQ(early[i].start, 0.3 + 2.0 * double(i));
        EXPECT_EQ(early[i].bars, 1);
    }
}

TEST(BreakFinder, EmptyWhenThereIsNothingToSlide) {
    const auto w = steady(10, 4);
    EXPECT_TRUE(BreakFinder::suggest(WaveformData::empty(), kGrid, 8, 1, 3).empty());
    EXPECT_TRUE(BreakFinder::suggest(w, kGrid, 8, 0, 3).empty());
    // Four bars need 8 s, so 7.9 s has no room for a window, while exactly 8 s holds one.
    EXPECT_TRUE(BreakFinder::suggest(w, kGrid, 7.9, 4, 3).empty());
    EXPECT_EQ(startBars(BreakFinder::suggest(w, kGrid, 8, 4, 3)), std::vector<std::int64_t>{0});
    EXPECT_TRUE(BreakFinder::suggest(w, BeatGrid::unnormalized(0, 0, 4), 8, 1, 3).empty());
    EXPECT_TRUE(BreakFinder::suggest(w, BeatGrid::unnormalized(std::nan(""), 0, 4), 8, 1, 3).empty());
    EXPECT_TRUE(BreakFinder::suggest(w, kGrid, std::nan(""), 1, 3).empty());
    EXPECT_TRUE(BreakFinder::suggest(w, BeatGrid::unnormalized(120, 0, 0), 8, 1, 3).empty());
    // Far past the waveform: only its own bars count.
    EXPECT_EQ(BreakFinder::suggest(w, kGrid, 1e18, 1, 0).size(), 4u);
}

TEST(BreakFinder, QuietWindowsAreSkipped) {
    // 12.5 bins a second: 25 bins a bar; twelve peaks of 0.25 sum to exactly 3.0, a level of 0.12.
    std::vector<float> peak(25, 0.0f), flat(25, 0.3f);
    // The limit itself counts as quiet: 3.0 / 25 = 0.12 is skipped, and raising one peak to 0.26
    // gives 3.01 / 25 = 0.1204, which passes. 0.25 is exact in binary, so rounding cannot blur the
    // first case.
    for (int i = 0; i < 12; ++i) peak[std::size_t(i)] = 0.25f;
    EXPECT_TRUE(BreakFinder::suggest(WaveformData(12.5, flat, flat, flat, peak), kGrid, 2, 1, 3).empty());
    peak[0] = 0.26f;
    EXPECT_EQ(BreakFinder::suggest(WaveformData(12.5, flat, flat, flat, peak), kGrid, 2, 1, 3).size(), 1u);
    // 300 peaks of 0.12f: the single-precision sum's mean is just above 0.12.
    std::vector<float> low(300, 0.12f), some(300, 0.3f);
    // 0.12f is slightly below 0.12, so summing in double would put the mean under the limit and
    // drop this window. The test pins the single-precision sum.
    EXPECT_EQ(BreakFinder::suggest(WaveformData(150, some, some, some, low), kGrid, 2, 1, 3).size(), 1u);
}

TEST(BreakFinder, Scores) {
    auto score = [](const WaveformData& w, std::int64_t bars) {
        // The duration works out as count / binsPerSecond, the full length of the waveform. -1
        // marks a window that was not suggested.
        auto s = BreakFinder::suggest(w, kGrid, 2.0 * double(w.count()) / (w.binsPerSecond * 2), bars, 1);
        return s.empty() ? -1.0 : s[0].score;
    };
    EXPECT_NEAR(score(steady(10, 1, {0.4f, 0.15f, 0.2f, 0.5f}), 1), 1.5, 1e-6);
    const auto unsteady = bars2s(10, 2, [](int b) { return Band{b == 0 ? 0.2f : 0.6f, 0.15f, 0.2f, 0.5f}; });
    // The low band averages (0.2 + 0.6) / 2 = 0.4, as in the steady case above, so the fall from
    // 1.5 to 0.5 comes from its unevenness alone.
    EXPECT_NEAR(score(unsteady, 2), 0.5, 1e-6);
    EXPECT_NEAR(score(steady(10, 1, {0.0f, 0.15f, 0.2f, 0.5f}), 1), 0.2 * 0.5, 1e-6);

    // 40 bins summing to 7.0: a level of 0.175 halves the score.
    std::vector<float> quiet(40, 0.0f), loud(40, 0.5f), low(40, 0.4f), mid(40, 0.15f), high(40, 0.2f);
    for (int i = 0; i < 28; ++i) quiet[std::size_t(i)] = 0.25f;
    const double half = score(WaveformData(20, low, mid, high, quiet), 1);
    const double full = score(WaveformData(20, low, mid, high, loud), 1);
    EXPECT_EQ(half, full * 0.5);
}

TEST(BreakFinder, TakesTheBestWindowsThatDoNotOverlap) {
    // Loud only in the first and last bar, so just the windows holding them are loud enough.
    auto ends = [](int bars) {
        return bars2s(10, bars, [bars](int b) {
            const float p = b == 0 ? 1.0f : b == bars - 1 ? 0.99f : 0.0f;
            return Band{0.4f, 0.15f, 0.2f, p};
        });
    };
    // The windows at bars 0 and 7 have levels 1 / 8 = 0.125 and 0.99 / 8 = 0.12375, both just
    // above the limit. In 15 bars they share bar 7, so the better one shuts out the other; with 16
    // the second starts at bar 8 and both fit.
    EXPECT_EQ(startBars(BreakFinder::suggest(ends(15), kGrid, 30, 8, 0)), std::vector<std::int64_t>{0});
    EXPECT_EQ(startBars(BreakFinder::suggest(ends(16), kGrid, 32, 8, 0)), (std::vector<std::int64_t>{0, 8}));

    const auto even = steady(10, 10);
    EXPECT_EQ(startBars(BreakFinder::suggest(even, kGrid, 20, 1, 3)), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(startBars(BreakFinder::suggest(even, kGrid, 20, 2, 0)), (std::vector<std::int64_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(startBars(BreakFinder::suggest(even, kGrid, 20, 2, -1)), (std::vector<std::int64_t>{0, 2, 4, 6, 8}));

    // A better window later in the track comes first.
    const auto later = bars2s(10, 4, [](int b) { return Band{0.4f, b == 2 ? 0.05f : 0.15f, 0.2f, 0.5f}; });
    // Less mid raises the score of bar 2. The other bars tie, so the earliest takes second place.
    EXPECT_EQ(startBars(BreakFinder::suggest(later, kGrid, 8, 1, 2)), (std::vector<std::int64_t>{2, 0}));
}
