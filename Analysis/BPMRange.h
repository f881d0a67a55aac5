#pragma once
// The one-octave window [lower, 2 × lower) in which tempo detection looks for
// a tempo. A user setting; handed to the analysis entry, tempo estimation and
// the live-tempo estimator.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Analysis/Hash.h"
#include "Analysis/Json.h"

namespace qf {

struct BPMRange {
    double lower; // lowest tempo of the window in BPM; positive

    constexpr explicit BPMRange(double lowerBPM) : lower(lowerBPM) {}

    constexpr double upper() const { return 2 * lower; }
    constexpr double id() const { return lower; }

    // lower ≤ bpm < 2 × lower; false for a value that is not a number.
    bool contains(double bpm) const { return lower <= bpm && bpm < 2 * lower; }
    // bpm brought into [lower, 2 × lower) by halving and doubling. A tempo that
    // is not positive and finite (or a window whose lower bound is not) leaves
    // the tempo unchanged.
    double fold(double bpm) const;
    // Menu text: both ends truncated to whole numbers around an en dash, "78–156".
    std::string label() const;

    // The window 78–156.
    static constexpr BPMRange defaultRange() { return BPMRange(78); }
    // The windows the menu offers, in menu order.
    static constexpr std::array<BPMRange, 5> presets() {
        return {BPMRange(58), BPMRange(68), BPMRange(78), BPMRange(88), BPMRange(98)};
    }

    // JSON form {"lower":…}; reading needs the key and takes the value as it stands.
    json::Value toJson() const;
    static std::optional<BPMRange> fromJson(const json::Value& value);

    bool operator==(const BPMRange& other) const { return lower == other.lower; }
};

} // namespace qf

template <>
struct std::hash<qf::BPMRange> {
    std::size_t operator()(const qf::BPMRange& r) const noexcept { return qf::hashValue(r.lower); }
};
