#pragma once
// Copies of one song in the library: tracks whose folded artist and title
// agree and whose durations chain within 3 s, with the copy to keep
// suggested. Pure functions; merging is the store's job (MergeSnapshot).
#include "Library/LibraryDate.h"
#include "Library/LibraryTrack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qf {

struct DuplicateGroup {
    std::vector<LibraryTrack> tracks{}; // the suggested keeper, then the others oldest first
    std::int64_t suggested = 0;         // the keeper's id

    // The smallest track id; 0 for no tracks.
    std::int64_t id() const;
    bool operator==(const DuplicateGroup&) const = default;
};

struct DuplicateFinder {
    static constexpr double lengthTolerance = 3; // seconds between neighbouring copies
    // Bracketed phrases that are noise, as folded text.
    static constexpr std::array<std::string_view, 16> noisePhrases = {
        "official music video", "official video", "official audio", "official lyric video",
        "lyric video",          "lyrics",         "video oficial",  "audio oficial",
        "letra",                "visualizer",     "hq",             "hd",
        "4k",                   "320kbps",        "320 kbps",       "remastered"};
    static constexpr std::array<std::string_view, 7> losslessExtensions = {"wav",  "wave", "aif", "aiff",
                                                                           "aifc", "flac", "caf"};

    // Groups of copies, larger groups first, then by the keeper's title in
    // the user's locale ignoring case. Bridge tracks and tracks without a
    // key are never grouped. A track missing from `cueCounts` has 0 cues;
    // `now` dates the age part of the keeper score.
    static std::vector<DuplicateGroup> groups(const std::vector<LibraryTrack>& tracks,
                                              const std::unordered_map<std::int64_t, std::int64_t>& cueCounts,
                                              LibraryDate now);
    // "artist|title" normalised; nothing when the title normalises to nothing.
    static std::optional<std::string> matchKey(const LibraryTrack& track);
    // Folded (case, diacritics, width), noise and numeral brackets and a
    // leading track number removed, "&" as "and", only letters, marks and
    // numbers left, single spaces.
    static std::string normalize(std::string_view text);
    // 400 for lossless files, else the average bit rate capped at 320, else 128 (kbit/s).
    static double quality(const LibraryTrack& track);
    // kbit/s from size and duration; nothing without both.
    static std::optional<double> bitrate(const LibraryTrack& track);
    static double keeperScore(const LibraryTrack& track, std::int64_t cues, LibraryDate now);
};

} // namespace qf

template <>
struct std::hash<qf::DuplicateGroup> {
    std::size_t operator()(const qf::DuplicateGroup& g) const noexcept;
};
