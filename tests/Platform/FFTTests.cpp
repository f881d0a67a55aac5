/*
 * Checks the real FFT plan and the periodic Hann window against values that can be worked out by
 * hand. A plan serves one size, and binCount() gives the number of complex bins that forward()
 * fills and inverse() reads. Other tests build plans on several threads at once and use buffers
 * off SIMD alignment.
 */
#include "DSP/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using qf::dsp::RealFFTPlan;

TEST(RealFFTPlan, ForwardIsThePlainDFTAndInverseScalesByOneOverN) {
    const int n = 16;
    RealFFTPlan plan(n);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(std::cos(2 * std::numbers::pi * 3 * i / n)); // bin 3
    std::vector<std::complex<float>> X(plan.binCount());
    plan.forward(x.data(), X.data());
    // The full spectrum of this cosine has peaks at bins 3 and 13, each 16 / 2 = 8 high; only the
    // first falls within binCount().
    for (int k = 0; k < plan.binCount(); ++k)
        EXPECT_NEAR(std::abs(X[k]), k == 3 ? n / 2.0 : 0.0, 1e-4) << "bin " << k;
    std::vector<float> y(n);
    plan.inverse(X.data(), y.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], x[i], 1e-5);
}

TEST(RealFFTPlan, PlansConcurrentlyFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Sizes cycle through 256, 512 and 1024, so threads also compete to plan the same
            // size.
            RealFFTPlan plan(256 << (t % 3));
            std::vector<float> x(plan.size(), 1.0f);
            std::vector<std::complex<float>> X(plan.binCount());
            plan.forward(x.data(), X.data());
            // Bin 0 is the plain sum, here of size() ones.
            EXPECT_NEAR(X[0].real(), plan.size(), 1e-3);
        });
    for (auto& th : threads) th.join();
}

TEST(PeriodicHann, MatchesDefinition) {
    auto w = qf::dsp::periodicHann(4);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_NEAR(w[0], 0.0, 1e-7);
    EXPECT_NEAR(w[1], 0.5, 1e-7);
    EXPECT_NEAR(w[2], 1.0, 1e-7);
    EXPECT_NEAR(w[3], 0.5, 1e-7);
}

TEST(RealFFTPlan, AlignedAndUnalignedBuffersGiveTheSameBins) {
    const int n = 1024;
    RealFFTPlan plan(n);
    std::vector<float> storage(n + 8);
    std::vector<std::complex<float>> binsA(plan.binCount() + 2), binsB(plan.binCount() + 2);
    for (int i = 0; i < n + 8; ++i) storage[i] = float(std::sin(0.01 * i * i));
    float* shifted = storage.data() + 1; // never SIMD-aligned
    std::vector<float> copy(shifted, shifted + n);
    plan.forward(copy.data(), binsA.data());
    // The output is shifted by one element too, hence the k + 1 below.
    plan.forward(shifted, binsB.data() + 1);
    for (int k = 0; k < plan.binCount(); ++k) EXPECT_NEAR(std::abs(binsA[k] - binsB[k + 1]), 0.0, 1e-3) << k;
}
