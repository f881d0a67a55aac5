#pragma once
// The tempo summary of a drifting (live-played) track: a central tempo and
// the range it moves in, from the tempos of overlapping slices.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Analysis/Hash.h"
#include "Analysis/Json.h"

namespace qf {

struct LiveTempo {
    double bpm;          // median slice tempo, to 0.1 BPM
    double low;          // 10th percentile, to 0.1 BPM, never above bpm
    double high;         // 90th percentile, to 0.1 BPM, never below bpm
    std::int64_t slices; // slice tempos that entered the percentiles (at least 3)

    // The largest drift still called steady (LiveTempoEstimator::steadyDrift).
    static constexpr double steadyDrift = 0.005;

    LiveTempo(double bpm_, double low_, double high_, std::int64_t slices_)
        : bpm(bpm_), low(low_), high(high_), slices(slices_) {}

    // Relative width of the range: (high − low) / bpm, 0 when bpm is not above 0.
    double drift() const { return bpm > 0 ? (high - low) / bpm : 0.0; }
    bool isSteady() const { return drift() <= steadyDrift; }

    // JSON form {"bpm":…,"low":…,"high":…,"slices":…}; all keys required.
    json::Value toJson() const {
        return json::Object{{"bpm", bpm}, {"low", low}, {"high", high}, {"slices", slices}};
    }
    static std::optional<LiveTempo> fromJson(const json::Value& v) {
        auto b = json::getNumber(v, "bpm");
        auto l = json::getNumber(v, "low");
        auto h = json::getNumber(v, "high");
        auto n = json::getInteger(v, "slices");
        if (!b || !l || !h || !n) return std::nullopt;
        return LiveTempo(*b, *l, *h, *n);
    }

    bool operator==(const LiveTempo&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::LiveTempo> {
    std::size_t operator()(const qf::LiveTempo& t) const noexcept {
        std::size_t h = qf::hashValue(t.bpm);
        h = qf::hashCombine(h, qf::hashValue(t.low));
        h = qf::hashCombine(h, qf::hashValue(t.high));
        return qf::hashCombine(h, qf::hashValue(t.slices));
    }
};
