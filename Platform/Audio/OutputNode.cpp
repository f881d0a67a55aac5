/*
 * Plays the graph's result on the device: the kernel pulls its one input into the device's planes,
 * directly when the channel counts match, else through a scratch buffer and mapChannels. The node
 * itself only forwards queries to the engine's backend and gives a neutral answer when it has no
 * engine.
 */
#include "Audio/OutputNode.h"

#include "Audio/Engine.h"

#include <vector>

namespace qf::audio {

namespace {
class OutputKernel final : public NodeKernel {
public:
    explicit OutputKernel(const NodeFormats& f) {
        if (auto in = f.input(0)) {
            inputChannels_ = in->channelCount;
            // Sized for the largest block here, so render() only takes views of it.
            scratch_.emplace(*in, f.maxFrames);
        }
    }
    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        // No input was connected when the kernel was made, so the device gets silence.
        if (!scratch_) return out.clear();
        if (inputChannels_ == out.channelCount) {
            ctx.pullInput(0, out); // same layout: render straight into the device
            return;
        }
        BufferList in = scratch_->view(out.frameCount);
        ctx.pullInput(0, in);
        mapChannels(in, out);
    }

private:
    std::uint32_t inputChannels_ = 0;
    std::optional<PCMBuffer> scratch_;
};
} // namespace

std::shared_ptr<NodeKernel> OutputNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<OutputKernel>(formats);
}

Format OutputNode::outputFormat() const { return engine() ? engine()->backend().deviceFormat() : Format{}; }

std::optional<Format> OutputNode::inputFormat() const {
    return engine() ? engine()->inputFormat(*this, 0) : std::nullopt;
}

int OutputNode::setBufferFrameSize(std::uint32_t frames) {
    return engine() ? engine()->backend().setBufferFrameSize(frames) : -1;
}

std::optional<std::uint32_t> OutputNode::bufferFrameSize() const {
    return engine() ? engine()->backend().bufferFrameSize() : std::nullopt;
}

} // namespace qf::audio
