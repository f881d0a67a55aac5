/*
 * Allocates sample planes on the heap, asking for huge pages for large ones, and wraps two planes
 * into a track. copyOf() builds such a track from existing samples and reports a failed allocation
 * as null instead of throwing. The descriptor made in the constructor points into the planes, so
 * it must not be used after the track is gone.
 */
#include "AudioEngine/DecodedTrack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace qf {
namespace {

void adviseHugePages(float* p, std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (!p || bytes < 2 * kHuge) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounded inwards to whole pages, as madvise needs an aligned start: with 4096-byte pages an
    // address of 4112 becomes 8192.
    const auto begin = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only
}

} // namespace

float* allocatePlane(std::size_t floats, bool zeroed) {
    // At least one float is requested, so a null result means failure even for an empty plane.
    const std::size_t bytes = std::max<std::size_t>(floats, 1) * sizeof(float);
    auto* p = static_cast<float*>(zeroed ? std::calloc(bytes / sizeof(float), sizeof(float)) : std::malloc(bytes));
    adviseHugePages(p, bytes);
    return p;
}

// On failure the result is null and the old plane stays valid, still owned by the caller.
float* reallocatePlane(float* plane, std::size_t floats) {
    const std::size_t bytes = std::max<std::size_t>(floats, 1) * sizeof(float);
    auto* p = static_cast<float*>(std::realloc(plane, bytes));
    adviseHugePages(p, bytes);
    return p;
}

DecodedTrack::DecodedTrack(FloatPlane left, FloatPlane right, std::int64_t frameCount, std::int64_t capacityFrames,
                           double sampleRate)
    : left_(std::move(left)), right_(std::move(right)), frameCount_(frameCount),
      capacityFrames_(std::max(capacityFrames, frameCount)), sampleRate_(sampleRate),
      descriptor_{left_.get(), right_.get(), frameCount_, sampleRate_} {}

std::shared_ptr<const DecodedTrack> DecodedTrack::copyOf(std::span<const float> left, std::span<const float> right,
                                                         double sampleRate) {
    const std::size_t n = std::min(left.size(), right.size());
    FloatPlane l(allocatePlane(n));
    FloatPlane r(allocatePlane(n));
    if (!l || !r) return nullptr;
    // An empty span may hold a null pointer, which memcpy must not be given.
    if (n) {
        std::memcpy(l.get(), left.data(), n * sizeof(float));
        std::memcpy(r.get(), right.data(), n * sizeof(float));
    }
    try {
        return std::make_shared<const DecodedTrack>(std::move(l), std::move(r), std::int64_t(n), std::int64_t(n),
                                                    sampleRate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace qf
