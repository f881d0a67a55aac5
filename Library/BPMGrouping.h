#pragma once
// The library in tempo bands of a fixed width (120–123, 124–127, …), each
// band slowest first, and the tracks without a usable tempo apart. Pure.
#include "Library/LibraryTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

    // The same bands as positions in the given range, so a list of shared
    // rows is grouped where it lies, without copying a track.
    struct Band {
        double lower = 0;
        std::vector<std::size_t> rows{}; // slowest first
        bool operator==(const Band&) const = default;
    };
    struct Indices {
        std::vector<Band> groups{};          // by lower, ascending
        std::vector<std::size_t> unknown{};  // in the given order
        bool operator==(const Indices&) const = default;
    };

    // The tempo is the analysed BPM, else the tag BPM, used as it is (no half
    // or double time). A width not above 0 puts every track in `unknown`.
    static Result groups(const std::vector<LibraryTrack>& tracks, double width);

    // Over any random-access range of LibraryTrack.
    template <class Range>
    static Indices indices(const Range& tracks, double width);

    // The tempo a band is chosen by; none when it is missing, not above 0 or not finite.
    static std::optional<double> tempo(const LibraryTrack& track) {
        const auto bpm = track.displayBPM();
        if (!bpm || !(*bpm > 0) || !std::isfinite(*bpm)) return std::nullopt;
        return bpm;
    }
};

template <class Range>
BPMGrouping::Indices BPMGrouping::indices(const Range& tracks, double width) {
    Indices result;
    const std::size_t n = std::size_t(std::end(tracks) - std::begin(tracks));
    const auto first = std::begin(tracks);
    // An infinite width would make every band's lower bound NaN.
    if (!(width > 0) || !std::isfinite(width)) {
        result.unknown.resize(n);
        for (std::size_t i = 0; i < n; ++i) result.unknown[i] = i;
        return result;
    }
    // One pass into the bands (few), then one sort per band by (tempo,
    // position): the position keeps equal tempos in the given order.
    std::vector<std::pair<double, std::vector<std::pair<double, std::size_t>>>> bands;
    std::map<double, std::size_t> bandOf;
    for (std::size_t i = 0; i < n; ++i) {
        const LibraryTrack& t = first[std::ptrdiff_t(i)];
        const auto bpm = tempo(t);
        if (!bpm) {
            result.unknown.push_back(i);
            continue;
        }
        const double lower = width * std::floor(*bpm / width);
        const auto [at, added] = bandOf.try_emplace(lower, bands.size());
        if (added) bands.push_back({lower, {}});
        bands[at->second].second.emplace_back(*bpm, i);
    }
    std::sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.groups.reserve(bands.size());
    for (auto& [lower, members] : bands) {
        std::sort(members.begin(), members.end());
        Band band{lower, {}};
        band.rows.reserve(members.size());
        for (const auto& m : members) band.rows.push_back(m.second);
        result.groups.push_back(std::move(band));
    }
    return result;
}

} // namespace qf
