#pragma once
// Small operations on 32-bit float curves shared by the analysis stages.
// Pure; any thread. Each keeps one fixed summation order so results repeat
// exactly from run to run.
#include <cstdint>
#include <span>
#include <vector>

namespace qf {

struct Signal {
    // Scales so the largest value is 1 (multiplying by the float 1/max).
    // Left alone when no value is above 0 (including empty).
    static void normalizeToUnitMax(std::span<float> values);

    // The value at rank trunc(p (count - 1)) of the ascending sort, clamped
    // to the ends; no interpolation. Empty gives 0. NaNs sort last.
    static float percentile(std::span<const float> values, double p);

    // 0.25, 0.5, 0.25 three-tap smoothing of the input; the end values are
    // kept. Fewer than 3 values come back unchanged.
    static std::vector<float> smooth(std::span<const float> values);

    // Replaces each value by its excess over the mean of the centred window
    // of 2 radius + 1 values (shortened at the ends), negatives and NaN
    // becoming 0. Linear time whatever the radius. Radius <= 0: unchanged.
    static void subtractMovingAverage(std::span<float> values, std::int64_t radius);
};

} // namespace qf
