#pragma once
// One play of the play history. Title, artist, tempo, key and path are
// copied when the play is logged, so it stays readable after its track is
// edited or removed.
#include "Analysis/MusicalKey.h"
#include "Library/LibraryDate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qf {

struct PlayRecord {
    std::int64_t id = 0;                   // 0 until stored; ignored when logging
    std::optional<std::int64_t> trackID{}; // absent once the track is gone
    LibraryDate playedAt{};
    std::int64_t deck = 0;                 // deck index: 0 is deck A, 1 is deck B
    std::string title{};
    std::string artist{};
    std::optional<double> bpm{};
    std::optional<MusicalKey> key{};
    std::string path{};

    // "Artist – Title", or the title alone without an artist.
    std::string displayName() const { return artist.empty() ? title : artist + " \u2013 " + title; }

    bool operator==(const PlayRecord&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::PlayRecord> {
    std::size_t operator()(const qf::PlayRecord& p) const noexcept;
};
