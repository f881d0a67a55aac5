#pragma once
// The engine's output node: its input is what the graph plays; its output
// is the device. Input channels map onto device channels in order (a mono
// input goes to every channel); device channels beyond the input are silent.
#include "Audio/Node.h"

#include <optional>

namespace qf::audio {

class OutputNode final : public Node {
public:
    std::uint32_t inputBusCount() const override { return 1; }
    std::uint32_t outputBusCount() const override { return 1; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    // The device format (discrete channels); rate 0 and no channels without
    // a device or when detached.
    Format outputFormat() const;
    // The format of the connection into the node, absent when none.
    std::optional<Format> inputFormat() const;

    // The device's I/O buffer size (frames): a request applied at the next
    // start (0 = accepted), and the size in use, absent when unknown.
    int setBufferFrameSize(std::uint32_t frames);
    std::optional<std::uint32_t> bufferFrameSize() const;
};

} // namespace qf::audio
