/*
 * Converts a session snapshot to JSON text and back, and words it for the restore question.
 * Writing builds an object per deck and wraps the list with the mixer values and a UTC time;
 * reading takes the same keys through typed getters and gives up at the first one that fails, so a
 * caller gets a full snapshot or nothing. Both directions must be changed together: a key added to
 * the reader as required makes files written before it unreadable.
 */
#include "ZentropeUI/AppModel/SessionSnapshot.h"

#include "Analysis/Json.h"
#include "Tasks/Clock.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

using json::Value;

// With only one bound set, the other is still written, as an empty value that stands for absence.
Value optionalNumber(const std::optional<double>& v) { return v ? Value(*v) : Value(); }

Value deckValue(const SessionDeckState& d) {
    json::Object o;
    // Room for the full set of 18 keys, the two loop bounds included.
    o.reserve(18);
    o.push_back({"deck", d.deck});
    o.push_back({"trackID", d.trackID});
    o.push_back({"path", d.path});
    o.push_back({"title", d.title});
    o.push_back({"position", d.position});
    o.push_back({"cuePoint", d.cuePoint});
    o.push_back({"tempoPercent", d.tempoPercent});
    o.push_back({"tempoRange", d.tempoRange});
    o.push_back({"keyLock", d.keyLock});
    // The two bounds are left out together when there is no loop region.
    if (d.loopStart || d.loopEnd) {
        o.push_back({"loopStart", optionalNumber(d.loopStart)});
        o.push_back({"loopEnd", optionalNumber(d.loopEnd)});
    }
    o.push_back({"loopActive", d.loopActive});
    o.push_back({"volume", d.volume});
    o.push_back({"trim", d.trim});
    o.push_back({"eqLow", d.eqLow});
    o.push_back({"eqMid", d.eqMid});
    o.push_back({"eqHigh", d.eqHigh});
    o.push_back({"filter", d.filter});
    return Value(std::move(o));
}

// Missing or null is absent; any other type fails the file.
bool readOptionalNumber(const Value& object, std::string_view key, std::optional<double>& out) {
    const Value* v = object.find(key);
    if (!v || v->isNull()) {
        out.reset();
        return true;
    }
    // A value of another type yields no number, which both clears the output and reports failure.
    out = v->number();
    return out.has_value();
}

// Moves a value that was read into its field; on failure the field keeps what it had and the
// caller's && chain stops.
template <class T> bool take(std::optional<T> v, T& out) {
    if (!v) return false;
    out = std::move(*v);
    return true;
}

std::optional<SessionDeckState> readDeck(const Value& v) {
    if (!v.object()) return std::nullopt;
    SessionDeckState d;
    bool ok = take(json::getInteger(v, "deck"), d.deck) && take(json::getInteger(v, "trackID"), d.trackID)
        && take(json::getString(v, "path"), d.path) && take(json::getString(v, "title"), d.title)
        && take(json::getNumber(v, "position"), d.position) && take(json::getNumber(v, "cuePoint"), d.cuePoint)
        && take(json::getNumber(v, "tempoPercent"), d.tempoPercent)
        && take(json::getNumber(v, "tempoRange"), d.tempoRange) && take(json::getBool(v, "keyLock"), d.keyLock)
        && readOptionalNumber(v, "loopStart", d.loopStart) && readOptionalNumber(v, "loopEnd", d.loopEnd)
        && take(json::getBool(v, "loopActive"), d.loopActive) && take(json::getNumber(v, "volume"), d.volume)
        && take(json::getNumber(v, "trim"), d.trim) && take(json::getNumber(v, "eqLow"), d.eqLow)
        && take(json::getNumber(v, "eqMid"), d.eqMid) && take(json::getNumber(v, "eqHigh"), d.eqHigh)
        && take(json::getNumber(v, "filter"), d.filter);
    // A partly filled deck is dropped here, never returned.
    if (!ok) return std::nullopt;
    return d;
}

// Compares plain ASCII, so the result does not depend on the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at [at, at + count) as a number; -1 when any is not a digit.
int digits(std::string_view s, std::size_t at, std::size_t count) {
    // No bounds check here: the caller has already fixed the text's length. At most four digits
    // are asked for, so the number cannot overflow.
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(s[i])) return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

} // namespace

QDateTime SessionSnapshot::wallClockNow() {
    QDateTime now = WallClock::now().toUTC();
    // Rebuilding from whole seconds drops the milliseconds, which would otherwise make a snapshot
    // differ from its copy read back.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

bool SessionSnapshot::sameState(const std::optional<SessionSnapshot>& other) const {
    // Decks compare field by field with exact numbers, so a position that moved by 0.1 s already
    // makes the state different.
    return other && decks == other->decks && crossfader == other->crossfader && masterVolume == other->masterVolume;
}

QString SessionSnapshot::summary() const {
    QStringList lines;
    for (const auto& d : decks) {
        QString letter;
        if (d.deck == 0) letter = QStringLiteral("A");
        else if (d.deck == 1) letter = QStringLiteral("B");
        // Unsigned, so the largest index plus one does not overflow.
        else if (d.deck > 0) letter = QString::number(static_cast<quint64>(d.deck) + 1);
        else letter = QString::number(d.deck + 1);
        // A NaN, negative or huge position reads as its nearest bound.
        double p = d.position > 0 ? std::min(d.position, 1e9) : 0.0;
        // The fraction is cut, not rounded, and minutes are not split into hours: 125.9 s reads
        // 2:05 and 3725 s reads 62:05.
        auto whole = static_cast<std::int64_t>(p);
        lines << QStringLiteral("Deck ") + letter + QStringLiteral(": ") + QString::fromStdString(d.title)
                + QStringLiteral(" at ") + QString::number(whole / 60) + QStringLiteral(":")
                + QString::number(whole % 60).rightJustified(2, QLatin1Char('0'));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<std::string> SessionSnapshot::toJson() const {
    json::Array deckValues;
    deckValues.reserve(decks.size());
    for (const auto& d : decks) deckValues.push_back(deckValue(d));
    json::Object o;
    o.push_back({"decks", Value(std::move(deckValues))});
    o.push_back({"crossfader", crossfader});
    o.push_back({"masterVolume", masterVolume});
    // Converted again because savedAt is a public field and may hold another zone or milliseconds.
    // In UTC the ISO text ends in "Z", the 20-character form parseInternetDateTime accepts.
    QDateTime utc = QDateTime::fromSecsSinceEpoch(savedAt.toSecsSinceEpoch(), Qt::UTC);
    o.push_back({"savedAt", utc.toString(Qt::ISODate).toStdString()});
    return json::write(Value(std::move(o)));
}

std::optional<SessionSnapshot> SessionSnapshot::fromJson(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->object()) return std::nullopt;
    const Value* deckList = doc->find("decks");
    if (!deckList || !deckList->array()) return std::nullopt;
    SessionSnapshot s;
    // One unreadable deck refuses the whole file, so a session is never restored with a deck
    // silently missing. An empty list is accepted.
    for (const auto& v : *deckList->array()) {
        auto d = readDeck(v);
        if (!d) return std::nullopt;
        s.decks.push_back(std::move(*d));
    }
    auto date = json::getString(*doc, "savedAt");
    // Checked before the text is parsed below, which needs a string to read.
    if (!date) return std::nullopt;
    auto savedAt = parseInternetDateTime(*date);
    if (!take(json::getNumber(*doc, "crossfader"), s.crossfader)
        || !take(json::getNumber(*doc, "masterVolume"), s.masterVolume) || !savedAt)
        return std::nullopt;
    s.savedAt = *savedAt;
    return s;
}

std::optional<QDateTime> parseInternetDateTime(std::string_view s) {
    // "YYYY-MM-DDTHH:MM:SS" then "Z" or "±HH:MM": nothing else (no fractions,
    // no missing zone, which Qt's own parser would read as local time).
    if (s.size() != 20 && s.size() != 25) return std::nullopt;
    // The length test above makes these fixed positions valid in both accepted forms.
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    // Signs and spaces are not digits, so a field such as "+7" gives -1 and is refused.
    int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    int offsetSeconds = 0;
    if (s.size() == 20) {
        if (s[19] != 'Z') return std::nullopt;
    } else {
        if ((s[19] != '+' && s[19] != '-') || s[22] != ':') return std::nullopt;
        int oh = digits(s, 20, 2), om = digits(s, 23, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
        // Seconds east of UTC, negative for "-": "+02:00" gives 7200 and "-05:30" gives -19800.
        offsetSeconds = (oh * 3600 + om * 60) * (s[19] == '-' ? -1 : 1);
    }
    QDate date(year, month, day);
    QTime time(hour, minute, second);
    // Digits alone do not make a real moment: 30 February, hour 24 and second 60 are all refused
    // here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The offset is subtracted to reach UTC, so 21:14:05+02:00 becomes 19:14:05Z; the date moves
    // too when this crosses midnight.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace qf
