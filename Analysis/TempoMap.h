#pragma once
// The tempo of a bridge track: steady for introBeats, then changing linearly
// per beat over rampBeats, then steady again. Beat positions are fractional
// beats from beat 0 at `offset`; each part's formula also holds past its
// nominal length (before beat 0 the intro's, after the end the outro's).
//
// Stored by the library as the text of encoded(), read back with decode().
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Analysis/BeatGrid.h"
#include "Analysis/Hash.h"
#include "Analysis/Json.h"

namespace qf {

struct TempoMap {
    double startBPM;
    double endBPM;
    std::int64_t introBeats;
    std::int64_t rampBeats;
    std::int64_t outroBeats;
    std::int64_t beatsPerBar;
    double offset; // seconds of beat 0 in the track

    // Both tempos must be greater than 0 (callers build maps from positive
    // tempos only). Beat counts below 0 become 0, a bar below 1 becomes 1.
    TempoMap(double startBPM, double endBPM, std::int64_t introBeats, std::int64_t rampBeats,
             std::int64_t outroBeats, std::int64_t beatsPerBar, double offset);

    std::int64_t totalBeats() const; // saturating, for decoded extremes
    double rampStartBeat() const { return double(introBeats); }
    double outroStartBeat() const { return double(introBeats) + double(rampBeats); }

    double time(double beat) const;
    double rampStartTime() const { return time(rampStartBeat()); }
    double outroStartTime() const { return time(outroStartBeat()); }
    double endTime() const { return time(double(totalBeats())); }
    // The inverse of time(beat).
    double beatPosition(double t) const;
    double bpmAtBeat(double beat) const;
    double bpm(double t) const { return bpmAtBeat(beatPosition(t)); }
    // The constant-tempo grid matching the map around t: the tempo at t, with
    // the bar's downbeat placed as if that tempo had held since the bar began.
    BeatGrid localGrid(double t) const;
    BeatGrid introGrid() const { return BeatGrid(startBPM, offset, beatsPerBar); }
    BeatGrid outroGrid() const { return BeatGrid(endBPM, outroStartTime(), beatsPerBar); }

    // Compact JSON with the members in field order; absent when a value
    // cannot be written (a number that is not finite).
    std::optional<std::string> encoded() const;
    // Absent for no text, text that is not JSON, or an object missing any of
    // the seven members. Values are taken as they stand, except that a map
    // with a tempo not above 0 (which no writer makes) does not read.
    static std::optional<TempoMap> decode(std::optional<std::string_view> text);

    json::Value toJson() const;
    static std::optional<TempoMap> fromJson(const json::Value& value);

    bool operator==(const TempoMap&) const = default;

private:
    bool curved() const;
};

} // namespace qf

template <>
struct std::hash<qf::TempoMap> {
    std::size_t operator()(const qf::TempoMap& m) const noexcept {
        std::size_t h = qf::hashValue(m.startBPM);
        h = qf::hashCombine(h, qf::hashValue(m.endBPM));
        h = qf::hashCombine(h, qf::hashValue(m.introBeats));
        h = qf::hashCombine(h, qf::hashValue(m.rampBeats));
        h = qf::hashCombine(h, qf::hashValue(m.outroBeats));
        h = qf::hashCombine(h, qf::hashValue(m.beatsPerBar));
        return qf::hashCombine(h, qf::hashValue(m.offset));
    }
};
