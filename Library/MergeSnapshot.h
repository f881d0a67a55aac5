#pragma once
// The undo record of a duplicate merge: the keeper as it was, what the merge
// added to or re-pointed at it, and the removed duplicates.
#include "Library/Crate.h"
#include "Library/HotCue.h"
#include "Library/LibraryTrack.h"
#include "Library/RemovedTracksSnapshot.h"

#include <cstdint>
#include <vector>

namespace qf {

struct MergeSnapshot {
    // A set_tracks row (by rowid) and the duplicate it pointed at before.
    struct MovedSetRow {
        std::int64_t rowID;
        std::int64_t trackID;
        bool operator==(const MovedSetRow&) const = default;
    };
    // A history row and the duplicate it pointed at before.
    struct MovedPlay {
        std::int64_t id;
        std::int64_t trackID;
        bool operator==(const MovedPlay&) const = default;
    };

    LibraryTrack keeper{};                        // read before any change: its rating and colour come back
    std::vector<HotCue> keeperCues{};             // likewise, by slot
    std::vector<CrateMembership> addedMemberships{};
    std::vector<MovedSetRow> movedSetRows{};
    std::vector<MovedPlay> movedHistory{};
    RemovedTracksSnapshot removed{};              // the deleted duplicates

    bool operator==(const MergeSnapshot&) const = default;
};

} // namespace qf
