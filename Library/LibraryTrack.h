#pragma once
// One track of the library as the rest of the program sees it: the row of
// `tracks` plus two values derived from the play history. A plain value,
// copied across every seam; it holds no reference to the database.
#include "Analysis/BeatGrid.h"
#include "Analysis/MusicalKey.h"
#include "Analysis/TempoMap.h"
#include "Library/LibraryDate.h"
#include "Library/SQLiteDatabase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QUrl;

namespace qf {

// The tags and technical facts read from an audio file: the input of an insert.
struct ImportedMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::optional<std::int64_t> year;
    std::string comment;
    double duration = 0;        // seconds
    std::int64_t fileSize = 0;  // bytes
    std::optional<double> tagBPM;
    std::optional<std::string> tagKey;
    std::optional<Bytes> artwork; // the embedded cover as stored; never in the row

    explicit ImportedMetadata(std::string title = {}) : title(std::move(title)) {}
    bool operator==(const ImportedMetadata&) const = default;
};

// Every optional field is absent unless given. Build one with designated
// initialisers in field order.
struct LibraryTrack {
    std::int64_t id = 0;
    std::string path{};  // absolute; unique in the library
    std::string title{};
    std::string artist{};
    std::string album{};
    std::string genre{};
    std::optional<std::int64_t> year{};
    std::string comment{};
    double duration = 0;       // seconds; 0 when unknown
    std::int64_t fileSize = 0; // bytes; 0 when unknown
    LibraryDate dateAdded{};
    std::optional<double> tagBPM{};
    std::optional<std::string> tagKey{}; // as written in the tags
    std::optional<double> bpm{};         // analysed or user-set; a drifting track's median
    std::optional<double> gridAnchor{};  // seconds of one downbeat; absent without a fixed grid
    bool gridEdited = false;           // analysis then keeps tempo and grid
    std::optional<MusicalKey> key{};
    std::optional<double> keyConfidence{};
    std::optional<std::int64_t> energy{}; // 1-10
    std::int64_t analysisVersion = 0;   // 0 = never analysed
    std::optional<std::string> analysisError{};
    bool hasArtwork = false;
    std::optional<TempoMap> tempoMap{};   // rendered bridge tracks only
    std::optional<double> bpmLow{};
    std::optional<double> bpmHigh{};
    std::int64_t rating = 0;            // 0 = unrated
    std::optional<std::int64_t> colorTag{}; // 0-7
    std::int64_t playCount = 0;         // derived from the history at read time
    std::optional<LibraryDate> lastPlayed{};

    bool operator==(const LibraryTrack&) const = default;

    // ---- how the rest of the program reads a track; nothing is cached ----
    bool isBridge() const { return tempoMap.has_value(); }
    std::optional<double> entryBPM() const;
    std::optional<double> exitBPM() const;
    std::optional<double> displayBPM() const { return bpm ? bpm : tagBPM; }
    // The 4-beat grid of bpm and gridAnchor (anchor reduced into the bar).
    std::optional<BeatGrid> beatGrid() const;
    // A tempo without a fixed grid.
    bool isLiveTempo() const { return bpm && !gridAnchor && !tempoMap; }
    bool isAnalyzed() const { return analysisVersion > 0; }
    bool needsAnalysis() const;
    // The analysed key, else the tag key when it parses.
    std::optional<MusicalKey> displayKey() const;
    // "128", "126.4", or "120→128" for a bridge track.
    std::optional<std::string> bpmLabel() const;
    QUrl url() const;
    std::string fileName() const;

    double bpmSortKey() const { return bpm ? *bpm : tagBPM ? *tagBPM : -1; }
    // Around the Camelot wheel: 1A = 2, 1B = 3 … 12B = 25; 999 without a key.
    std::int64_t keySortKey() const;
    std::int64_t energySortKey() const { return energy.value_or(-1); }
    std::int64_t yearSortKey() const { return year.value_or(0); }
    std::int64_t colorSortKey() const { return colorTag.value_or(99); }
    LibraryDate lastPlayedSortKey() const { return lastPlayed.value_or(distantPast()); }
};

} // namespace qf

template <>
struct std::hash<qf::LibraryTrack> {
    std::size_t operator()(const qf::LibraryTrack& t) const noexcept;
};
