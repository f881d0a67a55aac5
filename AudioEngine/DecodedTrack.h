#pragma once
// A whole track decoded into memory: two float planes at the file's own rate,
// shared by the engine deck, stem separation, sampler voices and analysis.
// Immutable once made; any thread may read it, the render thread through
// descriptor(), which stays valid for the track's whole life.
#include "zt_kernel.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace qf {

// A float plane from malloc, so a failed allocation is a null pointer rather
// than an exception, and the memory is not zero-filled.
struct FreeDeleter {
    void operator()(float* p) const noexcept { std::free(p); }
};
using FloatPlane = std::unique_ptr<float[], FreeDeleter>;

// malloc/calloc/realloc for planes (null on failure). Large planes are
// advised onto transparent huge pages: filling a 50 MB plane otherwise takes
// some 13,000 page faults, a third of a whole decode's time.
float* allocatePlane(std::size_t floats, bool zeroed = false);
float* reallocatePlane(float* plane, std::size_t floats);

class DecodedTrack {
public:
    // Takes planes of capacityFrames floats whose first frameCount are valid.
    DecodedTrack(FloatPlane left, FloatPlane right, std::int64_t frameCount, std::int64_t capacityFrames,
                 double sampleRate);
    DecodedTrack(const DecodedTrack&) = delete;
    DecodedTrack& operator=(const DecodedTrack&) = delete;

    // A track holding copies of the given planes (the shorter length wins);
    // null when the memory cannot be had.
    static std::shared_ptr<const DecodedTrack> copyOf(std::span<const float> left, std::span<const float> right,
                                                      double sampleRate);

    std::int64_t frameCount() const { return frameCount_; }
    double sampleRate() const { return sampleRate_; }
    double duration() const { return double(frameCount_) / sampleRate_; }
    std::span<const float> leftSamples() const { return {left_.get(), std::size_t(frameCount_)}; }
    std::span<const float> rightSamples() const { return {right_.get(), std::size_t(frameCount_)}; }
    // Bytes of the two planes' valid frames, for memory accounting.
    std::int64_t byteSize() const { return frameCount_ * 8; }
    // Frames allocated per plane (at least frameCount).
    std::int64_t capacityFrames() const { return capacityFrames_; }

    // The kernel's view. Render thread: read only, never freed while the track lives.
    const ZTTrackBuffer* descriptor() const { return &descriptor_; }

private:
    FloatPlane left_;
    FloatPlane right_;
    std::int64_t frameCount_;
    std::int64_t capacityFrames_;
    double sampleRate_;
    ZTTrackBuffer descriptor_;
};

} // namespace qf
