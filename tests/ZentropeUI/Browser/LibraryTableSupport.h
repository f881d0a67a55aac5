/*
 * Answers a library model's reads from plain vectors and maps. The ListLibrary constructor fills a
 * ListReads, keeps a raw pointer to it and hands ownership to the model, so a test can still reach
 * the lists through that pointer while the model lives. Sets aren't among the constructor's
 * arguments: they start empty and have to be filled through the same pointer. A separate generator
 * makes numbered tracks whose fields are computed from the track number, so each run gives the
 * same library.
 */
#pragma once
// A library model over a list of tracks and crates held in memory (no
// store reads), for the panel and table tests and the table screenshot.
#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <map>
#include <memory>
#include <vector>

namespace qf::test {

class ListReads : public LibraryReads {
public:
    std::vector<LibraryTrack> tracks;
    std::vector<Crate> crates;
    std::map<std::int64_t, std::vector<TrackID>> members;
    std::vector<DJSet> sets;
    std::map<std::int64_t, std::vector<TrackID>> setMembers;

    Result<std::vector<LibraryTrack>> allTracks() override { return tracks; }
    Result<std::vector<Crate>> allCrates() override { return crates; }
    Result<std::vector<DJSet>> allSets() override { return sets; }
    // Indexing the map adds an empty list for an unknown id, so a crate with no entry reads as
    // empty and not as an error.
    Result<std::vector<TrackID>> trackIDsInCrate(LibraryRepository::CrateID c) override { return members[c]; }
    Result<std::vector<TrackID>> trackIDsInSet(LibraryRepository::SetID s) override { return setMembers[s]; }
    Result<std::vector<PlayRecord>> history() override { return std::vector<PlayRecord>(); }
    Result<std::vector<HotCue>> cues(TrackID) override { return std::vector<HotCue>(); }
};

struct ListLibrary {
    // Declared before the model, which is built with a reference to it: members are destroyed in
    // reverse order, so the defaults outlive the model.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Not owned: it points into the object the model was given and must not be used after the
    // model is gone.
    ListReads* reads = nullptr;
    std::unique_ptr<LibraryViewModel> model;

    // `artworkDir` empty: no track has an artwork URL.
    explicit ListLibrary(std::vector<LibraryTrack> tracks, std::vector<Crate> crates = {},
                         std::map<std::int64_t, std::vector<std::int64_t>> members = {},
                         const std::string& artworkDir = {}) {
        auto r = std::make_unique<ListReads>();
        r->tracks = std::move(tracks);
        r->crates = std::move(crates);
        r->members = std::move(members);
        // Has to be taken before the move below, which leaves r null.
        reads = r.get();
        auto repo = LibraryRepository::open(std::nullopt);
        model = std::make_unique<LibraryViewModel>(std::move(*repo), *defaults, std::move(r), nullptr,
                                                   artworkDir.empty() ? nullptr
                                                                      : std::make_unique<ArtworkStore>(artworkDir));
    }
    LibraryViewModel& operator*() { return *model; }
    LibraryViewModel* operator->() { return model.get(); }
};

// Tracks 1…n titled "Track 0001" …, with tempo, key and energy.
inline std::vector<LibraryTrack> generatedTracks(int n) {
    std::vector<LibraryTrack> out;
    for (int i = 1; i <= n; ++i) {
        LibraryTrack t;
        t.id = i;
        t.path = "/music/track" + std::to_string(i) + ".mp3";
        char title[32];
        std::snprintf(title, sizeof title, "Track %04d", i);
        t.title = title;
        t.artist = "Artist " + std::to_string(i % 37);
        t.genre = i % 2 ? "House" : "Techno";
        t.album = "Album " + std::to_string(i % 11);
        t.duration = 180 + i % 120;
        // Each track is dated one minute after the one before, so the order by date added is the
        // order by number.
        t.dateAdded = dateFromSecondsSince1970(1.7e9 + i * 60);
        t.bpm = 100 + i % 60;
        t.gridAnchor = 0.1;
        // The number and the second argument both follow from i: track 1 gives (2, 1), track 12
        // gives (1, 0). As 12 is even their parities are tied, so just twelve different pairs
        // occur.
        t.key = MusicalKey::fromCamelot(1 + i % 12, i % 2);
        t.energy = 1 + i % 10;
        t.analysisVersion = 1;
        t.rating = i % 6;
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace qf::test
