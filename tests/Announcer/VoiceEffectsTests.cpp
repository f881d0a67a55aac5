/*
 * Drives the pitch shift, compressor, distortion, delay and reverb directly, without the voice
 * processor around them. Each test generates a tone, burst or click, passes it through a freshly
 * built unit and measures level, timing or decay in the output. Most signals go through run(),
 * which works in blocks, so a unit must carry its state from one block to the next. The measured
 * windows often start late to leave out the time a unit needs to settle.
 */
#include "Announcer/Effects/VoiceEffects.h"

#include "VoiceFXFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace voice_effects_tests {

using namespace qf::announcer;
using namespace qf::announcer::effects;
using qf::test::fromDB;
using qf::test::peakIn;
using qf::test::tone;
using qf::test::toneLevel;

// Converts to frames at 44.1 kHz and truncates, so ms(1) is 44 frames and ms(50) is 2205.
constexpr std::size_t ms(double milliseconds) { return std::size_t(milliseconds * 44.1); }

// Runs a unit over a copy of x on both channels in blocks of at most 4096
// frames; the left channel comes back. Every unit but the reverb treats both
// channels alike.
template <typename Unit>
std::vector<float> run(Unit& unit, std::vector<float> x) {
    // The unit overwrites its input in place, so the second channel has to be copied before the
    // first block is processed.
    std::vector<float> right = x;
    const auto n = std::int64_t(x.size());
    for (std::int64_t at = 0; at < n; at += kBlockFrames)
        unit.process(x.data() + at, right.data() + at, std::min(kBlockFrames, n - at));
    if constexpr (!std::is_same_v<Unit, Reverb>) EXPECT_EQ(x, right);
    return x;
}

// Output over input peak per 1 ms window (one cycle of 1 kHz), in dB.
double gainAt(const std::vector<float>& in, const std::vector<float>& out, std::size_t at) {
    // Divides by the input's peak, so the window must hold some signal; a silent input window
    // would give no usable figure.
    return 20 * std::log10(peakIn(out, at, at + ms(1)) / peakIn(in, at, at + ms(1)));
}

TEST(VoiceEffects, PitchAtZeroIsBitExactAndLengthsStay) {
    const auto voice = tone(440, 0.5, 0.03);
    for (const double semitones : {0.0, -8.0, -1.0, 3.0}) {
        SCOPED_TRACE(semitones);
        std::vector<float> left = voice, right = voice;
        ASSERT_TRUE(pitchShift(left.data(), right.data(), std::int64_t(left.size()), semitones));
        ASSERT_EQ(left.size(), voice.size());
        // Zero semitones must return the very same samples. Otherwise the tone is sought at its
        // new pitch, 440 Hz at −8 semitones becoming 277.2 Hz, and only between 100 and 400 ms,
        // away from both ends.
        if (semitones == 0) EXPECT_EQ(left, voice);
        else EXPECT_NEAR(toneLevel(left, 440 * std::pow(2, semitones / 12), ms(100), ms(400)), 0.03, 0.006);
    }
}

TEST(VoiceEffects, CompressorSettlesAtMinusEighteen) {
    Compressor loud;
    const auto full = tone(1000, 0.3, 1.0);
    const auto out = run(loud, full);
    // The first 50 ms are left to the attack. Each 10 ms window holds ten cycles of the tone, so
    // its peak is a fair reading of the level.
    for (std::size_t at = ms(50); at + ms(10) <= out.size(); at += ms(10))
        EXPECT_NEAR(20 * std::log10(peakIn(out, at, at + ms(10))), -18, 1) << at;

    Compressor quiet;
    const auto soft = tone(1000, 0.3, fromDB(-30));
    EXPECT_NEAR(20 * std::log10(peakIn(run(quiet, soft), 0, soft.size()) / fromDB(-30)), 0, 0.5);
}

TEST(VoiceEffects, CompressorAttackAndRelease) {
    // −30 dBFS, then 0 dBFS from 0.5 s, then −30 dBFS again from 1 s.
    auto in = tone(1000, 2.0, fromDB(-30));
    const std::size_t up = ms(500), down = ms(1000);
    // Dividing by the −30 dB factor, about 0.0316, brings the middle section back to an amplitude
    // of 1.
    for (std::size_t i = up; i < down; ++i) in[i] *= float(1 / fromDB(-30));
    Compressor c;
    const auto out = run(c, in);
    EXPECT_LE(gainAt(in, out, up + ms(10)), -10);
    const double reduced = gainAt(in, out, down - ms(2));
    EXPECT_LT(reduced, -15);
    // Both gains are negative, so this asks that at most a tenth of the reduction is left: with
    // −18 dB before, at least −1.8 dB after 300 ms.
    EXPECT_GE(gainAt(in, out, down + ms(300)), 0.1 * reduced);
}

TEST(VoiceEffects, RingModulatorLeavesOnlySidebands) {
    Distortion ring(Distortion::ringModulator, 100);
    const auto out = run(ring, tone(1000, 1.0, 0.5));
    EXPECT_LT(toneLevel(out, 1000, 0, out.size()), 0.5 * fromDB(-40));
    // Multiplying two sines splits the tone into sum and difference, each at half amplitude: 0.5
    // becomes 0.25 at 1000 − 160 and at 1000 + 160 Hz.
    EXPECT_NEAR(toneLevel(out, 840, 0, out.size()), 0.25, 0.01);
    EXPECT_NEAR(toneLevel(out, 1160, 0, out.size()), 0.25, 0.01);
    const double strongest = qf::test::strongestFrequency(out, 600, 1400, 0, ms(200));
    EXPECT_TRUE(std::fabs(strongest - 840) <= 2 || std::fabs(strongest - 1160) <= 2) << strongest;
}

TEST(VoiceEffects, DecimatorHoldsFourSamplesOnAGrid) {
    Distortion d(Distortion::decimator, 100);
    const auto out = run(d, tone(1000, 0.2, 0.5));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Index i − i % 4 is the first frame of the group of four, so frame 6 is compared with
        // frame 4. The next check asks for steps of 1/32.
        EXPECT_EQ(out[i], out[i - i % 4]) << i;
        EXPECT_EQ(out[i] * 32, std::round(out[i] * 32)) << i;
    }
}

TEST(VoiceEffects, TornConeBounds) {
    Distortion d(Distortion::tornCone, 100);
    const auto out = run(d, tone(1000, 0.2, 0.5));
    // The sampled tone peaks about three millionths short of 0.5, more than this comparison
    // tolerates, so the unit itself has to reach both of its uneven limits.
    EXPECT_FLOAT_EQ(*std::max_element(out.begin(), out.end()), 0.5f);
    EXPECT_FLOAT_EQ(*std::min_element(out.begin(), out.end()), -0.3f);
}

TEST(VoiceEffects, SmallSpeakerIsBandLimitedAndMixes) {
    const auto in = tone(1000, 1.0, 0.5);
    Distortion wetUnit(Distortion::smallSpeaker, 100);
    const auto wet = run(wetUnit, in);
    EXPECT_LE(peakIn(wet, 0, wet.size()), 1.0);
    const double fundamental = toneLevel(wet, 1000, ms(100), wet.size());
    for (int k = 8; k <= 21; ++k)
        EXPECT_LT(toneLevel(wet, 1000.0 * k, ms(100), wet.size()), fundamental * fromDB(-30)) << k << " kHz";

    Distortion part(Distortion::smallSpeaker, 22);
    const auto mixed = run(part, in);
    // The mix of 22 means 0.22 wet plus 0.78 dry. Both units start fresh on the same input, so
    // their outputs line up frame by frame.
    for (std::size_t i = 0; i < in.size(); i += 7) EXPECT_NEAR(mixed[i], 0.78 * in[i] + 0.22 * wet[i], 1e-6) << i;
}

// The first frame past from whose magnitude exceeds 0.005, and the peak in
// the 60 ms that follow.
std::pair<double, double> echoAt(const std::vector<float>& x, double from) {
    // When no frame is loud enough the scan ends at the end of x, giving that time and a peak of
    // 0.
    std::size_t i = std::size_t(from * 44100);
    while (i < x.size() && std::fabs(x[i]) <= 0.005) ++i;
    return {double(i) / 44100, peakIn(x, i, i + ms(60))};
}

TEST(VoiceEffects, DelayEchoesFallByTheFeedback) {
    struct Case {
        double time, feedback, mix;
        std::vector<std::pair<double, double>> echoes; // start, peak
    };
    // The burst starts at 0.1 s, so a delay of 0.375 s repeats it at 0.475, 0.85 and 1.225 s. The
    // first echo has the mix level, 0.40, and each later one is multiplied by the feedback: 0.22,
    // then 0.121.
    const Case cases[] = {
        {0.375, 55, 40, {{0.475, 0.40}, {0.85, 0.22}, {1.225, 0.12}}},
        {0.28, 30, 18, {{0.38, 0.18}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        std::vector<float> in(std::size_t(1.6 * 44100), 0.0f);
        const auto burst = tone(1000, 0.010, 1.0);
        std::copy(burst.begin(), burst.end(), in.begin() + ms(100));
        Delay d(c.time, float(c.feedback), float(c.mix));
        EXPECT_EQ(d.length(), std::lround(c.time * 44100));
        const auto out = run(d, in);
        EXPECT_NEAR(peakIn(out, ms(100), ms(110)), 1 - c.mix / 100, 0.01); // the dry burst
        for (const auto& [start, peak] : c.echoes) {
            const auto [at, level] = echoAt(out, start - 0.02);
            EXPECT_NEAR(at, start, 0.001);
            EXPECT_NEAR(level, peak, peak * 0.05);
        }
    }
    EXPECT_EQ(Delay(0.28, 30, 18).length(), 12348);
    // 0.375 s is 16537.5 frames, which shows that the length is rounded rather than cut off.
    EXPECT_EQ(Delay(0.375, 55, 40).length(), 16538);
}

// Schroeder backward integration of the response, −5 to −35 dB, doubled.
double rt60(const std::vector<float>& x) {
    std::vector<double> energy(x.size() + 1, 0.0);
    // energy[i] is the energy still to come from frame i on; the extra zero at the end starts the
    // sum.
    for (std::size_t i = x.size(); i-- > 0;) energy[i] = energy[i + 1] + double(x[i]) * x[i];
    const auto crossing = [&](double db) {
        std::size_t i = 0;
        while (i < x.size() && 10 * std::log10(energy[i] / energy[0]) > db) ++i;
        return double(i) / 44100;
    };
    return 2 * (crossing(-35) - crossing(-5));
}

TEST(VoiceEffects, ReverbDecaysInItsRt60) {
    std::vector<std::pair<double, std::int32_t>> measured;
    for (const Reverb::Set& set : Reverb::sets) {
        SCOPED_TRACE(set.preset);
        std::vector<float> click(std::size_t((set.rt60 * 2 + 0.5) * 44100), 0.0f);
        click[0] = 1;
        // Fully wet, so the click itself does not count towards the decay.
        Reverb r(set.preset, 100);
        const auto out = run(r, click);
        const double t = rt60(out);
        EXPECT_NEAR(t, set.rt60, set.rt60 * 0.25);
        measured.emplace_back(t, set.preset);
        if (set.preset == 8) {
            const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0; });
            EXPECT_GE(first - out.begin(), std::ptrdiff_t(ms(60)));
        }
    }
    std::sort(measured.begin(), measured.end());
    std::vector<std::int32_t> order;
    for (const auto& m : measured) order.push_back(m.second);
    // Sorted by measured time, the presets must keep this order; the 25% tolerance alone could let
    // close ones trade places.
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 5, 3, 4, 8}));
}

TEST(VoiceEffects, ReverbChannelsDiffer) {
    std::vector<float> left(44100, 0.0f), right(44100, 0.0f);
    left[0] = right[0] = 1;
    Reverb r(5, 100);
    // Both channels receive the same click, so a difference can only come from the reverb, and it
    // has to appear within this one block.
    r.process(left.data(), right.data(), 4096);
    EXPECT_NE(left, right);
}

} // namespace voice_effects_tests
