#pragma once
// A musical key: tonic pitch class (C = 0 … B = 11) and major/minor. Prints
// itself as a Camelot code ("8A") or a name ("Am", "A minor"), and reads key
// text from tags and user input. Texts are UTF-8 (♭ U+266D, ♯ U+266F).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Analysis/Hash.h"
#include "Analysis/Json.h"

namespace qf {

class MusicalKey {
public:
    // The tonic is reduced modulo 12 into 0–11.
    MusicalKey(std::int64_t tonic, bool isMinor);

    // 0–11 major, 12–23 minor; absent outside 0–23.
    static std::optional<MusicalKey> fromIndex(std::int64_t index);
    // The key of a Camelot number 1–12, minor for the letter A; absent outside 1–12.
    static std::optional<MusicalKey> fromCamelot(std::int64_t camelotNumber, bool minor);
    // The key written in a text: a Camelot code ("8A", " 08a ") or a note name
    // with an optional accidental and mode word ("B♭m", "F# minor", "c moll",
    // "Dmin7"); absent for anything else.
    static std::optional<MusicalKey> parse(std::string_view text);

    static constexpr std::array<std::string_view, 12> majorNames = {
        "C", "D\u266D", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};
    static constexpr std::array<std::string_view, 12> minorNames = {
        "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "G\u266F", "A", "B\u266D", "B"};

    std::int64_t tonic() const { return tonic_; }
    bool isMinor() const { return isMinor_; }
    // The key's integer form in the library: tonic, plus 12 when minor.
    std::int64_t index() const { return isMinor_ ? tonic_ + 12 : tonic_; }

    int camelotNumber() const;                 // 1–12
    std::string_view camelotLetter() const { return isMinor_ ? "A" : "B"; }
    std::string camelot() const;               // "8A", "12B"
    std::string shortName() const;             // "C♯m", "D♭"
    std::string name() const;                  // "D♭ major", "G♯ minor"
    std::string description() const;           // "8A (Am)"; the default text form
    // The key, its relative, then the Camelot neighbours +1 and −1 of the same letter.
    std::array<MusicalKey, 4> compatibleKeys() const;
    // Steps 0–6 around the Camelot wheel; the letters are ignored.
    int wheelDistance(const MusicalKey& other) const;

    // JSON form {"tonic":…,"isMinor":…}. Reading needs both keys; a stored
    // tonic outside 0–11 (no writer makes one) does not read.
    json::Value toJson() const;
    static std::optional<MusicalKey> fromJson(const json::Value& value);

    bool operator==(const MusicalKey&) const = default;

private:
    std::int64_t tonic_;
    bool isMinor_;
};

} // namespace qf

template <>
struct std::hash<qf::MusicalKey> {
    std::size_t operator()(const qf::MusicalKey& k) const noexcept {
        return qf::hashCombine(qf::hashValue(k.tonic()), qf::hashValue(k.isMinor()));
    }
};
