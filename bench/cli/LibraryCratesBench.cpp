// quillfen-bench library-crates [--tracks N]: the library screen's model over
// the generated library (GeneratedLibrary.h) stored in an in-memory library
// with 20 crates of 1,000 tracks and 10 sets of 50. Twenty times, 500 tracks
// not in the first crate are added to it and the add is undone; both include
// the model's reload. Prints the medians (thread CPU time) as crate_undo_ms
// and, last, crate_add_ms.
#include "BenchCommand.h"
#include "GeneratedLibrary.h"

#include "Core/MainQueue.h"
#include "Model/UndoManager.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace LibraryCratesBench {

// Takes its own copy because nth_element reorders the values. Only the element at size / 2 has to
// land in its sorted place, so no full sort is needed. For an even count this is the upper of the
// two middle values: 20 samples give index 10, the eleventh smallest. The vector must not be
// empty.
double middle(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

int libraryCratesBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "library-crates");
    if (count < 1) return 2;
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true); // undo groups close when the queue is drained

    auto opened = qf::LibraryRepository::open(std::nullopt);
    if (!opened) {
        std::fprintf(stderr, "library-crates: %s\n", opened.error().description().c_str());
        return 1;
    }
    // Used only while filling the store: *opened is moved into the model further down, and nothing
    // touches repo after that.
    auto& repo = **opened;
    double start = qf::bench::wallSeconds();
    std::vector<qf::LibraryRepository::TrackID> ids;
    ids.reserve(std::size_t(count));
    for (const auto& t : qf::bench::generatedLibrary(count)) {
        qf::ImportedMetadata m(t.title);
        m.artist = t.artist;
        m.genre = t.genre;
        m.duration = t.duration;
        m.tagBPM = t.displayBPM();
        auto stored = repo.insert(t.path, m, t.dateAdded);
        if (!stored) {
            std::fprintf(stderr, "library-crates: %s\n", stored.error().description().c_str());
            return 1;
        }
        ids.push_back(stored->id);
    }
    const std::size_t n = ids.size();
    // Indexes wrap at n, so a small library still yields slices of full size, with ids used again.
    // With n = 100,000, slice(19000, 1000) is ids 19,000 to 19,999; with n = 10,000, slice(30000,
    // 500) starts again at ids[0].
    auto slice = [&](std::size_t from, std::size_t size) {
        std::vector<qf::LibraryRepository::TrackID> out;
        for (std::size_t i = 0; i < size; ++i) out.push_back(ids[(from + i) % n]);
        return out;
    };
    std::vector<qf::LibraryRepository::CrateID> crates;
    for (int c = 0; c < 20; ++c) {
        auto crate = repo.createCrate("Crate " + std::to_string(c));
        // Crate c takes positions 1000c to 1000c + 999, so in a large enough library the 20 crates
        // share no track and end at 19,999. The sets start at 50,000, clear of both the crates and
        // the tracks added in the rounds.
        if (!crate || !repo.addTracks(slice(std::size_t(c) * 1000, 1000), crate->id)) return 1;
        crates.push_back(crate->id);
    }
    for (int s = 0; s < 10; ++s) {
        auto set = repo.createSet("Set " + std::to_string(s));
        if (!set || !repo.setTracks(slice(50000 + std::size_t(s) * 50, 50), set->id)) return 1;
    }
    const double fillS = qf::bench::wallSeconds() - start;

    auto defaults = qf::UserDefaults::inMemory();
    // start is reused with another clock: the fill above is wall time, while everything from here
    // on is this thread's CPU time. The two readings can't be subtracted from each other.
    start = qf::bench::threadCpuSeconds();
    qf::LibraryViewModel model(std::move(*opened), *defaults);
    const double createMs = (qf::bench::threadCpuSeconds() - start) * 1e3;
    qf::UndoManager undo;
    // Attached after the creation has been timed and before the first add, so that each add can be
    // undone through it.
    model.undoManager = &undo;

    std::vector<double> addMs, undoMs;
    for (int round = 0; round < 20; ++round) {
        // Each round moves on by 500 tracks: round 0 adds positions 30,000 to 30,499, round 19
        // adds 39,500 to 39,999.
        const auto adding = slice(30000 + std::size_t(round) * 500, 500); // none in the first crate
        start = qf::bench::threadCpuSeconds();
        model.addTracks(adding, crates.front());
        addMs.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
        // Closes this add's undo group before undo() runs, so the undo reverts exactly one add. It
        // stays outside both timed spans.
        qf::MainQueue::drain();
        start = qf::bench::threadCpuSeconds();
        undo.undo();
        undoMs.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
        qf::MainQueue::drain();
        // Guards the figures: the first crate has to be back at its 1,000 tracks, or the next
        // round would start from a larger crate and time different work.
        if (model.crateTrackIDs().at(crates.front()).size() != 1000) {
            std::fprintf(stderr, "library-crates: the undo left the crate changed\n");
            return 1;
        }
    }
    qf::MainQueue::resetForTesting();
    std::printf("tracks=%ld crates=20 sets=10 rounds=20 fill_s=%s create_ms=%s\n", count,
                qf::bench::number(fillS, 1).c_str(), qf::bench::number(createMs, 1).c_str());
    std::printf("crate_undo_ms=%s\n", qf::bench::number(middle(undoMs), 1).c_str());
    std::printf("crate_add_ms=%s\n", qf::bench::number(middle(addMs), 1).c_str());
    return 0;
}

} // namespace LibraryCratesBench
} // namespace

QF_BENCH_COMMAND("library-crates", "library-crates [--tracks N]", LibraryCratesBench::libraryCratesBench);
