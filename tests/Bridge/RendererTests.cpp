/*
 * Tests the rendering of a tempo bridge: a clip is looped through a time stretcher while the tempo
 * moves from a start to an end value, then fades out over one more bar. The layout tests check
 * frame counts by arithmetic alone, and the render tests must then produce exactly those lengths.
 * Clips with a click on each beat show where beats land after real stretching. A fake pass-through
 * stretcher makes the output predictable sample by sample and lets failures be staged.
 */
#include "Bridge/BridgeErrors.h"
#include "Bridge/BridgeRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace qf;

namespace {

const Uuid kClip = *Uuid::parse("1A2B3C4D-0000-4000-8000-00000000ABCD");

BridgeSettings settings(double start, double end, std::int64_t intro = 4, std::int64_t ramp = 8,
                        std::int64_t outro = 4) {
    BridgeSettings s;
    s.clipID = kClip;
    s.startBPM = start;
    s.endBPM = end;
    s.introBars = intro;
    s.rampBars = ramp;
    s.outroBars = outro;
    return s;
}

// One bar at 120 BPM with a click on every beat.
ClipAudio clickClip(double sr) {
    ClipAudio c;
    const auto n = std::size_t(std::lround(sr * 2));
    c.left.assign(n, 0.0f);
    c.right.assign(n, 0.0f);
    for (int beat = 0; beat < 4; ++beat) {
        // At 44.1 kHz the clicks are at 0, 22,050, 44,100 and 66,150, and the clip is 88,200
        // frames, so the loop point falls on a beat too.
        const auto at = std::size_t(std::lround(sr * 0.5 * beat));
        c.left[at] = 0.9f;
        c.right[at] = 0.9f;
    }
    c.sampleRate = sr;
    c.bpm = 120;
    c.beats = 4;
    return c;
}

// The loudest frame of the left channel within ±radius of `around`.
std::int64_t peakNear(const std::vector<float>& x, std::int64_t around, std::int64_t radius) {
    // The window is cut off at both ends of the audio. Of equally loud frames the earliest is
    // kept.
    std::int64_t best = std::max<std::int64_t>(0, around - radius);
    for (std::int64_t i = best; i <= around + radius && i < std::int64_t(x.size()); ++i)
        if (std::abs(x[std::size_t(i)]) > std::abs(x[std::size_t(best)])) best = i;
    return best;
}

struct Row {
    double sr;
    BridgeSettings settings;
    // The expected length, start of the fade-out and length of the fade-in, all in frames.
    std::int64_t L, E, F;
};

const std::vector<Row>& lengthTable() {
    // Steady row: 64 beats × 22,050 = 1,411,200, plus a fade bar of 88,200, is 1,499,400. In the
    // first row the ramp's 32 beats take 60 × 32 × ln(128 / 120) / 8 = 15.489 s, the time of a
    // tempo that rises evenly per beat. Fractions are dropped at the end: without any bars the
    // fade at 128 BPM is 82,687.5 frames, giving 82,687. The fade-in is 3 ms, 132.3 frames giving
    // 132.
    static const std::vector<Row> rows{
        {44100, settings(120, 128), 1449313, 1366625, 132},
        {48000, settings(120, 128), 1577483, 1487483, 144},
        {44100, settings(120, 120), 1499400, 1411200, 132},
        {44100, settings(120, 128, 4, 0, 4), 766237, 683550, 132},
        {44100, settings(120, 128, 0, 0, 0), 82687, 0, 132},
        {44100, settings(95, 128), 1624086, 1541399, 132},
    };
    return rows;
}

// Passes input through unchanged after `delay` frames of silence, at any rate;
// or, stalling, takes input and never gives output.
class FakeStretcher final : public TimeStretcher {
public:
    FakeStretcher(std::size_t delay, bool stall, std::shared_ptr<std::vector<double>> rates)
        : stall_(stall), rates_(std::move(rates)) {
        // The silent frames queued here come out before any input, which is how the delay of a
        // real stretcher is imitated.
        queue_.assign(delay, {0.0f, 0.0f});
    }
    void setRate(double rate) override {
        if (rates_) rates_->push_back(rate);
    }
    std::size_t startPad() const override { return 0; }
    // This equals the delay only until the first process or retrieve call changes the queue, so it
    // has to be read before then.
    std::size_t startDelay() const override { return queue_.size(); }
    std::size_t samplesRequired() const override { return 100; }
    void process(const float* const* ch, std::size_t n) override {
        // The input is dropped and available() stays 0, so a caller that waits for output would
        // wait forever unless it gives up.
        if (stall_) return;
        for (std::size_t i = 0; i < n; ++i) queue_.push_back({ch[0][i], ch[1][i]});
    }
    std::size_t available() const override { return stall_ ? 0 : queue_.size(); }
    std::size_t retrieve(float* const* ch, std::size_t n) override {
        // May hand back fewer frames than asked for; the return value tells how many were written.
        n = std::min(n, queue_.size());
        for (std::size_t i = 0; i < n; ++i) {
            ch[0][i] = queue_.front().first;
            ch[1][i] = queue_.front().second;
            queue_.pop_front();
        }
        return n;
    }
private:
    bool stall_;
    // Shared with the test, which reads the rates after the render; null when nobody records them.
    std::shared_ptr<std::vector<double>> rates_;
    std::deque<std::pair<float, float>> queue_;
};

// The rates set go to `rates` when given.
BridgeRenderer::StretcherFactory fake(std::size_t delay, bool stall = false,
                                      std::shared_ptr<std::vector<double>> rates = nullptr) {
    // Both arguments are ignored, so the fake behaves the same at any sample rate. Each call makes
    // a new stretcher with its own queue, but all of them append to the same list of rates.
    return [=](double, std::size_t) { return std::make_unique<FakeStretcher>(delay, stall, rates); };
}

} // namespace

TEST(BridgeLayout, LengthsFollowTheTempoMap) {
    for (const auto& r : lengthTable()) {
        // The clip's 88,200 frames and the delay of 1000 stay the same in every row, because
        // length and fades depend on the sample rate and settings only.
        const auto l = BridgeLayout::of(88200, r.sr, 120, r.settings, 1000);
        EXPECT_EQ(l.length, r.L) << r.sr << " " << r.settings.fileName();
        EXPECT_EQ(l.fadeOutAt, r.E) << r.settings.fileName();
        EXPECT_EQ(l.fadeIn, r.F) << r.settings.fileName();
    }
}

TEST(BridgeLayout, PreRollAndSkip) {
    struct Case {
        std::int64_t frames;
        double clipBPM, startBPM;
        std::int64_t P, S;
    };
    // The pre-roll is half the clip, up to 22,050 frames: 26,460 gives 13,230 and one frame gives
    // 0. The skip is the pre-roll's length after stretching plus the delay, rounded down: 22,050 ×
    // 125 / 120 + 1000 = 23,968.75 gives 23,968.
    for (const auto& c : std::vector<Case>{{88200, 120, 120, 22050, 23050},
                                           {26460, 120, 120, 13230, 14230},
                                           {88200, 125, 120, 22050, 23968},
                                           {88200, 120, 95, 22050, 28852},
                                           {1, 120, 128, 0, 1000}}) {
        const auto l = BridgeLayout::of(c.frames, 44100, c.clipBPM, settings(c.startBPM, 128), 1000);
        EXPECT_EQ(l.preRoll, c.P) << c.frames << " " << c.clipBPM << " " << c.startBPM;
        EXPECT_EQ(l.skip, c.S) << c.frames << " " << c.clipBPM << " " << c.startBPM;
    }
}

namespace {

// At one tempo the clicks land on the clip's own beats, repeated from clip
// frame 0 at output frame 0.
void expectSteadyLoop(const BridgeAudio& out) {
    // Beat 0 is left out because the fade-in silences its click. The 64 beats are the 16 bars
    // before the fade-out.
    for (std::int64_t beat = 1; beat < 64; ++beat) {
        // 22,050 is one beat at 120 BPM and 44.1 kHz, so this fits only tables whose steady row
        // has that rate and tempo.
        const std::int64_t want = beat * 22050;
        EXPECT_LE(std::abs(peakNear(out.left, want, 2000) - want), 4) << "beat " << beat;
    }
}

// The clip is at 120 BPM with a click a beat, so each click must fall on the
// map's beat, within 5 ms (a rate taken without the stretcher's delay puts
// them up to 13 ms late in the 95 → 128 ramp).
void expectBeatsOnTheMap(const BridgeAudio& out, const TempoMap& map, double sr) {
    for (std::int64_t beat = 1; beat < map.totalBeats(); ++beat) {
        const double want = map.time(double(beat)) * sr;
        // The 50 ms window is far shorter than a beat, 469 ms at 128 BPM, so a neighbouring click
        // can't be taken for this one.
        const std::int64_t got = peakNear(out.left, std::int64_t(std::llround(want)), std::int64_t(sr * 0.05));
        EXPECT_LE(std::abs(double(got) - want), sr * 0.005) << "beat " << beat;
    }
}

} // namespace

// Each full-length render runs once; the length, click, steady-loop and
// tempo-shape checks share it.
TEST(BridgeRenderer, FullRendersHaveTheirLengthAndFollowTheTempoMap) {
    for (std::size_t i = 0; i < lengthTable().size(); ++i) {
        const auto& r = lengthTable()[i];
        SCOPED_TRACE(r.settings.fileName() + " at " + std::to_string(int(r.sr)));
        auto rendered = BridgeRenderer::render(clickClip(r.sr), r.settings);
        ASSERT_TRUE(rendered) << rendered.error().description();
        const BridgeAudio& out = *rendered;
        // A wrong length stops the test here, before the checks below index into the audio.
        ASSERT_EQ(std::int64_t(out.left.size()), r.L);
        ASSERT_EQ(std::int64_t(out.right.size()), r.L);
        EXPECT_EQ(out.sampleRate, r.sr);
        EXPECT_EQ(out.tempoMap, r.settings.tempoMap());
        EXPECT_DOUBLE_EQ(out.duration(), double(r.L) / r.sr);
        // The fade-in starts at a gain of 0, which makes the first frame exactly silent even
        // though the clip begins with a click.
        EXPECT_EQ(out.left[0], 0.0f);
        for (float v : out.left) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
        if (r.settings.startBPM == r.settings.endBPM) expectSteadyLoop(out);
        if (r.settings.totalBars() > 0) expectBeatsOnTheMap(out, r.settings.tempoMap(), r.sr);
    }
}

TEST(BridgeRenderer, RefusesInputItCannotRender) {
    const ClipAudio good = clickClip(44100);
    // Starts each case from input that can be rendered, so the one change made is what the error
    // must be about.
    auto with = [&](auto change) {
        ClipAudio c = good;
        BridgeSettings s = settings(120, 128);
        change(c, s);
        return std::pair(c, s);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 481 is just above 4 × 120 = 480, and 29.5 just below 120 / 4 = 30. A NaN sample rate is
    // shown as 0 Hz in the message. The largest int64 as a bar count would overflow when
    // multiplied by 4 beats, but must still get the answer about 20 minutes.
    const std::vector<std::pair<std::pair<ClipAudio, BridgeSettings>, std::string>> cases{
        {with([](ClipAudio& c, BridgeSettings&) { c.left.clear(); c.right.clear(); }), "The clip holds no audio."},
        {with([](ClipAudio& c, BridgeSettings&) { c.bpm = 0; }), "The clip has no tempo."},
        {with([&](ClipAudio& c, BridgeSettings&) { c.bpm = nan; }), "The clip has no tempo."},
        {with([](ClipAudio&, BridgeSettings& s) { s.startBPM = 0; }), "A bridge needs start and end tempos above 0."},
        {with([&](ClipAudio&, BridgeSettings& s) { s.endBPM = inf; }), "A bridge needs start and end tempos above 0."},
        {with([](ClipAudio&, BridgeSettings& s) { s.endBPM = -1; }), "A bridge needs start and end tempos above 0."},
        {with([](ClipAudio& c, BridgeSettings&) { c.sampleRate = 4000; }),
         "The clip\u2019s sample rate (4000 Hz) can\u2019t be stretched."},
        {with([](ClipAudio& c, BridgeSettings&) { c.sampleRate = 384000; }),
         "The clip\u2019s sample rate (384000 Hz) can\u2019t be stretched."},
        {with([&](ClipAudio& c, BridgeSettings&) { c.sampleRate = nan; }),
         "The clip\u2019s sample rate (0 Hz) can\u2019t be stretched."},
        {with([](ClipAudio&, BridgeSettings& s) { s.endBPM = 481; }),
         "A 120 BPM clip can\u2019t be stretched to 481 BPM."},
        {with([](ClipAudio&, BridgeSettings& s) { s.startBPM = 29.5; }),
         "A 120 BPM clip can\u2019t be stretched to 29.5 BPM."},
        {with([](ClipAudio&, BridgeSettings& s) { s.rampBars = 1'000'000; }),
         "The bridge would last longer than 20 minutes."},
        {with([](ClipAudio&, BridgeSettings& s) { s.introBars = std::numeric_limits<std::int64_t>::max(); }),
         "The bridge would last longer than 20 minutes."},
    };
    for (const auto& [input, text] : cases) {
        auto r = BridgeRenderer::render(input.first, input.second, fake(0));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().code, bridge::fileReadCorruptFile) << text;
        EXPECT_EQ(r.error().description(), text);
    }
    // Negative bar counts count as none.
    auto negative = BridgeRenderer::render(good, settings(120, 120, -4, -8, -4), fake(0));
    ASSERT_TRUE(negative);
    // With no bars left there is only the fade-out bar: 4 beats × 22,050 = 88,200 frames.
    EXPECT_EQ(negative->left.size(), 88200u);
}

TEST(BridgeRenderer, AStretcherThatStallsFailsTheRender) {
    // The fake takes input but never has output, so the render must notice the lack of progress
    // and return an error instead of looping.
    auto r = BridgeRenderer::render(clickClip(44100), settings(120, 128, 1, 1, 1), fake(0, true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, bridge::fileWriteUnknown);
    EXPECT_EQ(r.error().description(), "The bridge couldn\u2019t be rendered to its full length.");
}

TEST(BridgeRenderer, LoopsTheClipFromItsFirstFrame) {
    // A pass-through stretcher with a delay: the output is the loop itself,
    // faded in over 3 ms and out over the last bar.
    ClipAudio clip;
    // The values lie between −0.25 and 0.75, so the limit of ±1 never acts. The bridge has 352,800
    // frames, 11.76 passes of this clip, so the wrap is crossed many times.
    for (int i = 0; i < 30000; ++i) clip.left.push_back(0.5f * float(std::sin(0.001 * i)) + 0.25f);
    clip.right.assign(clip.left.begin(), clip.left.begin() + 1000); // shorter: silent past it
    clip.sampleRate = 44100;
    clip.bpm = 120;
    const auto s = settings(120, 120, 1, 1, 1);
    auto rates = std::make_shared<std::vector<double>>();
    auto out = BridgeRenderer::render(clip, s, fake(777, false, rates));
    ASSERT_TRUE(out);
    // Half the clip is 15,000 frames of pre-roll; at rate 1 the skip is 15,000 + 777 = 15,777,
    // which puts clip frame 0 at output frame 0.
    const auto layout = BridgeLayout::of(30000, 44100, 120, s, 777);
    ASSERT_EQ(std::int64_t(out->left.size()), layout.length);
    for (std::int64_t k = 0; k < layout.length; ++k) {
        const std::int64_t f = k % 30000;
        float gain = 1.0f;
        if (k < layout.fadeIn) gain = float(k) / float(layout.fadeIn);
        if (k >= layout.fadeOutAt) {
            // The fade-out is a squared line: halfway through the bar g is 0.5 and the gain 0.25.
            // It is worked out in double and narrowed last, because the comparison below is exact.
            const double g = 1 - double(k - layout.fadeOutAt) / double(layout.length - layout.fadeOutAt);
            gain = float(g * g);
        }
        ASSERT_EQ(out->left[std::size_t(k)], clip.left[std::size_t(f)] * gain) << k;
        ASSERT_EQ(out->right[std::size_t(k)], f < 1000 ? clip.right[std::size_t(f)] * gain : 0.0f) << k;
    }
    // Without this the loop over the rates would pass on an empty list.
    ASSERT_FALSE(rates->empty());
    // The clip and both ends of the bridge are at 120 BPM, so any other rate would be an error in
    // the tempo map or its use.
    for (double rate : *rates) EXPECT_EQ(rate, 1.0);
}

TEST(BridgeRenderer, ShortLoudAndTinyClips) {
    // One frame: no pre-roll, the skip is the stretcher's delay alone.
    ClipAudio one;
    one.left = {0.5f};
    one.right = {0.5f};
    one.sampleRate = 44100;
    one.bpm = 120;
    auto tiny = BridgeRenderer::render(one, settings(120, 128, 1, 1, 1));
    ASSERT_TRUE(tiny) << tiny.error().description();
    // The length does not depend on the stretcher's delay, so 0 will do here.
    EXPECT_EQ(std::int64_t(tiny->left.size()), BridgeLayout::of(1, 44100, 120, settings(120, 128, 1, 1, 1), 0).length);

    // Loud: everything stays within −1…1.
    ClipAudio loud = clickClip(44100);
    // A square wave that changes sign every 50 frames at three times full scale, so the stretched
    // signal goes well past the limit.
    for (std::size_t i = 0; i < loud.left.size(); ++i) loud.left[i] = loud.right[i] = (i / 50) % 2 ? 3.0f : -3.0f;
    auto clamped = BridgeRenderer::render(loud, settings(120, 124, 1, 1, 1));
    ASSERT_TRUE(clamped);
    float most = 0;
    for (const auto* ch : {&clamped->left, &clamped->right})
        for (float v : *ch) {
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
            most = std::max(most, std::abs(v));
        }
    // The peak must reach the limit exactly, which shows that the range check above did not pass
    // on quiet output.
    EXPECT_EQ(most, 1.0f);
}

TEST(BridgeRenderer, RendersAtOnceOnSeveralThreads) {
    const ClipAudio clip = clickClip(44100);
    const auto s = settings(120, 126, 1, 1, 1);
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves under them.
    std::vector<std::vector<float>> results(3);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            auto out = BridgeRenderer::render(clip, s);
            if (out) r = std::move(out->left);
        });
    for (auto& t : threads) t.join();
    // A failed render leaves its element empty, so this and the two comparisons also show that all
    // three succeeded.
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST(BridgeRenderer, AStopCheckEndsTheRenderWithNothing) {
    const ClipAudio clip = clickClip(44100);
    const auto s = settings(120, 128, 1, 1, 1);
    int calls = 0;
    // The check says stop on its tenth call, so the render must ask at least ten times.
    auto stopped = BridgeRenderer::render(clip, s, [&] { return ++calls == 10; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().description(), "The bridge render was stopped.");
    // Once told to stop, the render must not ask again.
    EXPECT_EQ(calls, 10);

    auto never = BridgeRenderer::render(clip, s, [] { return false; });
    auto plain = BridgeRenderer::render(clip, s);
    ASSERT_TRUE(never && plain);
    // A check that never stops the render must not change a single sample.
    EXPECT_EQ(never->left, plain->left);
    EXPECT_EQ(never->right, plain->right);
}
