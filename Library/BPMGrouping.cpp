/*
 * Turns the index bands computed by the header template into groups of copied tracks, and formats
 * band labels. The grouping rules live in that template alone, so both forms of the result agree.
 */
#include "Library/BPMGrouping.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

namespace {

std::string fixed(double v, int decimals) {
    char buf[400];
    // The longest finite double has 309 integer digits, so the buffer always fits and the error
    // code goes unread.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

} // namespace

std::string BPMGroup::label() const {
    // Lower 120 and width 4 give 120 and 123, the last whole tempo inside the band.
    if (width >= 1) return fixed(std::trunc(lower), 0) + "\u2013" + fixed(std::trunc(lower + width - 1), 0);
    // Lower 120 and width 0.5 give 120.0 and 120.4.
    return fixed(lower, 1) + "\u2013" + fixed(lower + width - 0.1, 1);
}

bool BPMGroup::operator==(const BPMGroup& other) const {
    return lower == other.lower && width == other.width &&
           std::equal(tracks.begin(), tracks.end(), other.tracks.begin(), other.tracks.end(),
                      [](const LibraryTrack& a, const LibraryTrack& b) { return a.id == b.id; });
}

BPMGrouping::Result BPMGrouping::groups(const std::vector<LibraryTrack>& tracks, double width) {
    const Indices bands = indices(tracks, width);
    Result result;
    result.groups.reserve(bands.groups.size());
    for (const Band& band : bands.groups) {
        BPMGroup g{.lower = band.lower, .width = width};
        g.tracks.reserve(band.rows.size());
        for (std::size_t i : band.rows) g.tracks.push_back(tracks[i]);
        result.groups.push_back(std::move(g));
    }
    result.unknown.reserve(bands.unknown.size());
    for (std::size_t i : bands.unknown) result.unknown.push_back(tracks[i]);
    return result;
}

} // namespace qf
