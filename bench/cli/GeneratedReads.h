#pragma once
// The library model's reads over a generated library: the tracks in the
// store's order (newest added first) and the crates given, without members.
#include "Analysis/TrackAnalysis.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/LibraryModel/LibraryReads.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Every track taken as analysed: the figures are the views' own, not the
// analysis queue's.
inline void markAnalysed(std::vector<LibraryTrack>& tracks) {
    for (auto& t : tracks)
        if (t.needsAnalysis()) t.analysisVersion = TrackAnalysis::currentVersion;
}

// The library model over `tracks` on an in-memory store; null, reported on
// stderr under `command`, when the store can't open.
inline std::unique_ptr<LibraryViewModel> generatedLibraryModel(std::vector<LibraryTrack> tracks,
                                                               UserDefaults& defaults, const char* command) {
    auto repository = LibraryRepository::open(std::nullopt);
    if (!repository) {
        std::fprintf(stderr, "%s: %s\n", command, repository.error().description().c_str());
        return nullptr;
    }
    return std::make_unique<LibraryViewModel>(std::move(*repository), defaults,
                                              std::make_unique<GeneratedReads>(std::move(tracks)));
}

} // namespace qf::bench
