// Deck and effect kernels against closed-form answers: the resampler, each
// effect's signal path, and non-finite samples.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace qf::test;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

void process(ZTFX* fx, Stereo& s, std::size_t from = 0, double startPosition = 0) {
    for (std::size_t at = from; at < s.left.size(); at += kBlock) {
        const auto n = std::uint32_t(std::min<std::size_t>(kBlock, s.left.size() - at));
        zt_fx_process(fx, s.left.data() + at, s.right.data() + at, n, true, kRate, startPosition + double(at));
    }
}

// A unit with slot 0 of `type` switched on and the others switched-off
// crushers (no tail, so they never run), run on silence until the slot has
// joined and its level and delay time have settled.
FXPtr settledUnit(std::int32_t type, float amount, double bpm, float beats) {
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 0, std::uint32_t(type), true);
    for (int i = 1; i < 4; ++i) zt_fx_set_slot(fx.get(), i, ZT_FX_BITCRUSH, false);
    zt_fx_set_amount(fx.get(), amount);
    zt_fx_set_grid(fx.get(), bpm, 0, 0);
    zt_fx_set_beats(fx.get(), beats);
    Stereo silence(std::size_t(3 * kRate));
    process(fx.get(), silence);
    return fx;
}

std::size_t argmaxAbs(const std::vector<float>& v, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

float maxAbs(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// The interpolation the deck reads with, in single precision.
float catmullRom(const std::vector<float>& x, double position) {
    const auto F = std::int64_t(std::floor(position));
    const float t = float(position - double(F));
    const auto last = std::int64_t(x.size()) - 1;
    auto at = [&](std::int64_t i) { return x[std::size_t(std::clamp<std::int64_t>(i, 0, last))]; };
    const float xm1 = at(F - 1), x0 = at(F), x1 = at(F + 1), x2 = at(F + 2);
    const float c1 = (x1 - xm1) * 0.5f;
    const float w = x0 - x1;
    const float v = c1 + w;
    const float a = w + v + (x2 - x0) * 0.5f;
    const float b = v + a;
    return ((a * t - b) * t + c1) * t + x0;
}

} // namespace

TEST(DeckKernelResampler, SineAtRate137MatchesTheCubicReadAndBeatsLinearInterpolation) {
    constexpr double trackRate = 44100.0, hz = 1000.0, speed = 1.37;
    auto track = std::make_unique<TestTrack>(200000, trackRate, [](std::int64_t i, int ch) {
        const double phase = 2.0 * M_PI * hz * double(i) / trackRate;
        return float(0.5 * (ch == 0 ? std::sin(phase) : std::cos(phase)));
    });
    auto deck = makeDeck();
    zt_deck_set_output_sample_rate(deck.get(), kRate);
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_set_rate(deck.get(), speed);
    zt_deck_set_playing(deck.get(), true);
    const std::size_t frames = 48128;
    Block out(frames);
    for (std::size_t at = 0; at < frames; at += kBlock)
        zt_deck_render(deck.get(), out.left.data() + at, out.right.data() + at, kBlock, 0);

    // The position advances by the same double step per output frame.
    const double step = trackRate / kRate * speed;
    double p = 0;
    float worstOracle = 0;
    double worstTrue = 0;
    for (std::size_t i = 0; i < frames; ++i, p += step) {
        if (i < 400) continue; // the 4 ms fade-in
        worstOracle = std::max({worstOracle, std::fabs(out.left[i] - catmullRom(track->left, p)),
                                std::fabs(out.right[i] - catmullRom(track->right, p))});
        const double phase = 2.0 * M_PI * hz * p / trackRate;
        worstTrue = std::max(worstTrue, std::fabs(double(out.left[i]) - 0.5 * std::sin(phase)));
    }
    EXPECT_LT(worstOracle, 1e-6f) << "sample by sample the four-point cubic read";
    // A cubic read of a 1 kHz sine is off by about 2e-5; linear interpolation
    // by 1.3e-3 and nearest-neighbour by 0.035.
    EXPECT_LT(worstTrue, 1e-4);
    EXPECT_NEAR(position(deck.get()), double(frames) * step, 1e-6 * double(frames));
}

TEST(DeckKernel, NonFiniteTrackSamplesPlayAsZerosWithEffectsOffAndOn) {
    const std::int64_t frames = 4 * 48000;
    auto wave = [](std::int64_t i, int ch) { return float(0.4 * std::sin(0.031 * double(i) + ch)); };
    auto bad = std::make_unique<TestTrack>(frames, kRate, [&](std::int64_t i, int ch) {
        if (i == 2 * 48000 && ch == 0) return kNaNf;
        if (i == 3 * 48000 && ch == 1) return kInff;
        if (i == 3 * 48000 + 7 && ch == 0) return -kInff;
        return wave(i, ch);
    });
    auto zeroed = std::make_unique<TestTrack>(frames, kRate, [&](std::int64_t i, int ch) {
        const float x = ch == 0 ? bad->left[std::size_t(i)] : bad->right[std::size_t(i)];
        return std::isfinite(x) ? x : 0.0f;
    });
    for (bool effectsOn : {false, true}) {
        SCOPED_TRACE(effectsOn ? "four effects on" : "effects off");
        auto play = [&](const TestTrack& t) {
            auto deck = makeDeck();
            zt_deck_swap_track(deck.get(), &t.view);
            ZTFX* fx = zt_deck_fx(deck.get());
            const std::int32_t types[4] = {ZT_FX_ECHO, ZT_FX_REVERB, ZT_FX_PING_PONG, ZT_FX_FLANGER};
            for (int s = 0; s < 4; ++s) zt_fx_set_slot(fx, s, std::uint32_t(types[s]), effectsOn);
            zt_deck_set_playing(deck.get(), true);
            Block out{std::size_t(frames)};
            for (std::size_t at = 0; at + kBlock <= out.left.size(); at += kBlock)
                zt_deck_render(deck.get(), out.left.data() + at, out.right.data() + at, kBlock, 0);
            return std::make_pair(std::move(deck), std::move(out));
        };
        auto [deck, got] = play(*bad);
        auto [cleanDeck, want] = play(*zeroed);
        std::size_t nonFinite = 0, differing = 0;
        for (std::size_t i = 0; i < got.left.size(); ++i) {
            nonFinite += !std::isfinite(got.left[i]) + !std::isfinite(got.right[i]);
            differing += (got.left[i] != want.left[i]) + (got.right[i] != want.right[i]);
        }
        EXPECT_EQ(nonFinite, 0u);
        EXPECT_EQ(differing, 0u) << "the same as the track with zeros in place of the bad samples";
        EXPECT_TRUE(std::isfinite(zt_deck_take_peak(deck.get())));

        // A clean track after the poisoned one plays clean.
        auto clean = TestTrack::noise(48000, kRate);
        zt_deck_swap_track(deck.get(), &clean->view);
        zt_deck_request_seek(deck.get(), 0);
        zt_deck_set_playing(deck.get(), true);
        Block after(48128);
        for (std::size_t at = 0; at < after.left.size(); at += kBlock)
            zt_deck_render(deck.get(), after.left.data() + at, after.right.data() + at, kBlock, 0);
        bool finite = true;
        for (std::size_t i = 0; i < after.left.size(); ++i)
            finite = finite && std::isfinite(after.left[i]) && std::isfinite(after.right[i]);
        EXPECT_TRUE(finite);
        EXPECT_GT(maxAbs(after.left, 4800, after.left.size()), 0.1f);
    }
}

TEST(FXKernel, NonFiniteOrOverflowingInputNeverPoisonsTheLines) {
    struct Row {
        const char* name;
        float value;
    };
    const Row rows[] = {{"NaN", kNaNf}, {"+infinity", kInff}, {"-infinity", -kInff}, {"3e38", 3e38f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool on : {false, true}) {
            auto fx = makeFX();
            // Echo out last would take the live signal away when on.
            const std::int32_t types[4] = {ZT_FX_ECHO_OUT, ZT_FX_ECHO, ZT_FX_REVERB, ZT_FX_PING_PONG};
            for (int s = 0; s < 4; ++s) zt_fx_set_slot(fx.get(), s, std::uint32_t(types[s]), on && s > 0);
            zt_fx_set_amount(fx.get(), 1.0f);
            Stereo s(std::size_t(4 * kRate));
            for (std::size_t i = 0; i < s.left.size(); ++i) {
                s.left[i] = 0.3f * float(std::sin(0.01 * double(i)));
                s.right[i] = s.left[i];
            }
            for (std::size_t i = 2000; i < 2100; ++i) s.left[i] = s.right[i] = row.value;
            process(fx.get(), s);
            bool finite = true;
            for (std::size_t i = 0; i < s.left.size(); ++i)
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
            EXPECT_TRUE(finite) << (on ? "on" : "off");
            EXPECT_GT(maxAbs(s.left, std::size_t(3.5 * kRate), s.left.size()), 0.1f) << "the signal comes through";
        }
    }
}

TEST(FXKernel, EchoRepeatsAnImpulseOnTheBeatInItsOwnChannel) {
    struct Row {
        float amount;
        float repeatLevel;
    };
    for (const Row row : {Row{0.0f, 0.35f}, Row{0.5f, 0.675f}, Row{1.0f, 1.0f}}) {
        SCOPED_TRACE(row.amount);
        // Half a beat at 120 BPM: 0.25 s, 12,000 samples.
        auto fx = settledUnit(ZT_FX_ECHO, row.amount, 120, 0.5f);
        Stereo s(30000);
        s.left[0] = 1.0f;
        process(fx.get(), s);
        EXPECT_NEAR(s.left[0], 1.0f, 1e-6) << "the dry signal stays";
        EXPECT_LT(maxAbs(s.left, 1, 11990), 1e-6f);
        const std::size_t at = argmaxAbs(s.left, 1, 20000);
        EXPECT_GE(at, 11999u);
        EXPECT_LE(at, 12001u);
        EXPECT_NEAR(s.left[11999] + s.left[12000] + s.left[12001], row.repeatLevel, 0.01f);
        EXPECT_EQ(maxAbs(s.right, 0, s.right.size()), 0.0f) << "nothing crosses to the right";
    }
}

TEST(FXKernel, PingPongBouncesAnImpulseLeftThenRightOnTheBeat) {
    for (const float amount : {0.0f, 1.0f}) {
        SCOPED_TRACE(amount);
        auto fx = settledUnit(ZT_FX_PING_PONG, amount, 120, 0.5f);
        Stereo s(40000);
        s.left[0] = 1.0f;
        process(fx.get(), s);
        const float level = 0.4f + 0.6f * amount;
        // The left line takes the mid signal (half the impulse) and repeats it
        // after one delay; the right line only what the left repeated.
        const std::size_t left = argmaxAbs(s.left, 1, 20000);
        EXPECT_GE(left, 11999u);
        EXPECT_LE(left, 12001u);
        EXPECT_NEAR(s.left[11999] + s.left[12000] + s.left[12001], 0.5f * level, 0.01f);
        EXPECT_LT(maxAbs(s.right, 0, 23990), 1e-6f) << "the right hears nothing before two delays";
        const std::size_t right = argmaxAbs(s.right, 23990, 30000);
        EXPECT_GE(right, 23999u);
        EXPECT_LE(right, 24003u);
        EXPECT_GT(maxAbs(s.right, 23990, 30000), 0.01f);
    }
}

TEST(FXKernel, EchoOutSwitchedOnLeavesOnlyTheRepeats) {
    auto fx = settledUnit(ZT_FX_ECHO_OUT, 0.5f, 120, 0.5f);
    zt_fx_set_slot(fx.get(), 0, ZT_FX_ECHO_OUT, false);
    auto noise = TestTrack::noise(96000, kRate, 5);
    Stereo s(96000);
    s.left = noise->left;
    s.right = noise->right;
    process(fx.get(), s, 0);
    // Off, it passes the input and records it; switched on, the dry goes.
    Stereo on(24000);
    for (std::size_t i = 0; i < on.left.size(); ++i) {
        on.left[i] = noise->left[i];
        on.right[i] = noise->right[i];
    }
    zt_fx_set_slot(fx.get(), 0, ZT_FX_ECHO_OUT, true);
    process(fx.get(), on);
    float fromRecording = 0, fromDry = 0;
    for (std::size_t i = 8000; i < 12000; ++i) {
        fromRecording = std::max(fromRecording, std::fabs(on.left[i] - noise->left[96000 - 12000 + i]));
        fromDry = std::max(fromDry, std::fabs(on.left[i] - noise->left[i]));
    }
    EXPECT_LT(fromRecording, 2e-3f) << "the last beat recorded, one delay later";
    EXPECT_GT(fromDry, 0.3f);
}

TEST(FXKernel, EchoDelayIsCappedAt399Seconds) {
    auto fx = settledUnit(ZT_FX_ECHO, 0.0f, 60, 8.0f); // 8 s asked
    Stereo s(200000);
    s.left[0] = 1.0f;
    process(fx.get(), s);
    const std::size_t at = argmaxAbs(s.left, 1, s.left.size());
    EXPECT_NEAR(double(at), 3.99 * kRate, 1.0);
}

TEST(FXKernel, BrakeFallsSilentAtTheBeatLengthNotBefore) {
    // 120 BPM, one beat: the recorded audio halts 0.5 s (24,000 samples) in.
    auto fx = settledUnit(ZT_FX_BRAKE, 0.5f, 120, 1.0f);
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, false);
    Stereo quiet(kBlock * 8);
    process(fx.get(), quiet);
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, true);
    Stereo s(48000);
    for (std::size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = 0.5f;
    process(fx.get(), s);
    // Speed 1 - i/24000 with the envelope below 0.15: still audible at 0.44 s.
    EXPECT_GT(maxAbs(s.left, 21000, 21300), 0.2f);
    EXPECT_GT(maxAbs(s.left, 23500, 23700), 0.01f);
    EXPECT_EQ(maxAbs(s.left, 24100, 48000), 0.0f);
}

TEST(FXKernel, SweepLfoPeriodIsEightTimesTheBeatSetting) {
    // 120 BPM, beats ¼: period 2 beats = 1 s, darkest half-way (0.5 s, 1.5 s).
    auto fx = settledUnit(ZT_FX_SWEEP, 0.0f, 120, 0.25f);
    auto noise = TestTrack::noise(std::int64_t(2 * kRate), kRate, 9);
    Stereo s(std::size_t(2 * kRate));
    s.left = noise->left;
    s.right = noise->right;
    process(fx.get(), s);
    // Log energy in 10 ms windows, smoothed over 50 ms; the phase runs from
    // the unit's start (3 s of settling = 6 beats, whole periods).
    const std::size_t window = 480;
    std::vector<double> level;
    for (std::size_t at = 0; at + window <= s.left.size(); at += window) {
        double e = 1e-12;
        for (std::size_t i = at; i < at + window; ++i) e += double(s.left[i]) * s.left[i];
        level.push_back(std::log10(e));
    }
    std::vector<double> smooth(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const std::size_t a = i < 2 ? 0 : i - 2, b = std::min(level.size(), i + 3);
        double sum = 0;
        for (std::size_t k = a; k < b; ++k) sum += level[k];
        smooth[i] = sum / double(b - a);
    }
    const auto [lo, hi] = std::minmax_element(smooth.begin(), smooth.end());
    const double mid = (*lo + *hi) / 2;
    // Each dark stretch lies between a fall below and a rise above the middle.
    std::vector<double> darkCentres;
    double fell = -1;
    for (std::size_t i = 1; i < smooth.size(); ++i) {
        const double t = double(i) * double(window) / kRate;
        if (smooth[i - 1] >= mid && smooth[i] < mid) fell = t;
        if (smooth[i - 1] < mid && smooth[i] >= mid && fell >= 0) darkCentres.push_back((fell + t) / 2);
    }
    ASSERT_EQ(darkCentres.size(), 2u);
    EXPECT_NEAR(darkCentres[0], 0.5, 0.03);
    EXPECT_NEAR(darkCentres[1], 1.5, 0.03);
    EXPECT_GT(*hi - *lo, 1.0) << "bright and dark ten times apart in energy at least";
}
