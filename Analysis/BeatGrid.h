#pragma once
// The constant-tempo beat grid of a track: a tempo, the time of one downbeat
// and the bar length. Beat n (negative before the anchor) lies at
// anchor + n × beatPeriod; beat 0 is a downbeat.
//
// A plain value; every operation is pure, constant-cost and allocation-free,
// so views may call them on every drawn frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Analysis/BPMRange.h"
#include "Analysis/ClosedRange.h"
#include "Analysis/Hash.h"
#include "Analysis/Json.h"

namespace qf {

struct BeatGrid {
    double bpm;               // positive and finite
    double anchor;            // seconds; in [0, barLength()) after construction
    std::int64_t beatsPerBar; // at least 1 after construction

    // Normalising: beatsPerBar raised to 1, anchor reduced modulo the bar into
    // [0, barLength()). A tempo that is not positive and finite (no caller
    // passes one) leaves the anchor as given.
    BeatGrid(double bpm, double anchor, std::int64_t beatsPerBar);

    // The fields exactly as given, without normalising (decoded documents).
    static BeatGrid unnormalized(double bpm, double anchor, std::int64_t beatsPerBar);

    double beatPeriod() const { return 60 / bpm; }
    double barLength() const { return beatPeriod() * double(beatsPerBar); }

    double time(std::int64_t beat) const { return anchor + double(beat) * beatPeriod(); }
    // Fractional beats since the anchor.
    double beatPosition(double t) const { return (t - anchor) / beatPeriod(); }
    // In [0, 1).
    double beatPhase(double t) const;
    // Halves away from zero. The time must be finite; the beat saturates at
    // the 64-bit range.
    std::int64_t nearestBeat(double t) const;
    double nearestBeatTime(double t) const { return time(nearestBeat(t)); }
    // The first downbeat at or after t.
    double nextDownbeat(double t) const;
    // Negative beats count too; a bar count below 1 (only from decoded or
    // hand-set fields) counts as 1.
    bool isDownbeat(std::int64_t beat) const;
    // The beats inside the closed time range lo…hi; absent when none lies there.
    std::optional<ClosedRange<std::int64_t>> beats(ClosedRange<double> range) const;

    BeatGrid nudged(double offset) const { return BeatGrid(bpm, anchor + offset, beatsPerBar); }
    BeatGrid reanchored(double downbeatAt) const { return BeatGrid(bpm, downbeatAt, beatsPerBar); }
    // A new tempo. With a pivot the downbeat at or before the pivot stays in
    // place. A tempo that is not positive and finite returns *this unchanged.
    BeatGrid withBPM(double newBPM, std::optional<double> pivot = std::nullopt) const;
    BeatGrid halved() const { return BeatGrid(bpm * 0.5, anchor, beatsPerBar); }
    BeatGrid doubled() const { return BeatGrid(bpm * 2, anchor, beatsPerBar); }

    // JSON form {"bpm":…,"anchor":…,"beatsPerBar":…}. Reading needs all three
    // keys and keeps the values as they stand (no normalising).
    json::Value toJson() const;
    static std::optional<BeatGrid> fromJson(const json::Value& value);
    std::optional<std::string> encoded() const;
    static std::optional<BeatGrid> decode(std::optional<std::string_view> text);

    bool operator==(const BeatGrid&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::BeatGrid> {
    std::size_t operator()(const qf::BeatGrid& g) const noexcept {
        std::size_t h = qf::hashValue(g.bpm);
        h = qf::hashCombine(h, qf::hashValue(g.anchor));
        return qf::hashCombine(h, qf::hashValue(g.beatsPerBar));
    }
};
