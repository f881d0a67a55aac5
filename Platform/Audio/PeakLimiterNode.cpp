#include "Audio/PeakLimiterNode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qf::audio {

std::uint32_t PeakLimiterNode::lookAheadFrames(double attackSeconds, double sampleRate) {
    const double a = std::isfinite(attackSeconds) ? std::clamp(attackSeconds, 0.001, kMaxAttackSeconds) : 0.002;
    return std::max<std::uint32_t>(1, std::uint32_t(std::lround(a * sampleRate)));
}

namespace {

// The gain at each frame is the minimum of the gains needed over the next
// look-ahead window (a sliding minimum), smoothed by a moving average over
// the same window: the average reaches the needed gain exactly when the
// peak leaves the delay line, so the gain falls smoothly and in time. The
// recovery is a one-pole towards 1, never above what the window allows.
class LimiterKernel final : public NodeKernel {
public:
    LimiterKernel(const PeakLimiterNode& node, const NodeFormats& f) : node_(node) {
        const Format out = f.output(0).value_or(f.input(0).value_or(Format::standard(48000, 2)));
        rate_ = out.sampleRate;
        channels_ = out.channelCount;
        const auto in = f.input(0);
        if (in && in->channelCount != channels_) scratch_.emplace(*in, f.maxFrames);
        maxWindow_ = PeakLimiterNode::lookAheadFrames(PeakLimiterNode::kMaxAttackSeconds, rate_) + 1;
        // Everything sized for the longest look-ahead here, never on the render thread.
        delay_.assign(channels_, std::vector<float>(maxWindow_, 0.0f));
        box_.assign(maxWindow_, 1.0);
        // One more than the window: a push comes before the oldest entry leaves.
        dequeCapacity_ = maxWindow_ + 1;
        dequeIndex_.assign(dequeCapacity_, 0);
        dequeValue_.assign(dequeCapacity_, 1.0);
        configure(PeakLimiterNode::lookAheadFrames(node.attackTime(), rate_) + 1);
    }

    void reset() override { configure(window_); }

    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        if (scratch_) {
            BufferList in = scratch_->view(out.frameCount);
            ctx.pullInput(0, in);
            mapChannels(in, out);
        } else {
            ctx.pullInput(0, out);
        }
        const std::uint32_t window = PeakLimiterNode::lookAheadFrames(node_.attackTime(), rate_) + 1;
        if (window != window_) configure(window);
        const double decay = std::clamp(std::isfinite(node_.decayTime()) ? node_.decayTime() : 0.05, 0.001, 2.0);
        const double release = 1.0 - std::exp(-1.0 / (decay * rate_));
        const double pre = std::pow(10.0, std::clamp(std::isfinite(node_.preGain()) ? node_.preGain() : 0.0, -40.0, 40.0) / 20.0);
        const float preGain = float(pre);
        const bool bypass = node_.bypass();
        const std::uint32_t delay = window_ - 1;

        for (std::uint32_t i = 0; i < out.frameCount; ++i) {
            // Needed gain for the incoming frame.
            float peak = 0.0f;
            for (std::uint32_t c = 0; c < channels_; ++c) {
                const float x = out.channels[c][i] * preGain;
                peak = std::max(peak, std::abs(x));
                delay_[c][pos_] = x;
            }
            const double need = peak > 1.0f ? 1.0 / double(peak) : 1.0;
            // Sliding minimum over the last `window_` frames (monotonic deque).
            while (count_ > 0 && dequeValue_[back()] >= need) --count_;
            const std::uint32_t slot = (head_ + count_) % dequeCapacity_;
            dequeIndex_[slot] = frame_;
            dequeValue_[slot] = need;
            ++count_;
            while (dequeIndex_[head_] + window_ <= frame_) {
                head_ = (head_ + 1) % dequeCapacity_;
                --count_;
            }
            const double held = dequeValue_[head_];
            // Moving average of the held minimum.
            boxSum_ += held - box_[boxPos_];
            box_[boxPos_] = held;
            boxPos_ = (boxPos_ + 1) % window_;
            const double smooth = boxSum_ / double(window_);
            gain_ = std::min(smooth, gain_ + (1.0 - gain_) * release);
            // The frame leaving the delay line.
            const std::uint32_t outPos = (pos_ + maxWindow_ - delay) % maxWindow_;
            const float g = float(gain_);
            for (std::uint32_t c = 0; c < channels_; ++c) {
                const float y = delay_[c][outPos];
                out.channels[c][i] = bypass ? y : std::clamp(y * g, -1.0f, 1.0f);
            }
            pos_ = (pos_ + 1) % maxWindow_;
            ++frame_;
        }
        // The running sum drifts by rounding; refresh it once per block.
        double sum = 0;
        for (std::uint32_t k = 0; k < window_; ++k) sum += box_[k];
        boxSum_ = sum;
    }

private:
    std::uint32_t back() const { return (head_ + count_ - 1) % dequeCapacity_; }

    void configure(std::uint32_t window) {
        window_ = std::min(window, maxWindow_);
        for (auto& d : delay_) std::fill(d.begin(), d.end(), 0.0f);
        std::fill(box_.begin(), box_.end(), 1.0);
        boxSum_ = double(window_);
        boxPos_ = 0;
        head_ = 0;
        count_ = 0;
        pos_ = 0;
        gain_ = 1.0;
    }

    const PeakLimiterNode& node_;
    double rate_ = 48000;
    std::uint32_t channels_ = 2;
    std::optional<PCMBuffer> scratch_;
    std::uint32_t maxWindow_ = 0;
    std::uint32_t window_ = 1;
    std::vector<std::vector<float>> delay_;
    std::uint32_t pos_ = 0;
    std::vector<double> box_;
    std::uint32_t boxPos_ = 0;
    double boxSum_ = 0;
    std::vector<std::uint64_t> dequeIndex_;
    std::vector<double> dequeValue_;
    std::uint32_t dequeCapacity_ = 0;
    std::uint32_t head_ = 0, count_ = 0;
    std::uint64_t frame_ = 0;
    double gain_ = 1.0;
};

} // namespace

std::shared_ptr<NodeKernel> PeakLimiterNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<LimiterKernel>(*this, formats);
}

} // namespace qf::audio
