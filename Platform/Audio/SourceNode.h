#pragma once
// A source node: its render block fills each block of the graph (the deck
// kernel plugs in here).
#include "Audio/Node.h"

#include <functional>

namespace qf::audio {

class SourceNode final : public Node {
public:
    // Render thread: fill `out` (the format of the node's output connection,
    // out.frameCount frames) with the block first heard at hostTime. Return
    // 0 for success; anything else renders silence. Must not allocate, lock,
    // log or block. Fixed for the node's life.
    using RenderBlock = std::function<int(std::uint64_t hostTime, std::uint32_t frameCount, const BufferList& out)>;

    explicit SourceNode(RenderBlock block) : block_(std::move(block)) {}

    std::uint32_t inputBusCount() const override { return 0; }
    std::uint32_t outputBusCount() const override { return 1; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

private:
    friend class SourceKernel;
    const RenderBlock block_;
};

} // namespace qf::audio
