#pragma once
// What the Bridges tab's views show, as pure functions: the clip and track
// lines, the suggestion rows, the legacy button, the BPM field's text and
// parsing, the key that decides when the break suggestions are refreshed,
// and the tempo-ramp chart's curve, domains and label. Numbers printed with
// one decimal go through to_chars (a tie rounds to even, as printf does),
// except the BPM field, which follows the user's locale.
#include "Bridge/BreakFinder.h"
#include "Bridge/BridgeClip.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

class DeckViewModel;

namespace BridgesText {

inline constexpr double minBPM = 40;
inline constexpr double maxBPM = 220;

// "%.1f" in the C locale's way, whatever the process locale.
QString oneDecimal(double value);
// "8 bars · 127.2 BPM · Conga — Moriva".
QString clipLine(const BridgeClip& clip);
// The capture column's track line: the prompt without a track, else
// "<title> · 120.0 BPM" (analysed tempo, else the tag's).
QString trackLine(const DeckViewModel& deck);
QString emptyTrackLine();
// "Bars 9–16".
QString suggestionTitle(const BreakSuggestion& suggestion);
// "Remove 3 old synthesized bridges from the library".
QString legacyButtonText(std::size_t count);
// "Move Deck A’s playhead here to listen".
QString jumpHelp(const QString& deckLabel);

// The BPM field: the value with at most one decimal in `locale`.
QString bpmFieldText(double value, const QLocale& locale = QLocale());
// Return: a finite parse clamped to 40…220; none leaves the value.
std::optional<double> submittedBPM(const QString& text, const QLocale& locale = QLocale());
// Leaving the field: a finite parse as typed.
std::optional<double> editedBPM(const QString& text, const QLocale& locale = QLocale());
// The stepper: one BPM up or down, kept in 40…220.
double steppedBPM(double value, int direction);

// The suggestions are refreshed when this changes: the track, whether the
// waveform is there, the bar count and the analysed tempo.
struct SuggestionKey {
    std::int64_t trackID = -1;
    bool waveformAbsent = true;
    std::int64_t bars = 0;
    double bpm = 0;
    bool operator==(const SuggestionKey&) const = default;
};
SuggestionKey suggestionKey(const DeckViewModel& deck, std::int64_t captureBars);

} // namespace BridgesText

// The tempo-ramp chart's values: a steady intro, a straight ramp, a steady
// outro, in quarter bars.
namespace TempoRampChart {

struct Point {
    double bar = 1; // 1-based
    double bpm = 0;
    bool operator==(const Point&) const = default;
};
struct Domain {
    double lower = 0, upper = 1;
    bool operator==(const Domain&) const = default;
};

std::vector<Point> points(double startBPM, double endBPM, std::int64_t intro, std::int64_t ramp, std::int64_t outro);
Domain xDomain(std::int64_t intro, std::int64_t ramp, std::int64_t outro);
Domain yDomain(double startBPM, double endBPM);
// "Tempo ramps from 95.0 to 128.0 BPM over 8 bars".
QString accessibilityLabel(double startBPM, double endBPM, std::int64_t ramp);

} // namespace TempoRampChart

} // namespace qf
