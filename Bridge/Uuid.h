#pragma once
// A 128-bit identifier as plain bytes, so the value types that name a clip
// need no Qt. Text form: the 36-character 8-4-4-4-12 hex form, upper-case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    std::string toString() const; // upper-case
    // Only the 36-character form, hex digits in either case.
    static std::optional<Uuid> parse(std::string_view text);
    bool isNull() const;

    auto operator<=>(const Uuid&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::Uuid> {
    std::size_t operator()(const qf::Uuid& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes) h = h * 131 + b;
        return h;
    }
};
