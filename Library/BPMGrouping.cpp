#include "Library/BPMGrouping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace qf {

namespace {

std::string fixed(double v, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

} // namespace

std::string BPMGroup::label() const {
    if (width >= 1) return fixed(std::trunc(lower), 0) + "\u2013" + fixed(std::trunc(lower + width - 1), 0);
    return fixed(lower, 1) + "\u2013" + fixed(lower + width - 0.1, 1);
}

bool BPMGroup::operator==(const BPMGroup& other) const {
    return lower == other.lower && width == other.width &&
           std::equal(tracks.begin(), tracks.end(), other.tracks.begin(), other.tracks.end(),
                      [](const LibraryTrack& a, const LibraryTrack& b) { return a.id == b.id; });
}

BPMGrouping::Result BPMGrouping::groups(const std::vector<LibraryTrack>& tracks, double width) {
    Result result;
    // An infinite width would make every band's lower bound NaN.
    if (!(width > 0) || !std::isfinite(width)) {
        result.unknown = tracks;
        return result;
    }
    std::map<double, std::vector<const LibraryTrack*>> bands;
    for (const LibraryTrack& t : tracks) {
        const auto bpm = t.displayBPM();
        // An infinite tempo has no band.
        if (!bpm || !(*bpm > 0) || !std::isfinite(*bpm)) {
            result.unknown.push_back(t);
            continue;
        }
        bands[width * std::floor(*bpm / width)].push_back(&t);
    }
    result.groups.reserve(bands.size());
    for (auto& [lower, members] : bands) {
        std::stable_sort(members.begin(), members.end(),
                         [](const LibraryTrack* a, const LibraryTrack* b) { return *a->displayBPM() < *b->displayBPM(); });
        BPMGroup g{.lower = lower, .width = width};
        g.tracks.reserve(members.size());
        for (const LibraryTrack* t : members) g.tracks.push_back(*t);
        result.groups.push_back(std::move(g));
    }
    return result;
}

} // namespace qf
