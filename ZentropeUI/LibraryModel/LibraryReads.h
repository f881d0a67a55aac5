#pragma once
// The store reads the library model makes, behind one interface so tests can
// put a failing store in front of a real one. The model writes through the
// repository itself.
#include "Library/LibraryRepository.h"

namespace qf {

class LibraryReads {
public:
    using TrackID = LibraryRepository::TrackID;
    template <class T>
    using Result = LibraryRepository::Result<T>;

    virtual ~LibraryReads() = default;
    virtual Result<std::vector<LibraryTrack>> allTracks() = 0;
    virtual Result<std::vector<Crate>> allCrates() = 0;
    virtual Result<std::vector<DJSet>> allSets() = 0;
    virtual Result<std::vector<TrackID>> trackIDsInCrate(LibraryRepository::CrateID crate) = 0;
    virtual Result<std::vector<TrackID>> trackIDsInSet(LibraryRepository::SetID set) = 0;
    virtual Result<std::vector<PlayRecord>> history() = 0;
    virtual Result<std::vector<HotCue>> cues(TrackID track) = 0;
};

// The reads of one repository, which must outlive it.
class RepositoryReads : public LibraryReads {
public:
    explicit RepositoryReads(LibraryRepository& repository) : repository_(repository) {}
    Result<std::vector<LibraryTrack>> allTracks() override { return repository_.allTracks(); }
    Result<std::vector<Crate>> allCrates() override { return repository_.allCrates(); }
    Result<std::vector<DJSet>> allSets() override { return repository_.allSets(); }
    Result<std::vector<TrackID>> trackIDsInCrate(LibraryRepository::CrateID crate) override {
        return repository_.trackIDsInCrate(crate);
    }
    Result<std::vector<TrackID>> trackIDsInSet(LibraryRepository::SetID set) override {
        return repository_.trackIDsInSet(set);
    }
    Result<std::vector<PlayRecord>> history() override { return repository_.history(); }
    Result<std::vector<HotCue>> cues(TrackID track) override { return repository_.cues(track); }

private:
    LibraryRepository& repository_;
};

} // namespace qf
