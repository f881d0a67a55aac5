/*
 * Renders by handing the output buffers straight to the node's block, with silence when the block
 * is empty or fails.
 */
#include "Audio/SourceNode.h"

namespace qf::audio {

class SourceKernel final : public NodeKernel {
public:
    explicit SourceKernel(const SourceNode& node) : node_(node) {}
    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        if (!node_.block_ || node_.block_(ctx.hostTime(), out.frameCount, out) != 0) out.clear();
    }

private:
    // Not owned: the node must outlive every kernel made from it.
    const SourceNode& node_;
};

std::shared_ptr<NodeKernel> SourceNode::makeKernel(const NodeFormats&) {
    return std::make_shared<SourceKernel>(*this);
}

} // namespace qf::audio
