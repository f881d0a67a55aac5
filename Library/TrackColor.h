#pragma once
// The names of the eight colour tags a user can put on a track. The stored
// index is kept as given; anything outside 0-7 shows as "None".
#include <array>
#include <cstdint>
#include <string_view>

namespace qf {

struct TrackColor {
    static constexpr std::array<std::string_view, 8> names = {"Red",  "Orange", "Yellow", "Green",
                                                              "Teal", "Blue",   "Purple", "Pink"};

    static constexpr std::string_view name(std::int64_t index) {
        return index >= 0 && index < std::int64_t(names.size()) ? names[std::size_t(index)] : "None";
    }
};

} // namespace qf
