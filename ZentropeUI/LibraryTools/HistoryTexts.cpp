/*
 * Formats the plays of past sessions for display and holds the width rules of the table's columns.
 * Values that are absent or can't be shown become empty strings, so callers need no checks of
 * their own. widths is the single source of the limits, and clampedWidth applies them. shownNight
 * picks the session to display and hands back a pointer into the caller's list.
 */
#include "ZentropeUI/LibraryTools/HistoryTexts.h"

#include "ZentropeUI/Browser/BrowserBars.h"

#include <QDateTime>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace qf::HistoryTexts {

QString trackCount(std::size_t n) { return QString::number(n) + QStringLiteral(" tracks"); }

QString pickerItem(const PlaySession& night) {
    return QString::fromStdString(night.title()) + QStringLiteral("  \u00B7  ") + trackCount(night.plays.size());
}

// Decks count from 0: the first two get letters, and from there the number shown is one higher, so
// 2 reads "3".
QString deckText(std::int64_t deck) {
    if (deck == 0) return QStringLiteral("A");
    if (deck == 1) return QStringLiteral("B");
    return QString::number(deck + 1);
}

QString playedText(const PlayRecord& play) {
    const double seconds = secondsSince1970(play.playedAt);
    // QDateTime holds milliseconds in a 64-bit count; beyond that it has no date.
    if (!std::isfinite(seconds) || std::abs(seconds) > 9e12) return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)));
    return QLocale().toString(at.time(), QLocale::ShortFormat);
}

QString bpmText(const std::optional<double>& bpm) {
    if (!bpm || !std::isfinite(*bpm)) return {};
    char buf[64];
    // to_chars writes a decimal point whatever the locale and rounds to one place, so 127.96 reads
    // "128.0".
    const auto r = std::to_chars(buf, buf + sizeof buf, *bpm, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString keyText(const std::optional<MusicalKey>& key, KeyNotation notation) {
    return key ? BrowserBars::keyText(*key, notation) : QString();
}

QString columnTitle(Column c) {
    switch (c) {
    case Column::time: return QStringLiteral("Time");
    case Column::played: return QStringLiteral("Played");
    case Column::title: return QStringLiteral("Title");
    case Column::artist: return QStringLiteral("Artist");
    case Column::bpm: return QStringLiteral("BPM");
    case Column::key: return QStringLiteral("Key");
    case Column::deck: return QStringLiteral("Deck");
    }
    return {};
}

// No value means the column has no limits of its own, as for title and artist.
std::optional<Widths> widths(Column c) {
    switch (c) {
    case Column::time: return Widths{50, 60, 80};
    case Column::played: return Widths{50, 64, 80};
    case Column::bpm: return Widths{40, 50, 60};
    case Column::key: return Widths{30, 56, 90};
    case Column::deck: return Widths{30, 40, 50};
    case Column::title:
    case Column::artist: return std::nullopt;
    }
    return std::nullopt;
}

int clampedWidth(Column c, int width) {
    const auto w = widths(c);
    // A time column dragged to 100 comes back as 80; a title width passes unchanged.
    return w ? std::clamp(width, w->min, w->max) : width;
}

// A selection that matches no session's start falls back to the first one; null comes back only
// for an empty list. The pointer is good until the vector changes.
const PlaySession* shownNight(const std::vector<PlaySession>& nights, const std::optional<LibraryDate>& selected) {
    if (nights.empty()) return nullptr;
    if (selected)
        for (const PlaySession& night : nights)
            if (night.start() == *selected) return &night;
    return &nights.front();
}

} // namespace qf::HistoryTexts
