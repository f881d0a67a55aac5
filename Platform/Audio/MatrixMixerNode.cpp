/*
 * Mixes input channels into output channels through a table of gains. setParameter() writes the
 * gains as atomics on the node, and the kernel reads them while it renders a block. Building a
 * kernel lays out the channel numbering and writes it back to the node, where slot() uses it to
 * decide which elements exist. On the render side, the first output bus pulled makes a block for
 * the whole matrix, and the other buses copy their channels from that block.
 */
#include "Audio/MatrixMixerNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace qf::audio {

namespace {
constexpr std::uint32_t kDefaultBusChannels = 2;
// Global also maps to 1, so callers must turn it away before indexing.
int scopeIndex(MatrixMixerNode::Scope s) { return s == MatrixMixerNode::Scope::input ? 0 : 1; }
} // namespace

// Bus counts out of range are clamped here, whereas setBusCount() refuses them. The crosspoint
// table is allocated at its full 64 × 64 size, so a crosspoint keeps its place when connection
// formats change.
MatrixMixerNode::MatrixMixerNode(std::uint32_t inputBuses, std::uint32_t outputBuses)
    : busCounts_{std::clamp<std::uint32_t>(inputBuses, 1, kMaxBuses), std::clamp<std::uint32_t>(outputBuses, 1, kMaxBuses)},
      cross_(std::make_unique<std::atomic<float>[]>(kMaxMatrixChannels * kMaxMatrixChannels)) {
    for (auto& b : busChannels_) b.fill(kDefaultBusChannels);
    for (std::uint32_t i = 0; i < kMaxMatrixChannels * kMaxMatrixChannels; ++i) cross_[i].store(0.0f);
}

int MatrixMixerNode::setBusCount(Scope scope, std::uint32_t count) {
    if (scope == Scope::global) return kInvalidScope;
    if (count < 1 || count > kMaxBuses) return kInvalidBusCount;
    busCounts_[scopeIndex(scope)] = count;
    return 0;
}

std::uint32_t MatrixMixerNode::busCount(Scope scope) const {
    return scope == Scope::global ? 0 : busCounts_[scopeIndex(scope)];
}

std::uint32_t MatrixMixerNode::channelCount(Scope scope) const {
    if (scope == Scope::global) return 0;
    const int s = scopeIndex(scope);
    std::uint32_t n = 0;
    for (std::uint32_t b = 0; b < busCounts_[s]; ++b) n += busChannels_[s][b];
    // The cap keeps indices checked against this total inside the 64-entry gain arrays.
    return std::min(n, kMaxMatrixChannels);
}

// Finds the atomic behind a parameter, or null when the element is out of range. Ranges follow the
// current numbering: with two stereo inputs, input channel 3 exists and 4 gives null.
std::atomic<float>* MatrixMixerNode::slot(Parameter parameter, Scope scope, std::uint32_t element) {
    if (parameter == Parameter::enable) {
        if (scope == Scope::global) return nullptr;
        if (element >= busCount(scope)) return nullptr;
        return scope == Scope::input ? &inEnable_[element] : &outEnable_[element];
    }
    switch (scope) {
    case Scope::global: {
        // Tested before the split, because kMasterElement would otherwise read as input 65535,
        // output 65535 and be refused.
        if (element == kMasterElement) return &master_;
        // For example, 0x00030001 is input 3, output 1, stored at 3 * 64 + 1 = 193.
        const std::uint32_t in = element >> 16, out = element & 0xFFFFu;
        if (in >= channelCount(Scope::input) || out >= channelCount(Scope::output)) return nullptr;
        return &cross_[in * kMaxMatrixChannels + out];
    }
    case Scope::input:
        return element < channelCount(Scope::input) ? &inGain_[element] : nullptr;
    case Scope::output:
        return element < channelCount(Scope::output) ? &outGain_[element] : nullptr;
    }
    return nullptr;
}

int MatrixMixerNode::setParameter(Parameter parameter, Scope scope, std::uint32_t element, float value) {
    if (parameter != Parameter::volume && parameter != Parameter::enable) return kInvalidParameter;
    if (scope != Scope::global && scope != Scope::input && scope != Scope::output) return kInvalidScope;
    if (parameter == Parameter::enable && scope == Scope::global) return kInvalidScope;
    // A NaN or infinity would spread through the gain products, and a zero gain elsewhere would
    // not silence it, since 0 times infinity is NaN.
    if (!std::isfinite(value)) return kInvalidValue;
    auto* s = slot(parameter, scope, element);
    if (!s) return kInvalidElement;
    s->store(value, std::memory_order_relaxed);
    return 0;
}

// On failure `value` is left untouched. The const_cast only lets this share slot() with the
// setter; the atomic is just loaded.
int MatrixMixerNode::getParameter(Parameter parameter, Scope scope, std::uint32_t element, float& value) const {
    if (parameter != Parameter::volume && parameter != Parameter::enable) return kInvalidParameter;
    if (parameter == Parameter::enable && scope == Scope::global) return kInvalidScope;
    auto* s = const_cast<MatrixMixerNode*>(this)->slot(parameter, scope, element);
    if (!s) return kInvalidElement;
    value = s->load(std::memory_order_relaxed);
    return 0;
}

// Stands outside the unnamed namespace because the node's friend declaration names
// qf::audio::MatrixKernel; a class inside it would be a different one without access. It keeps a
// reference to the node, which must outlive it.
class MatrixKernel final : public NodeKernel {
public:
    MatrixKernel(MatrixMixerNode& node, const NodeFormats& f) : node_(node) {
        // The channel numbering follows the connection formats (main thread).
        for (int s = 0; s < 2; ++s) {
            const std::uint32_t buses = node.busCounts_[s];
            auto& list = s == 0 ? in_ : out_;
            std::uint32_t offset = 0;
            for (std::uint32_t b = 0; b < buses; ++b) {
                const auto fmt = s == 0 ? f.input(b) : f.output(b);
                std::uint32_t ch = fmt ? fmt->channelCount : kDefaultBusChannels;
                // Holds the running total at 64 or less: at offset 60, an 8-channel bus gets 4
                // channels and the buses after it get 0.
                ch = std::min(ch, MatrixMixerNode::kMaxMatrixChannels - std::min(offset, MatrixMixerNode::kMaxMatrixChannels));
                // Written back so that channelCount() and slot() accept the same channel numbers
                // this kernel uses.
                node.busChannels_[s][b] = ch;
                list.push_back({offset, ch, fmt.has_value()});
                offset += ch;
            }
            (s == 0 ? inChannels_ : outChannels_) = offset;
        }
        const std::uint32_t frames = f.maxFrames;
        inBuffer_.emplace(Format::standard(48000, std::max(inChannels_, 1u)), frames);
        outBuffer_.emplace(Format::standard(48000, std::max(outChannels_, 1u)), frames);
        // Packed as input * outChannels_ + output, unlike the node's fixed stride of 64. With 4
        // inputs and 2 outputs, input 3 to output 1 is at 7 here and at 193 in cross_.
        gains_.assign(std::size_t(inChannels_) * outChannels_, 0.0f);
        next_ = gains_;
        // Starting as consumed makes the first pull render a block.
        consumed_.assign(out_.size(), 1);
    }

    void render(RenderContext& ctx, std::uint32_t bus, const BufferList& out) override {
        if (bus >= out_.size()) return out.clear();
        // Every output bus is served once from one rendered block; a bus
        // pulled again starts the next block.
        if (consumed_[bus] || cachedFrames_ < out.frameCount) renderBlock(ctx, out.frameCount);
        // Set after renderBlock(), which clears the flags of all buses. Pulling 0, 1, 0 with equal
        // sizes thus renders, copies, then renders again.
        consumed_[bus] = 1;
        const Bus& b = out_[bus];
        // Channels the bus does not have are silenced, so the caller's buffer is filled
        // completely.
        for (std::uint32_t c = 0; c < out.channelCount; ++c) {
            if (c < b.channels)
                std::memcpy(out.channels[c], outBuffer_->channel(b.offset + c), sizeof(float) * out.frameCount);
            else
                std::memset(out.channels[c], 0, sizeof(float) * out.frameCount);
        }
    }

    // The next block then starts at its target gains instead of ramping from those used before the
    // reset.
    void reset() override { primed_ = false; }

private:
    struct Bus {
        std::uint32_t offset, channels;
        bool connected;
    };

    // Pulls the inputs, works out the target gains, then mixes into outBuffer_ with a ramp from
    // the previous gains.
    void renderBlock(RenderContext& ctx, std::uint32_t n) {
        for (std::uint32_t b = 0; b < in_.size(); ++b) {
            const Bus& bus = in_[b];
            // The view points into inBuffer_ at the bus's first channel, so the pull needs no
            // copy. A connected bus is pulled even when disabled: enabling affects its gain, not
            // whether its source advances.
            BufferList view{inBuffer_->floatChannelData() + bus.offset, bus.channels, n};
            if (bus.connected) ctx.pullInput(b, view);
            else view.clear();
        }
        // Effective gains for this block.
        const float master = node_.master_.load(std::memory_order_relaxed);
        for (std::uint32_t ob = 0; ob < out_.size(); ++ob) {
            // Any non-zero value counts as on.
            const float outOn = node_.outEnable_[ob].load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
            for (std::uint32_t o = out_[ob].offset; o < out_[ob].offset + out_[ob].channels; ++o) {
                const float og = master * outOn * node_.outGain_[o].load(std::memory_order_relaxed);
                for (std::uint32_t ib = 0; ib < in_.size(); ++ib) {
                    const float inOn = node_.inEnable_[ib].load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
                    for (std::uint32_t i = in_[ib].offset; i < in_[ib].offset + in_[ib].channels; ++i) {
                        const float x = node_.cross_[i * MatrixMixerNode::kMaxMatrixChannels + o].load(std::memory_order_relaxed);
                        // With master 0.5, output gain 1, crosspoint 0.8 and input gain 0.5, and
                        // both buses on, the target is 0.2.
                        next_[std::size_t(i) * outChannels_ + o] =
                            og * inOn * x * node_.inGain_[i].load(std::memory_order_relaxed);
                    }
                }
            }
        }
        // With no earlier block to ramp from, the targets apply at once.
        if (!primed_) {
            gains_ = next_; // same size: no allocation
            primed_ = true;
        }
        const float step = 1.0f / float(n);
        for (std::uint32_t o = 0; o < outChannels_; ++o) {
            float* y = outBuffer_->channel(o);
            std::memset(y, 0, sizeof(float) * n);
            for (std::uint32_t i = 0; i < inChannels_; ++i) {
                const std::size_t k = std::size_t(i) * outChannels_ + o;
                const float g0 = gains_[k], g1 = next_[k];
                // Silent pairs cost no sample loop, and gains_ already holds the right value for
                // them.
                if (g0 == 0.0f && g1 == 0.0f) continue;
                const float* x = inBuffer_->channel(i);
                if (g0 == g1) {
                    for (std::uint32_t t = 0; t < n; ++t) y[t] += g1 * x[t];
                } else {
                    const float d = (g1 - g0) * step;
                    // Going from 0 to 1 over 4 frames gives 0.25, 0.5, 0.75, then exactly 1. The
                    // last frame uses g1 itself, so rounding leaves no step before the next block.
                    for (std::uint32_t t = 0; t + 1 < n; ++t) y[t] += (g0 + d * float(t + 1)) * x[t];
                    y[n - 1] += g1 * x[n - 1];
                }
                // The next ramp starts where this one ended.
                gains_[k] = g1;
            }
        }
        cachedFrames_ = n;
        std::fill(consumed_.begin(), consumed_.end(), 0);
    }

    MatrixMixerNode& node_;
    std::vector<Bus> in_, out_;
    std::uint32_t inChannels_ = 0, outChannels_ = 0;
    std::optional<PCMBuffer> inBuffer_, outBuffer_;
    // gains_ holds what the last block reached, next_ the targets of the current one.
    std::vector<float> gains_, next_;
    std::vector<char> consumed_;
    std::uint32_t cachedFrames_ = 0;
    bool primed_ = false;
};

// The kernel's constructor changes the node's channel numbering, so this must stay on the main
// thread.
std::shared_ptr<NodeKernel> MatrixMixerNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<MatrixKernel>(*this, formats);
}

} // namespace qf::audio
