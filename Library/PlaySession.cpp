/*
 * Cuts a play history into nights and writes a night out as text. The grouping step sorts the
 * records by time, starts a new night after each long pause and moves every record into its night.
 * The text methods then read that list, taking its first play as the start of the night, so the
 * plays must stay oldest first. Elapsed times feed both the tracklist and the CSV, while the title
 * heads the tracklist alone. The title shows local time and the CSV shows UTC.
 */
#include "Library/PlaySession.h"

#include "Analysis/Hash.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qf {

namespace {

// Seconds as a sort key: a NaN (no writer makes one) sorts first instead of
// breaking the ordering.
double sortSeconds(LibraryDate d) {
    const double s = secondsSince1970(d);
    return std::isnan(s) ? -INFINITY : s;
}

// Pads with zeros on the left up to minDigits, so 5 with minDigits 2 becomes "05". The buffer
// holds the longest 64-bit value, 20 characters with its sign.
void appendInteger(std::string& out, std::int64_t v, int minDigits = 1) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (auto n = r.ptr - buf; n < minDigits; ++n) out += '0';
    out.append(buf, r.ptr);
}

// Whole milliseconds since 1970 for Qt, within the range Qt's dates cover.
qint64 milliseconds(LibraryDate d) {
    // Floor drops the fraction towards the past on both sides of 1970: 1.9 s gives 1000 ms and
    // -0.5 s gives -1000 ms.
    const double ms = std::floor(secondsSince1970(d)) * 1000;
    constexpr double limit = 1e17;
    // Written as a negated comparison so that NaN lands here too. Casting NaN or a value out of
    // range to an integer would be undefined.
    if (!(ms > -limit)) return qint64(-limit);
    if (!(ms < limit)) return qint64(limit);
    return qint64(ms);
}

// The locale's long date with the weekday and month names shortened, so the
// locale keeps its own field order and words.
QString shortenedNamesFormat(const QString& longFormat) {
    QString out;
    for (qsizetype i = 0; i < longFormat.size();) {
        const QChar c = longFormat[i];
        if (c == u'\'') {
            // Quoted text is literal, so a "d" or "M" inside it must not be shortened. Without a
            // closing quote the rest of the format is copied as it stands.
            const qsizetype close = longFormat.indexOf(u'\'', i + 1);
            const qsizetype next = close < 0 ? longFormat.size() : close + 1;
            out += longFormat.mid(i, next - i);
            i = next;
            continue;
        }
        qsizetype run = 1;
        while (i + run < longFormat.size() && longFormat[i + run] == c) ++run;
        // Only runs of exactly four shrink, so "dddd, MMMM d, yyyy" becomes "ddd, MMM d, yyyy".
        const bool fullName = (c == u'd' || c == u'M') && run == 4;
        out += QString(fullName ? 3 : run, c);
        i += run;
    }
    return out;
}

// The mended rule: any comma, double quote, carriage return or line feed,
// wherever it sits in a grapheme, would split the row for a CSV reader.
std::string csvValue(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        // A double quote inside a quoted value is written twice, so a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string isoUTC(LibraryDate d) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds(d), Qt::UTC).toString(Qt::ISODate).toStdString();
}

// Decks past B are shown by number counted from one, so index 2 gives "3". The largest index is
// printed as it is, because adding one would overflow.
std::string deckName(std::int64_t deck) {
    if (deck == 0) return "A";
    if (deck == 1) return "B";
    std::string out;
    appendInteger(out, deck == INT64_MAX ? deck : deck + 1);
    return out;
}

} // namespace

LibraryDate PlaySession::start() const { return plays.empty() ? distantPast() : plays.front().playedAt; }

LibraryDate PlaySession::end() const { return plays.empty() ? distantPast() : plays.back().playedAt; }

std::string PlaySession::title() const {
    const QLocale locale;
    const QString format =
        shortenedNamesFormat(locale.dateFormat(QLocale::LongFormat)) + u' ' + locale.timeFormat(QLocale::ShortFormat);
    // The formats describe wall-clock time, so the instant is converted to the local zone before
    // they are applied.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds(start()), Qt::LocalTime);
    return locale.toString(local, format).toStdString();
}

std::string PlaySession::elapsed(const PlayRecord& play) const {
    // Truncation drops the started second, so 59.9 s after the start still reads as 59.
    const double seconds = std::trunc(secondsSince1970(play.playedAt) - secondsSince1970(start()));
    // Negative, NaN and absurd spans read as 0 or the largest whole count.
    const std::int64_t total = seconds > 0 ? (seconds < 9e18 ? std::int64_t(seconds) : std::int64_t(9e18)) : 0;
    std::string out;
    // Under an hour the minutes are not padded: 425 s gives 7 and 5, "7:05". From 3600 s on an
    // hour field leads and the minutes take two digits, so 3661 s gives "1:01:01".
    if (total < 3600) {
        appendInteger(out, total / 60);
        out += ':';
        appendInteger(out, total % 60, 2);
    } else {
        appendInteger(out, total / 3600);
        out += ':';
        appendInteger(out, total / 60 % 60, 2);
        out += ':';
        appendInteger(out, total % 60, 2);
    }
    return out;
}

std::string PlaySession::tracklist() const {
    std::string out = "Quillfen Pro \u00B7 " + title() + "\n\n";
    for (const PlayRecord& p : plays) out += elapsed(p) + "  " + p.displayName() + "\n";
    return out;
}

std::string PlaySession::csv() const {
    std::string out = "Played At,Elapsed,Artist,Title,BPM,Key,Deck,File\n";
    for (const PlayRecord& p : plays) {
        out += isoUTC(p.playedAt);
        out += ',';
        out += elapsed(p);
        out += ',';
        out += csvValue(p.artist);
        out += ',';
        out += csvValue(p.title);
        out += ',';
        // An absent tempo or key leaves its field empty, but the comma after it is still written,
        // so the later columns stay under their headings.
        if (p.bpm) {
            // Fixed notation can need 309 digits before the point, plus a sign, the point and one
            // decimal.
            char buf[400];
            const auto r = std::to_chars(buf, buf + sizeof buf, *p.bpm, std::chars_format::fixed, 1);
            out.append(buf, r.ptr);
        }
        out += ',';
        if (p.key) out += p.key->camelot();
        out += ',';
        out += deckName(p.deck);
        out += ',';
        out += csvValue(p.path);
        out += '\n';
    }
    return out;
}

std::vector<PlaySession> PlaySession::group(std::vector<PlayRecord> records) {
    std::stable_sort(records.begin(), records.end(), [](const PlayRecord& a, const PlayRecord& b) {
        return sortSeconds(a.playedAt) < sortSeconds(b.playedAt);
    });
    std::vector<PlaySession> nights;
    for (PlayRecord& r : records) {
        // The pause is measured from the previous play, not from the night's start, so a night may
        // last far longer than the gap. Exactly 10800 s stays in the night and 10801 s opens a new
        // one. Two NaN times differ by NaN, which fails the comparison, so each such play gets a
        // night of its own.
        if (nights.empty() || !(sortSeconds(r.playedAt) - sortSeconds(nights.back().plays.back().playedAt) <= gap))
            nights.emplace_back();
        nights.back().plays.push_back(std::move(r));
    }
    // Only the nights are reversed; the plays inside them stay oldest first, as start() and
    // elapsed() need.
    std::reverse(nights.begin(), nights.end());
    return nights;
}

} // namespace qf

std::size_t std::hash<qf::PlaySession>::operator()(const qf::PlaySession& s) const noexcept {
    std::size_t h = qf::hashValue(std::int64_t(s.plays.size()));
    for (const auto& p : s.plays) h = qf::hashCombine(h, std::hash<qf::PlayRecord>{}(p));
    return h;
}
