// quillfen-bench library-edits [--tracks N]: the library screen's model over
// a store of N analysed tracks (in memory). Times setRating of a 1,000-track
// selection 20 times, alternating 3 and 4 stars, the re-read of the rows and
// the rebuild of the lists included, with an undo manager attached. Prints
// the median as rate_selection_ms (thread CPU time).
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
namespace LibraryEditsBench {

int libraryEditsBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "library-edits");
    if (count < 1) return 2;
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true); // one open undo group; nothing else listens

    auto repository = qf::LibraryRepository::open(std::nullopt);
    if (!repository) {
        std::fprintf(stderr, "library-edits: %s\n", repository.error().description().c_str());
        return 1;
    }
    std::fprintf(stderr, "library-edits: storing %ld analysed tracks…\n", count);
    // With features, so the start-up catch-up finds nothing to do.
    const std::vector<std::uint8_t> plane(8, 100);
    const qf::TrackAnalysis analysed(240, qf::BeatGrid(124, 0.1, 4), 5, std::nullopt, 0, 6,
                                     qf::StructureFeatures(plane, plane, plane, plane, plane));
    std::vector<qf::LibraryTrack> generated = qf::bench::generatedLibrary(count);
    for (const auto& g : generated) {
        qf::ImportedMetadata m(g.title);
        m.artist = g.artist;
        m.genre = g.genre;
        m.duration = g.duration;
        auto t = (*repository)->insert(g.path, m, g.dateAdded);
        if (!t || !(*repository)->saveAnalysis(analysed, t->id)) {
            std::fprintf(stderr, "library-edits: could not store %s\n", g.path.c_str());
            return 1;
        }
    }

    auto defaults = qf::UserDefaults::inMemory();
    qf::UndoManager undo;
    qf::LibraryViewModel model(std::move(*repository), *defaults);
    model.undoManager = &undo;
    std::vector<qf::LibraryRepository::TrackID> selection;
    const auto& rows = model.tracks();
    const std::size_t step = std::max<std::size_t>(1, rows.size() / 1000);
    for (std::size_t i = 0; i < rows.size() && selection.size() < 1000; i += step) selection.push_back(rows[i].id);

    std::vector<double> ms;
    for (int round = 0; round < 20; ++round) {
        const double start = qf::bench::threadCpuSeconds();
        model.setRating(round % 2 ? 4 : 3, selection);
        ms.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
    }
    const bool rated = model.track(selection.back())->rating == 4;
    model.cancelAnalysis();
    qf::MainQueue::resetForTesting();
    if (!rated) {
        std::fprintf(stderr, "library-edits: the rating did not reach the rows\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("tracks=%ld selection=%zu rounds=%zu\n", count, selection.size(), ms.size());
    std::printf("rate_selection_max_ms=%s\n", qf::bench::number(ms.back(), 1).c_str());
    std::printf("rate_selection_ms=%s\n", qf::bench::number((ms[9] + ms[10]) / 2, 1).c_str());
    return 0;
}

} // namespace LibraryEditsBench
} // namespace

QF_BENCH_COMMAND("library-edits", "library-edits [--tracks N]", LibraryEditsBench::libraryEditsBench);
