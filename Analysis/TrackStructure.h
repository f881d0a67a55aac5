#pragma once
// The song structure of a track: sections on bar lines, each a run of
// eight-bar phrases with one label, worked out from the stored structure
// features and the beat grid (StructureAnalyzer). Not stored; recomputed
// when the grid or the duration changes.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Analysis/Json.h"

namespace qf {

enum class SectionKind { intro, verse, build, drop, breakdown, outro };

inline constexpr std::array<SectionKind, 6> allSectionKinds = {SectionKind::intro, SectionKind::verse,
                                                               SectionKind::build, SectionKind::drop,
                                                               SectionKind::breakdown, SectionKind::outro};

// "intro", "verse", "build", "drop", "breakdown", "outro": the JSON form.
std::string_view rawValue(SectionKind kind);
// "Intro", "Verse", "Build", "Drop", "Break", "Outro": what views show.
std::string_view label(SectionKind kind);
// Absent for any other text.
std::optional<SectionKind> sectionKind(std::string_view raw);
json::Value toJson(SectionKind kind);
std::optional<SectionKind> sectionKindFromJson(const json::Value& value);

struct TrackSection {
    SectionKind kind;
    std::int64_t startBar; // grid bar: bar n starts at anchor + n × bar length; negative before the anchor
    std::int64_t bars;     // at least 4 from the analyser
    double start;          // seconds: the start of bar startBar, 0 when that is negative
    double end;            // seconds: the start of bar startBar + bars
    double level;          // 0 … 1: energy relative to the rest of the track

    bool operator==(const TrackSection&) const = default;
};

struct TrackStructure {
    std::vector<TrackSection> sections; // in time order, each starting where the one before ends
    double barLength = 0;               // seconds

    struct Upcoming {
        TrackSection section;
        std::int64_t bars; // bars still to go, rounded up; never negative

        bool operator==(const Upcoming&) const = default;
    };

    // Each 0 without sections.
    double start() const;
    double mixIn() const; // the first section that is not an intro (else the first)
    double mixOut() const; // the start of the last section
    double end() const;
    // Absent without a drop section.
    std::optional<double> drop() const;
    std::int64_t introBars() const; // the unbroken intro run at the beginning
    std::int64_t outroBars() const; // the unbroken outro run at the end

    // The first section with start ≤ t < end.
    std::optional<TrackSection> section(double t) const;
    // The first section starting later than t, with the bars until it.
    std::optional<Upcoming> next(double after) const;

    bool operator==(const TrackStructure&) const = default;
};

} // namespace qf
