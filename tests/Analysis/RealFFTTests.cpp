/*
 * Compares RealFFT's magnitudes with values worked out by hand, then checks its window, scaling,
 * repeatability, allocations, use from several threads and the sizes it refuses. The spectrum test
 * is table-driven: a row's function fills a frame, one transform runs, and the bins are compared
 * with the row's short list of peaks. The other tests build their own instances and compare runs
 * with each other or with fixed numbers.
 */
#include "Analysis/RealFFT.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using qf::RealFFT;

namespace {

struct SpectrumRow {
    std::string name;
    std::int64_t size;
    std::function<float(std::int64_t n, std::int64_t size)> sample;
    std::vector<std::pair<std::int64_t, float>> peaks; // every other bin < 1e-5
};

// A whole-number bin fits that many full periods into the frame, so the window spreads the energy
// to the two neighbouring bins and no further. The double arithmetic keeps rounding well below the
// 1e-5 tolerance.
float cosineAtBin(std::int64_t n, std::int64_t size, double bin) {
    return float(std::cos(2.0 * std::numbers::pi * bin * double(n) / double(size)));
}

} // namespace

// The window, 0.8165 times a Hann curve, sums to 0.8165 × N / 2. Times 2 / N, ones therefore give
// 0.8165 in bin 0 and half of that in bin 1. A unit cosine splits between its positive and
// negative frequency, so its peak is 0.40825 with 0.204125 on both sides.
TEST(RealFFT, MagnitudesAreTwiceTheDFTOverNOfTheWindowedFrame) {
    const std::vector<SpectrumRow> rows = {
        {"ones N=1024", 1024, [](auto, auto) { return 1.0f; }, {{0, 0.8165f}, {1, 0.40825f}}},
        {"ones N=16", 16, [](auto, auto) { return 1.0f; }, {{0, 0.8165f}, {1, 0.40825f}}},
        // The Nyquist term is dropped, not folded into bin 0.
        {"alternating N=1024", 1024, [](auto n, auto) { return n % 2 ? -1.0f : 1.0f; }, {{511, 0.40825f}}},
        {"zeros N=4096", 4096, [](auto, auto) { return 0.0f; }, {}},
        {"cosine at bin 100 N=1024", 1024, [](auto n, auto s) { return cosineAtBin(n, s, 100); },
         {{99, 0.2041250f}, {100, 0.40825f}, {101, 0.2041250f}}},
        {"half-amplitude cosine at bin 7 N=4096", 4096, [](auto n, auto s) { return 0.5f * cosineAtBin(n, s, 7); },
         {{6, 0.1020625f}, {7, 0.2041250f}, {8, 0.1020625f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RealFFT fft(row.size);
        ASSERT_EQ(fft.binCount(), row.size / 2);
        std::vector<float> frame(std::size_t(row.size));
        for (std::int64_t n = 0; n < row.size; ++n) frame[std::size_t(n)] = row.sample(n, row.size);
        // One slot past the bins proves nothing is written there.
        std::vector<float> m(std::size_t(fft.binCount() + 1), -7.0f);
        fft.magnitudes(frame.data(), m.data());
        EXPECT_EQ(m.back(), -7.0f);
        for (std::int64_t k = 0; k < fft.binCount(); ++k) {
            float expected = 0.0f;
            for (auto [bin, value] : row.peaks)
                if (bin == k) expected = value;
            // Zero here means the bin is not among the row's peaks.
            if (expected == 0.0f)
                EXPECT_LT(m[std::size_t(k)], 1e-5f) << "bin " << k;
            else
                EXPECT_NEAR(m[std::size_t(k)], expected, 1e-5f) << "bin " << k;
        }
    }
}

// Periodic means the curve divides by 16 and not by 15, so index 8 is exactly the peak and indices
// 4 and 12 are exactly half of it.
TEST(RealFFT, WindowIsTheScaledPeriodicHann) {
    RealFFT fft(16);
    EXPECT_EQ(fft.log2n(), 4u);
    const auto& w = fft.window();
    ASSERT_EQ(w.size(), 16u);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[4], 0.8165f * 0.5f);
    EXPECT_FLOAT_EQ(w[8], 0.8165f);
    EXPECT_FLOAT_EQ(w[12], 0.8165f * 0.5f);
}

TEST(RealFFT, MagnitudesScaleWithTheInputAndRepeatExactly) {
    RealFFT fft(1024);
    std::vector<float> frame(1024), scaled(1024);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the noise lies in [-0.5, 0.5)
        // and is the same on each run.
        frame[i] = float(state >> 8) / float(1u << 24) - 0.5f;
        // Multiplying by a power of two adds no rounding, so a mismatch below comes from the
        // transform.
        scaled[i] = 4.0f * frame[i];
    }
    std::vector<float> a(512), b(512), again(512);
    fft.magnitudes(frame.data(), a.data());
    fft.magnitudes(scaled.data(), b.data());
    // Running the first frame again after a different one shows that no call leaves state behind
    // for the next.
    fft.magnitudes(frame.data(), again.data());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_NEAR(b[k], 4.0f * a[k], 1e-5f * (1.0f + b[k])) << "bin " << k;
        EXPECT_EQ(again[k], a[k]) << "bin " << k;
    }
}

TEST(RealFFT, MagnitudesAllocateNothing) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    RealFFT fft(4096);
    std::vector<float> frame(4096, 0.5f), out(2048);
    // One call before counting keeps any first-use allocation out of the result.
    fft.magnitudes(frame.data(), out.data());
    qf::test::AllocCounter::Scope scope;
    for (int i = 0; i < 100; ++i) fft.magnitudes(frame.data(), out.data());
    EXPECT_EQ(scope.allocations(), 0u);
}

TEST(RealFFT, InstancesBuiltAndRunConcurrentlyAgree) {
    // The analysis runs several tracks at once, each with its own instances.
    std::vector<float> frame(4096);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = float(std::sin(0.01 * double(i * i % 977)));
    RealFFT reference(4096);
    std::vector<float> expected(2048);
    reference.magnitudes(frame.data(), expected.data());

    // Each thread writes only its own preallocated vector, so no lock is needed, and the
    // comparison waits until the threads are joined.
    std::vector<std::vector<float>> results(4, std::vector<float>(2048));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                // The second size is never run; building it makes construction overlap with
                // transforms on other threads.
                RealFFT small(1024);
                RealFFT fft(4096);
                fft.magnitudes(frame.data(), results[t].data());
            }
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

TEST(RealFFTDeathTest, SizeThatIsNotAPowerOfTwoOfAtLeast16StopsTheProgram) {
    // This style runs the test binary afresh for the dying statement instead of continuing from a
    // plain fork, which matters when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RealFFT(1000), "power of two");
    // 8 is a power of two but below the minimum of 16, and it stops with the same message.
    EXPECT_DEATH(RealFFT(8), "power of two");
    EXPECT_DEATH(RealFFT(0), "power of two");
}
