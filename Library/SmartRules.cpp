/*
 * Decides whether a track meets a set of conditions, and turns those conditions into readable text
 * and JSON. A rule set asks its rules one by one; each rule picks the track's value by its field
 * and applies its operator through the text or number helpers, or directly for keys, colours and
 * dates. Two tables, indexed by enum value, supply the names used in JSON and the labels used in
 * summaries. Decoding is all or nothing. The current time is passed in, so tracks tested with the
 * same value share one cutoff.
 */
#include "Library/SmartRules.h"

#include "Analysis/Hash.h"
#include "Library/TrackColor.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

namespace {

using Field = SmartRule::Field;
using Kind = SmartRule::Kind;
using Op = SmartRule::Op;

// Absorbs rounding in floating-point values, so 6.9999999999 still passes "at least 7".
constexpr double tolerance = 0.000000001;
constexpr double secondsPerDay = 86400;

// The raw name goes into JSON, the label into summaries, and the kind selects the wording of a
// summary and the default operators.
struct FieldInfo {
    std::string_view raw;
    std::string_view label;
    Kind kind;
};

// A field's value is its row number, so the rows must follow the order of the enum. Changing a raw
// name makes JSON written with the old one fail to decode.
constexpr std::array<FieldInfo, 13> fieldInfo = {{
    {"title", "Title", Kind::text},
    {"artist", "Artist", Kind::text},
    {"album", "Album", Kind::text},
    {"genre", "Genre", Kind::text},
    {"comment", "Comment", Kind::text},
    {"bpm", "BPM", Kind::number},
    {"key", "Key", Kind::key},
    {"energy", "Energy", Kind::number},
    {"rating", "Rating", Kind::number},
    {"color", "Colour", Kind::color},
    {"playCount", "Times Played", Kind::number},
    {"lastPlayed", "Last Played", Kind::days},
    {"dateAdded", "Date Added", Kind::days},
}};

struct OpInfo {
    std::string_view raw;
    std::string_view label;
};

// Row order must follow the Op enum here too, and the raw names are likewise part of the JSON
// form.
constexpr std::array<OpInfo, 12> opInfo = {{
    {"contains", "contains"},
    {"notContains", "doesn\u2019t contain"},
    {"is", "is"},
    {"isNot", "is not"},
    {"atLeast", "is at least"},
    {"atMost", "is at most"},
    {"between", "is between"},
    {"compatibleWith", "mixes with"},
    {"none", "is not set"},
    {"withinDays", "in the last"},
    {"notWithinDays", "not in the last"},
    {"never", "never"},
}};

// The operators listed for each group of fields. Neither matches() nor fromJson() consults these
// lists, so a rule can hold a pairing that is not in them; matches() settles such a pairing
// itself.
constexpr std::array<Op, 4> textOps = {Op::contains, Op::notContains, Op::is, Op::isNot};
constexpr std::array<Op, 4> numberOps = {Op::atLeast, Op::atMost, Op::between, Op::is};
constexpr std::array<Op, 2> keyOps = {Op::is, Op::compatibleWith};
constexpr std::array<Op, 3> colorOps = {Op::is, Op::isNot, Op::none};
constexpr std::array<Op, 3> lastPlayedOps = {Op::withinDays, Op::notWithinDays, Op::never};
constexpr std::array<Op, 2> dateAddedOps = {Op::withinDays, Op::notWithinDays};

// ---- text comparisons ----

QString trimmedOfSpaces(const QString& s) {
    // Space separators and the tab go; line breaks stay.
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // The no-break space is a space separator as well, so it is trimmed along with the ordinary
    // one.
    qsizetype begin = 0, end = s.size();
    while (begin < end && isSpace(s[begin])) ++begin;
    while (end > begin && isSpace(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

// Case and diacritics folded away, the same in every locale.
QString folded(const QString& s) {
    // Decomposing comes first because it splits "é" into "e" and a combining mark, which the loop
    // can then drop: "Café" ends as "cafe". A letter that has no decomposition, such as "ø", keeps
    // its form.
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded();
}

bool containsIgnoringCase(const QString& haystack, const QString& needle) {
    // The user's locale decides the case mapping (a Turkish dotless i stays
    // apart); diacritics still count. Both sides composed first, so an "é"
    // stored as "e" + U+0301 is the same letter as a typed "é".
    const QLocale locale;
    return locale.toLower(haystack.normalized(QString::NormalizationForm_C))
        .contains(locale.toLower(needle.normalized(QString::NormalizationForm_C)), Qt::CaseInsensitive);
}

bool asciiBytes(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unlike the C library's tolower, this ignores the C locale and accepts negative char values.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the locale lowers ASCII as ASCII does (not Turkish or Azeri's dotless i).
bool asciiCaseIsPlain() {
    const auto language = QLocale().language();
    return language != QLocale::Turkish && language != QLocale::Azerbaijani;
}

bool matchesText(const std::string& value, Op op, const std::string& ruleText) {
    // Plain ASCII on both sides: contains needs no text conversion at all
    // (a smart crate's count runs this once per track and rule).
    if ((op == Op::contains || op == Op::notContains) && asciiBytes(value) && asciiBytes(ruleText) &&
        asciiCaseIsPlain()) {
        // A view into the rule's text, trimmed without a copy. Space and tab are the only ASCII
        // characters trimmedOfSpaces() removes, so both paths trim alike.
        std::string_view needle(ruleText);
        while (!needle.empty() && (needle.front() == ' ' || needle.front() == '\t')) needle.remove_prefix(1);
        while (!needle.empty() && (needle.back() == ' ' || needle.back() == '\t')) needle.remove_suffix(1);
        // Blank rule text filters nothing out, and that holds for notContains as well as contains.
        // The general path below keeps the same rule.
        if (needle.empty()) return true;
        const bool found =
            std::search(value.begin(), value.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return asciiLower(a) == asciiLower(b); }) != value.end();
        return op == Op::contains ? found : !found;
    }
    // Only the rule's text is trimmed; the track's value is compared with its own spaces.
    const QString t = trimmedOfSpaces(QString::fromStdString(ruleText));
    const QString f = QString::fromStdString(value);
    switch (op) {
    case Op::contains: return t.isEmpty() || containsIgnoringCase(f, t);
    case Op::notContains: return t.isEmpty() || !containsIgnoringCase(f, t);
    // Equality ignores diacritics while contains respects them: "cafe" is "Café", but "Café" does
    // not contain "cafe".
    case Op::is: return folded(f) == folded(t);
    case Op::isNot: return folded(f) != folded(t);
    default: return false;
    }
}

// A missing value fails every operator, and so does a NaN value, since its comparisons are all
// false. isTolerance applies to "is" alone; the other operators use the tiny shared tolerance.
bool matchesNumber(std::optional<double> value, Op op, double a, double b, double isTolerance) {
    if (!value) return false;
    const double x = *value;
    switch (op) {
    // The bound is exclusive: with a tolerance of 0.5, a rule for 128 accepts 127.6 but not 128.5.
    case Op::is: return std::abs(x - a) < isTolerance;
    case Op::atLeast: return x >= a - tolerance;
    case Op::atMost: return x <= a + tolerance;
    // The two ends may come in either order, so 100 and 90 select the same range as 90 and 100.
    case Op::between: return x >= std::min(a, b) - tolerance && x <= std::max(a, b) + tolerance;
    default: return false;
    }
}

// A rule number as a colour index; absent when it has no whole-number form.
std::optional<std::int64_t> truncatedIndex(double v) {
    const double t = std::trunc(v);
    // NaN and infinities fail this test, which keeps the cast defined. The upper limit is excluded
    // because 2 to the power 63 is one more than the largest 64-bit integer.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
    return std::int64_t(t);
}

// n(x): a whole number as such, otherwise one decimal.
std::string numberText(double x) {
    char buf[400];
    // 90 prints as "90" and 92.5 as "92.5". Infinity and NaN are not treated as whole numbers.
    const bool whole = std::isfinite(x) && std::trunc(x) == x;
    const auto r = whole ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0)
                         : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
    std::string s(buf, r.ptr);
    // Negative zero counts as whole and keeps its sign when printed, so the sign is removed here.
    if (s == "-0") s = "0";
    return s;
}

// Accepts only the bare form of 36 characters: hexadecimal groups of 8, 4, 4, 4 and 12 with
// hyphens between them. Upper and lower case both pass; braces do not.
bool validUuidText(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- vocabulary ----

std::string_view SmartRule::rawValue(Field field) { return fieldInfo[std::size_t(field)].raw; }
std::string_view SmartRule::label(Field field) { return fieldInfo[std::size_t(field)].label; }
SmartRule::Kind SmartRule::kind(Field field) { return fieldInfo[std::size_t(field)].kind; }

// The comparison is exact, including case. An unknown name gives no field, which makes fromJson()
// refuse the rule.
std::optional<SmartRule::Field> SmartRule::fieldFromRawValue(std::string_view raw) {
    for (Field f : allFields)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

// The spans point at constants that last as long as the program, so callers may keep them.
std::span<const SmartRule::Op> SmartRule::ops(Field field) {
    switch (field) {
    case Field::key: return keyOps;
    case Field::color: return colorOps;
    case Field::lastPlayed: return lastPlayedOps;
    case Field::dateAdded: return dateAddedOps;
    default: return kind(field) == Kind::text ? std::span<const Op>(textOps) : std::span<const Op>(numberOps);
    }
}

// Each starting rule uses an operator that ops() lists for its field and gets a new id on every
// call. A text field starts with blank text, so its rule matches every track until text is
// entered.
SmartRule SmartRule::defaultRule(Field field) {
    switch (field) {
    case Field::bpm: return SmartRule(field, Op::between, {}, 90, 100);
    case Field::key: return SmartRule(field, Op::compatibleWith, "8A");
    case Field::energy: return SmartRule(field, Op::atLeast, {}, 7);
    case Field::rating: return SmartRule(field, Op::atLeast, {}, 4);
    case Field::color: return SmartRule(field, Op::is, {}, 0);
    case Field::playCount: return SmartRule(field, Op::atLeast, {}, 1);
    case Field::lastPlayed: return SmartRule(field, Op::notWithinDays, {}, 30);
    case Field::dateAdded: return SmartRule(field, Op::withinDays, {}, 30);
    default: return SmartRule(field, Op::contains);
    }
}

std::string_view SmartRule::rawValue(Op op) { return opInfo[std::size_t(op)].raw; }
std::string_view SmartRule::label(Op op) { return opInfo[std::size_t(op)].label; }

std::optional<SmartRule::Op> SmartRule::opFromRawValue(std::string_view raw) {
    for (Op o : allOps)
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

std::string_view SmartRules::rawValue(Match match) { return match == Match::all ? "all" : "any"; }

std::optional<SmartRules::Match> SmartRules::matchFromRawValue(std::string_view raw) {
    for (Match m : allMatches)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

// ---- one condition ----

SmartRule::SmartRule(Field field, Op op, std::string text, double number, double number2)
    : SmartRule(QUuid::createUuid(), field, op, std::move(text), number, number2) {}

// Keeps the id it is given, so a decoded rule retains its identity; the constructor without an id
// makes a new one. The pairing of field and operator is not checked.
SmartRule::SmartRule(QUuid id, Field field, Op op, std::string text, double number, double number2)
    : id(id), field(field), op(op), text(std::move(text)), number(number), number2(number2) {}

bool SmartRule::matches(const LibraryTrack& track, LibraryDate now) const {
    switch (field) {
    case Field::title: return matchesText(track.title, op, text);
    case Field::artist: return matchesText(track.artist, op, text);
    case Field::album: return matchesText(track.album, op, text);
    case Field::genre: return matchesText(track.genre, op, text);
    case Field::comment: return matchesText(track.comment, op, text);
    // The track's bpm takes precedence and tagBPM is read only when it is absent. "Is" allows a
    // difference of just under half a beat per minute.
    case Field::bpm: return matchesNumber(track.bpm ? track.bpm : track.tagBPM, op, number, number2, 0.5);
    case Field::energy:
        return matchesNumber(track.energy ? std::optional<double>(double(*track.energy)) : std::nullopt, op, number,
                             number2, tolerance);
    // Rating and play count are plain numbers that are always present, so an unrated track with 0
    // passes "at most 3". A track without an energy value fails every energy rule.
    case Field::rating: return matchesNumber(double(track.rating), op, number, number2, tolerance);
    case Field::playCount: return matchesNumber(double(track.playCount), op, number, number2, tolerance);
    case Field::key: {
        // The tag's text is parsed only when the track has no key of its own. If either the track
        // or the rule yields no key, the rule fails.
        const auto trackKey = track.key ? track.key : track.tagKey ? MusicalKey::parse(*track.tagKey) : std::nullopt;
        const auto ruleKey = MusicalKey::parse(text);
        if (!trackKey || !ruleKey) return false;
        if (op == Op::compatibleWith) {
            // The compatible keys are worked out from the rule's key, and the track's key is then
            // looked up among them.
            const auto keys = ruleKey->compatibleKeys();
            return std::find(keys.begin(), keys.end(), *trackKey) != keys.end();
        }
        return *trackKey == *ruleKey; // every other operator compares as "is"
    }
    case Field::color: {
        const auto& c = track.colorTag;
        const auto k = truncatedIndex(number);
        switch (op) {
        case Op::none: return !c;
        case Op::is: return c && k && *c == *k;
        // A track without a colour counts as "is not", whatever colour the rule names. A rule
        // number that has no index also makes this true, while "is" is false in that case.
        case Op::isNot: return !c || !k || *c != *k;
        default: return false;
        }
    }
    case Field::lastPlayed:
    case Field::dateAdded: {
        const std::optional<LibraryDate> d = field == Field::dateAdded ? track.dateAdded : track.lastPlayed;
        // Days are spans of 86400 s counted back from now, not calendar days: 30 days puts the
        // cutoff 2592000 s ago.
        const double cutoff = secondsSince1970(now) - number * secondsPerDay;
        switch (op) {
        // A date exactly on the cutoff is still within the span, and so is a date later than now.
        case Op::withinDays: return d && secondsSince1970(*d) >= cutoff;
        // A track without a date also counts as outside the span. The starter "Not Played in a
        // Month" therefore adds a play count of at least 1 to leave out tracks that were never
        // played.
        case Op::notWithinDays: return !d || secondsSince1970(*d) < cutoff;
        case Op::never: return !d;
        default: return false;
        }
    }
    }
    return false;
}

// Builds one line from the labels, such as "BPM is between 90 and 100" or "Last Played not in the
// last 30 days". The numbers appear as stored, so reversed ends of a range stay reversed in the
// text.
std::string SmartRule::summary() const {
    const std::string fieldLabel(label(field));
    const std::string opLabel(label(op));
    switch (kind(field)) {
    case Kind::text: return fieldLabel + " " + opLabel + " \u201C" + text + "\u201D";
    case Kind::key: return "Key " + opLabel + " " + text;
    case Kind::number:
        if (op == Op::between) return fieldLabel + " is between " + numberText(number) + " and " + numberText(number2);
        return fieldLabel + " " + opLabel + " " + numberText(number);
    case Kind::days:
        if (op == Op::never) return fieldLabel + ": never";
        return fieldLabel + " " + opLabel + " " + numberText(number) + " days";
    case Kind::color: {
        if (op == Op::none) return "Colour is not set";
        const auto k = truncatedIndex(number);
        // A number without a whole-number form is looked up as index -1.
        return "Colour " + opLabel + " " + std::string(k ? TrackColor::name(*k) : TrackColor::name(-1));
    }
    }
    return {};
}

// Every value is written, including those the operator ignores, because fromJson() refuses a rule
// that lacks one of them.
json::Value SmartRule::toJson() const {
    return json::Object{
        {"id", id.toString(QUuid::WithoutBraces).toStdString()},
        {"field", rawValue(field)},
        {"op", rawValue(op)},
        {"text", text},
        {"number", number},
        {"number2", number2},
    };
}

std::optional<SmartRule> SmartRule::fromJson(const json::Value& value) {
    const auto id = json::getString(value, "id");
    const auto field = json::getString(value, "field");
    const auto op = json::getString(value, "op");
    const auto text = json::getString(value, "text");
    const auto number = json::getNumber(value, "number");
    const auto number2 = json::getNumber(value, "number2");
    if (!id || !field || !op || !text || !number || !number2 || !validUuidText(*id)) return std::nullopt;
    const auto f = fieldFromRawValue(*field);
    const auto o = opFromRawValue(*op);
    if (!f || !o) return std::nullopt;
    // The view reads the id's bytes in place. validUuidText() has already limited them to ASCII,
    // so reading them as Latin-1 is exact.
    const QUuid uuid = QUuid::fromString(QLatin1StringView(id->data(), qsizetype(id->size())));
    // A failed parse gives the null UUID, so a null result is accepted only when the text itself
    // spells it.
    if (uuid.isNull() && *id != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return SmartRule(uuid, *f, *o, *text, *number, *number2);
}

// ---- rule set ----

bool SmartRules::matches(const LibraryTrack& track, LibraryDate now) const {
    // Without this test an empty set under "all" would match every track, since all_of is true for
    // an empty range.
    if (rules.empty()) return false;
    if (match == Match::any)
        return std::any_of(rules.begin(), rules.end(), [&](const SmartRule& r) { return r.matches(track, now); });
    return std::all_of(rules.begin(), rules.end(), [&](const SmartRule& r) { return r.matches(track, now); });
}

std::string SmartRules::encoded() const {
    json::Array list;
    list.reserve(rules.size());
    for (const auto& r : rules) list.push_back(r.toJson());
    const json::Value doc = json::Object{{"match", rawValue(match)}, {"rules", std::move(list)}};
    // If writing fails the result is an empty string, which decode() reads as no rule set.
    return json::write(doc).value_or(std::string());
}

std::optional<SmartRules> SmartRules::decode(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    const auto doc = json::parse(*text);
    if (!doc) return std::nullopt;
    const auto match = json::getString(*doc, "match");
    // Points into doc, so doc must outlive the loop below.
    const json::Value* list = doc->find("rules");
    if (!match || !list || !list->array()) return std::nullopt;
    const auto m = matchFromRawValue(*match);
    if (!m) return std::nullopt;
    // An empty rule list is accepted here and gives a set that matches no track.
    SmartRules result{*m, {}};
    result.rules.reserve(list->array()->size());
    for (const auto& item : *list->array()) {
        auto rule = SmartRule::fromJson(item);
        if (!rule) return std::nullopt; // one bad rule spoils the set
        result.rules.push_back(std::move(*rule));
    }
    return result;
}

// Pairs of a name and a rule set, built anew on every call, so the rules carry different ids each
// time. All the sets require every one of their rules to hold.
std::vector<std::pair<std::string, SmartRules>> SmartRules::starters() {
    using M = Match;
    return {
        {"5 Stars", {M::all, {SmartRule(Field::rating, Op::atLeast, {}, 5)}}},
        {"Never Played", {M::all, {SmartRule(Field::lastPlayed, Op::never, {}, 0)}}},
        {"Not Played in a Month",
         {M::all, {SmartRule(Field::playCount, Op::atLeast, {}, 1), SmartRule(Field::lastPlayed, Op::notWithinDays, {}, 30)}}},
        {"Recently Added Salsa",
         {M::all, {SmartRule(Field::genre, Op::contains, "salsa"), SmartRule(Field::dateAdded, Op::withinDays, {}, 30)}}},
    };
}

} // namespace qf

std::size_t std::hash<qf::SmartRule>::operator()(const qf::SmartRule& r) const noexcept {
    using qf::hashCombine;
    // The id is part of the hash, so two rules with the same condition but different ids will
    // generally hash differently.
    std::size_t h = qHash(r.id);
    h = hashCombine(h, std::size_t(r.field));
    h = hashCombine(h, std::size_t(r.op));
    h = hashCombine(h, std::hash<std::string>{}(r.text));
    h = hashCombine(h, qf::hashValue(r.number));
    return hashCombine(h, qf::hashValue(r.number2));
}

std::size_t std::hash<qf::SmartRules>::operator()(const qf::SmartRules& s) const noexcept {
    // Starting from the match mode gives "all" and "any" different seeds over the same rules,
    // which are then folded in by list order.
    std::size_t h = std::size_t(s.match);
    for (const auto& r : s.rules) h = qf::hashCombine(h, std::hash<qf::SmartRule>{}(r));
    return h;
}
