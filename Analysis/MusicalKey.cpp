/*
 * Converts musical keys between pitch class with mode, Camelot numbers, printed names, JSON and
 * free text. The constructor folds every tonic into 0–11, which lets the factories pass −1 or 12
 * unreduced and the name tables be indexed without a check. Text is trimmed by whole UTF-8 code
 * points, tried as a Camelot code, and only then read as a note letter, an accidental and a mode
 * word.
 */
#include "Analysis/MusicalKey.h"

#include <charconv>

namespace qf {

namespace {

// The % operator keeps the sign of the dividend, so −1 % 12 is −1 and needs the added 12 to become
// 11. C flat reaches B this way.
std::int64_t mod12(std::int64_t v) {
    const std::int64_t r = v % 12;
    return r < 0 ? r + 12 : r;
}

// The code point of the UTF-8 sequence starting at s[i] and its length; a
// malformed byte reads as itself with length 1 (it is never white space).
struct CodePoint {
    char32_t value;
    std::size_t length;
};

CodePoint decodeAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A continuation
    // byte in lead position matches no pattern and gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || i + n > s.size()) return {c, 1};
    // Keeps the payload bits of the lead byte. For E2 99 AF that is 2, then 0x99, then 0x266F, the
    // sharp sign.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {c, 1};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    return {cp, n};
}

// Start of the code point that ends at s[end - 1].
std::size_t previousStart(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    // Stepping back over continuation bytes only guesses a start. Decoding forward confirms it:
    // unless the sequence ends exactly at end, the last byte stands alone.
    if (decodeAt(s, i).length != end - i) return end - 1;
    return i;
}

// Unicode white space within a line (space separators and tab).
bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Drops matching code points from both ends and returns a view into the caller's bytes, so the
// result lives no longer than they do. Text made up only of dropped characters gives an empty
// view.
template <class Pred>
std::string_view trim(std::string_view s, Pred drop) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        auto cp = decodeAt(s, begin);
        if (!drop(cp.value)) break;
        begin += cp.length;
    }
    while (end > begin) {
        const std::size_t start = previousStart(s, end);
        if (start < begin || !drop(decodeAt(s, start).value)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string_view trimBlanks(std::string_view s) { return trim(s, isBlank); }
std::string_view trimBlanksAndLineBreaks(std::string_view s) {
    return trim(s, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
}

// A decimal integer: an optional sign, then ASCII digits only, in range.
std::optional<std::int64_t> decimalInteger(std::string_view s) {
    // std::from_chars accepts a minus sign but no plus, so the plus goes first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for 64 bits reports an error here and counts as no number.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// from must not be empty, or i would never advance. Near the end substr returns a shorter piece,
// which then cannot match.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, from.size()) == from) {
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<bool> modeIsMinor(std::string_view word) {
    // Tested before lowering the case, because a lone M means major and a lone m minor.
    if (word == "M") return false;
    const std::string w = asciiLower(word);
    if (w.empty() || w == "maj" || w == "major" || w == "dur") return false;
    if (w == "m" || w == "min" || w == "minor" || w == "moll" || w == "-") return true;
    // The prefix tests admit trailing chord text: min7 is minor and maj7 major, while m7 matches
    // nothing and makes the parse fail.
    if (w.starts_with("min")) return true;
    if (w.starts_with("maj")) return false;
    return std::nullopt;
}

} // namespace

MusicalKey::MusicalKey(std::int64_t tonic, bool isMinor) : tonic_(mod12(tonic)), isMinor_(isMinor) {}

std::optional<MusicalKey> MusicalKey::fromIndex(std::int64_t index) {
    if (index < 0 || index > 23) return std::nullopt;
    return index < 12 ? MusicalKey(index, false) : MusicalKey(index - 12, true);
}

std::optional<MusicalKey> MusicalKey::fromCamelot(std::int64_t n, bool minor) {
    if (n < 1 || n > 12) return std::nullopt;
    // m counts fifths up from C, which sits at number 8. Number 12 gives m = 4 and 28 % 12 = 4, E
    // major.
    const std::int64_t m = n < 8 ? n + 4 : n - 8;
    const std::int64_t majorTonic = (m * 7) % 12;
    // The relative minor lies three semitones below its major. For 8A this is 0 − 3, which the
    // constructor wraps to 9, A.
    return MusicalKey(minor ? majorTonic - 3 : majorTonic, minor);
}

int MusicalKey::camelotNumber() const {
    // Goes through the relative major, which shares the Camelot number: A minor is 9, so t is 0.
    const std::int64_t t = isMinor_ ? (tonic_ + 3) % 12 : tonic_;
    // Undoes fromCamelot: 7 is its own inverse modulo 12 (49 = 4 × 12 + 1), so t * 7 recovers the
    // count of fifths. C gives 0 and so 8; E gives 4 and so 12.
    return int(((t * 7) % 12 + 7) % 12 + 1);
}

std::string MusicalKey::camelot() const {
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, camelotNumber());
    (void)ec;
    return std::string(buf, end) + std::string(camelotLetter());
}

std::string MusicalKey::shortName() const {
    return isMinor_ ? std::string(minorNames[std::size_t(tonic_)]) + "m" : std::string(majorNames[std::size_t(tonic_)]);
}

std::string MusicalKey::name() const {
    return isMinor_ ? std::string(minorNames[std::size_t(tonic_)]) + " minor"
                    : std::string(majorNames[std::size_t(tonic_)]) + " major";
}

std::string MusicalKey::description() const { return camelot() + " (" + shortName() + ")"; }

std::array<MusicalKey, 4> MusicalKey::compatibleKeys() const {
    const int n = camelotNumber();
    // The dereferences rely on the numbers staying within 1–12, which the wrap from 12 to 1 and
    // from 1 to 12 ensures.
    return {*this, *fromCamelot(n, !isMinor_), *fromCamelot(n % 12 + 1, isMinor_),
            *fromCamelot(n - 1 == 0 ? 12 : n - 1, isMinor_)};
}

int MusicalKey::wheelDistance(const MusicalKey& other) const {
    int d = other.camelotNumber() - camelotNumber();
    if (d < 0) d = -d;
    // Takes the shorter way round: numbers 1 and 12 differ by 11 but lie 1 step apart.
    return d < 12 - d ? d : 12 - d;
}

std::optional<MusicalKey> MusicalKey::parse(std::string_view input) {
    const std::string_view text = trimBlanksAndLineBreaks(input);
    if (text.empty()) return std::nullopt;

    // Camelot code: a number before a final A or B (any case).
    const char last = text.back();
    // Note texts such as A or Db also end in these letters and fall through, since no integer
    // stands before the letter. Once a number is read the answer is final: 13A is absent and is
    // not tried as a note.
    if (last == 'A' || last == 'a' || last == 'B' || last == 'b') {
        const std::string_view number = trimBlanks(text.substr(0, text.size() - 1));
        if (!number.empty()) {
            if (auto n = decimalInteger(number)) return fromCamelot(*n, last == 'A' || last == 'a');
        }
    }

    // Note name, accidental, mode word.
    std::string note = replaceAll(replaceAll(text, "\u266F", "#"), "\u266D", "b");
    char letter = note.front();
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    std::int64_t pitch;
    switch (letter) {
    case 'C': pitch = 0; break;
    case 'D': pitch = 2; break;
    case 'E': pitch = 4; break;
    case 'F': pitch = 5; break;
    case 'G': pitch = 7; break;
    case 'A': pitch = 9; break;
    case 'B': pitch = 11; break;
    default: return std::nullopt;
    }
    std::string_view rest = std::string_view(note).substr(1);
    // A b directly after the letter is taken as a flat, never as part of the mode word. Pitch may
    // become −1 (Cb) or 12 (B#); the constructor wraps both.
    if (!rest.empty() && rest.front() == '#') {
        ++pitch;
        rest.remove_prefix(1);
    } else if (!rest.empty() && rest.front() == 'b') {
        --pitch;
        rest.remove_prefix(1);
    }
    // An empty rest means major, so a bare note letter is a complete key.
    auto minor = modeIsMinor(trimBlanks(rest));
    if (!minor) return std::nullopt;
    return MusicalKey(pitch, *minor);
}

json::Value MusicalKey::toJson() const { return json::Object{{"tonic", tonic_}, {"isMinor", isMinor_}}; }

std::optional<MusicalKey> MusicalKey::fromJson(const json::Value& value) {
    auto tonic = json::getInteger(value, "tonic");
    auto isMinor = json::getBool(value, "isMinor");
    if (!tonic || !isMinor || *tonic < 0 || *tonic > 11) return std::nullopt;
    return MusicalKey(*tonic, *isMinor);
}

} // namespace qf
