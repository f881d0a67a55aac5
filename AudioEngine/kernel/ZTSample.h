#pragma once
// Sample helpers shared by the kernel's render paths.
#include <cmath>

namespace zt {

// A sample passed on: anything not finite (NaN, an infinity) becomes silence.
inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace zt
