#pragma once
// Volumes and levels handed to the engine: 0…1, a value that is not a
// number counting as 1.
#include <cmath>

namespace qf {

inline float clampedLevel(float value) {
    if (std::isnan(value)) return 1.0f;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace qf
