#pragma once
// The tag editor's rules, apart from its sheet: which tracks it edits, the
// texts it shows (Load), and the edit a Save makes of what the user touched.
// Pure functions on values. Main thread (they read the library model).
#include "Library/LibraryTrack.h"
#include "Library/TagEdit.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qf {

struct TagEditing {
    enum class Field { title, artist, album, genre, year, comment };
    static constexpr std::array<Field, 6> fields = {Field::title, Field::artist, Field::album,
                                                    Field::genre, Field::year,   Field::comment};
    // "Title", "Artist", …: the label and the raw value.
    static QString label(Field field);

    // What the sheet edits: the texts shown, what every track shared when it
    // opened (none: mixed), and the fields the user changed.
    struct State {
        std::map<Field, QString> values;
        std::map<Field, std::optional<QString>> original;
        std::set<Field> touched;

        bool isMixed(Field f) const;
        QString value(Field f) const;
        // A change by the user: the text stored and the field touched, also
        // when the text is what it was.
        void edit(Field f, const QString& text);
    };

    // The library's current tracks of `ids`, in that order; ids gone are skipped.
    static std::vector<LibraryTrack> tracks(const LibraryViewModel& library, const std::vector<std::int64_t>& ids);
    // A field's text of one track (the year in decimal, empty without one).
    static QString text(const LibraryTrack& track, Field field);
    // Per field the one shared value, or mixed (also with no tracks); touches nothing.
    static State load(const std::vector<LibraryTrack>& tracks);
    // A whole number: an optional sign, then ASCII digits only, fitting 64 bits.
    static std::optional<std::int64_t> parseYear(std::string_view text);
    // The edit of the touched fields that differ from what all tracks shared.
    static TagEdit save(const State& state);

    // "Edit Tags" for one track, else "Edit Tags of n Tracks".
    static QString title(std::size_t count);
    // The last component of the path.
    static QString fileName(const LibraryTrack& track);
};

} // namespace qf
