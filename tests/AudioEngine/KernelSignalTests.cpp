// Deck and effect kernels against closed-form answers: the resampler, each
// effect's signal path, and non-finite samples.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

using namespace qf::test;

namespace {

constexpr double kSignalRate = 48000.0;
constexpr std::uint32_t kSignalBlock = 256;
constexpr float kSignalNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

void process(ZTFX* fx, Stereo& s, std::size_t from = 0, double startPosition = 0) {
    for (std::size_t at = from; at < s.left.size(); at += kSignalBlock) {
        const auto n = std::uint32_t(std::min<std::size_t>(kSignalBlock, s.left.size() - at));
        zt_fx_process(fx, s.left.data() + at, s.right.data() + at, n, true, kSignalRate, startPosition + double(at));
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
    Stereo silence(std::size_t(3 * kSignalRate));
    process(fx.get(), silence);
    return fx;
}

// A unit's answer to a unit impulse on the left at deck frame `position`.
Stereo leftImpulse(ZTFX* fx, std::size_t frames, double position = 0) {
    Stereo s(frames);
    s.left[0] = 1.0f;
    process(fx, s, 0, position);
    return s;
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

// Least-squares amplitude of a tone of `hz` in v[from, to).
double toneAmplitude(const std::vector<float>& v, double hz, std::size_t from, std::size_t to) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2.0 * M_PI * hz * double(i) / kSignalRate;
        const double sn = std::sin(w), cs = std::cos(w);
        ss += sn * sn;
        cc += cs * cs;
        sc += sn * cs;
        ys += double(v[i]) * sn;
        yc += double(v[i]) * cs;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// A settled unit on a 120 BPM grid of 24,000-frame beats with beats 8, so
// the LFO (period 64 beats) is 0 at deck frame 0 and 1 at beat 32, and
// within 1e-4 of either for 0.2 beats around it.
constexpr double kBeatFrames = 24000;
FXPtr lfoLockedUnit(std::int32_t type, float amount) {
    auto fx = settledUnit(type, amount, 120, 8.0f);
    zt_fx_set_grid(fx.get(), 120, 0, kBeatFrames);
    return fx;
}
double lfoAt(float l) { return double(l) * 32.0 * kBeatFrames; }

// Gain of a 0.5 tone through the unit over the 0.1 s centred on deck frame
// `centre`, after 0.2 s to settle.
double toneGain(ZTFX* fx, double hz, double centre) {
    const std::size_t lead = 9600, window = 4800;
    Stereo s(lead + window);
    for (std::size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 0.5f * float(std::sin(2.0 * M_PI * hz * double(i) / kSignalRate));
    process(fx, s, 0, centre - double(lead + window / 2));
    return toneAmplitude(s.left, hz, lead, lead + window) / 0.5;
}

} // namespace

TEST(DeckKernelResampler, SineAtRate137MatchesTheCubicReadAndBeatsLinearInterpolation) {
    constexpr double trackRate = 44100.0, hz = 1000.0, speed = 1.37;
    auto track = std::make_unique<TestTrack>(200000, trackRate, [](std::int64_t i, int ch) {
        const double phase = 2.0 * M_PI * hz * double(i) / trackRate;
        return float(0.5 * (ch == 0 ? std::sin(phase) : std::cos(phase)));
    });
    auto deck = makeDeck();
    zt_deck_set_output_sample_rate(deck.get(), kSignalRate);
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_set_rate(deck.get(), speed);
    zt_deck_set_playing(deck.get(), true);
    const std::size_t frames = 48128;
    Block out(frames);
    for (std::size_t at = 0; at < frames; at += kSignalBlock)
        zt_deck_render(deck.get(), out.left.data() + at, out.right.data() + at, kSignalBlock, 0);

    // The position advances by the same double step per output frame.
    const double step = trackRate / kSignalRate * speed;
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
    auto bad = std::make_unique<TestTrack>(frames, kSignalRate, [&](std::int64_t i, int ch) {
        if (i == 2 * 48000 && ch == 0) return kSignalNaNf;
        if (i == 3 * 48000 && ch == 1) return kInff;
        if (i == 3 * 48000 + 7 && ch == 0) return -kInff;
        return wave(i, ch);
    });
    auto zeroed = std::make_unique<TestTrack>(frames, kSignalRate, [&](std::int64_t i, int ch) {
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
            for (std::size_t at = 0; at + kSignalBlock <= out.left.size(); at += kSignalBlock)
                zt_deck_render(deck.get(), out.left.data() + at, out.right.data() + at, kSignalBlock, 0);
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
        auto clean = TestTrack::noise(48000, kSignalRate);
        zt_deck_swap_track(deck.get(), &clean->view);
        zt_deck_request_seek(deck.get(), 0);
        zt_deck_set_playing(deck.get(), true);
        Block after(48128);
        for (std::size_t at = 0; at < after.left.size(); at += kSignalBlock)
            zt_deck_render(deck.get(), after.left.data() + at, after.right.data() + at, kSignalBlock, 0);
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
    const Row rows[] = {{"NaN", kSignalNaNf}, {"+infinity", kInff}, {"-infinity", -kInff}, {"3e38", 3e38f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool on : {false, true}) {
            auto fx = makeFX();
            // Echo out last would take the live signal away when on.
            const std::int32_t types[4] = {ZT_FX_ECHO_OUT, ZT_FX_ECHO, ZT_FX_REVERB, ZT_FX_PING_PONG};
            for (int s = 0; s < 4; ++s) zt_fx_set_slot(fx.get(), s, std::uint32_t(types[s]), on && s > 0);
            zt_fx_set_amount(fx.get(), 1.0f);
            Stereo s(std::size_t(4 * kSignalRate));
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
            EXPECT_GT(maxAbs(s.left, std::size_t(3.5 * kSignalRate), s.left.size()), 0.1f) << "the signal comes through";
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
        const Stereo s = leftImpulse(fx.get(), 30000);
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
        const Stereo s = leftImpulse(fx.get(), 40000);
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
    auto noise = TestTrack::noise(96000, kSignalRate, 5);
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
    const Stereo s = leftImpulse(fx.get(), 200000);
    const std::size_t at = argmaxAbs(s.left, 1, s.left.size());
    EXPECT_NEAR(double(at), 3.99 * kSignalRate, 1.0);
}

TEST(FXKernel, BrakeFallsSilentAtTheBeatLengthNotBefore) {
    // 120 BPM, one beat: the recorded audio halts 0.5 s (24,000 samples) in.
    auto fx = settledUnit(ZT_FX_BRAKE, 0.5f, 120, 1.0f);
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, false);
    Stereo quiet(kSignalBlock * 8);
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
    auto noise = TestTrack::noise(std::int64_t(2 * kSignalRate), kSignalRate, 9);
    Stereo s(std::size_t(2 * kSignalRate));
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
        const double t = double(i) * double(window) / kSignalRate;
        if (smooth[i - 1] >= mid && smooth[i] < mid) fell = t;
        if (smooth[i - 1] < mid && smooth[i] >= mid && fell >= 0) darkCentres.push_back((fell + t) / 2);
    }
    ASSERT_EQ(darkCentres.size(), 2u);
    EXPECT_NEAR(darkCentres[0], 0.5, 0.03);
    EXPECT_NEAR(darkCentres[1], 1.5, 0.03);
    EXPECT_GT(*hi - *lo, 1.0) << "bright and dark ten times apart in energy at least";
}

TEST(FXKernel, ReverbFirstReflectionAndSteadyLevelFollowTheAmount) {
    struct Row {
        float amount;
        float wet;    // 3 × (0.1 + 0.9 g)
        double dcGain; // 1 + wet × 8 × 0.03 ÷ (1 − (0.78 + 0.2 g)): DC through the combs and allpasses
    };
    for (const Row row : {Row{0.0f, 0.3f, 1.0 + 0.072 / 0.22}, Row{0.5f, 1.65f, 1.0 + 0.396 / 0.12},
                          Row{1.0f, 3.0f, 37.0}}) {
        SCOPED_TRACE(row.amount);
        auto fx = settledUnit(ZT_FX_REVERB, row.amount, 120, 1.0f);
        // An impulse on the left feeds 0.015 into every comb of both sides;
        // the three shortest combs give it back, each once, through four
        // allpasses with empty lines (sign flipped four times), before the
        // first allpass echo. Combs 1116, 1188, 1277 at 44.1 kHz, the right
        // 23 longer: at 48 kHz left 1214, 1293, 1389 and right 1239, 1318, 1414.
        const Stereo s = leftImpulse(fx.get(), 4000);
        EXPECT_NEAR(s.left[0], 1.0f, 1e-6) << "the dry signal stays";
        auto arrivals = [&](const std::vector<float>& side, std::array<std::size_t, 3> at) {
            for (std::size_t i = 1; i <= at[2]; ++i) {
                const bool arrives = std::find(at.begin(), at.end(), i) != at.end();
                ASSERT_NEAR(side[i], arrives ? 0.015f * row.wet : 0.0f, 2e-6f) << "sample " << i;
            }
        };
        arrivals(s.left, {1214, 1293, 1389});
        arrivals(s.right, {1239, 1318, 1414});

        // A steady 0.02 on both sides, once the slowest comb has settled.
        Stereo dc(std::size_t(16 * kSignalRate));
        for (std::size_t i = 0; i < dc.left.size(); ++i) dc.left[i] = dc.right[i] = 0.02f;
        process(fx.get(), dc);
        for (const auto* side : {&dc.left, &dc.right}) {
            double mean = 0;
            for (std::size_t i = side->size() - 4800; i < side->size(); ++i) mean += (*side)[i];
            EXPECT_NEAR(mean / 4800 / 0.02, row.dcGain, 0.005 * row.dcGain);
        }
    }
}

TEST(FXKernel, FlangerDelaySpansTheLfoAndDepthFollowsTheAmount) {
    struct Row {
        float amount;
        float lfo;
        double delay; // 48 kHz × (0.0007 + 0.0045 l)
        float k;      // 0.4 + 0.6 g
    };
    for (const Row row : {Row{0.0f, 0.0f, 33.6, 0.4f}, Row{0.5f, 1.0f, 249.6, 0.7f}, Row{1.0f, 0.0f, 33.6, 1.0f},
                          Row{1.0f, 1.0f, 249.6, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "amount " << row.amount << ", LFO " << row.lfo);
        auto fx = lfoLockedUnit(ZT_FX_FLANGER, row.amount);
        const Stereo s = leftImpulse(fx.get(), 1024, lfoAt(row.lfo));
        EXPECT_NEAR(s.left[0], 1.0f - 0.45f * row.k, 1e-5);
        const auto first = std::size_t(row.delay);
        EXPECT_EQ(maxAbs(s.left, 1, first), 0.0f) << "nothing before one delay";
        // The repeat, split between the two samples around the delay.
        double sum = 0, moment = 0;
        for (std::size_t i = first - 2; i < first + 4; ++i) {
            sum += s.left[i];
            moment += double(i) * s.left[i];
        }
        EXPECT_NEAR(sum, 0.6 * row.k, 1e-4);
        EXPECT_NEAR(moment / sum, row.delay, 0.02);
        // The line feeds 0.55 of what it reads back: a second repeat at two delays.
        const auto second = std::size_t(2 * row.delay);
        EXPECT_LT(maxAbs(s.left, first + 4, second - 2), 1e-9f);
        double sum2 = 0;
        for (std::size_t i = second - 2; i < second + 5; ++i) sum2 += s.left[i];
        EXPECT_NEAR(sum2, 0.6 * 0.55 * row.k, 1e-4);
        EXPECT_EQ(maxAbs(s.right, 0, s.right.size()), 0.0f);

        // The right side on its own line, the same way.
        auto mirrored = lfoLockedUnit(ZT_FX_FLANGER, row.amount);
        Stereo r(1024);
        r.right[0] = 1.0f;
        process(mirrored.get(), r, 0, lfoAt(row.lfo));
        EXPECT_EQ(r.right, s.left);
        EXPECT_EQ(maxAbs(r.left, 0, r.left.size()), 0.0f);
    }
}

TEST(FXKernel, PhaserCentreFrequencySpansTheLfoAndDepthFollowsTheAmount) {
    struct Row {
        float amount;
        float lfo;
        double hz; // 250 × 10^(1.1 l): 250 Hz to 3147 Hz
        double k;  // 0.5 + 0.5 g
    };
    for (const Row row : {Row{0.0f, 0.0f, 250.0, 0.5}, Row{1.0f, 0.0f, 250.0, 1.0},
                          Row{0.5f, 1.0f, 250.0 * std::pow(10.0, 1.1), 0.75}, Row{1.0f, 1.0f, 250.0 * std::pow(10.0, 1.1), 1.0}}) {
        SCOPED_TRACE(testing::Message() << "amount " << row.amount << ", LFO " << row.lfo);
        auto fx = lfoLockedUnit(ZT_FX_PHASER, row.amount);
        // At its own frequency each allpass turns the phase a quarter turn,
        // so the six give -1; with the 0.6 feedback one sample later the
        // chain gives -1 ÷ (1 + 0.6 e^-jω), mixed in at 0.5 k.
        const double w = 2.0 * M_PI * row.hz / kSignalRate;
        const std::complex<double> chain = -1.0 / (1.0 + 0.6 * std::polar(1.0, -w));
        const double want = std::abs((1.0 - 0.5 * row.k) + 0.5 * row.k * chain);
        EXPECT_NEAR(toneGain(fx.get(), row.hz, lfoAt(row.lfo)), want, 0.004);
    }
}

TEST(FXKernel, BitcrushHoldAndBitDepthFollowTheAmount) {
    struct Row {
        float amount;
        std::size_t hold; // the first whole count reaching 23 g² + 1
        double bits;      // 15 - 11 g
    };
    for (const Row row : {Row{0.0f, 1, 15.0}, Row{0.5f, 7, 9.5}, Row{1.0f, 24, 4.0}}) {
        SCOPED_TRACE(row.amount);
        auto fx = settledUnit(ZT_FX_BITCRUSH, row.amount, 120, 1.0f);
        // A steep sawtooth: every hold takes a new level, so each run of
        // equal output samples is one hold.
        Stereo saw(2400);
        for (std::size_t i = 0; i < saw.left.size(); ++i)
            saw.right[i] = -(saw.left[i] = float(-0.8 + 1.6 * std::fmod(double(i) / 97.0, 1.0)));
        process(fx.get(), saw);
        for (const auto* side : {&saw.left, &saw.right}) {
            const std::vector<float>& v = *side;
            std::vector<std::size_t> runs;
            std::size_t start = 0;
            for (std::size_t i = 1; i < v.size(); ++i)
                if (v[i] != v[i - 1]) {
                    runs.push_back(i - start);
                    start = i;
                }
            ASSERT_GT(runs.size(), 20u);
            const auto [shortest, longest] = std::minmax_element(runs.begin() + 1, runs.end());
            EXPECT_EQ(*shortest, row.hold);
            EXPECT_EQ(*longest, row.hold);
        }
        for (std::size_t i = 0; i < saw.left.size(); ++i)
            ASSERT_NEAR(saw.right[i], -saw.left[i], 1.01 * std::exp2(-row.bits)) << "each side holds its own";

        // A ramp rising a quarter step per hold on the left, half that on the
        // right: consecutive levels differ by exactly one step, 2^-bits.
        const double step = std::exp2(-row.bits);
        Stereo ramp(80 * row.hold);
        for (std::size_t i = 0; i < ramp.left.size(); ++i) {
            ramp.left[i] = float(-0.3 + double(i) * step / (4.0 * double(row.hold)));
            ramp.right[i] = float(0.2 + double(i) * step / (8.0 * double(row.hold)));
        }
        const Stereo input = ramp;
        process(fx.get(), ramp);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& out = c == 0 ? ramp.left : ramp.right;
            const std::vector<float>& in = c == 0 ? input.left : input.right;
            double smallest = 1, largest = 0, worst = 0;
            // The first hold may still be the sawtooth's.
            for (std::size_t i = row.hold + 1; i < out.size(); ++i) {
                // Rounded to the nearest level at a hold at most a quarter step back.
                worst = std::max(worst, std::fabs(double(out[i]) - double(in[i])));
                const double d = double(out[i]) - double(out[i - 1]);
                if (d == 0) continue;
                smallest = std::min(smallest, d);
                largest = std::max(largest, d);
            }
            EXPECT_NEAR(-std::log2(smallest), row.bits, 0.01);
            EXPECT_NEAR(-std::log2(largest), row.bits, 0.01);
            EXPECT_LT(worst, 0.76 * step);
        }
        EXPECT_NEAR(ramp.right.back(), 0.2 + 10.0 * step, 1.01 * step) << "each side holds its own";
    }
}

TEST(FXKernel, TransGateOpensTheFirstHalfOfItsPeriodAndAmountSetsTheDepth) {
    struct Row {
        float amount;
        float beats;
        float closed; // 1 - (0.5 + 0.5 g)
    };
    for (const Row row : {Row{0.0f, 0.5f, 0.5f}, Row{0.5f, 0.5f, 0.25f}, Row{1.0f, 0.25f, 0.0f}}) {
        SCOPED_TRACE(row.amount);
        // The phase runs from the unit's start: 6 beats in, a period begins.
        auto fx = settledUnit(ZT_FX_TRANS, row.amount, 120, row.beats);
        const auto period = std::size_t(double(row.beats) * kSignalRate / 2);
        Stereo s(2 * period);
        for (std::size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = 1.0f;
        process(fx.get(), s);
        const float mid = (1.0f + row.closed) / 2;
        for (std::size_t p = 0; p < 2; ++p) {
            const std::size_t open = p * period, close = open + period / 2;
            EXPECT_NEAR(maxAbs(s.left, open + 1000, close), 1.0f, 1e-5) << "open in the first half";
            EXPECT_NEAR(s.left[close - 1], 1.0f, 1e-5);
            EXPECT_NEAR(s.left[open + period - 1], row.closed, 1e-4);
            // The gate closes with a 2 ms time constant: half-way after
            // ln 2 × 96 = 66.5 samples (the phase may cross half a period
            // one sample late in double precision).
            std::size_t down = close;
            while (down < open + period && s.left[down] > mid) ++down;
            EXPECT_GE(down, close + 66);
            EXPECT_LE(down, close + 67);
        }
        EXPECT_EQ(s.left, s.right);
    }
}

TEST(FXKernel, NoiseLevelFollowsTheAmountSquaredAndSwellsWithTheLfo) {
    // The high-passed noise h = n - lowpass(n), n uniform on (-1, 1), a = 8 α(140):
    // mean square (1/3) × 2 (1 - a)² ÷ (2 - a).
    const double a = 8.0 * (1.0 - std::exp(-2.0 * M_PI * 140.0 / kSignalRate));
    const double noiseRms = std::sqrt(2.0 / 3.0 * (1 - a) * (1 - a) / (2 - a));
    for (const float amount : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(amount);
        const double level = 0.03 + 0.22 * double(amount) * double(amount);
        auto fx = lfoLockedUnit(ZT_FX_NOISE, amount);
        for (const float lfo : {0.0f, 1.0f}) {
            Stereo s(9600);
            process(fx.get(), s, 0, lfoAt(lfo) - 4800);
            double sum = 0;
            for (float x : s.left) sum += double(x) * x;
            EXPECT_NEAR(std::sqrt(sum / double(s.left.size())), level * (0.35 + 0.65 * lfo) * noiseRms,
                        0.025 * level * (0.35 + 0.65 * lfo) * noiseRms)
                << "LFO " << lfo;
            EXPECT_EQ(s.left, s.right) << "the same noise on both sides";
        }
    }
}

TEST(FXKernel, SweepCutoffSpansTheLfoAndAmountSetsTheResonance) {
    struct Row {
        float amount;
        float lfo;
        double hz;   // 180 × 70^(1 - l)
        double gain; // the low-pass at its cutoff: 1 ÷ k, k = 2 - 1.75 g
    };
    for (const Row row : {Row{0.0f, 0.0f, 12600.0, 0.5}, Row{0.5f, 1.0f, 180.0, 1.0 / 1.125},
                          Row{1.0f, 1.0f, 180.0, 4.0}, Row{1.0f, 0.0f, 12600.0, 4.0}}) {
        SCOPED_TRACE(testing::Message() << "amount " << row.amount << ", LFO " << row.lfo);
        auto fx = lfoLockedUnit(ZT_FX_SWEEP, row.amount);
        EXPECT_NEAR(toneGain(fx.get(), row.hz, lfoAt(row.lfo)), row.gain, 0.005 * row.gain);
        // An octave above the cutoff the 12 dB/octave slope has set in.
        if (row.hz < 10000) {
            auto again = lfoLockedUnit(ZT_FX_SWEEP, row.amount);
            EXPECT_LT(toneGain(again.get(), 2 * row.hz, lfoAt(row.lfo)), 0.5 * row.gain);
        }
    }
}
