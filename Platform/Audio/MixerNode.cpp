/*
 * Sums the connected input buses into one output and then applies the node's volume in place. The
 * kernel fixes its input list and scratch buffer when it is built, so rendering just pulls, adds
 * and scales. It remembers the volume the last block ended on, which lets a change made on another
 * thread become a ramp over the next block.
 */
#include "Audio/MixerNode.h"

#include "Audio/Engine.h"

#include <optional>
#include <vector>

namespace qf::audio {

// Going from 1 to 0.5 over 4 frames multiplies by 0.875, 0.75, 0.625 and 0.5. The last frame uses
// `to` itself, so a following block at that gain joins without a rounding step. An unchanged gain
// of 1 leaves the samples alone, and an empty buffer is never written.
void applyRampedGain(const BufferList& b, float from, float to) {
    const std::uint32_t n = b.frameCount;
    if (from == to) {
        if (to == 1.0f) return;
        for (std::uint32_t c = 0; c < b.channelCount; ++c)
            for (std::uint32_t i = 0; i < n; ++i) b.channels[c][i] *= to;
        return;
    }
    const float step = (to - from) / float(n);
    for (std::uint32_t c = 0; c < b.channelCount; ++c) {
        float* p = b.channels[c];
        for (std::uint32_t i = 0; i + 1 < n; ++i) p[i] *= from + step * float(i + 1);
        if (n) p[n - 1] *= to;
    }
}

namespace {

class MixerKernel final : public NodeKernel {
public:
    MixerKernel(const MixerNode& node, const NodeFormats& f) : node_(node) {
        // Unconnected buses are dropped but bus numbers are kept: connections on 0 and 5 give two
        // entries that still pull 0 and 5.
        for (std::uint32_t bus = 0; bus < f.inputs.size(); ++bus)
            if (f.inputs[bus]) inputs_.push_back({bus, f.inputs[bus]->channelCount});
        // Starts at 1 so the scratch format has a channel even without inputs.
        std::uint32_t widest = 1;
        for (const auto& in : inputs_) widest = std::max(widest, in.channels);
        // Made here, so summing never allocates.
        scratch_.emplace(Format::standard(48000, widest), f.maxFrames);
    }

    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        const std::uint32_t n = out.frameCount;
        // With no inputs the other branch runs and leaves the cleared buffer silent.
        if (inputs_.size() == 1 && inputs_[0].channels == out.channelCount) {
            ctx.pullInput(inputs_[0].bus, out); // one matching input: no summing pass
        } else {
            out.clear();
            for (const auto& in : inputs_) {
                // One scratch buffer serves the inputs in turn, so each must be added to `out`
                // before the next pull overwrites it. The view is narrowed because scratch has the
                // widest input's channel count.
                BufferList s = scratch_->view(n);
                s.channelCount = in.channels;
                ctx.pullInput(in.bus, s);
                accumulate(s, out);
            }
        }
        const float target = node_.outputVolume();
        // The first block after creation or reset() has no previous gain, so it starts at the
        // target without a ramp.
        const float from = started_ ? last_ : target;
        started_ = true;
        last_ = target;
        applyRampedGain(out, from, target);
    }

    void reset() override { started_ = false; }

private:
    struct Input {
        std::uint32_t bus;
        std::uint32_t channels;
    };

    static void accumulate(const BufferList& s, const BufferList& out) {
        const std::uint32_t n = out.frameCount;
        if (s.channelCount == 1 || out.channelCount == 1) {
            // Mono in: to every channel. Mono out: the average of the inputs.
            const float scale = out.channelCount == 1 ? 1.0f / float(s.channelCount) : 1.0f;
            for (std::uint32_t oc = 0; oc < out.channelCount; ++oc)
                for (std::uint32_t ic = 0; ic < s.channelCount; ++ic) {
                    if (s.channelCount != 1 && out.channelCount != 1 && ic != oc) continue;
                    const float* a = s.channels[ic];
                    float* o = out.channels[oc];
                    for (std::uint32_t i = 0; i < n; ++i) o[i] += a[i] * scale;
                }
            return;
        }
        // Channels pair up by index. Four into two drops channels 2 and 3; two into four adds
        // nothing to them.
        const std::uint32_t channels = std::min(s.channelCount, out.channelCount);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* a = s.channels[c];
            float* o = out.channels[c];
            for (std::uint32_t i = 0; i < n; ++i) o[i] += a[i];
        }
    }

    const MixerNode& node_;
    std::vector<Input> inputs_;
    std::optional<PCMBuffer> scratch_;
    bool started_ = false;
    float last_ = 1.0f;
};

} // namespace

std::shared_ptr<NodeKernel> MixerNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<MixerKernel>(*this, formats);
}

std::uint32_t MixerNode::nextAvailableInputBus() const { return engine() ? engine()->nextAvailableInputBus(*this) : 0; }

} // namespace qf::audio
