#pragma once
// The genre hint that steers which reading of a drifting track's tempo the
// live-tempo consensus reports (LiveTempoEstimator::consensus).
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace qf {

struct TempoStyle {
    enum Value {
        automatic, // no usable hint: the supported reading nearest 95 BPM
        salsa,     // salsa family: as automatic, then a reading above 125 BPM counts in two thirds
        other,     // another tagged popular style: keep the dominant reading
    };
    Value value = automatic;

    constexpr TempoStyle(Value v = automatic) : value(v) {}
    // From a genre tag. Words are matched case- and diacritic-insensitively,
    // the same under every locale (text::fold).
    explicit TempoStyle(std::string_view genre);
    // The genre's style; a genre that gives no hint falls back to the title:
    // salsa when it mentions "salsa".
    TempoStyle(std::string_view genre, std::string_view title);

    constexpr bool operator==(const TempoStyle&) const = default;
    constexpr bool operator==(Value v) const { return value == v; }

    // Salsa-family words: whole words, or anywhere in the text when longer
    // than 4 characters (so "son" never matches inside "Sonata").
    static constexpr std::array<std::string_view, 11> salsaWords = {
        "salsa", "son", "montuno", "bolero", "guaracha", "timba",
        "mambo", "guaguanco", "descarga", "pachanga", "boogaloo"};
    // Popular styles, matched anywhere in the text.
    static constexpr std::array<std::string_view, 23> otherWords = {
        "pop", "r&b", "rnb", "soul", "house", "dance", "electro", "edm",
        "techno", "trance", "hip hop", "hip-hop", "rap", "trap", "rock", "funk",
        "disco", "dubstep", "drum", "garage", "club", "country", "jazz"};
    // A popular-style match is cancelled by these (Latin House stays automatic).
    static constexpr std::array<std::string_view, 2> otherExceptions = {"latin", "tropical"};
};

} // namespace qf

template <>
struct std::hash<qf::TempoStyle> {
    std::size_t operator()(const qf::TempoStyle& s) const noexcept { return std::size_t(s.value); }
};
