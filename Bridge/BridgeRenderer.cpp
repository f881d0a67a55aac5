/*
 * Turns a clip and its settings into finished stereo audio. Input is validated first, then
 * BridgeLayout fixes all frame positions, and the main loop pulls looped clip frames through a
 * stretcher whose rate follows the tempo map. Output before the layout's skip point is discarded;
 * the rest fills buffers allocated at full length. Fades and clipping come last. The other render
 * overloads only choose the stretcher or the stop check and forward to the one taking a factory.
 */
#include "Bridge/BridgeRenderer.h"

#include "Bridge/BridgeErrors.h"

#include <algorithm>
#include <cmath>

namespace qf {

using bridge::fileReadCorruptFile;
using bridge::fileWriteUnknown;

namespace {

// Bounds on bridge tempo divided by clip tempo: a 120 BPM clip can be played from 30 to 480 BPM.
constexpr double kMinRate = 0.25, kMaxRate = 4.0;
constexpr double kMinSampleRate = 8000, kMaxSampleRate = 192000;
// Feeds in a row that bring no output before a block counts as stalled.
constexpr int kMaxFeedsWithoutOutput = 64;

std::int64_t truncated(double x) { return std::int64_t(std::trunc(x)); }

std::string bpmNumber(double bpm) { return BridgeSettings::bpmText(bpm); }

// Input the renderer cannot use, checked before anything is allocated.
std::optional<Error> badInput(const ClipAudio& clip, const BridgeSettings& settings) {
    auto bad = [](std::string text) { return Error{fileReadCorruptFile, std::move(text)}; };
    if (clip.left.empty()) return bad("The clip holds no audio.");
    if (!(clip.bpm > 0) || !std::isfinite(clip.bpm)) return bad("The clip has no tempo.");
    if (!(settings.startBPM > 0) || !std::isfinite(settings.startBPM) || !(settings.endBPM > 0) ||
        !std::isfinite(settings.endBPM))
        return bad("A bridge needs start and end tempos above 0.");
    const double sr = clip.sampleRate;
    // A sample rate that isn't finite is shown as 0 in the message.
    if (!std::isfinite(sr) || sr < kMinSampleRate || sr > kMaxSampleRate)
        return bad("The clip\u2019s sample rate (" + bridge::fixed(std::isfinite(sr) ? sr : 0, 0) +
                   " Hz) can\u2019t be stretched.");
    // Both ends of the ramp must be in range; the negated test also refuses NaN.
    for (double bpm : {settings.startBPM, settings.endBPM}) {
        const double rate = bpm / clip.bpm;
        if (!(rate >= kMinRate && rate <= kMaxRate))
            return bad("A " + bpmNumber(clip.bpm) + " BPM clip can\u2019t be stretched to " + bpmNumber(bpm) + " BPM.");
    }
    // Bar counts are stored unchecked: bound the length before the map is
    // even built from them (negative counts are 0, as the map has it), and
    // keep their beat counts far from overflowing.
    constexpr std::int64_t kMaxBars = BridgeRenderer::kMaxBars;
    if (settings.introBars > kMaxBars || settings.rampBars > kMaxBars || settings.outroBars > kMaxBars)
        return bad("The bridge would last longer than 20 minutes.");
    const TempoMap map = settings.tempoMap();
    // 240 / endBPM is four beats at the end tempo, the fade-out bar: 2 s at 120 BPM.
    const double seconds = map.endTime() + 240 / settings.endBPM;
    if (!(seconds <= BridgeRenderer::kMaxSeconds)) return bad("The bridge would last longer than 20 minutes.");
    return std::nullopt;
}

} // namespace

BridgeLayout BridgeLayout::of(std::int64_t clipFrames, double sr, double clipBPM, const BridgeSettings& settings,
                              std::int64_t stretcherDelay) {
    const TempoMap map = settings.tempoMap();
    const double mapSeconds = map.time(double(map.totalBeats()));
    BridgeLayout l;
    // Half a second, or half the clip if that is shorter, so the pre-roll never reaches back past
    // the clip's start.
    l.preRoll = std::min(clipFrames / 2, truncated(sr * 0.5));
    // The pre-roll is counted in input frames, the skip in output frames. At rate 1.25, 22050
    // pre-roll frames come out as 17640, which are added to the stretcher's delay.
    l.skip = stretcherDelay + truncated(double(l.preRoll) / (settings.startBPM / clipBPM));
    l.length = truncated(sr * (mapSeconds + 240 / settings.endBPM));
    // With a 60 s map at 48000 Hz and an end tempo of 120, this is 2,880,000 and the length
    // 2,976,000, leaving 96,000 frames of fade.
    l.fadeOutAt = truncated(sr * mapSeconds);
    l.fadeIn = std::min(l.length, truncated(sr * 0.003));
    return l;
}

// The spans only refer to the clip's samples, so the clip must outlive the source. The left
// channel must not be empty, and preRoll must not exceed its length.
LoopSource::LoopSource(std::span<const float> left, std::span<const float> right, std::int64_t preRoll)
    : left_(left), right_(right), position_(-preRoll) {}

void LoopSource::read(float* left, float* right, std::size_t frames) {
    const auto n = std::int64_t(left_.size());
    const auto rightFrames = std::int64_t(right_.size());
    for (std::size_t i = 0; i < frames; ++i) {
        // Negative positions count back from the end: in a 1000-frame clip, -200 reads frame 800.
        // Counting up from -1 reaches 0, so the pre-roll runs into the first frame without a gap,
        // and the position carries over between calls.
        const std::int64_t f = position_ < 0 ? n + position_ : position_;
        left[i] = left_[std::size_t(f)];
        right[i] = f < rightFrames ? right_[std::size_t(f)] : 0.0f;
        if (++position_ == n) position_ = 0;
    }
}

Result<BridgeAudio> BridgeRenderer::render(const ClipAudio& clip, const BridgeSettings& settings) {
    return render(clip, settings, kEngine);
}

Result<BridgeAudio> BridgeRenderer::render(const ClipAudio& clip, const BridgeSettings& settings,
                                           const StopCheck& stop) {
    return render(
        clip, settings,
        [](double sampleRate, std::size_t maxChunk) { return makeRubberBandStretcher(sampleRate, kEngine, maxChunk); },
        stop);
}

Result<BridgeAudio> BridgeRenderer::render(const ClipAudio& clip, const BridgeSettings& settings,
                                           StretchEngine engine) {
    return render(clip, settings, [engine](double sampleRate, std::size_t maxChunk) {
        return makeRubberBandStretcher(sampleRate, engine, maxChunk);
    });
}

Result<BridgeAudio> BridgeRenderer::render(const ClipAudio& clip, const BridgeSettings& settings,
                                           const StretcherFactory& makeStretcher, const StopCheck& stop) {
    if (auto bad = badInput(clip, settings)) return std::unexpected(*bad);
    const double sr = clip.sampleRate;
    const TempoMap map = settings.tempoMap();

    auto stretcher = makeStretcher(sr, kMaxChunk);
    // The rate is set before the pad and delay are read, because Rubber Band's values for them
    // depend on the stretch ratio.
    stretcher->setRate(settings.startBPM / clip.bpm);
    const std::size_t pad = stretcher->startPad();
    const auto delay = std::int64_t(stretcher->startDelay());
    const BridgeLayout layout = BridgeLayout::of(clip.frameCount(), sr, clip.bpm, settings, delay);
    const std::int64_t L = layout.length;

    BridgeAudio out;
    out.sampleRate = sr;
    out.tempoMap = map;
    out.left.assign(std::size_t(L), 0.0f);
    out.right.assign(std::size_t(L), 0.0f);

    std::vector<float> inLeft(kMaxChunk, 0.0f), inRight(kMaxChunk, 0.0f);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    const float* in[2] = {inLeft.data(), inRight.data()};
    float* got[2] = {outLeft.data(), outRight.data()};
    // Feeds the start pad as silence, so it has to run while the input buffers still hold zeros. A
    // pad of 5000 goes in as 2048, 2048 and 904 frames.
    for (std::size_t left = pad; left > 0;) {
        const std::size_t k = std::min(left, kMaxChunk);
        stretcher->process(in, k);
        left -= k;
    }

    LoopSource source(clip.left, clip.right, layout.preRoll);
    // r counts every frame retrieved, including skipped ones; filled counts the bridge frames
    // written so far.
    std::int64_t r = 0, filled = 0;
    bool stalled = false;
    while (filled < L && !stalled) {
        if (stop && stop()) return makeError(fileWriteUnknown, stoppedText);
        // A rate set now is heard about D frames later: take the tempo at the
        // bridge time where the audio fed for this block comes out.
        const double t = std::max(0.0, double(r - layout.skip + delay + std::int64_t(kBlock / 2)) / sr);
        stretcher->setRate(double(float(map.bpm(t) / clip.bpm)));
        int idleFeeds = 0;
        while (stretcher->available() < kBlock) {
            // Allows 64 fruitless feeds in a row, then gives up, so a stretcher that yields
            // nothing can't loop for ever.
            if (idleFeeds++ == kMaxFeedsWithoutOutput) {
                stalled = true;
                break;
            }
            const std::size_t before = stretcher->available();
            const std::size_t want = stretcher->samplesRequired();
            // The stretcher may ask for nothing while less than a block is ready; feeding one
            // block anyway keeps the loop moving.
            const std::size_t k = want == 0 ? kBlock : std::min(want, kMaxChunk);
            source.read(inLeft.data(), inRight.data(), k);
            stretcher->process(in, k);
            if (stretcher->available() > before) idleFeeds = 0;
        }
        if (stalled) break;
        const std::size_t n = stretcher->retrieve(got, kBlock);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            // With a skip of 1000 and r at 768, i = 232 lands on bridge frame 0. Earlier frames
            // are dropped, as are those of the last block beyond L.
            const std::int64_t k = r + std::int64_t(i) - layout.skip;
            if (k >= 0 && k < L) {
                out.left[std::size_t(k)] = outLeft[i];
                out.right[std::size_t(k)] = outRight[i];
                filled = k + 1;
            }
        }
        r += std::int64_t(n);
    }
    // Reached when the stretcher stalled or returned nothing; a shortened bridge is never handed
    // out.
    if (filled < L) return makeError(fileWriteUnknown, "The bridge couldn\u2019t be rendered to its full length.");

    const std::int64_t F = layout.fadeIn;
    for (std::int64_t i = 0; i < F; ++i) {
        // Starts at 0 and rises linearly; at 44100 Hz F is 132, and frame 132 is the first at full
        // level.
        const float g = float(i) / float(std::max<std::int64_t>(F, 1));
        out.left[std::size_t(i)] *= g;
        out.right[std::size_t(i)] *= g;
    }
    const std::int64_t E = layout.fadeOutAt;
    if (E < L) {
        const double span = double(L - E);
        for (std::int64_t i = 0; i < L - E; ++i) {
            // The squared gain falls quickly at first: halfway through the fade it is 0.25, not
            // 0.5.
            const double g = 1 - double(i) / span;
            const auto g2 = float(g * g);
            out.left[std::size_t(E + i)] *= g2;
            out.right[std::size_t(E + i)] *= g2;
        }
    }
    // Stretching can overshoot the input's peaks, so samples are limited to the range -1 to 1.
    for (auto* ch : {&out.left, &out.right})
        for (float& v : *ch) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

} // namespace qf
