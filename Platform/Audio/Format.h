#pragma once
// Stream formats and PCM buffers of the audio graph. Every stream inside the
// graph is 32-bit float, non-interleaved (one plane per channel).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qf::audio {

inline constexpr std::uint32_t kMaxChannels = 64;

struct Format {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    // Discrete layout: channels are numbered device outputs, not a named
    // layout (stereo). The device format of a multi-output card is discrete.
    bool discrete = false;

    // The standard format: float, non-interleaved, at a rate with a channel count.
    static Format standard(double sampleRate, std::uint32_t channels) { return {sampleRate, channels, false}; }
    // A discrete n-channel format; absent for 0 channels, more than kMaxChannels
    // or a rate that is not above 0.
    static std::optional<Format> discreteChannels(double sampleRate, std::uint32_t channels);

    bool isValid() const { return sampleRate > 0 && channelCount > 0 && channelCount <= kMaxChannels; }
    bool operator==(const Format&) const = default;
};

// A view of non-interleaved float planes: what a node renders into. The
// pointers belong to whoever made the view.
// Render thread: passed down the pull chain; never owns memory.
struct BufferList {
    float* const* channels = nullptr;
    std::uint32_t channelCount = 0;
    std::uint32_t frameCount = 0;

    float* channel(std::uint32_t i) const { return channels[i]; }
    void clear() const;
};

// Copies src into dst channel by channel: a mono source goes to every
// destination channel; otherwise channel i to i, destination channels beyond
// the source silent and source channels beyond the destination dropped.
// Both must have the same frameCount. Render-thread safe.
void mapChannels(const BufferList& src, const BufferList& dst);

// A PCM buffer in one format: frameCapacity frames per channel, frameLength
// of them valid. Planes are 32-byte aligned. Made on the main thread (or a
// tap or loader thread), never on the render thread.
class PCMBuffer {
public:
    PCMBuffer(Format format, std::uint32_t frameCapacity);
    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;

    const Format& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames) { length_ = frames < capacity_ ? frames : capacity_; }

    float* const* floatChannelData() { return pointers_.data(); }
    const float* const* floatChannelData() const { return pointers_.data(); }
    float* channel(std::uint32_t i) { return pointers_[i]; }
    const float* channel(std::uint32_t i) const { return pointers_[i]; }

    // A view of the first `frames` frames (at most the capacity).
    BufferList view(std::uint32_t frames);

private:
    Format format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::size_t stride_;
    std::unique_ptr<float[], void (*)(float*)> storage_;
    std::vector<float*> pointers_;
};

} // namespace qf::audio
