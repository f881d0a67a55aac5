/*
 * Backs the graph's audio blocks with memory and moves samples between them. A PCMBuffer owns one
 * zeroed allocation cut into equal planes, and view() lends those planes as a BufferList, which
 * clear() and mapChannels() then work on without allocating.
 */
#include "Audio/Format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qf::audio {

std::optional<Format> Format::discreteChannels(double sampleRate, std::uint32_t channels) {
    // The negated test also rejects a NaN rate, which `sampleRate <= 0` would let through.
    if (!(sampleRate > 0) || channels == 0 || channels > kMaxChannels) return std::nullopt;
    return Format{sampleRate, channels, true};
}

void BufferList::clear() const {
    for (std::uint32_t c = 0; c < channelCount; ++c) std::memset(channels[c], 0, sizeof(float) * frameCount);
}

void mapChannels(const BufferList& src, const BufferList& dst) {
    const std::uint32_t n = dst.frameCount;
    for (std::uint32_t c = 0; c < dst.channelCount; ++c) {
        if (src.channelCount == 1 || c < src.channelCount) {
            const float* from = src.channels[src.channelCount == 1 ? 0 : c];
            // Planes may be shared for in-place use; memcpy onto itself is undefined.
            if (from != dst.channels[c]) std::memcpy(dst.channels[c], from, sizeof(float) * n);
        } else {
            std::memset(dst.channels[c], 0, sizeof(float) * n);
        }
    }
}

namespace {
void freeAligned(float* p) { std::free(p); }
constexpr std::size_t kAlignFloats = 8; // 32 bytes
} // namespace

// The stride rounds up to 8 floats so every plane starts aligned: 1001 frames give 1008.
PCMBuffer::PCMBuffer(Format format, std::uint32_t frameCapacity)
    : format_(format), capacity_(frameCapacity),
      stride_((std::size_t(frameCapacity) + kAlignFloats - 1) / kAlignFloats * kAlignFloats),
      storage_(nullptr, freeAligned) {
    const std::size_t channels = std::min<std::uint32_t>(format.channelCount, kMaxChannels);
    const std::size_t bytes = std::max<std::size_t>(1, stride_ * channels) * sizeof(float);
    // aligned_alloc needs a multiple of 32; an empty buffer still gets 32 bytes.
    void* p = std::aligned_alloc(32, (bytes + 31) / 32 * 32);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    storage_.reset(static_cast<float*>(p));
    pointers_.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) pointers_[c] = storage_.get() + c * stride_;
}

BufferList PCMBuffer::view(std::uint32_t frames) {
    // Clamps to capacity, not to frameLength, so a writer can fill beyond the valid frames.
    return BufferList{pointers_.data(), std::uint32_t(pointers_.size()), std::min(frames, capacity_)};
}

} // namespace qf::audio
