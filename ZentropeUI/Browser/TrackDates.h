#pragma once
// The track table's dates in the user's locale, through ICU (Qt has no
// skeleton patterns nor relative phrases): "Added" as two-digit day, month
// and year in the locale's order (01/24/25 in en_US), the play tooltip's
// "Jan 24, 2025 at 9:41 PM" and "Last Played" as a named relative phrase
// ("yesterday", "3 weeks ago"). Wall-clock fields come from Qt's local
// time, so ICU needs no zone data. Formatters are cached per locale name.
// Main thread.
#include "Library/LibraryDate.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace qf::TrackDates {

QString added(LibraryDate date, const QLocale& locale = QLocale());
QString playedAt(LibraryDate date, const QLocale& locale = QLocale());
// "Never" without a date.
QString lastPlayed(const std::optional<LibraryDate>& date, LibraryDate now, const QLocale& locale = QLocale());
// The Plays cell's tooltip: "Not played yet" or "Last played " + playedAt.
QString playsTooltip(const std::optional<LibraryDate>& lastPlayed, const QLocale& locale = QLocale());

} // namespace qf::TrackDates
