/*
 * Maps section kinds to and from text and answers timeline questions by scanning a track's
 * sections. The scans rely on the sections being in time order, since they return the first match
 * or count from one end. Without sections, times and bar counts come out 0 and lookups come out
 * absent.
 */
#include "Analysis/TrackStructure.h"

#include "Analysis/Numeric.h"

#include <cmath>

namespace qf {

namespace {
struct KindText {
    SectionKind kind;
    std::string_view raw;
    std::string_view label;
};
// Rows must stay in the order of the enum: rawValue() and label() index by the enum's number,
// while sectionKind() searches the raw column.
constexpr std::array<KindText, 6> kindTexts = {{{SectionKind::intro, "intro", "Intro"},
                                                {SectionKind::verse, "verse", "Verse"},
                                                {SectionKind::build, "build", "Build"},
                                                {SectionKind::drop, "drop", "Drop"},
                                                {SectionKind::breakdown, "breakdown", "Break"},
                                                {SectionKind::outro, "outro", "Outro"}}};
} // namespace

std::string_view rawValue(SectionKind kind) { return kindTexts[std::size_t(kind)].raw; }
std::string_view label(SectionKind kind) { return kindTexts[std::size_t(kind)].label; }

std::optional<SectionKind> sectionKind(std::string_view raw) {
    for (const KindText& k : kindTexts)
        if (k.raw == raw) return k.kind;
    return std::nullopt;
}

json::Value toJson(SectionKind kind) { return json::Value(rawValue(kind)); }

std::optional<SectionKind> sectionKindFromJson(const json::Value& value) {
    const std::string* text = value.string();
    if (!text) return std::nullopt;
    return sectionKind(*text);
}

double TrackStructure::start() const { return sections.empty() ? 0.0 : sections.front().start; }

double TrackStructure::mixIn() const {
    for (const TrackSection& s : sections)
        if (s.kind != SectionKind::intro) return s.start;
    return start();
}

double TrackStructure::mixOut() const { return sections.empty() ? 0.0 : sections.back().start; }
double TrackStructure::end() const { return sections.empty() ? 0.0 : sections.back().end; }

std::optional<double> TrackStructure::drop() const {
    for (const TrackSection& s : sections)
        if (s.kind == SectionKind::drop) return s.start;
    return std::nullopt;
}

std::int64_t TrackStructure::introBars() const {
    std::int64_t bars = 0;
    for (const TrackSection& s : sections) {
        if (s.kind != SectionKind::intro) break;
        bars += s.bars;
    }
    return bars;
}

std::int64_t TrackStructure::outroBars() const {
    std::int64_t bars = 0;
    // Walking back from the end stops at the first other kind, so an outro section earlier in the
    // track is not counted.
    for (auto s = sections.rbegin(); s != sections.rend() && s->kind == SectionKind::outro; ++s) bars += s->bars;
    return bars;
}

std::optional<TrackSection> TrackStructure::section(double t) const {
    // The end is exclusive, so a time on a shared boundary belongs to the later section, and the
    // end of the last section to none.
    for (const TrackSection& s : sections)
        if (s.start <= t && t < s.end) return s;
    return std::nullopt;
}

std::optional<TrackStructure::Upcoming> TrackStructure::next(double after) const {
    for (const TrackSection& s : sections) {
        // A section starting exactly at the given time has already begun and is skipped.
        if (!(s.start > after)) continue;
        // Saturating, so a hand-made bar length of 0 cannot overflow the count.
        const std::int64_t bars = numeric::saturatingInt64(std::ceil((s.start - after) / barLength));
        // With 2-second bars and 7 seconds to go, 3.5 rounds up to 4 bars.
        return Upcoming{s, bars > 0 ? bars : 0};
    }
    return std::nullopt;
}

} // namespace qf
