/*
 * Sorts and searches library rows through values prepared per track, so that repeated comparisons
 * need no new text conversion. Search texts and collation keys are built for a whole list at a
 * time, on first need or when their count no longer matches the tracks. A change that keeps the
 * count goes unnoticed by that check, so the owner must report it through replace() or reset().
 * Number columns are compared straight from the tracks. A sort takes its keys in turn until one
 * tells two rows apart.
 */
#include "ZentropeUI/LibraryModel/TrackListKeys.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Serves the types other than double; for two doubles the overload below is preferred.
template <class T>
int order(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// NaN first, so the sort's ordering stays strict for values no writer makes.
int order(double a, double b) {
    bool na = std::isnan(a), nb = std::isnan(b);
    // With plain comparisons NaN would seem equal to both 1 and 2 while 1 is less than 2, which
    // breaks the ordering std::stable_sort requires.
    if (na || nb) return na == nb ? 0 : na ? -1 : 1;
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

QLocale TrackListKeys::collationLocale() {
    // Qt's C collator gives code-point sort keys but compares ignoring case,
    // so a C or POSIX environment (most containers) would sort two ways:
    // there the text columns take ICU's root order, which English uses.
    const QLocale user;
    return user.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : user;
}

// Numeric mode puts "Track 2" before "Track 10", and without case "abba" and "ABBA" compare equal.
QCollator TrackListKeys::textCollator() {
    QCollator collator{collationLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The slot is the index into collation_ and Prepared and the argument of text(), so the numbers
// here and there must agree. No slot means the column is compared by numberOrder.
std::optional<std::size_t> TrackListKeys::textSlot(TrackColumn column) {
    switch (column) {
    case TrackColumn::title: return 0;
    case TrackColumn::artist: return 1;
    case TrackColumn::genre: return 2;
    case TrackColumn::album: return 3;
    default: return std::nullopt;
    }
}

const std::string& TrackListKeys::text(const LibraryTrack& track, std::size_t slot) {
    switch (slot) {
    case 0: return track.title;
    case 1: return track.artist;
    case 2: return track.genre;
    default: return track.album;
    }
}

// Everything is dropped because a new list of the same length would pass the size checks with old
// values. The other scopes and the collation keys wait until they are used.
void TrackListKeys::reset(const TrackList& tracks) {
    for (auto& s : search_) s.reset();
    for (auto& c : collation_) c.reset();
    prepareSearch(TrackFilter::Field::all, tracks);
}

// Updates only what is already prepared; a scope or column not yet used will read the new track
// when it is built.
void TrackListKeys::replace(std::size_t row, const LibraryTrack& track) {
    // The same index serves search_ here and the cast field elsewhere, so allFields must list the
    // fields in the order of their enum values.
    for (std::size_t f = 0; f < search_.size(); ++f)
        if (search_[f] && row < search_[f]->size())
            (*search_[f])[row] = TrackFilter::searchText(track, TrackFilter::allFields[f]);
    // Filled keys imply that collator_ is set, as prepareCollation creates it first.
    for (std::size_t slot = 0; slot < collation_.size(); ++slot)
        if (collation_[slot] && row < collation_[slot]->size())
            (*collation_[slot])[row] = collator_->sortKey(QString::fromStdString(text(track, slot)));
}

void TrackListKeys::prepareSearch(TrackFilter::Field field, const TrackList& tracks) {
    auto& texts = search_[std::size_t(field)].emplace();
    texts.reserve(tracks.size());
    for (const auto& t : tracks) texts.push_back(TrackFilter::searchText(t, field));
}

// The returned reference points into the prepared list and lasts until that scope is rebuilt or
// reset, so it should not be held across changes.
const std::string& TrackListKeys::searchText(std::size_t row, TrackFilter::Field field,
                                             const TrackList& tracks) {
    auto& texts = search_[std::size_t(field)];
    if (!texts || texts->size() != tracks.size()) prepareSearch(field, tracks);
    return (*texts)[row];
}

// One collator makes the keys of all slots and is kept for replace(), since sort keys can be
// compared only when they come from the same collator settings.
void TrackListKeys::prepareCollation(std::size_t slot, const TrackList& tracks) {
    if (!collator_) collator_.emplace(textCollator());
    auto& keys = collation_[slot].emplace();
    keys.reserve(tracks.size());
    for (const auto& t : tracks) keys.push_back(collator_->sortKey(QString::fromStdString(text(t, slot))));
}

// Text columns give 0 here, so callers must ask textSlot first.
int TrackListKeys::numberOrder(const LibraryTrack& a, const LibraryTrack& b, TrackColumn column) {
    switch (column) {
    case TrackColumn::bpm: return order(a.bpmSortKey(), b.bpmSortKey());
    case TrackColumn::key: return order(a.keySortKey(), b.keySortKey());
    case TrackColumn::energy: return order(a.energySortKey(), b.energySortKey());
    case TrackColumn::time: return order(a.duration, b.duration);
    case TrackColumn::added: return order(secondsSince1970(a.dateAdded), secondsSince1970(b.dateAdded));
    case TrackColumn::rating: return order(a.rating, b.rating);
    case TrackColumn::color: return order(a.colorSortKey(), b.colorSortKey());
    case TrackColumn::plays: return order(a.playCount, b.playCount);
    case TrackColumn::lastPlayed:
        return order(secondsSince1970(a.lastPlayedSortKey()), secondsSince1970(b.lastPlayedSortKey()));
    default: return 0;
    }
}

// Stricter than the sort: "House" and "house" sort as equal but count as different here, so such a
// change is treated as one that may move the row.
bool TrackListKeys::sameSortValue(const LibraryTrack& a, const LibraryTrack& b, TrackColumn column) {
    if (auto slot = textSlot(column)) return text(a, *slot) == text(b, *slot);
    return numberOrder(a, b, column) == 0;
}

int TrackListKeys::compare(const LibraryTrack& a, const LibraryTrack& b, const TrackSortKey& key,
                           const QCollator& collator) {
    int c;
    if (auto slot = textSlot(key.column)) {
        c = collator.compare(QString::fromStdString(text(a, *slot)), QString::fromStdString(text(b, *slot)));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        c = numberOrder(a, b, key.column);
    }
    return key.ascending ? c : -c;
}

// Slots that no key asks for stay null. The pointers lead into collation_, so the result must be
// used before the next reset or rebuild.
TrackListKeys::Prepared TrackListKeys::prepare(const std::vector<TrackSortKey>& keys, const TrackList& tracks) {
    Prepared prepared{};
    for (const auto& key : keys) {
        if (auto slot = textSlot(key.column)) {
            auto& c = collation_[*slot];
            if (!c || c->size() != tracks.size()) prepareCollation(*slot, tracks);
            prepared[*slot] = &*c;
        }
    }
    return prepared;
}

// The first key that differs decides, and descending flips that key alone. With artist ascending
// and bpm descending, two rows of one artist at 120 and 128 give 1, so 128 comes first.
int TrackListKeys::compareRows(const Prepared& prepared, std::uint32_t ra, std::uint32_t rb,
                               const std::vector<TrackSortKey>& keys, const TrackList& tracks) {
    for (const auto& key : keys) {
        int c;
        if (auto slot = textSlot(key.column)) {
            c = (*prepared[*slot])[ra].compare((*prepared[*slot])[rb]);
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            c = numberOrder(tracks[ra], tracks[rb], key.column); // numbers need no preparation
        }
        if (c != 0) return key.ascending ? c : -c;
    }
    return 0;
}

void TrackListKeys::sort(std::vector<std::uint32_t>& rows, const std::vector<TrackSortKey>& keys,
                         const TrackList& tracks) {
    if (keys.empty()) return;
    // Prepared before sorting starts, so the comparison only reads and the key lists stay put
    // while it runs.
    const Prepared prepared = prepare(keys, tracks);
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t ra, std::uint32_t rb) {
        return compareRows(prepared, ra, rb, keys, tracks) < 0;
    });
}

// A binary search, so the rows must be in order by their present values; a row whose sort value
// changed has to be taken out first. Ties go by index: placing row 6 among 2, 5 and 9, all equal
// under the keys, gives place 2. That matches what a stable sort from index order would produce.
std::size_t TrackListKeys::sortedPlace(const std::vector<std::uint32_t>& rows, std::uint32_t row,
                                       const std::vector<TrackSortKey>& keys, const TrackList& tracks) {
    const Prepared prepared = prepare(keys, tracks);
    const auto at = std::lower_bound(rows.begin(), rows.end(), row, [&](std::uint32_t listed, std::uint32_t placed) {
        const int c = compareRows(prepared, listed, placed, keys, tracks);
        return c < 0 || (c == 0 && listed < placed);
    });
    return std::size_t(at - rows.begin());
}

} // namespace qf
