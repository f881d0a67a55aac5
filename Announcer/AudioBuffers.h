#pragma once
// The Announcer's audio toolkit: every piece of its audio travels as a
// buffer in one standard format (44.1 kHz, two planar float32 channels).
// Stateless, no threads of its own; runs on the caller's thread.
#include "Announcer/PcmBuffer.h"

#include <filesystem>
#include <optional>
#include <span>

namespace qf::announcer {

struct AudioBuffers {
    using Failure = AudioBuffersFailure;

    static constexpr double sampleRate = 44100;
    static constexpr PcmFormat format{sampleRate, 2, SampleType::float32, false};

    // A zeroed standard buffer with capacity max(frames, 1) and frame length
    // max(frames, 0).
    static Result<Buffer> make(std::int64_t frames);
    // Left into channel 0; the first min(left, right) right samples into
    // channel 1, or left again when right is absent. Frame length = left's.
    static Result<Buffer> make(std::span<const float> left, std::optional<std::span<const float>> right = std::nullopt);

    // The buffer in the standard format: the same pointer when it already is,
    // else a new buffer converted by libswresample (mono resampled as mono
    // and copied into both channels; more than two channels downmixed).
    static Result<Buffer> convert(const Buffer& source);

    // Every channel of a file at its own rate, converted. The decoder's
    // failures come back as a qf::Error with its text.
    static Result<Buffer> load(const std::filesystem::path& path);

    // A float32 planar buffer as a 24-bit little-endian PCM WAV file, written
    // atomically. Only names ending in ".wav".
    static Result<void> write(const PcmBuffer& buffer, const std::filesystem::path& path);

    // These take float32 planar buffers; any other is a programming error
    // (asserts in debug builds, does nothing in release builds).
    static double duration(const PcmBuffer& buffer);
    static float peak(const PcmBuffer& buffer);
    static void normalize(PcmBuffer& buffer, float target);
    static void trimTail(PcmBuffer& buffer, float threshold, double keep);
    // Adds gain × source from start × the destination's rate on, cut at the
    // destination's frame length (which never changes). A mono source feeds
    // both channels; the destination must have two.
    static void mix(const PcmBuffer& source, PcmBuffer& destination, double start, float gain);

    // Tests: sample arrays of more than this many bytes fail (0 = no limit).
    static void setAllocationLimitForTesting(std::size_t bytes);
};

} // namespace qf::announcer
