#pragma once
// The library in tempo bands of a fixed width (120–123, 124–127, …), each
// band slowest first, and the tracks without a usable tempo apart. Pure.
#include "Library/LibraryTrack.h"

#include <array>
#include <string>
#include <vector>

namespace qf {

struct BPMGroup {
    double lower = 0; // a whole multiple of width
    double width = 0;
    std::vector<LibraryTrack> tracks{}; // slowest first

    double id() const { return lower; }
    double upper() const { return lower + width; } // exclusive
    // "120–123" for widths of 1 or more, "120.0–120.4" below.
    std::string label() const;

    // Tracks compare by id only.
    bool operator==(const BPMGroup& other) const;
};

struct BPMGrouping {
    // The widths offered to the user, in menu order.
    static constexpr std::array<double, 3> bandWidths = {4.0, 8.0, 12.0};

    struct Result {
        std::vector<BPMGroup> groups{};        // by lower, ascending
        std::vector<LibraryTrack> unknown{};   // no tempo above 0, in the given order
    };

    // The tempo is the analysed BPM, else the tag BPM, used as it is (no half
    // or double time). A width not above 0 puts every track in `unknown`.
    static Result groups(const std::vector<LibraryTrack>& tracks, double width);
};

} // namespace qf
