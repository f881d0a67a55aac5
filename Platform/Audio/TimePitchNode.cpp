#include "Audio/TimePitchNode.h"

#include "Core/HostClock.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qf::audio {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int kBase = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
constexpr int kR2 = kBase | RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionChannelsTogether;
constexpr int kR3Short = kBase | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort;
constexpr int kConsistent = RubberBandStretcher::OptionPitchHighConsistency;
constexpr int kTogether = RubberBandStretcher::OptionChannelsTogether;

using Q = TimePitchNode::Quality;
constexpr std::uint32_t kP = TimePitchNode::kProcessFrames;
constexpr TimePitchNode::QualityInfo kQualities[] = {
    {Q::faster, "r2", kR2 | kConsistent, kP},
    {Q::finer, "r3", kBase | RubberBandStretcher::OptionEngineFiner | kConsistent | kTogether, kP},
    {Q::finerShort, "r3_short", kR3Short | kConsistent | kTogether, kP},
    {Q::fasterPitchSpeed, "r2_pitch_speed", kR2 | RubberBandStretcher::OptionPitchHighSpeed, kP},
    {Q::fasterPitchQuality, "r2_pitch_quality", kR2 | RubberBandStretcher::OptionPitchHighQuality, kP},
    {Q::fasterWindowShort, "r2_window_short", kR2 | kConsistent | RubberBandStretcher::OptionWindowShort, kP},
    {Q::fasterTransientsMixed, "r2_transients_mixed", kR2 | kConsistent | RubberBandStretcher::OptionTransientsMixed, kP},
    {Q::fasterTransientsSmooth, "r2_transients_smooth", kR2 | kConsistent | RubberBandStretcher::OptionTransientsSmooth, kP},
    {Q::fasterPhaseIndependent, "r2_phase_independent", kR2 | kConsistent | RubberBandStretcher::OptionPhaseIndependent, kP},
    {Q::finerShortPitchSpeed, "r3_short_pitch_speed", kR3Short | RubberBandStretcher::OptionPitchHighSpeed | kTogether, kP},
    {Q::finerShortPitchQuality, "r3_short_pitch_quality", kR3Short | RubberBandStretcher::OptionPitchHighQuality | kTogether, kP},
    {Q::finerShortChannelsApart, "r3_short_channels_apart", kR3Short | kConsistent, kP},
    {Q::finerShortBlockSized, "r3_short_block_sized", kR3Short | kConsistent | kTogether, 256},
};

// Multichannel ring indexed by absolute frame numbers (capacity a power of 2).
class Ring {
public:
    Ring(std::uint32_t channels, std::uint32_t capacity)
        : data_(channels, std::vector<float>(capacity, 0.0f)), mask_(capacity - 1) {}

    std::uint64_t capacity() const { return mask_ + 1; }

    void write(std::uint64_t at, const float* const* src, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n;) {
            const std::uint64_t p = (at + i) & mask_;
            const std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(n - i, capacity() - p));
            for (std::size_t c = 0; c < data_.size(); ++c) std::copy_n(src[c] + i, run, data_[c].data() + p);
            i += run;
        }
    }
    void read(std::uint64_t at, float* const* dst, std::uint32_t n) const {
        for (std::uint32_t i = 0; i < n;) {
            const std::uint64_t p = (at + i) & mask_;
            const std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(n - i, capacity() - p));
            for (std::size_t c = 0; c < data_.size(); ++c) std::copy_n(data_[c].data() + p, run, dst[c] + i);
            i += run;
        }
    }

private:
    std::vector<std::vector<float>> data_;
    std::uint64_t mask_;
};

constexpr std::uint32_t kInputRing = 1u << 16;  // input history: the latency plus a block, at rate 4
constexpr std::uint32_t kOutputRing = 1u << 15; // stretched output not yet played
constexpr std::uint32_t kRetrieveFrames = 4096;
constexpr std::uint32_t kTopUpFrames = 128;     // extra input per try when the output runs short
constexpr int kMaxTopUps = 64;
constexpr int kMaxPrerollChunks = 96;

TimePitchNode::Range validRange(TimePitchNode::Range r) {
    auto fix = [](double v, double lo, double hi, double fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); };
    r.minRate = fix(r.minRate, TimePitchNode::kMinRate, TimePitchNode::kMaxRate, 1.0);
    r.maxRate = fix(r.maxRate, r.minRate, TimePitchNode::kMaxRate, r.minRate);
    r.maxCents = fix(r.maxCents, 0.0, TimePitchNode::kMaxPitchCents, 0.0);
    return r;
}
double clampRate(double r, const TimePitchNode::Range& range) {
    return std::clamp(std::isnan(r) ? 1.0 : r, range.minRate, range.maxRate);
}
double pitchScale(double cents, const TimePitchNode::Range& range) {
    return std::exp2(std::clamp(std::isnan(cents) ? 0.0 : cents, -range.maxCents, range.maxCents) / 1200.0);
}

} // namespace

class TimePitchKernel final : public NodeKernel {
public:
    TimePitchKernel(TimePitchNode& node, const NodeFormats& f)
        : node_(node), inRing_(channelsOf(f), kInputRing), outRing_(channelsOf(f), kOutputRing) {
        const Format out = f.output(0).value_or(f.input(0).value_or(Format::standard(48000, 2)));
        rate_ = out.sampleRate;
        channels_ = out.channelCount;
        maxFrames_ = std::max<std::uint32_t>(f.maxFrames, 1);
        inChannels_ = f.input(0) ? f.input(0)->channelCount : channels_;
        if (inChannels_ != channels_) inScratch_.emplace(Format::standard(rate_, inChannels_), maxFrames_);
        pull_.emplace(Format::standard(rate_, channels_), maxFrames_);
        dry_.emplace(Format::standard(rate_, channels_), maxFrames_);
        wet_.emplace(Format::standard(rate_, channels_), maxFrames_);
        retrieve_.emplace(Format::standard(rate_, channels_), kRetrieveFrames);
        zeros_.assign(TimePitchNode::kProcessFrames, 0.0f); // the largest process size of any configuration
        zeroPointers_.assign(channels_, zeros_.data());
        fadeStep_ = 1.0 / (TimePitchNode::kBypassFadeSeconds * rate_);

        const auto& info = TimePitchNode::info(node.quality());
        processFrames_ = info.processFrames;
        stretcher_ = std::make_unique<RubberBandStretcher>(
            std::size_t(rate_), channels_, RubberBandStretcher::Options(info.options), 1.0, 1.0);
        stretcher_->setMaxProcessSize(processFrames_);
        exerciseRatioRange();
    }

    void reset() override {
        state_ = State::bypassed;
        mix_ = 0;
        publishLatency(0);
    }

    // Render thread.
    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        const std::uint32_t n = out.frameCount;
        const double r = clampRate(node_.rate(), node_.range());
        const double p = pitchScale(node_.pitch(), node_.range());
        const bool wantBypass = node_.bypass();

        if (state_ == State::bypassed && !wantBypass) {
            engage(ctx, n, r, p);
            state_ = State::engaging;
        } else if ((state_ == State::engaged || state_ == State::engaging) && wantBypass) {
            state_ = State::disengaging;
        } else if (state_ == State::disengaging && !wantBypass) {
            // Back before the fade ended: the stretcher's stream is intact.
            state_ = State::engaging;
        }

        if (state_ == State::bypassed) {
            publishLatency(0);
            pullMapped(ctx, out);
            return;
        }

        applyRatios(r, p);
        if (state_ == State::disengaging) {
            // From now on what is pulled is heard at once (the dry side).
            publishLatency(0);
            BufferList dry = dry_->view(n);
            pullMapped(ctx, dry);
            feed(dry);
        } else {
            const double want = double(n) * r + carry_;
            auto m = std::uint32_t(want);
            carry_ = want - double(m);
            while (m > 0) {
                const std::uint32_t k = std::min(m, maxFrames_);
                pullChunk(ctx, k, r);
                m -= k;
            }
        }
        drainStretcher();
        for (int t = 0; t < kMaxTopUps && outAvailable() < n && state_ != State::disengaging && roomForInput(r); ++t)
            pullChunk(ctx, std::min(maxFrames_, std::max<std::uint32_t>(1, std::uint32_t(kTopUpFrames * r))), r);

        // The stretched side: straight into the output once engaged.
        BufferList wet = state_ == State::engaged ? out : wet_->view(n);
        const auto got = std::uint32_t(std::min<std::uint64_t>(n, outAvailable()));
        outRing_.read(outRead_, wet.channels, got);
        outRead_ += got;
        if (got < n) {
            for (std::uint32_t c = 0; c < channels_; ++c) std::fill(wet.channels[c] + got, wet.channels[c] + n, 0.0f);
            node_.underruns_.fetch_add(1, std::memory_order_relaxed);
        }

        if (state_ != State::engaged) {
            // The dry side: engaging, the same input frames as the stretched
            // side (from the history); bypassing, the input pulled just now.
            BufferList dry = dry_->view(n);
            if (state_ == State::engaging) {
                const auto at = std::uint64_t(std::max(0.0, consumed_));
                const std::uint32_t have = at >= inCount_ ? 0 : std::uint32_t(std::min<std::uint64_t>(n, inCount_ - at));
                inRing_.read(at, dry.channels, have);
                for (std::uint32_t c = 0; c < channels_; ++c) std::fill(dry.channels[c] + have, dry.channels[c] + n, 0.0f);
            }
            const double target = state_ == State::engaging ? 1.0 : 0.0;
            double m = mix_;
            for (std::uint32_t i = 0; i < n; ++i) {
                m = target > m ? std::min(target, m + fadeStep_) : std::max(target, m - fadeStep_);
                const auto w = float(m);
                for (std::uint32_t c = 0; c < channels_; ++c)
                    out.channels[c][i] = w * wet.channels[c][i] + (1.0f - w) * dry.channels[c][i];
            }
            mix_ = m;
            if (m >= 1.0) state_ = State::engaged;
            if (m <= 0.0) state_ = State::bypassed;
        }
        consumed_ += double(n) * r;
        if (state_ != State::bypassed && state_ != State::disengaging) publishLatency((double(inCount_) - consumed_) / r);
    }

private:
    enum class State { bypassed, engaging, engaged, disengaging };

    static std::uint32_t channelsOf(const NodeFormats& f) {
        const Format out = f.output(0).value_or(f.input(0).value_or(Format::standard(48000, 2)));
        return out.channelCount;
    }

    // At construction (off the render thread): every corner of the ratio range, so the
    // stretcher's buffers reach their largest size here and not while playing.
    void exerciseRatioRange() {
        std::vector<std::vector<float>> signal(channels_, std::vector<float>(processFrames_));
        std::vector<float*> in(channels_);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            for (std::uint32_t i = 0; i < processFrames_; ++i)
                signal[c][i] = 0.25f * float(std::sin(0.05 * double(i) + c));
            in[c] = signal[c].data();
        }
        // R2 keeps one window per size it has needed, sized by the combined
        // ratio: sweep the range in steps fine enough to meet every size.
        // Abrupt jumps between the extremes grow other buffers: make every
        // one of those too (each ordered pair of corners).
        const auto& range = node_.range();
        auto run = [&](double rate, double cents, int calls) {
            stretcher_->setTimeRatio(1.0 / rate);
            stretcher_->setPitchScale(std::exp2(cents / 1200.0));
            for (int k = 0; k < calls; ++k) {
                stretcher_->process(in.data(), processFrames_, false);
                for (int a = stretcher_->available(); a > 0; a = stretcher_->available())
                    stretcher_->retrieve(retrieve_->floatChannelData(),
                                         std::min<std::size_t>(std::size_t(a), kRetrieveFrames));
            }
        };
        // Even a range without pitch visits a cent either way: the stretcher
        // builds its resampler on the first pitch it sees, and would do so
        // on the render thread otherwise.
        const double spread = std::max(range.maxCents, 1.0);
        const bool rates = range.maxRate > range.minRate;
        const int timeSteps = rates ? 9 : 1, pitchSteps = range.maxCents > 0 ? 5 : 1;
        for (int t = 0; t < timeSteps; ++t)
            for (int p = 0; p < pitchSteps; ++p)
                run(rates ? range.minRate * std::pow(range.maxRate / range.minRate, double(t) / (timeSteps - 1)) : 1.0,
                    pitchSteps > 1 ? spread * (2.0 * p / (pitchSteps - 1) - 1.0) : 0.0, 2);
        // Each distinct corner once (a range without rates has only three):
        // the warm-up is most of the cost of building a kernel.
        std::vector<std::pair<double, double>> corners{{1.0, 0.0}};
        for (double rate : {range.minRate, range.maxRate})
            for (double cents : {-spread, spread})
                if (std::find(corners.begin(), corners.end(), std::pair{rate, cents}) == corners.end())
                    corners.emplace_back(rate, cents);
        for (const auto& a : corners)
            for (const auto& b : corners) {
                run(a.first, a.second, 1);
                run(b.first, b.second, 1);
            }
        stretcher_->setTimeRatio(1.0);
        stretcher_->setPitchScale(1.0);
        stretcher_->reset();
        appliedTime_ = 1.0;
        appliedPitch_ = 1.0;
        alignmentOffset_ = measureAlignmentOffset();
        stretcher_->reset();
    }

    // At construction. The stretcher's resampler keeps the longer filter the
    // extremes made it build, a delay its reported start delay leaves out:
    // find it with a click, at neutral ratios, once.
    std::size_t measureAlignmentOffset() {
        stretcher_->reset();
        stretcher_->setTimeRatio(1.0);
        stretcher_->setPitchScale(1.0);
        for (std::size_t pad = stretcher_->getPreferredStartPad(); pad > 0;) {
            const auto k = std::uint32_t(std::min<std::size_t>(pad, processFrames_));
            stretcher_->process(zeroPointers_.data(), k, false);
            pad -= k;
        }
        std::size_t skip = stretcher_->getStartDelay();
        constexpr std::size_t kClickAt = 100, kSearch = 2048;
        std::vector<std::vector<float>> input(channels_, std::vector<float>(processFrames_, 0.0f));
        std::vector<float*> in(channels_);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            input[c][kClickAt] = 1.0f;
            in[c] = input[c].data();
        }
        std::vector<float> heard;
        const int blocks = int(16 * TimePitchNode::kProcessFrames / processFrames_);
        for (int block = 0; block < blocks && heard.size() < kClickAt + kSearch; ++block) {
            stretcher_->process(in.data(), processFrames_, false);
            if (block == 0)
                for (auto& plane : input) plane[kClickAt] = 0.0f;
            for (int a = stretcher_->available(); a > 0; a = stretcher_->available()) {
                const auto got = stretcher_->retrieve(retrieve_->floatChannelData(),
                                                      std::min<std::size_t>(std::size_t(a), kRetrieveFrames));
                for (std::size_t i = 0; i < got; ++i) {
                    if (skip > 0) {
                        --skip;
                        continue;
                    }
                    heard.push_back(retrieve_->channel(0)[i]);
                }
            }
        }
        std::size_t peak = 0;
        for (std::size_t i = 0; i < heard.size(); ++i)
            if (std::abs(heard[i]) > std::abs(heard[peak])) peak = i;
        return peak > kClickAt && peak < kClickAt + kSearch ? peak - kClickAt : 0;
    }

    void publishLatency(double frames) {
        frames = std::max(0.0, frames);
        node_.latencyFrames_.store(frames, std::memory_order_release);
        node_.latencyTicks_.store(std::uint64_t(frames / rate_ * HostClock::ticksPerSecond + 0.5),
                                  std::memory_order_release);
    }

    void applyRatios(double r, double p) {
        const double time = 1.0 / r;
        if (time != appliedTime_) {
            stretcher_->setTimeRatio(time);
            appliedTime_ = time;
        }
        if (p != appliedPitch_) {
            stretcher_->setPitchScale(p);
            appliedPitch_ = p;
        }
    }

    // Reset, pad, and pull ahead until the stretcher's output lines up with
    // the next input frame and covers this block.
    void engage(RenderContext& ctx, std::uint32_t n, double r, double p) {
        stretcher_->reset();
        appliedTime_ = appliedPitch_ = 0; // set both again after the reset
        applyRatios(r, p);
        for (std::size_t pad = stretcher_->getPreferredStartPad(); pad > 0;) {
            const auto k = std::uint32_t(std::min<std::size_t>(pad, processFrames_));
            stretcher_->process(zeroPointers_.data(), k, false);
            pad -= k;
        }
        discard_ = stretcher_->getStartDelay() + alignmentOffset_;
        outRead_ = outWrite_ = 0;
        consumed_ = double(inCount_);
        carry_ = 0;
        mix_ = 0;
        drainStretcher();
        const std::uint32_t chunk =
            std::min(maxFrames_, std::max<std::uint32_t>(1, std::uint32_t(processFrames_ * r)));
        for (int k = 0; k < kMaxPrerollChunks && outAvailable() < n && roomForInput(r); ++k) pullChunk(ctx, chunk, r);
    }

    bool roomForInput(double r) const {
        return double(inCount_) - consumed_ + double(maxFrames_) * (r + 1.0) < double(kInputRing) / 2;
    }

    std::uint64_t outAvailable() const { return outWrite_ - outRead_; }

    // Pulls straight through (heard as the output is), or with the time the
    // pulled frames will be heard and their pace.
    void pullMapped(RenderContext& ctx, const BufferList& dst, std::optional<std::pair<std::uint64_t, double>> heard = {}) {
        const auto pull = [&](const BufferList& b) {
            if (heard) ctx.pullInput(0, b, heard->first, heard->second);
            else ctx.pullInput(0, b);
        };
        if (!inScratch_) {
            pull(dst);
            return;
        }
        BufferList in = inScratch_->view(dst.frameCount);
        pull(in);
        mapChannels(in, dst);
    }

    // Pulls k input frames (k ≤ maxFrames) into the history and the stretcher.
    // A source upstream learns when they are heard: ahead of this node's own
    // output by the input not yet heard, at r input frames per frame heard.
    void pullChunk(RenderContext& ctx, std::uint32_t k, double r) {
        const double ahead = std::max(0.0, (double(inCount_) - consumed_) / r);
        publishLatency(ahead);
        const double outer = ctx.pullRate();
        const std::uint64_t heardAt = ctx.pullHostTime() + HostClock::fromSeconds(ahead / (rate_ * outer));
        BufferList b = pull_->view(k);
        pullMapped(ctx, b, std::pair{heardAt, r * outer});
        feed(b);
    }

    void feed(const BufferList& b) {
        inRing_.write(inCount_, b.channels, b.frameCount);
        inCount_ += b.frameCount;
        float* at[kMaxChannels];
        for (std::uint32_t done = 0; done < b.frameCount;) {
            const std::uint32_t k = std::min(b.frameCount - done, processFrames_);
            for (std::uint32_t c = 0; c < channels_; ++c) at[c] = b.channels[c] + done;
            stretcher_->process(at, k, false);
            done += k;
            drainStretcher(); // keeps the stretcher's own output buffer small
        }
    }

    void drainStretcher() {
        for (;;) {
            const int available = stretcher_->available();
            if (available <= 0) return;
            const std::uint64_t room = kOutputRing - outAvailable();
            const auto k = std::uint32_t(std::min<std::uint64_t>({std::uint64_t(available), kRetrieveFrames,
                                                                   discard_ > 0 ? kRetrieveFrames : room}));
            if (k == 0) return;
            const auto got = std::uint32_t(stretcher_->retrieve(retrieve_->floatChannelData(), k));
            if (got == 0) return;
            std::uint32_t skip = 0;
            if (discard_ > 0) {
                skip = std::uint32_t(std::min<std::size_t>(discard_, got));
                discard_ -= skip;
            }
            const std::uint32_t keep = std::min<std::uint32_t>(got - skip, std::uint32_t(room));
            float* from[kMaxChannels];
            for (std::uint32_t c = 0; c < channels_; ++c) from[c] = retrieve_->channel(c) + skip;
            outRing_.write(outWrite_, from, keep);
            outWrite_ += keep;
        }
    }

    TimePitchNode& node_;
    double rate_ = 48000;
    std::uint32_t channels_ = 2;
    std::uint32_t inChannels_ = 2;
    std::uint32_t maxFrames_ = 4096;
    std::uint32_t processFrames_ = TimePitchNode::kProcessFrames;
    double fadeStep_ = 0;
    std::unique_ptr<RubberBandStretcher> stretcher_;
    std::optional<PCMBuffer> inScratch_, pull_, dry_, wet_, retrieve_;
    std::vector<float> zeros_;
    std::vector<float*> zeroPointers_;
    Ring inRing_, outRing_;

    // Render thread only (and reset() while no render runs).
    State state_ = State::bypassed;
    double mix_ = 0;               // 0: dry, 1: stretched
    std::uint64_t inCount_ = 0;    // input frames pulled so far
    double consumed_ = 0;          // input frame the next output frame lines up with
    double carry_ = 0;             // fraction of an input frame owed to the next block
    std::uint64_t outRead_ = 0, outWrite_ = 0;
    std::size_t discard_ = 0;      // stretcher output still to drop (its start delay)
    std::size_t alignmentOffset_ = 0; // delay beyond the reported start delay (set at construction)
    double appliedTime_ = 1, appliedPitch_ = 1;
};

std::span<const TimePitchNode::QualityInfo> TimePitchNode::qualities() { return kQualities; }

const TimePitchNode::QualityInfo& TimePitchNode::info(Quality q) {
    for (const auto& i : kQualities)
        if (i.quality == q) return i;
    return kQualities[0];
}

std::optional<TimePitchNode::Quality> TimePitchNode::qualityNamed(std::string_view name) {
    for (const auto& i : kQualities)
        if (name == i.name) return i.quality;
    return std::nullopt;
}

TimePitchNode::TimePitchNode(Quality quality, Range range) : quality_(quality), range_(validRange(range)) {}

std::shared_ptr<NodeKernel> TimePitchNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<TimePitchKernel>(*this, formats);
}

} // namespace qf::audio
