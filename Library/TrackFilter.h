#pragma once
// The library browser's filter: search words in a scope, a tempo range that
// may accept half and double time, a compatible key, genres and an energy
// range. A plain value; `matches` is pure and runs once per track on every
// refresh of the list.
#include "Analysis/MusicalKey.h"
#include "Library/LibraryTrack.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct TrackFilter {
    // Where the words are sought; the raw value is the scope picker's text.
    enum class Field { all, title, artist, album, genre };
    static constexpr std::array<Field, 5> allFields = {Field::all, Field::title, Field::artist, Field::album,
                                                       Field::genre};
    static std::string_view rawValue(Field field); // "All Fields", "Title" …
    static std::optional<Field> fieldFromRawValue(std::string_view raw);

    std::string text{};                          // search words, separated by spaces
    Field field = Field::all;
    std::optional<double> bpmMin{};
    std::optional<double> bpmMax{};
    bool includeHalfDouble = true;               // the bounds also take half and double the tempo
    std::optional<MusicalKey> compatibleWith{};
    std::set<std::string> genres{};              // compared ignoring letter case
    std::optional<std::int64_t> energyMin{};
    std::optional<std::int64_t> energyMax{};

    // A criterion is set; the scope and the half/double switch alone are not one.
    bool isActive() const;
    bool matches(const LibraryTrack& track) const;
    // The same test with the track's search text already made by searchText()
    // for this filter's scope (a list may keep it per track).
    bool matches(const LibraryTrack& track, std::string_view lowerCasedSearchText) const;

    // The lower-cased, composed (NFC) text the words are sought in. For `all`: title, artist,
    // album, genre, file name, the key as "8A", "Am" and "A minor", and the
    // tempo rounded to a whole number, joined by single spaces.
    static std::string searchText(const LibraryTrack& track, Field field);
    // The search words: the lower-cased, composed text split at spaces, empty pieces dropped.
    std::vector<std::string> words() const;

    bool operator==(const TrackFilter&) const = default;
};

} // namespace qf
