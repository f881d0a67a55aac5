/*
 * Converts 16-byte identifiers to and from their dashed hex text, and formats numbers with a fixed
 * count of decimals. Writing and parsing walk the same 36 positions and share one rule for where
 * the dashes stand, so text from toString() parses back to an equal value.
 */
#include "Bridge/Uuid.h"

#include "Bridge/BridgeErrors.h"
#include "Core/Decimal.h"

#include <charconv>

namespace qf {

namespace {
constexpr bool isDash(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string Uuid::toString() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isDash(i)) {
            s += '-';
            continue;
        }
        const std::uint8_t byte = bytes[b / 2];
        s += hex[b % 2 == 0 ? byte >> 4 : byte & 0xF];
        ++b;
    }
    return s;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isDash(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // The high digit overwrites the byte and the low digit is merged in: "A5" stores 0xA0,
        // then 0xA5.
        u.bytes[b / 2] = std::uint8_t(b % 2 == 0 ? v << 4 : u.bytes[b / 2] | v);
        ++b;
    }
    return u;
}

bool Uuid::isNull() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

namespace bridge {

std::string fixed(double v, int decimals) {
    // The largest double has 309 digits before the point, so 400 characters leave room for a sign
    // and dozens of decimals; a longer result gives "?".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "?";
    return std::string(buf, end);
}

} // namespace bridge
} // namespace qf
