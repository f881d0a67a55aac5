#pragma once
// Hash combining for the analysis value types. Doubles hash by value, with
// positive and negative zero alike (they compare equal).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qf {

inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
    return seed ^ (h + std::size_t(0x9e3779b97f4a7c15ull) + (seed << 6) + (seed >> 2));
}

inline std::size_t hashValue(double v) { return std::hash<double>{}(v == 0.0 ? 0.0 : v); }
inline std::size_t hashValue(std::int64_t v) { return std::hash<std::int64_t>{}(v); }
inline std::size_t hashValue(bool v) { return std::hash<bool>{}(v); }

} // namespace qf
