#pragma once
// A library model over a file library in a fresh folder, an in-memory user
// defaults store, a read seam that can fail its n-th call and a file-work
// double whose analysis jobs wait until a test lets them end.
#include "../Library/PinnedLocale.h"
#include "../Library/TestLibrary.h"
#include "FakeFileWork.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qf::test {

// The store's own reads, except that the n-th call after failOn(n) fails.
class FailingReads : public LibraryReads {
public:
    explicit FailingReads(LibraryRepository& repository) : inner_(repository) {}
    void failOn(int n) {
        calls_ = 0;
        failAt_ = n;
    }
    static LibraryRepository::Error error() { return {10, "disk I/O error"}; }

    Result<std::vector<LibraryTrack>> allTracks() override { return step([&] { return inner_.allTracks(); }); }
    Result<std::vector<Crate>> allCrates() override { return step([&] { return inner_.allCrates(); }); }
    Result<std::vector<DJSet>> allSets() override { return step([&] { return inner_.allSets(); }); }
    Result<std::vector<TrackID>> trackIDsInCrate(LibraryRepository::CrateID c) override {
        return step([&] { return inner_.trackIDsInCrate(c); });
    }
    Result<std::vector<TrackID>> trackIDsInSet(LibraryRepository::SetID s) override {
        return step([&] { return inner_.trackIDsInSet(s); });
    }
    Result<std::vector<PlayRecord>> history() override { return step([&] { return inner_.history(); }); }
    Result<std::vector<HotCue>> cues(TrackID t) override { return step([&] { return inner_.cues(t); }); }

private:
    template <class F>
    auto step(F&& read) -> decltype(read()) {
        if (++calls_ == failAt_) return std::unexpected(error());
        return read();
    }
    RepositoryReads inner_;
    int calls_ = 0;
    int failAt_ = 0;
};

class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() {
        pinLocaleAndZone();
        repo = lib.repo.get();
    }
    // Jobs still held are let through and every pool job ends before the
    // library folder goes.
    ~ModelFixture() override {
        model.reset();
        work->analysisGate.open();
        work->readGate.open();
        Tasks::setProcessorCountForTesting(0);
    }

    // The model over the library as arranged so far.
    LibraryViewModel& open(bool failing = false) {
        std::unique_ptr<LibraryReads> seam;
        if (failing) {
            auto f = std::make_unique<FailingReads>(*repo);
            reads = f.get();
            seam = std::move(f);
        }
        model = std::make_unique<LibraryViewModel>(std::move(lib.repo), *defaults, std::move(seam), nullptr,
                                                   std::move(artwork),
                                                   systemWork ? LibraryFileWork::system()
                                                              : std::shared_ptr<LibraryFileWork>(work));
        return *model;
    }

    LibraryTrack add(const std::string& name, double dateAdded, std::string title = "Title") {
        return lib.add("/music/" + name + ".mp3", dateAdded, std::move(title));
    }
    void set(const std::string& assignments, std::int64_t id, const SQLiteDatabase::Values& values = {}) {
        SQLiteDatabase::Values all = values;
        all.push_back(SQLiteDatabase::Value::integer(id));
        lib.exec("UPDATE tracks SET " + assignments + " WHERE id = ?", all);
    }
    template <class List>
    std::vector<std::int64_t> ids(const List& list) {
        std::vector<std::int64_t> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    }

    TestLibrary lib;
    LibraryRepository* repo = nullptr;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FailingReads* reads = nullptr;
    std::shared_ptr<FakeFileWork> work = std::make_shared<FakeFileWork>();
    std::unique_ptr<ArtworkStore> artwork; // handed to the next model
    bool systemWork = false;               // the next model runs the real analyser and reader
    std::unique_ptr<LibraryViewModel> model;
};

} // namespace qf::test
