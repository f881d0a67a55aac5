/*
 * Reads the flat array of pitch-class values, in which class p of frame j lies at j * classes + p.
 * Single-frame access is strict and aborts, while the mean and the summary limit themselves to the
 * frames really stored and fall back to zeros.
 */
#include "Analysis/ChromaFrames.h"

#include "Analysis/Signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qf {

std::span<const float, ChromaFrames::classes> ChromaFrames::frame(std::int64_t index) const {
    if (index < 0 || index >= count || values.size() < std::size_t(count) * classes) {
        std::fputs("ChromaFrames::frame: index outside the frames\n", stderr);
        std::abort();
    }
    return std::span<const float, classes>(values.data() + std::size_t(index) * classes, classes);
}

std::array<float, ChromaFrames::classes> ChromaFrames::mean(double from, double to) const {
    std::array<float, classes> result{};
    // Whole-valued doubles first, so times far outside the track (or NaN)
    // never reach an integer conversion.
    const double firstRaw = std::ceil(frameRate * (from - timeOffset));
    // Rounding inwards keeps only frames inside the range: at 10 frames per second and offset 0,
    // 0.25 to 0.58 s covers frames 3 to 5.
    const double lastRaw = std::floor(frameRate * (to - timeOffset));
    if (std::isnan(firstRaw) || std::isnan(lastRaw)) return result;
    const double lo = std::max(firstRaw, 0.0);
    // Without stored frames this is at most -1, so the next test returns before the division by
    // the frame count.
    const double last = std::min(double(storedFrames() - 1), lastRaw);
    if (last < lo) return result;
    const auto first = std::size_t(lo);
    const auto end = std::size_t(last) + 1;
    for (std::size_t j = first; j < end; ++j)
        for (std::size_t p = 0; p < classes; ++p) result[p] += values[j * classes + p];
    const float frames = float(end - first);
    for (float& v : result) v /= frames;
    return result;
}

std::array<float, ChromaFrames::classes> ChromaFrames::summary() const {
    std::array<float, classes> result{};
    for (std::size_t j = 0; j < std::size_t(storedFrames()); ++j)
        for (std::size_t p = 0; p < classes; ++p) result[p] += values[j * classes + p];
    Signal::normalizeToUnitMax(result);
    return result;
}

} // namespace qf
