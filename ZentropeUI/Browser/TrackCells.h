#pragma once
// What the track cells show, as values: the BPM cell's six cases, the live
// tempo texts, the key badge, the energy bar, the rating stars and the play
// count. Views paint these; tests read them. Pure, main thread or any.
#include "Analysis/MusicalKey.h"
#include "Library/LibraryTrack.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

namespace qf {

// The three text shades of the panel, and the bridge colour.
enum class CellInk { primary, secondary, tertiary, bridge };
QColor inkColor(CellInk ink);

namespace LiveTempoText {
// "118.0–124.5" when both bounds are set and at least 0.2 apart.
std::optional<QString> range(const LibraryTrack& track);
QString help(const LibraryTrack& track);
} // namespace LiveTempoText

struct BPMCellLook {
    enum class Kind { bridge, live, analysed, tag, analyzing, none };
    Kind kind = Kind::none;
    QString text; // empty for `analyzing` (the spinner)
    CellInk ink = CellInk::tertiary;
    QString tooltip;
};

struct KeyBadgeLook {
    QString text;
    QColor fill; // half strength for a tag key
    QString tooltip;
    QString accessibility;
};

struct EnergyBarLook {
    int lit = 0;      // bars lit, 0–10
    QColor barColor;  // every lit bar
    QString number;   // the value as given
    QString accessibility;
};

namespace TrackCells {

// "%.0f" within 0.05 of a whole number (strictly), else "%.1f".
QString bpmNumber(double bpm);
BPMCellLook bpm(const LibraryTrack& track, bool analyzing);

// Hue of a Camelot number 1–12: fract((n − 1) / 12 + 0.95).
double keyHue(int camelotNumber);
// Nothing without a key (the cell shows "—").
std::optional<KeyBadgeLook> keyBadge(const std::optional<MusicalKey>& key, bool fromTag, KeyNotation notation);
// The table's key: the analysed one, else the parsed tag key; fromTag when not analysed.
std::pair<std::optional<MusicalKey>, bool> tableKey(const LibraryTrack& track);

// Nothing without an energy value.
std::optional<EnergyBarLook> energyBar(const std::optional<std::int64_t>& energy);

// A click on star 1–5: 0 when it is the current rating (clearing), else the star.
std::int64_t ratingAfterClick(std::int64_t rating, int star);
QString ratingAccessibility(std::int64_t rating); // "3 stars", "Not rated"
std::int64_t ratingIncrement(std::int64_t rating);
std::int64_t ratingDecrement(std::int64_t rating);

// "%lld" from 1, else "–" (en dash); secondary or tertiary ink.
QString playsText(std::int64_t playCount);

inline const QString missing = QStringLiteral("\u2014"); // a missing value
inline const QString zeroCount = QStringLiteral("\u2013");

} // namespace TrackCells

} // namespace qf
