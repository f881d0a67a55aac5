#pragma once
// The play history view's texts and rules, without widgets: the night
// picker's items, the counts, each cell of a play, the deck's letter, the
// columns' widths and which night is shown. Main thread (the locale).
#include "Library/PlaySession.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace qf::HistoryTexts {

// "12 tracks", plural for 1 as well.
QString trackCount(std::size_t n);
// The night's title, "  ·  " and its count.
QString pickerItem(const PlaySession& night);
// "A" for deck 0, "B" for 1, else the index + 1 ("3", "8", "0" for −1).
QString deckText(std::int64_t deck);
// The clock time of the play in the locale's short time style, in the
// process's time zone; empty for a time that is not finite.
QString playedText(const PlayRecord& play);
// "%.1f" without the locale; empty without a tempo or for one not finite.
QString bpmText(const std::optional<double>& bpm);
QString keyText(const std::optional<MusicalKey>& key, KeyNotation notation);

enum class Column { time, played, title, artist, bpm, key, deck };
inline constexpr std::array<Column, 7> allColumns = {Column::time, Column::played, Column::title, Column::artist,
                                                     Column::bpm, Column::key, Column::deck};
QString columnTitle(Column c);
// Width bounds; Title and Artist are flexible (none).
struct Widths {
    int min, ideal, max;
};
std::optional<Widths> widths(Column c);
// A dragged width held within its column's bounds.
int clampedWidth(Column c, int width);

// The night shown: the one starting at `selected`, else the newest; none
// when there is no night.
const PlaySession* shownNight(const std::vector<PlaySession>& nights, const std::optional<LibraryDate>& selected);

} // namespace qf::HistoryTexts
