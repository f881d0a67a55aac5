#pragma once
// The tags and technical facts of one audio file as an ImportedMetadata.
// Every tag is first presented as a MetadataItem (an optional common key, an
// identifier "keyspace/key" and a text, number or bytes value), whatever its
// format; the rules of which item feeds which field then apply unchanged.
//
// No state: any number of reads may run at once (one TagLib file object per
// call, no TagLib global setters).
#include "Library/LibraryTrack.h"
#include "Library/SQLiteDatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qf {

struct MetadataItem {
    enum class CommonKey { title, artist, albumName, artwork, creationDate };
    using Value = std::variant<std::monostate, std::string, double, Bytes>;

    std::optional<CommonKey> commonKey{};
    // Key space and key: "id3/TBPM", "itsk/%A9nam", "xiph/DATE", "riff/INAM";
    // empty when the item has none.
    std::string identifier{};
    Value value{};

    bool operator==(const MetadataItem&) const = default;
};

struct MetadataReader {
    enum class Field { title, artist, album, genre, year, comment, tagBPM, tagKey, artwork, none };

    // Nothing when the file is not audio we can play (it is only probed:
    // nothing is decoded). Never logs.
    static std::optional<ImportedMetadata> read(const std::string& path);

    // The file's tag items: those with a common key, then all of them (so
    // most tags come twice, as they do from the platform this mirrors).
    static std::vector<MetadataItem> items(const std::string& path);
    // Applies the items in order to `metadata`, which holds the default title.
    static void fill(ImportedMetadata& metadata, const std::vector<MetadataItem>& items);

    static Field classify(const MetadataItem& item);
    // "(17)Rock" → "Rock"; numeric references are dropped, never looked up.
    static std::string cleanGenre(std::string_view text);
    // The year 1900–2100 that a text starting with four digits gives.
    static std::optional<std::int64_t> parseYear(std::string_view text);
    // A tempo strictly between 20 and 400 ("," read as "."), or nothing.
    static std::optional<double> parseBPM(std::string_view text);
};

} // namespace qf
