/*
 * Holds the editor's working copy of a smart crate and the conversions between rule values and
 * what its fields and pickers show. A draft starts from newCrate or editing, is changed in place
 * by rule id, and reaches the library only when its owner passes the name and rules on. The
 * conversions keep no state of their own and return nullopt for input that has no matching value
 * or entry.
 */
#include "ZentropeUI/Browser/SmartCrateDraft.h"

#include "Library/TrackColor.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qf {

namespace {
QString trimSpacesAndTabs(const QString& s) {
    qsizetype a = 0, b = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.mid(a, b - a);
}
} // namespace

SmartCrateDraft SmartCrateDraft::newCrate() {
    SmartCrateDraft d;
    d.id = QUuid::createUuid();
    d.name = QStringLiteral("New Smart Crate");
    d.rules.match = SmartRules::Match::all;
    d.rules.rules = {SmartRule::defaultRule(SmartRule::Field::genre), SmartRule::defaultRule(SmartRule::Field::bpm)};
    return d;
}

SmartCrateDraft SmartCrateDraft::editing(const Crate& crate) {
    SmartCrateDraft d;
    d.id = QUuid::createUuid();
    d.crateID = crate.id;
    d.name = QString::fromStdString(crate.name);
    d.rules = crate.rules.value_or(SmartRules());
    return d;
}

QString SmartCrateDraft::title() const {
    return isNew() ? QStringLiteral("New Smart Crate") : QStringLiteral("Edit Smart Crate");
}

QString SmartCrateDraft::confirmTitle() const { return isNew() ? QStringLiteral("Create") : QStringLiteral("Save"); }

QString SmartCrateDraft::trimmedName() const { return trimSpacesAndTabs(name); }

bool SmartCrateDraft::canConfirm() const { return !trimmedName().isEmpty() && !rules.rules.empty(); }

// The pointer goes into the rules vector, so adding or removing a rule can invalidate it; look it
// up again after such a change.
SmartRule* SmartCrateDraft::rule(const QUuid& id) {
    auto it = std::find_if(rules.rules.begin(), rules.rules.end(), [&](const SmartRule& r) { return r.id == id; });
    return it == rules.rules.end() ? nullptr : &*it;
}

void SmartCrateDraft::changeField(const QUuid& id, SmartRule::Field field) {
    SmartRule* r = rule(id);
    if (!r || r->field == field) return;
    SmartRule fresh = SmartRule::defaultRule(field);
    // The id is what the editor matches its rows by, so keeping it lets the same row stay while
    // operator and values go back to the new field's defaults.
    fresh.id = id;
    *r = std::move(fresh);
}

void SmartCrateDraft::addRule() { rules.rules.push_back(SmartRule::defaultRule(SmartRule::Field::rating)); }

void SmartCrateDraft::removeRule(const QUuid& id) {
    std::erase_if(rules.rules, [&](const SmartRule& r) { return r.id == id; });
}

namespace SmartCrateEditing {

namespace {
// Entry i: Camelot number i / 2 + 1, minor (A) first.
template <std::size_t... I>
std::array<MusicalKey, 24> makeKeys(std::index_sequence<I...>) {
    // Index 0 gives 1A, 1 gives 1B and 23 gives 12B (23 / 2 + 1 = 12, odd). The dereference relies
    // on fromCamelot accepting all these pairs.
    return {*MusicalKey::fromCamelot(std::int64_t(I / 2 + 1), I % 2 == 0)...};
}
} // namespace

QString countText(std::int64_t count) {
    if (count == 1) return QStringLiteral("1 track matches right now");
    return QString::number(count) + QStringLiteral(" tracks match right now");
}

QString numberText(double value) {
    const QLocale locale;
    QString s = locale.toString(value, 'f', 1);
    const QString zeroFraction = locale.decimalPoint() + locale.zeroDigit();
    // The fraction is tested after rounding: 127.96 becomes "128.0" and then "128", while 12.34
    // stays "12.3".
    if (s.endsWith(zeroFraction)) s.chop(zeroFraction.size());
    return s;
}

std::optional<double> readNumber(QStringView text) {
    bool ok = false;
    const double v = QLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

const std::array<MusicalKey, 24>& keys() {
    static const std::array<MusicalKey, 24> list = makeKeys(std::make_index_sequence<24>());
    return list;
}

std::optional<int> keyIndex(const std::string& camelot) {
    const auto& list = keys();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].camelot() == camelot) return int(i);
    return std::nullopt;
}

std::optional<int> colorIndex(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // The range is tested on the double because converting one that doesn't fit to int is
    // undefined. 3.9 gives entry 3.
    if (whole < 0 || whole >= double(TrackColor::names.size())) return std::nullopt;
    return int(whole);
}

} // namespace SmartCrateEditing

} // namespace qf
