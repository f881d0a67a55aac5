#pragma once
// Nights of playing: the play history grouped into runs without a pause of
// more than three hours, and the two texts a night exports as (a plain
// tracklist and a CSV file). Plain values; nothing here fails.
#include "Library/LibraryDate.h"
#include "Library/PlayRecord.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qf {

struct PlaySession {
    // The longest pause, in seconds, between two consecutive plays of one night.
    static constexpr double gap = 10800;

    std::vector<PlayRecord> plays{}; // oldest first

    // The first play's time; distantPast() for a night without plays.
    LibraryDate start() const;
    LibraryDate id() const { return start(); }
    // The last play's time; distantPast() for a night without plays.
    LibraryDate end() const;

    // The start in the user's locale and time zone: short weekday, day, short
    // month, year and the locale's short time ("Mon, Jun 1, 2026 9:30 PM").
    std::string title() const;
    // Time from the night's start to the play: "7:05", "1:00:00"; "0:00" before it.
    std::string elapsed(const PlayRecord& play) const;
    // "Quillfen Pro · <title>", an empty line, then "<elapsed>  <name>" per play.
    std::string tracklist() const;
    // A header line, then one line per play; values holding a comma, a double
    // quote, a carriage return or a line feed are quoted.
    std::string csv() const;

    // Records in any order to nights, newest night first, plays oldest first;
    // equal times keep their given order.
    static std::vector<PlaySession> group(std::vector<PlayRecord> records);

    bool operator==(const PlaySession&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::PlaySession> {
    std::size_t operator()(const qf::PlaySession& s) const noexcept;
};
