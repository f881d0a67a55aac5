#pragma once
// Time-pitch on Rubber Band (real-time mode): changes pitch (cents) and
// playback rate (0.25 … 4, pitch kept) of one input, or passes it through
// when bypassed. The deck uses it for key lock (pitch only; bypassed while
// scratching), the sampler voices for rate.
//
// Alignment and latency. When the stretcher engages, it is reset, fed its
// preferred start pad, its start delay is discarded and enough input is
// pulled ahead that its output lines up with the input frame by frame; the
// input pulled ahead is the node's latency: what the node pulls now is heard
// latencyFrames() later. A source upstream that publishes a playhead (the
// deck) adds it to the host time it is handed. Bypassed, the latency is 0.
// Engaging and bypassing crossfade over kBypassFadeSeconds: engaging is
// seamless (the dry side is the same frames, delayed alike); bypassing jumps
// forward by the latency inside the crossfade.
//
// Real time. The stretcher is built with the node's kernel (off the render
// thread) for the connection's rate and channels, its largest process size
// set and its whole ratio range run through once, so nothing it holds grows
// while playing. The render thread alone calls process, retrieve, reset and
// the ratio setters (they are not safe against a concurrent process).
#include "Audio/Node.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qf::audio {

class TimePitchNode final : public Node {
public:
    // Rubber Band configurations. The first three are the engines as the
    // node has always run them (pitch method "high consistency", channels
    // together): R2 ("faster"), R3 ("finer") and R3 with its short window.
    // The others vary one option of R2 or of short-window R3, for the
    // benchmarks (`quillfen-bench deck`, `quillfen-bench key-lock-quality`).
    enum class Quality {
        faster,
        finer,
        finerShort,
        fasterPitchSpeed,     // R2, pitch method "high speed"
        fasterPitchQuality,   // R2, pitch method "high quality"
        fasterWindowShort,    // R2, short window
        fasterTransientsMixed,
        fasterTransientsSmooth,
        fasterPhaseIndependent,
        finerShortPitchSpeed,
        finerShortPitchQuality,
        finerShortChannelsApart,
        finerShortBlockSized, // largest process size the 256-frame block
    };
    struct QualityInfo {
        Quality quality;
        const char* name; // as the benchmarks print it
        int options;      // RubberBand::RubberBandStretcher::Options
        std::uint32_t processFrames; // frames per process call at most
    };
    // Every configuration, in the order above.
    static std::span<const QualityInfo> qualities();
    static const QualityInfo& info(Quality q);
    static std::optional<Quality> qualityNamed(std::string_view name);
    // The configuration chosen from the benchmarks (the table is in
    // docs/ARCHITECTURE.md): every configuration costs within a few per cent
    // of the others while playing (the phase vocoder and the resampler
    // inside Rubber Band are nearly all of it); of those meeting every
    // quality bound, short-window R3 fed in 256-frame calls warms up in a
    // third of the time. R2 drifts up to 7 cents on a steady tone; the
    // pitch methods "high speed" and "high quality" put the heard click
    // 1.4 ms from where the latency says and are not meant for a pitch that
    // follows the tempo fader; channels apart blurs the stereo image.
    static constexpr Quality kDefaultQuality = Quality::finerShortBlockSized;

    static constexpr double kMinRate = 0.25;
    static constexpr double kMaxRate = 4.0;
    static constexpr double kMaxPitchCents = 1200; // ± one octave: key lock from half to double tempo
    static constexpr double kBypassFadeSeconds = 0.005;
    // Frames handed to the stretcher per process call at most (unless the
    // configuration says fewer).
    static constexpr std::uint32_t kProcessFrames = 1024;

    // The settings a node will be asked for: the stretcher is prepared for
    // exactly these (values outside are clamped to them). Preparing for
    // more costs while playing: Rubber Band keeps the larger windows and
    // filters the extremes made it build (some 40 % more for R2 when rate
    // and pitch extremes are combined).
    struct Range {
        double minRate = kMinRate, maxRate = kMaxRate;
        double maxCents = kMaxPitchCents;
    };
    // The deck's key lock: pitch only.
    static constexpr Range kKeyLockRange{1.0, 1.0, kMaxPitchCents};
    // A sampler voice: rate only.
    static constexpr Range kRateRange{kMinRate, kMaxRate, 0.0};
    static constexpr Range kFullRange{kMinRate, kMaxRate, kMaxPitchCents};

    explicit TimePitchNode(Quality quality = kDefaultQuality, Range range = kFullRange);

    std::uint32_t inputBusCount() const override { return 1; }
    std::uint32_t outputBusCount() const override { return 1; }
    // Builds and primes the stretcher (tens to hundreds of milliseconds);
    // the engine builds several nodes' kernels in parallel on worker threads.
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;
    bool makesKernelOnAnyThread() const override { return true; }

    Quality quality() const { return quality_; }
    const Range& range() const { return range_; }

    // Any thread; the render thread reads them once per block. Values
    // outside the node's range are clamped there; not-a-number counts as the
    // neutral value (0 cents, rate 1), clamped likewise.
    double pitch() const { return pitch_.load(std::memory_order_relaxed); }
    void setPitch(double cents) { pitch_.store(cents, std::memory_order_relaxed); }
    double rate() const { return rate_.load(std::memory_order_relaxed); }
    void setRate(double rate) { rate_.store(rate, std::memory_order_relaxed); }
    bool bypass() const { return bypass_.load(std::memory_order_relaxed); }
    void setBypass(bool on) { bypass_.store(on, std::memory_order_relaxed); }

    // Written by the render thread before each pull of the input, read
    // anywhere: how long after the cycle's host time the first frame of
    // that pull is heard, in output frames and in host ticks.
    double latencyFrames() const { return latencyFrames_.load(std::memory_order_acquire); }
    std::uint64_t latencyTicks() const { return latencyTicks_.load(std::memory_order_acquire); }
    // Blocks in which the stretcher could not produce enough output (padded
    // with silence).
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    friend class TimePitchKernel;
    const Quality quality_;
    const Range range_;
    std::atomic<double> pitch_{0.0};
    std::atomic<double> rate_{1.0};
    std::atomic<bool> bypass_{false};
    std::atomic<double> latencyFrames_{0.0};
    std::atomic<std::uint64_t> latencyTicks_{0};
    std::atomic<std::uint64_t> underruns_{0};
};

} // namespace qf::audio
