#pragma once
// The rules of a smart crate: a list of conditions on a track's tags, tempo,
// key, marks and play dates, joined by "all" or "any". Plain values and pure
// functions; the crates store keeps them as compact JSON text.
#include "Analysis/Json.h"
#include "Library/LibraryDate.h"
#include "Library/LibraryTrack.h"

#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

struct SmartRule {
    // Raw value = case name, as stored in the JSON text.
    enum class Field { title, artist, album, genre, comment, bpm, key, energy, rating, color, playCount, lastPlayed, dateAdded };
    enum class Kind { text, number, key, color, days };
    enum class Op {
        contains, notContains, is, isNot, atLeast, atMost, between, compatibleWith, none, withinDays, notWithinDays, never
    };

    static constexpr std::array<Field, 13> allFields = {
        Field::title,  Field::artist, Field::album,  Field::genre,     Field::comment,    Field::bpm,      Field::key,
        Field::energy, Field::rating, Field::color,  Field::playCount, Field::lastPlayed, Field::dateAdded};
    static constexpr std::array<Op, 12> allOps = {Op::contains,       Op::notContains, Op::is,       Op::isNot,
                                                  Op::atLeast,        Op::atMost,      Op::between,  Op::compatibleWith,
                                                  Op::none,           Op::withinDays,  Op::notWithinDays, Op::never};

    static std::string_view rawValue(Field field);
    static std::optional<Field> fieldFromRawValue(std::string_view raw);
    static std::string_view label(Field field); // "Title", "Times Played", "Colour" …
    static Kind kind(Field field);
    // The operators the editor offers for a field, in menu order.
    static std::span<const Op> ops(Field field);
    // A new condition on the field with its usual operator and value.
    static SmartRule defaultRule(Field field);

    static std::string_view rawValue(Op op);
    static std::optional<Op> opFromRawValue(std::string_view raw);
    static std::string_view label(Op op); // "doesn’t contain", "mixes with" …

    // A new random id.
    SmartRule(Field field, Op op, std::string text = {}, double number = 0, double number2 = 0);
    SmartRule(QUuid id, Field field, Op op, std::string text, double number, double number2);

    QUuid id;
    Field field;
    Op op;
    std::string text;   // text and key conditions (a key such as "8A")
    double number = 0;  // number, colour index or days; the first bound of `between`
    double number2 = 0; // the second bound of `between`

    // Whether the condition holds for the track at `now`. A missing track
    // value makes it false (true for the "not" forms that ask for absence).
    bool matches(const LibraryTrack& track, LibraryDate now) const;
    // One line for the sidebar: "BPM is between 90 and 100", "Genre contains “salsa”".
    std::string summary() const;

    json::Value toJson() const;
    // Strict: all six keys with their JSON types, known raw values and a UUID id.
    static std::optional<SmartRule> fromJson(const json::Value& value);

    bool operator==(const SmartRule&) const = default;
};

struct SmartRules {
    enum class Match { all, any };
    static constexpr std::array<Match, 2> allMatches = {Match::all, Match::any};
    static std::string_view rawValue(Match match);
    static std::optional<Match> matchFromRawValue(std::string_view raw);

    Match match = Match::all;
    std::vector<SmartRule> rules;

    // No rules match no track. Stops at the first deciding rule; callers take
    // `now` once per pass so every track meets one cutoff.
    bool matches(const LibraryTrack& track, LibraryDate now) const;

    // Compact JSON {"match":…,"rules":[{"id","field","op","text","number","number2"}…]};
    // the empty text when it cannot be written.
    std::string encoded() const;
    // Absent for an absent or empty text and for anything that is not a
    // complete rule set; key order and extra keys do not matter.
    static std::optional<SmartRules> decode(std::optional<std::string_view> text);

    // The smart crates a new library starts with: (name, rules), new ids each call.
    static std::vector<std::pair<std::string, SmartRules>> starters();

    bool operator==(const SmartRules&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::SmartRule> {
    std::size_t operator()(const qf::SmartRule& rule) const noexcept;
};

template <>
struct std::hash<qf::SmartRules> {
    std::size_t operator()(const qf::SmartRules& rules) const noexcept;
};
