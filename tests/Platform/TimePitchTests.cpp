// The time-pitch node: pitch and rate as measured on tones, bypass
// crossfades, latency, and a render path that never allocates.
#include "AllocCounter.h"
#include "AudioTestSupport.h"
#include "ToneAnalysis.h"

#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/TimePitchNode.h"
#include "Core/HostClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace qf::audio;
using namespace qf::audio::test;

namespace {

// Tones are computed and measured with this one rate, in frames per second. It must match the
// format the nodes are connected with, or every measured frequency would be off by the ratio.
constexpr double kTimePitchRate = 48000;

// A source computing frame i's value from a function; counts what was pulled.
struct FunctionSource {
    explicit FunctionSource(std::function<float(std::uint64_t)> fn) : value(std::move(fn)) {
        // The callback keeps a plain pointer to this object, so the object must not be moved or
        // copied and must outlive the last render. The rig declares it before the engine, which is
        // therefore destroyed first.
        node = std::make_shared<SourceNode>([this](std::uint64_t, std::uint32_t n, const BufferList& out) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const float v = value(pulled + i);
                for (std::uint32_t c = 0; c < out.channelCount; ++c) out.channels[c][i] = v;
            }
            // The count is also the index of the next frame, so the signal runs on without a jump
            // from one pull to the next, whatever their sizes.
            pulled += n;
            return 0;
        });
    }
    std::function<float(std::uint64_t)> value;
    std::uint64_t pulled = 0;
    std::shared_ptr<SourceNode> node;
};

std::function<float(std::uint64_t)> sine(double hz, float amplitude = 0.5f) {
    // The phase comes from the frame index alone, with no running state. A test can so compute any
    // frame again and get exactly the same float.
    return [=](std::uint64_t i) { return amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / kTimePitchRate)); };
}

// source → time-pitch → device, pumped by hand.
struct TimePitchRig {
    explicit TimePitchRig(std::function<float(std::uint64_t)> fn, TimePitchNode::Quality q = TimePitchNode::kDefaultQuality,
                 TimePitchNode::Range range = TimePitchNode::kFullRange)
        : source(std::move(fn)) {
        auto b = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::manual);
        // The plain pointer is taken before ownership goes to the engine; it is good only as long
        // as the engine keeps the backend.
        null = b.get();
        engine = std::make_unique<Engine>(std::move(b));
        tp = std::make_shared<TimePitchNode>(q, range);
        engine->attach(source.node);
        engine->attach(tp);
        // A constructor cannot use the ASSERT macros, because they return from the function; a
        // failed connection is recorded and the test goes on.
        EXPECT_TRUE(engine->connect(*source.node, *tp, kStereo48));
        EXPECT_TRUE(engine->connect(*tp, *engine->outputNode(), kStereo48));
    }
    // Renders `seconds` into the capture (which it sizes).
    void run(double seconds) {
        const auto frames = std::uint32_t(seconds * kTimePitchRate);
        null->setCaptureCapacity(frames);
        // Only the first run starts the engine, so later runs continue the same stream with the
        // node's state kept.
        if (!engine->isRunning()) {
            ASSERT_TRUE(engine->start());
        }
        null->pump(frames, hostTime);
        // The host time moves on by exactly what was rendered, so the next run follows without a
        // gap.
        hostTime += qf::HostClock::fromSeconds(double(frames) / kTimePitchRate);
    }
    const float* left() const { return null->captured(0); }
    const float* right() const { return null->captured(1); }

    FunctionSource source;
    NullOutputBackend* null = nullptr;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<TimePitchNode> tp;
    std::uint64_t hostTime = 1'000'000'000;
};

// Finds the largest jump between neighbouring frames in the half-open range; a click shows as a
// jump steeper than the tone itself can make.
float maxStep(const float* p, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = from + 1; i < to; ++i) m = std::max(m, std::abs(p[i] - p[i - 1]));
    return m;
}

} // namespace

TEST(TimePitchNode, PitchInCentsMovesATone) {
    struct Row {
        const char* name;
        double sourceHz;
        double cents;
        double expectHz;
    };
    // Playing 1.06 times as fast raises the pitch by 1200 * log2(1.06), about 100.88 cents. The
    // minus sign takes that back: 466.4 Hz / 1.06 = 440 Hz.
    const double keyLock106 = -1200.0 * std::log2(1.06);
    const std::vector<Row> rows{
        {"key lock at tempo 1.06 brings 466.4 Hz back to 440", 440.0 * 1.06, keyLock106, 440.0},
        {"-100.88 cents on 440 Hz", 440.0, -100.88, 415.1},
        {"+1200 cents doubles", 300.0, 1200.0, 600.0},
    };
    for (const auto& row : rows) {
        TimePitchRig rig(sine(row.sourceHz));
        rig.tp->setPitch(row.cents);
        rig.run(2.0);
        // Past the engaging fade and any settling.
        const double lo = row.expectHz - 15, hi = row.expectHz + 15;
        // The first half second, 24000 of 96000 frames, is left out. The search reaches 15 Hz to
        // each side, which keeps out a tone that was not shifted: 440 Hz lies 24.9 Hz above the
        // 415.1 Hz expected in the second row.
        EXPECT_NEAR(qf::test::peakFrequency(rig.left(), 24000, 96000, kTimePitchRate, lo, hi), row.expectHz, 1.0) << row.name;
        EXPECT_NEAR(qf::test::peakFrequency(rig.right(), 24000, 96000, kTimePitchRate, lo, hi), row.expectHz, 1.0) << row.name;
    }
}

TEST(TimePitchNode, RateTwoHalvesTheDurationAtTheSamePitch) {
    // A 2 s burst of 440 Hz starting at 0.5 s.
    const double start = 0.5, length = 2.0;
    TimePitchRig rig([&](std::uint64_t i) {
        const double t = double(i) / kTimePitchRate;
        return t >= start && t < start + length ? sine(440.0)(i) : 0.0f;
    });
    rig.tp->setRate(2.0);
    rig.run(2.0);
    // What was pulled, less what the node holds ahead (its latency, in input frames).
    const double consumed = double(rig.source.pulled) - rig.tp->latencyFrames() * 2.0;
    // Latency counts output frames, and at rate 2 each stands for two input frames, hence the
    // factor above. The tolerance of 1 ms is 48 frames out of 192,000.
    EXPECT_NEAR(consumed / kTimePitchRate, 2.0 * 2.0, 1e-3) << "2 s heard consumed 4 s of input";
    // The threshold is half the tone's amplitude of 0.5. At double rate the burst is heard from
    // about 0.25 s to 1.25 s plus the latency, so it fits whole into the 2 s rendered.
    auto burst = qf::test::extentAbove(rig.left(), rig.null->capturedFrames(), 0.25f);
    ASSERT_TRUE(burst);
    const double heard = double(burst->last - burst->first) / kTimePitchRate;
    EXPECT_NEAR(heard, length / 2.0, 0.01 * length / 2.0);
    const std::size_t mid = (burst->first + burst->last) / 2;
    // The half second around the middle of a burst about 1 s long keeps clear of its edges. The
    // tolerance is one percent of 440 Hz.
    EXPECT_NEAR(qf::test::peakFrequency(rig.left(), mid - 12000, mid + 12000, kTimePitchRate, 400, 480), 440.0, 4.4);
}

TEST(TimePitchNode, BypassPassesThroughAndSwitchesWithoutAClick) {
    TimePitchRig rig(sine(220.0));
    // Bypass is set before the first render, so no fade should lie in the capture and the samples
    // can be compared for equality.
    rig.tp->setBypass(true);
    rig.run(0.1);
    for (std::uint64_t i = 0; i < 4800; ++i) ASSERT_EQ(rig.left()[i], sine(220.0)(i)) << "bypassed: the input as it is";
    EXPECT_EQ(rig.tp->latencyFrames(), 0.0);

    // This is the steepest step of the tone itself, amplitude times phase per frame: 0.5 * 0.0288
    // = 0.0144. With the margin of 0.01, a step of about 0.0244 or more counts as a click.
    const float natural = float(2.0 * std::numbers::pi * 220.0 / kTimePitchRate * 0.5);
    struct Step {
        const char* name;
        bool bypass;
        double pitch;
    };
    // The pitch stays at 0, so the same tone is on both sides of each switch and a larger step can
    // only come from the switching.
    const std::vector<Step> steps{{"engaging", false, 0.0}, {"bypassing", true, 0.0}, {"engaging again", false, 0.0}};
    for (const auto& s : steps) {
        rig.tp->setBypass(s.bypass);
        rig.tp->setPitch(s.pitch);
        rig.run(0.5);
        // The check starts at frame 0 because the switch is made just before the run, which puts
        // its fade at the head of the capture.
        EXPECT_LT(maxStep(rig.left(), 0, rig.null->capturedFrames()), natural + 0.01f) << s.name;
        if (s.bypass) {
            EXPECT_EQ(rig.tp->latencyFrames(), 0.0) << s.name;
        } else {
            EXPECT_GT(rig.tp->latencyFrames(), 0.0) << s.name;
        }
    }
    EXPECT_EQ(rig.tp->underruns(), 0u);
}

TEST(TimePitchNode, ReportedLatencyIsWhereTheInputIsHeard) {
  for (auto q : {TimePitchNode::Quality::faster, TimePitchNode::Quality::finer, TimePitchNode::Quality::finerShort,
                 TimePitchNode::Quality::finerShortBlockSized}) {
    // Clicks every 0.25 s; each one's heard frame is its pull's host time
    // plus the latency published before that pull.
    constexpr std::uint64_t kEvery = 12000;
    std::vector<double> predicted; // frames since the rig's first host time
    std::uint64_t pulled = 0;
    auto b = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::manual);
    auto* null = b.get();
    Engine engine(std::move(b));
    auto tp = std::make_shared<TimePitchNode>(q);
    const std::uint64_t t0 = 1'000'000'000;
    auto src = std::make_shared<SourceNode>([&](std::uint64_t host, std::uint32_t n, const BufferList& out) {
        // Host times here are in nanoseconds: 10 ms after the start is 10,000,000 / 1e9 * 48000 =
        // frame 480. Adding i for later frames of the pull holds because the rate is 1 and one
        // input frame gives one output frame.
        const double heardAt = double(host + tp->latencyTicks() - t0) / 1e9 * kTimePitchRate;
        for (std::uint32_t i = 0; i < n; ++i) {
            const bool click = (pulled + i) % kEvery == 100;
            // The click at frame 100 is left out; the predictions begin with the one at 12100.
            if (click && pulled + i > kEvery) predicted.push_back(heardAt + i);
            out.channels[0][i] = out.channels[1][i] = click ? 0.9f : 0.0f;
        }
        pulled += n;
        return 0;
    });
    engine.attach(src);
    engine.attach(tp);
    ASSERT_TRUE(engine.connect(*src, *tp, kStereo48));
    ASSERT_TRUE(engine.connect(*tp, *engine.outputNode(), kStereo48));
    null->setCaptureCapacity(96000);
    ASSERT_TRUE(engine.start());
    null->pump(96000, t0);
    // Clicks at 12100, 24100 and on to 84100 make seven within the capture. The check keeps the
    // loop below from passing on an empty list.
    ASSERT_GE(predicted.size(), 4u);
    EXPECT_GT(tp->latencyFrames(), 256.0);
    for (double p : predicted) {
        // Predictions rise, so once one window would reach past the capture, the later ones would
        // too.
        if (p + 600 > 96000) break;
        const auto at = std::size_t(p);
        // The window reaches 12.5 ms to each side, far less than the 12000 frames between clicks,
        // so it holds one click. The first prediction lies beyond frame 12000, so the subtraction
        // cannot wrap below zero.
        const std::size_t heard = qf::test::peakFrame(null->captured(0), at - 600, at + 600);
        EXPECT_NEAR(double(heard), p, 48.0) << "within 1 ms, engine " << int(q);
    }
  }
}

TEST(TimePitchNode, RenderPathAllocatesNothingAcrossTheRatioRange) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    struct Case {
        TimePitchNode::Quality quality;
        TimePitchNode::Range range;
    };
    std::vector<Case> cases;
    for (auto q : {TimePitchNode::Quality::faster, TimePitchNode::Quality::finer, TimePitchNode::Quality::finerShort,
                   TimePitchNode::Quality::finerShortBlockSized})
        for (auto r : {TimePitchNode::kFullRange, TimePitchNode::kKeyLockRange, TimePitchNode::kRateRange})
            cases.push_back({q, r});
    for (const auto& c : cases) {
        const auto q = c.quality;
        TimePitchRig rig(sine(330.0), q, c.range);
        // Starting in bypass leaves the first engaging to the counted part, where it must not
        // allocate either.
        rig.tp->setBypass(true);
        ASSERT_TRUE(rig.engine->start());
        rig.null->setCaptureCapacity(256);
        struct Setting {
            bool bypass;
            double cents, rate;
        };
        // One list serves all the ranges: a node with a narrower range clamps what it is asked
        // for, and that must be free of allocations as well.
        const std::vector<Setting> settings{
            {false, 0, 1},     {false, -100.88, 1}, {false, 1200, 1}, {false, -1200, 1}, {false, 0, 0.25},
            {false, 0, 4},     {true, 0, 4},        {false, 700, 3},  {false, -2400, 0.5}, {true, 0, 1},
            {false, 300, 1.2}, {false, 0, 1},
        };
        // The rig, the capture and the list of settings are made before the count begins, so what
        // is counted comes from the setters and the rendering.
        qf::test::AllocCounter::Scope watch;
        std::uint64_t host = 1'000'000'000;
        for (const auto& s : settings) {
            rig.tp->setBypass(s.bypass);
            rig.tp->setPitch(s.cents);
            rig.tp->setRate(s.rate);
            // Forty blocks of 256 frames are about 213 ms for each setting, so rendering goes on
            // well past the change itself.
            for (int block = 0; block < 40; ++block) {
                // The capture has room for just one block, so it is emptied before each.
                rig.null->clearCapture();
                rig.null->pump(256, host);
                // 256 frames at 48000 per second last 5,333,333 ns, rounded down.
                host += 5'333'333;
            }
        }
        EXPECT_EQ(watch.allocations(), 0u) << "engine " << int(q) << ", max rate " << c.range.maxRate << ", cents " << c.range.maxCents;
        EXPECT_EQ(watch.frees(), 0u) << "engine " << int(q) << ", max rate " << c.range.maxRate << ", cents " << c.range.maxCents;
    }
}

TEST(TimePitchNode, SettingsOutsideItsRangeAreClamped) {
    // A key-lock node moves pitch only: a rate asked of it stays 1.
    TimePitchRig keyLock(sine(440.0), TimePitchNode::kDefaultQuality, TimePitchNode::kKeyLockRange);
    keyLock.tp->setRate(2.0);
    keyLock.tp->setPitch(5000); // one octave at most
    keyLock.run(2.0);
    // The rate stays 1, so output and input frames are the same and the latency needs no factor.
    const double consumed = double(keyLock.source.pulled) - keyLock.tp->latencyFrames();
    EXPECT_NEAR(consumed / kTimePitchRate, 2.0, 1e-3);
    // The 5000 cents are cut to 1200, which doubles 440 Hz to 880 Hz.
    EXPECT_NEAR(qf::test::peakFrequency(keyLock.left(), 24000, 96000, kTimePitchRate, 860, 900), 880.0, 1.0);
    // A rate node keeps the pitch.
    TimePitchRig rate(sine(440.0), TimePitchNode::kDefaultQuality, TimePitchNode::kRateRange);
    rate.tp->setPitch(-300);
    rate.tp->setRate(0.1); // a quarter at least
    rate.run(2.0);
    // At a rate of 0.25, 2 s heard use 0.5 s of input; the 0.1 asked for would have used only 0.2
    // s. The latency is scaled by the same quarter to count input frames.
    EXPECT_NEAR((double(rate.source.pulled) - rate.tp->latencyFrames() * 0.25) / kTimePitchRate, 0.5, 1e-3);
    // Had the -300 cents been applied, the tone would lie near 370 Hz, outside the searched
    // window.
    EXPECT_NEAR(qf::test::peakFrequency(rate.left(), 24000, 96000, kTimePitchRate, 420, 460), 440.0, 1.0);
}
