/*
 * Allocates the sample arrays of a PCM buffer and gives typed access to planar float channels.
 * make() reports size overflow, the test limit and failed allocations as one and the same failure.
 */
#include "Announcer/PcmBuffer.h"

#include <atomic>
#include <new>

namespace qf::announcer {
namespace {
std::atomic<std::size_t> g_allocationLimit{0};
}

void PcmBuffer::setAllocationLimitForTesting(std::size_t bytes) {
    g_allocationLimit.store(bytes, std::memory_order_relaxed);
}

std::expected<Buffer, AudioBuffersFailure> PcmBuffer::make(const PcmFormat& format, std::uint32_t capacity) {
    std::uint64_t bytes = 0;
    // The size is per array: 48000 stereo float frames take two arrays of 192000 bytes when
    // planar, one of 384000 when interleaved. The limit below applies to each array too.
    if (__builtin_mul_overflow(std::uint64_t(capacity), format.bytesPerFrame(), &bytes) ||
        bytes > std::uint64_t(SIZE_MAX))
        return std::unexpected(AudioBuffersFailure::allocation);
    const std::size_t limit = g_allocationLimit.load(std::memory_order_relaxed);
    if (limit != 0 && bytes > limit) return std::unexpected(AudioBuffersFailure::allocation);
    try {
        std::shared_ptr<PcmBuffer> buffer(new PcmBuffer());
        buffer->format_ = format;
        buffer->capacity_ = capacity;
        const std::uint32_t arrays = format.arrayCount();
        // Reserved up front so that emplace_back cannot throw while p has no owner yet.
        buffer->arrays_.reserve(arrays);
        for (std::uint32_t i = 0; i < arrays; ++i) {
            // calloc: zeroed pages arrive from the kernel without a pass of ours.
            void* p = std::calloc(bytes > 0 ? std::size_t(bytes) : 1, 1);
            // Zero bytes were requested as one, since calloc may return null for zero, which would
            // read as a failure here. Arrays already made are freed with the buffer.
            if (!p) return std::unexpected(AudioBuffersFailure::allocation);
            buffer->arrays_.emplace_back(p);
        }
        return buffer;
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioBuffersFailure::allocation);
    } catch (const std::length_error&) {
        return std::unexpected(AudioBuffersFailure::allocation);
    }
}

float* PcmBuffer::floatChannel(std::uint32_t channel) {
    if (format_.sampleType != SampleType::float32 || format_.interleaved) return nullptr;
    return static_cast<float*>(data(channel));
}

const float* PcmBuffer::floatChannel(std::uint32_t channel) const {
    if (format_.sampleType != SampleType::float32 || format_.interleaved) return nullptr;
    return static_cast<const float*>(data(channel));
}

} // namespace qf::announcer
