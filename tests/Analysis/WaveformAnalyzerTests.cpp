/*
 * Checks the waveform analysis that turns two channels into bins of peak and band levels, along
 * with the filters and the reduction of a finished waveform to fewer bins. Test tones and single
 * non-zero samples make the expected bins computable by hand. The filter tests compare block-wise
 * with one-pass processing and evaluate the coefficients' frequency response directly, without
 * running any signal.
 */
#include "Analysis/WaveformAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace qf;

namespace {

std::vector<float> sine(double hz, double rate, std::int64_t frames, float amplitude = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

// The mean of a band over the middle half of the bins (away from filter start-up).
float middleMean(const std::vector<float>& band) {
    // Of the 300 bins of a two-second signal this averages bins 75 to 224. The caller needs at
    // least two bins, since one would leave the range empty and divide by zero.
    const std::size_t from = band.size() / 4, to = 3 * band.size() / 4;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += band[i];
    return float(sum / double(to - from));
}

} // namespace

TEST(WaveformAnalyzer, BinSizeFollowsTheRate) {
    struct Row {
        double rate;
        std::int64_t samplesPerBin;
        double binsPerSecond;
    };
    // A bin holds rate / 150 samples, 44100 / 150 = 294, which is whole for all three rates. One
    // second of input therefore makes exactly 150 bins.
    for (const Row& row : std::vector<Row>{{44100, 294, 150.0}, {48000, 320, 150.0}, {22050, 147, 150.0}}) {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(WaveformAnalyzer::samplesPerBin(row.rate, 150), row.samplesPerBin);
        const std::vector<float> silence(std::size_t(row.rate), 0.0f);
        const WaveformData w = WaveformAnalyzer::analyze(silence.data(), silence.data(),
                                                         std::int64_t(silence.size()), row.rate, 150);
        EXPECT_EQ(w.binsPerSecond, row.binsPerSecond);
        EXPECT_EQ(w.count(), 150);
        // Silence stays zero: no scaling by a zero peak.
        EXPECT_TRUE(std::all_of(w.peak.begin(), w.peak.end(), [](float v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(w.high.begin(), w.high.end(), [](float v) { return v == 0; }));
    }
}

TEST(WaveformAnalyzer, LastBinHoldsTheFramesThatRemain) {
    // 1000 frames at 294 a bin: bins start at 0, 294, 588 and 882 (118 frames).
    std::vector<float> v(1000, 0.0f);
    // Bin 2 covers frames 588 to 881, so a boundary off by one would move this sample into bin 3.
    v[881] = 0.5f; // last frame of bin 2
    v[999] = 1.0f; // last frame of the track, in bin 3
    const WaveformData w = WaveformAnalyzer::analyze(v.data(), v.data(), 1000, 44100, 150);
    ASSERT_EQ(w.count(), 4);
    // The loudest sample is already 1, so scaling to the peak leaves 0.5 as it is.
    EXPECT_EQ(w.peak, (std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}));
}

TEST(WaveformAnalyzer, BandsSplitAtTheCrossovers) {
    struct Row {
        const char* name;
        double hz;
        int band; // 0 low, 1 mid, 2 high
    };
    const double rate = 44100;
    // Each tone lies well away from the crossovers, so a single band should carry it.
    for (const Row& row : std::vector<Row>{{"100 Hz is bass", 100, 0}, {"1 kHz is mid", 1000, 1},
                                           {"6 kHz is treble", 6000, 2}}) {
        SCOPED_TRACE(row.name);
        // Two seconds give 300 bins, enough for middleMean to skip the filters' settling at the
        // start.
        const auto s = sine(row.hz, rate, 2 * std::int64_t(rate));
        const WaveformData w = WaveformAnalyzer::analyze(s.data(), s.data(), std::int64_t(s.size()), rate, 150);
        const float bands[3] = {middleMean(w.low), middleMean(w.mid), middleMean(w.high)};
        EXPECT_NEAR(middleMean(w.peak), 1.0f, 0.01f);
        for (int b = 0; b < 3; ++b) {
            // The other bands need not be silent, because filter slopes let part of a tone
            // through; 0.35 against 0.9 still tells them apart clearly.
            if (b == row.band) {
                EXPECT_GT(bands[b], 0.9f) << "band " << b;
            } else {
                EXPECT_LT(bands[b], 0.35f) << "band " << b;
            }
        }
    }
}

TEST(WaveformAnalyzer, LeftAndRightAreAveraged) {
    const auto s = sine(100, 44100, 44100);
    std::vector<float> silent(s.size(), 0.0f), inverted(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) inverted[i] = -s[i];
    // With one channel silent the average has half the amplitude, and the scaling to the peak
    // removes that difference.
    const auto one = WaveformAnalyzer::analyze(s.data(), silent.data(), std::int64_t(s.size()), 44100, 150);
    const auto both = WaveformAnalyzer::analyze(s.data(), s.data(), std::int64_t(s.size()), 44100, 150);
    EXPECT_EQ(one, both) << "scaled to the peak, half the level draws the same";
    // Opposite channels average to zero at every sample. Taking the louder channel, or averaging
    // magnitudes, would fail here.
    const auto cancelled = WaveformAnalyzer::analyze(s.data(), inverted.data(), std::int64_t(s.size()), 44100, 150);
    EXPECT_TRUE(std::all_of(cancelled.peak.begin(), cancelled.peak.end(), [](float v) { return v == 0; }));
}

TEST(WaveformAnalyzer, DegenerateInputGivesTheEmptyWaveform) {
    // The samples are not zero, so an empty result can only come from the argument set to 0:
    // frames, rate or bins per second in turn.
    const float x[4] = {1, 1, 1, 1};
    EXPECT_EQ(WaveformAnalyzer::analyze(x, x, 0, 44100, 150), WaveformData::empty());
    EXPECT_EQ(WaveformAnalyzer::analyze(x, x, 4, 0, 150), WaveformData::empty());
    EXPECT_EQ(WaveformAnalyzer::analyze(x, x, 4, 44100, 0), WaveformData::empty());
    EXPECT_EQ(WaveformData::empty().count(), 0);
    EXPECT_EQ(WaveformData::empty().duration(), 0.0);
}

TEST(BiquadChain, BlocksFilterAsOneSignal) {
    const auto s = sine(440, 44100, 5000);
    const std::vector<BiquadCoefficients> sections = {BiquadCoefficients::highPass(200, 44100),
                                                      BiquadCoefficients::lowPass(3000, 44100)};
    std::vector<float> whole(s.size()), pieces(s.size());
    // A temporary chain starts with clear filter state, as does the one used for the pieces, so
    // both runs begin alike.
    BiquadChain(sections).process(s.data(), whole.data(), std::int64_t(s.size()));
    BiquadChain chain(sections);
    // Block sizes grow as 1, 4, 13, 40, 121 and so on, starting at 0, 1, 5, 18, 58. The last block
    // starts at 4916 and is cut to the 84 samples left. The same chain object must be used
    // throughout, because its state links one block to the next.
    for (std::int64_t at = 0, step = 1; at < std::int64_t(s.size()); at += step, step = step * 3 + 1)
        chain.process(s.data() + at, pieces.data() + at, std::min<std::int64_t>(step, std::int64_t(s.size()) - at));
    // Exact equality: any state lost or reset at a block edge would change the samples that
    // follow.
    EXPECT_EQ(pieces, whole);
}

namespace {

// |H(e^jw)| in dB of one section at f Hz.
double responseDB(const BiquadCoefficients& c, double f, double rate) {
    // The unit delay at frequency f is a point on the unit circle. Putting it into the transfer
    // function gives the response without filtering a signal; the leading 1.0 in the denominator
    // means the coefficients are already divided by a0.
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate);
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    return 20 * std::log10(std::abs(h));
}

} // namespace

TEST(BiquadCoefficients, ShelfAndPeakReachTheirGains) {
    // One cut and two boosts, so that an error in the sign of the gain cannot pass.
    for (const double gain : {-6.0, 4.0, 12.0}) {
        SCOPED_TRACE(gain);
        const auto shelf = BiquadCoefficients::lowShelf(140, gain, 44100);
        EXPECT_NEAR(responseDB(shelf, 1e-3, 44100), gain, 1e-6);      // DC: the full gain
        EXPECT_NEAR(responseDB(shelf, 140, 44100), gain / 2, 0.05);    // half of it at the corner
        EXPECT_NEAR(responseDB(shelf, 22049.99, 44100), 0, 1e-3);     // Nyquist: untouched
        // Converts a bandwidth of 1.2 octaves into Q: sinh(0.4159) is 0.428, so Q is about 1.168,
        // the figure used in the flat case below. Half the bandwidth is the 0.6 octave checked at
        // the end of the loop.
        const double q = 1 / (2 * std::sinh(std::log(2.0) / 2 * 1.2));
        const auto bell = BiquadCoefficients::peak(3200, q, gain, 44100);
        EXPECT_NEAR(responseDB(bell, 3200, 44100), gain, 1e-9);
        EXPECT_NEAR(responseDB(bell, 1e-3, 44100), 0, 1e-6);
        EXPECT_NEAR(responseDB(bell, 22049.99, 44100), 0, 1e-3);
        // Its bandwidth: half the gain (in dB) about 0.6 octave either side.
        EXPECT_NEAR(responseDB(bell, 3200 * std::pow(2, 0.6), 44100), gain / 2, std::abs(gain) * 0.1);
    }
    // At 0 dB both are flat: a band left in changes nothing.
    for (const double f : {20.0, 140.0, 3200.0, 15000.0}) {
        EXPECT_NEAR(responseDB(BiquadCoefficients::lowShelf(140, 0, 44100), f, 44100), 0, 1e-9);
        EXPECT_NEAR(responseDB(BiquadCoefficients::peak(3200, 1.168, 0, 44100), f, 44100), 0, 1e-9);
    }
}

TEST(WaveformData, DownsampledKeepsPeaksAndDuration) {
    // 180 s at 150 bins a second.
    const std::size_t n = 27000;
    // A sawtooth from 0 to 0.99 that repeats every 100 bins; its first sixteen values end at 0.15.
    std::vector<float> ramp(n);
    for (std::size_t i = 0; i < n; ++i) ramp[i] = float(i % 100) / 100.0f;
    std::vector<float> spike(n, 0.0f);
    spike[13] = 1.0f;
    // The spike goes into the mid band alone, so a mix-up of bands while reducing would show.
    const WaveformData w(150, ramp, spike, ramp, ramp);

    const WaveformData d = w.downsampled(1600);
    ASSERT_EQ(d.count(), 1600);
    // Each target bin stands for 27000 / 1600 = 16.875 source bins. The rate falls to about 8.89
    // bins a second, so that count divided by rate still gives 180 s.
    EXPECT_DOUBLE_EQ(d.binsPerSecond, 1600.0 / 180.0);
    EXPECT_DOUBLE_EQ(d.duration(), 180.0);
    EXPECT_EQ(d.mid[0], 1.0f) << "source bin 13 falls in target bin 0 (bins 0–15)";
    // The spike must not be lost or counted in two neighbouring target bins.
    EXPECT_EQ(std::count(d.mid.begin(), d.mid.end(), 1.0f), 1);
    EXPECT_EQ(d.peak[0], 0.15f) << "the largest of source bins 0…15";

    // A target of zero or less, or one equal to the present count, returns the waveform unchanged.
    EXPECT_EQ(w.downsampled(0), w);
    EXPECT_EQ(w.downsampled(27000), w);
    EXPECT_EQ(w.downsampled(-5), w);
}
