#pragma once
// The texts and rules of the tab strip's search area and of the filter bar,
// kept apart from their widgets so they read as plain values: placeholder,
// counts, the filter labels' summaries, the BPM fields' reading and writing,
// the deck chips' range and the KEY menu's texts. Main thread or any: pure.
#include "Analysis/MusicalKey.h"
#include "Library/LibraryTrack.h"
#include "Library/TrackFilter.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace qf::BrowserBars {

// "Search title, artist, BPM, key…" for All Fields, else "Search artist…" and so on.
QString searchPlaceholder(TrackFilter::Field field);
// "1 track", else "N tracks"; "1 match", else "N matches".
QString trackCount(std::int64_t n);
QString matchCount(std::int64_t n);
// "All", the one genre, or "N genres".
QString genreSummary(const std::set<std::string>& genres);
// "Any", "≤4", "5+" or "1–3".
QString energySummary(std::optional<std::int64_t> min, std::optional<std::int64_t> max);

// A BPM field's text read as a decimal number ("," taken as the point): an
// optional sign, ASCII digits and at most one point, at least one digit;
// anything else (blanks, exponents, "nan", hex, out of range) reads as none.
std::optional<double> parseBPM(QStringView text);
// The filter with both bounds read from the two texts (unreadable clears).
TrackFilter appliedBPM(TrackFilter filter, QStringView minText, QStringView maxText);
// A bound as its field shows it: "%g" of the bound rounded to a tenth, or "".
QString bpmFieldText(std::optional<double> bound);
// ±4 % around the tempo heard, each end rounded to a tenth (halves away
// from zero); none for a tempo that is absent, not finite or not above 0.
std::optional<std::pair<double, double>> nearDeck(std::optional<double> effectiveBPM);

// A deck track's key for the KEY menu: its analysed key, else its tag key when it parses.
std::optional<MusicalKey> deckKey(const LibraryTrack& track);
// The key in the chosen notation: "8A" or "A minor".
QString keyText(const MusicalKey& key, KeyNotation notation);
// A title taken from data for a menu item: "&" doubled, so it shows literally.
QString menuTitle(const QString& text);

} // namespace qf::BrowserBars
