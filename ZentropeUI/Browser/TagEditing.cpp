/*
 * Turns the tags of a selection of tracks into one set of editable texts, and the user's changes
 * back into a TagEdit. load compares the tracks field by field and records either a shared text or
 * a mix, State collects the edits on top of that, and save compares the touched fields with the
 * recorded originals and keeps just the differences. The functions work on copies, so the library
 * stays as it is until a caller applies the result.
 */
#include "ZentropeUI/Browser/TagEditing.h"

#include <charconv>

namespace qf {

QString TagEditing::label(Field field) {
    switch (field) {
    case Field::title: return QStringLiteral("Title");
    case Field::artist: return QStringLiteral("Artist");
    case Field::album: return QStringLiteral("Album");
    case Field::genre: return QStringLiteral("Genre");
    case Field::year: return QStringLiteral("Year");
    case Field::comment: return QStringLiteral("Comment");
    }
    return {};
}

// Touching a field ends its mixed state, even if its text is empty again. A field without an entry
// in original doesn't count as mixed.
bool TagEditing::State::isMixed(Field f) const {
    auto it = original.find(f);
    return it != original.end() && !it->second && !touched.count(f);
}

QString TagEditing::State::value(Field f) const {
    auto it = values.find(f);
    return it == values.end() ? QString() : it->second;
}

void TagEditing::State::edit(Field f, const QString& text) {
    values[f] = text;
    touched.insert(f);
}

std::vector<LibraryTrack> TagEditing::tracks(const LibraryViewModel& library, const std::vector<std::int64_t>& ids) {
    std::vector<LibraryTrack> out;
    const auto& index = library.indexByID();
    const auto& all = library.tracks();
    // The index maps an id to a position in all; a position past the end is skipped like an
    // unknown id. A repeated id gives a repeated track.
    for (std::int64_t id : ids)
        if (auto it = index.find(id); it != index.end() && it->second < all.size()) out.push_back(all[it->second]);
    return out;
}

QString TagEditing::text(const LibraryTrack& t, Field field) {
    switch (field) {
    case Field::title: return QString::fromStdString(t.title);
    case Field::artist: return QString::fromStdString(t.artist);
    case Field::album: return QString::fromStdString(t.album);
    case Field::genre: return QString::fromStdString(t.genre);
    // This tests whether there is a year, not its value, so year 0 shows as "0".
    case Field::year: return t.year ? QString::number(*t.year) : QString();
    case Field::comment: return QString::fromStdString(t.comment);
    }
    return {};
}

TagEditing::State TagEditing::load(const std::vector<LibraryTrack>& tracks) {
    State s;
    for (Field f : fields) {
        std::optional<QString> shared;
        // With artists "A", "A", "B" the third track makes the field mixed. When all are empty the
        // shared text is an empty string, which isn't mixed.
        bool mixed = tracks.empty();
        for (const auto& t : tracks) {
            const QString v = text(t, f);
            if (!shared)
                shared = v;
            else if (*shared != v) {
                mixed = true;
                break;
            }
        }
        // After a mismatch shared still holds the first track's text, which must not pass for a
        // common one.
        if (mixed) shared.reset();
        s.original[f] = shared;
        s.values[f] = shared.value_or(QString());
    }
    return s;
}

std::optional<std::int64_t> TagEditing::parseYear(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // The sign goes back in front so the lowest value still fits.
    std::string signedDigits = negative ? "-" : "";
    signedDigits += digits;
    std::int64_t value = 0;
    const char* end = signedDigits.data() + signedDigits.size();
    auto [ptr, ec] = std::from_chars(signedDigits.data(), end, value);
    // A number outside 64 bits, such as 9223372036854775808, sets ec and gives no value.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

namespace {

// Spaces, tabs and line breaks off both ends only.
QString trimEnds(const QString& s) {
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    };
    qsizetype from = 0, to = s.size();
    while (from < to && blank(s[from])) ++from;
    while (to > from && blank(s[to - 1])) --to;
    return s.mid(from, to - from);
}

} // namespace

TagEdit TagEditing::save(const State& state) {
    TagEdit edit;
    for (Field f : fields) {
        if (!state.touched.count(f)) continue;
        const QString text = trimEnds(state.value(f));
        auto shared = state.original.find(f);
        // A mixed field has no shared text to match, so its touched text goes on, also when empty.
        // The original is compared untrimmed: "Foo " touched but unchanged is written as "Foo".
        if (shared != state.original.end() && shared->second && *shared->second == text) continue;
        const std::string utf8 = text.toStdString();
        switch (f) {
        case Field::title:
            // Titles are never cleared here.
            if (!utf8.empty()) edit.title = utf8;
            break;
        case Field::artist: edit.artist = utf8; break;
        case Field::album: edit.album = utf8; break;
        case Field::genre: edit.genre = utf8; break;
        case Field::comment: edit.comment = utf8; break;
        case Field::year:
            // Empty or unreadable: the year is cleared.
            edit.year = parseYear(utf8);
            break;
        }
    }
    return edit;
}

QString TagEditing::title(std::size_t count) {
    if (count == 1) return QStringLiteral("Edit Tags");
    return QStringLiteral("Edit Tags of ") + QString::number(count) + QStringLiteral(" Tracks");
}

QString TagEditing::fileName(const LibraryTrack& track) {
    const QString path = QString::fromStdString(track.path);
    const qsizetype slash = path.lastIndexOf(u'/');
    // A path without a slash is its own file name.
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace qf
