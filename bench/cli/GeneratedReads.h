#pragma once
// The library model's reads over a generated library: the tracks in the
// store's order (newest added first) and the crates given, without members.
#include "ZentropeUI/LibraryModel/LibraryReads.h"

#include <algorithm>
#include <vector>

namespace qf::bench {

class GeneratedReads : public LibraryReads {
public:
    explicit GeneratedReads(std::vector<LibraryTrack> tracks) : tracks_(std::move(tracks)) {
        std::sort(tracks_.begin(), tracks_.end(), [](const LibraryTrack& a, const LibraryTrack& b) {
            return a.dateAdded != b.dateAdded ? a.dateAdded > b.dateAdded : a.id > b.id;
        });
    }
    Result<std::vector<LibraryTrack>> allTracks() override { return tracks_; }
    Result<std::vector<Crate>> allCrates() override { return crates; }
    Result<std::vector<DJSet>> allSets() override { return std::vector<DJSet>(); }
    Result<std::vector<TrackID>> trackIDsInCrate(LibraryRepository::CrateID) override { return std::vector<TrackID>(); }
    Result<std::vector<TrackID>> trackIDsInSet(LibraryRepository::SetID) override { return std::vector<TrackID>(); }
    Result<std::vector<PlayRecord>> history() override { return std::vector<PlayRecord>(); }
    Result<std::vector<HotCue>> cues(TrackID) override { return std::vector<HotCue>(); }

    std::vector<Crate> crates;

private:
    std::vector<LibraryTrack> tracks_;
};

} // namespace qf::bench
