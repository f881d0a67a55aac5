#pragma once
// An in-memory PCM buffer: a format, a capacity and a frame length (both
// unsigned 32-bit, length ≤ capacity), and the sample arrays: one contiguous
// array per channel when planar, one array for all channels when
// interleaved. Buffers are shared (`Buffer`): changing one changes it for
// every holder. Used by one thread at a time.
#include "Announcer/AnnouncerError.h"
#include "Speech/Synthesizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qf::announcer {

// float32 or int16: the system synthesizer's own sample types.
using SampleType = speech::SampleType;

struct PcmFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleType sampleType = SampleType::float32;
    bool interleaved = false;

    bool operator==(const PcmFormat&) const = default;

    std::uint32_t bytesPerSample() const { return sampleType == SampleType::int16 ? 2 : 4; }
    // Per channel array for planar formats, all channels together for interleaved ones.
    std::uint64_t bytesPerFrame() const {
        return interleaved ? std::uint64_t(bytesPerSample()) * channelCount : bytesPerSample();
    }
    // The number of sample arrays.
    std::uint32_t arrayCount() const { return interleaved ? (channelCount > 0 ? 1 : 0) : channelCount; }
};

class PcmBuffer;
using Buffer = std::shared_ptr<PcmBuffer>;

class PcmBuffer {
public:
    // A zeroed buffer of `capacity` frames (frame length 0). Never throws:
    // a failed or oversized allocation is AudioBuffersFailure::allocation.
    static std::expected<Buffer, AudioBuffersFailure> make(const PcmFormat& format, std::uint32_t capacity);

    const PcmFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Held to the capacity.
    void setFrameLength(std::uint32_t frames) { length_ = frames < capacity_ ? frames : capacity_; }
    std::uint64_t bytesPerFrame() const { return format_.bytesPerFrame(); }

    std::uint32_t arrayCount() const { return std::uint32_t(arrays_.size()); }
    void* data(std::uint32_t array) { return array < arrays_.size() ? arrays_[array].get() : nullptr; }
    const void* data(std::uint32_t array) const { return array < arrays_.size() ? arrays_[array].get() : nullptr; }
    // A planar float32 buffer's channel, else null.
    float* floatChannel(std::uint32_t channel);
    const float* floatChannel(std::uint32_t channel) const;

    PcmBuffer(const PcmBuffer&) = delete;
    PcmBuffer& operator=(const PcmBuffer&) = delete;

    // Tests: blocks of more than this many bytes fail (0 = no limit).
    static void setAllocationLimitForTesting(std::size_t bytes);

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    PcmBuffer() = default;
    PcmFormat format_;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    std::vector<std::unique_ptr<void, Free>> arrays_;
};

} // namespace qf::announcer
