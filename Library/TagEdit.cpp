/*
 * Turns a partial tag edit into a parameterised UPDATE and into the edit that undoes it. Both
 * methods test the same six optionals, so a new tag needs a line in each.
 */
#include "Library/TagEdit.h"

namespace qf {

TagEdit TagEdit::reverting(const LibraryTrack& before) const {
    TagEdit back;
    if (title) back.title = before.title;
    if (artist) back.artist = before.artist;
    if (album) back.album = before.album;
    if (genre) back.genre = before.genre;
    if (year) back.year = before.year; // a track without a year gets the clearing value
    if (comment) back.comment = before.comment;
    return back;
}

std::optional<TagEdit::Update> TagEdit::update() const {
    using Value = SQLiteDatabase::Value;
    Update u;
    const auto add = [&](const char* assignment, Value v) {
        // The comma depends on `values` not yet holding this value, so the push stays last: the
        // first assignment gets none, later ones do.
        u.sql += u.values.empty() ? "" : ", ";
        u.sql += assignment;
        u.values.push_back(std::move(v));
    };
    if (title) add("title = ?", Value::text(*title));
    if (artist) add("artist = ?", Value::text(*artist));
    if (album) add("album = ?", Value::text(*album));
    if (genre) add("genre = ?", Value::text(*genre));
    if (year) add("year = ?", Value::optionalInteger(*year));
    if (comment) add("comment = ?", Value::text(*comment));
    if (u.values.empty()) return std::nullopt;
    u.sql = "UPDATE tracks SET " + u.sql + " WHERE id = ?";
    return u;
}

} // namespace qf
