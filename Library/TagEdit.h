#pragma once
// A batch edit of the text tags of one or many tracks; every field may be
// left out, and an absent field leaves the track's value as it is.
#include "Library/LibraryTrack.h"
#include "Library/SQLiteDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qf {

struct TagEdit {
    std::optional<std::string> title{};
    std::optional<std::string> artist{};
    std::optional<std::string> album{};
    std::optional<std::string> genre{};
    // Absent: leave the year; present and empty: clear it; present with a number: set it.
    std::optional<std::optional<std::int64_t>> year{};
    std::optional<std::string> comment{};

    // Nothing to change. Clearing the year is a change.
    bool isEmpty() const { return *this == TagEdit{}; }
    // The edit that gives `before` (the track as it was before this edit)
    // its tags back: the same fields set, holding the track's values.
    TagEdit reverting(const LibraryTrack& before) const;

    // The per-track statement, "UPDATE tracks SET title = ?, … WHERE id = ?"
    // with the assignments in the order title, artist, album, genre, year,
    // comment, and its values without the trailing id. Absent when empty.
    struct Update {
        std::string sql;
        SQLiteDatabase::Values values;
    };
    std::optional<Update> update() const;

    bool operator==(const TagEdit&) const = default;
};

} // namespace qf
