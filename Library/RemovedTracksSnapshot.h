#pragma once
// The undo record of removing tracks from the library: their rows, crate
// memberships and cues as they were just before the deletion. Set places,
// feature blobs and the links from their plays are not kept.
#include "Library/Crate.h"
#include "Library/HotCue.h"
#include "Library/LibraryTrack.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qf {

struct RemovedTracksSnapshot {
    std::vector<LibraryTrack> tracks{};             // in the order asked for; missing ids add nothing
    std::vector<CrateMembership> memberships{};     // track by track, in that order
    std::map<std::int64_t, std::vector<HotCue>> cues{}; // every id asked for; ascending slot

    bool operator==(const RemovedTracksSnapshot&) const = default;
};

} // namespace qf
