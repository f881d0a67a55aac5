/*
 * Turns filter state into label texts and typed BPM texts into bounds, keeping no state between
 * calls. Reading and writing a BPM field are not exact inverses: parseBPM keeps the precision
 * typed, while bpmFieldText shows the bound rounded to a tenth, so a field can show slightly less
 * than the filter holds.
 */
#include "ZentropeUI/Browser/BrowserBars.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qf::BrowserBars {

namespace {
QString number(std::int64_t n) { return QString::number(n); }

double roundedToTenth(double v) { return std::round(v * 10) / 10; }
} // namespace

QString searchPlaceholder(TrackFilter::Field field) {
    if (field == TrackFilter::Field::all) return QStringLiteral("Search title, artist, BPM, key\u2026");
    const auto raw = TrackFilter::rawValue(field);
    // The raw value is converted by pointer and size, so it need not end in a null.
    return QStringLiteral("Search ") + QString::fromUtf8(raw.data(), qsizetype(raw.size())).toLower() +
           QStringLiteral("\u2026");
}

QString trackCount(std::int64_t n) { return n == 1 ? QStringLiteral("1 track") : number(n) + QStringLiteral(" tracks"); }
QString matchCount(std::int64_t n) { return n == 1 ? QStringLiteral("1 match") : number(n) + QStringLiteral(" matches"); }

QString genreSummary(const std::set<std::string>& genres) {
    if (genres.empty()) return QStringLiteral("All");
    if (genres.size() == 1) return QString::fromStdString(*genres.begin());
    return number(std::int64_t(genres.size())) + QStringLiteral(" genres");
}

QString energySummary(std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
    // Both bounds are tested first, so each later branch knows the other end is open. Equal bounds
    // still show as a range: 3 and 3 give "3–3".
    if (min && max) return number(*min) + QStringLiteral("\u2013") + number(*max);
    if (max) return QStringLiteral("\u2264") + number(*max);
    if (min) return number(*min) + QStringLiteral("+");
    return QStringLiteral("Any");
}

// Rebuilds the text in the form from_chars accepts while counting digits and points: "+127,5"
// becomes "127.5" and reads as 127.5.
std::optional<double> parseBPM(QStringView text) {
    std::string s;
    s.reserve(std::size_t(text.size()));
    int digits = 0, points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u',' || c == u'.') {
            if (++points > 1) return std::nullopt;
            s.push_back('.');
        } else if (c >= u'0' && c <= u'9') {
            ++digits;
            s.push_back(char(c.unicode()));
        } else if ((c == u'+' || c == u'-') && i == 0) {
            // from_chars does not accept a leading plus, so the plus is dropped and only a minus
            // is passed on.
            if (c == u'-') s.push_back('-');
        } else {
            return std::nullopt;
        }
    }
    // Turns away texts that pass the character checks without a number in them, such as "", "-" or
    // ".".
    if (digits == 0) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    // The conversion must consume the whole string; a number too large for a double comes back as
    // an error.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An empty field parses to nothing, which removes that bound; the other criteria of the copy stay
// as they were.
TrackFilter appliedBPM(TrackFilter filter, QStringView minText, QStringView maxText) {
    filter.bpmMin = parseBPM(minText);
    filter.bpmMax = parseBPM(maxText);
    return filter;
}

QString bpmFieldText(std::optional<double> bound) {
    if (!bound) return QString();
    char buffer[64];
    // The general form drops trailing zeros and ignores the locale: 127.96 is rounded to 128.0 and
    // written as "128".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, roundedToTenth(*bound),
                                         std::chars_format::general, 6);
    if (ec != std::errc()) return QString();
    return QString::fromLatin1(buffer, qsizetype(end - buffer));
}

std::optional<std::pair<double, double>> nearDeck(std::optional<double> effectiveBPM) {
    if (!effectiveBPM || !std::isfinite(*effectiveBPM) || *effectiveBPM <= 0) return std::nullopt;
    // At 128 the ends are 122.88 and 133.12, which gives 122.9 to 133.1.
    return std::pair{roundedToTenth(*effectiveBPM * 0.96), roundedToTenth(*effectiveBPM * 1.04)};
}

std::optional<MusicalKey> deckKey(const LibraryTrack& track) { return track.displayKey(); }

QString keyText(const MusicalKey& key, KeyNotation notation) {
    return QString::fromStdString(notation == KeyNotation::musical ? key.name() : key.camelot());
}

QString menuTitle(const QString& text) {
    QString t = text;
    // Qt takes a single "&" in a menu text as the shortcut mark, so "Drum & Bass" has to become
    // "Drum && Bass".
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

} // namespace qf::BrowserBars
