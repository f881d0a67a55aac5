#pragma once
// What the library list prepares per track so a keystroke or a sort over the
// whole library compares prepared values: the lower-cased search text of each
// filter scope and the collation key of each text column. Rows are indexes
// into the model's `tracks`; the caller tells of every change of a row.
// Main thread.
#include "Library/LibraryTrack.h"
#include "Library/TrackFilter.h"
#include "ZentropeUI/LibraryModel/TrackColumns.h"
#include "ZentropeUI/LibraryModel/TrackList.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

// One key of the table's sort: a column and its direction.
struct TrackSortKey {
    TrackColumn column;
    bool ascending = true;
    bool operator==(const TrackSortKey&) const = default;
};

class TrackListKeys {
public:
    // The text columns' order: the user's locale (a C or POSIX one reads as
    // en_US), case-insensitive, digit runs by value. The sort keys, compare()
    // and the genre list all use it.
    static QCollator textCollator();
    static QLocale collationLocale();

    // All tracks new: drops every prepared value and prepares the "all" search text.
    void reset(const TrackList& tracks);
    // One row replaced: its prepared values follow.
    void replace(std::size_t row, const LibraryTrack& track);

    // The row's search text for a scope (prepared on the first use of that scope).
    const std::string& searchText(std::size_t row, TrackFilter::Field field, const TrackList& tracks);

    // Stable: rows that every key finds equal keep their order. Collation
    // keys of a column are prepared on the first sort by it.
    void sort(std::vector<std::uint32_t>& rows, const std::vector<TrackSortKey>& keys,
              const TrackList& tracks);

    // Where `row` goes in `rows`, which the keys sorted from rows in index
    // order (so rows that every key finds equal stand in index order).
    std::size_t sortedPlace(const std::vector<std::uint32_t>& rows, std::uint32_t row,
                            const std::vector<TrackSortKey>& keys, const TrackList& tracks);

    // The comparison the prepared keys stand for, from the track values
    // themselves: negative, 0 or positive.
    static int compare(const LibraryTrack& a, const LibraryTrack& b, const TrackSortKey& key, const QCollator& collator);

    // The column's value is the same in both (texts byte for byte), so a row
    // changed only elsewhere keeps its place in a sort by that column.
    static bool sameSortValue(const LibraryTrack& a, const LibraryTrack& b, TrackColumn column);

private:
    static constexpr std::size_t textColumnCount = 4; // title, artist, genre, album
    using Prepared = std::array<const std::vector<QCollatorSortKey>*, textColumnCount>;
    Prepared prepare(const std::vector<TrackSortKey>& keys, const TrackList& tracks);
    static int compareRows(const Prepared& prepared, std::uint32_t ra, std::uint32_t rb,
                           const std::vector<TrackSortKey>& keys, const TrackList& tracks);
    static int numberOrder(const LibraryTrack& a, const LibraryTrack& b, TrackColumn column);
    static std::optional<std::size_t> textSlot(TrackColumn column);
    static const std::string& text(const LibraryTrack& track, std::size_t slot);
    void prepareSearch(TrackFilter::Field field, const TrackList& tracks);
    void prepareCollation(std::size_t slot, const TrackList& tracks);

    std::array<std::optional<std::vector<std::string>>, TrackFilter::allFields.size()> search_{};
    std::array<std::optional<std::vector<QCollatorSortKey>>, textColumnCount> collation_{};
    std::optional<QCollator> collator_;
};

} // namespace qf
