// quillfen-bench library-model [--tracks N]: the library screen's model over
// the generated library (GeneratedLibrary.h), the table sorted by artist.
// Times the creation, the first sort (which prepares the artist keys) and
// 100 search keystrokes: each assigns the search text one letter longer
// (a new word starts again from its first letter), the rebuild of the lists
// included. Prints the median keystroke as search_rebuild_ms (thread CPU time).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"

#include "Core/MainQueue.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace LibraryModelBench {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int libraryModelBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "library-model");
    if (count < 1) return 2;
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true); // the coalesced notices wait; nothing here listens

    auto repository = qf::LibraryRepository::open(std::nullopt);
    if (!repository) {
        std::fprintf(stderr, "library-model: %s\n", repository.error().description().c_str());
        return 1;
    }
    auto defaults = qf::UserDefaults::inMemory();
    auto reads = std::make_unique<qf::bench::GeneratedReads>(qf::bench::generatedLibrary(count));

    double start = qf::bench::threadCpuSeconds();
    qf::LibraryViewModel model(std::move(*repository), *defaults, std::move(reads));
    const double createMs = (qf::bench::threadCpuSeconds() - start) * 1e3;

    start = qf::bench::threadCpuSeconds();
    model.sortOrder = {{qf::TrackColumn::artist, true}};
    const double firstSortMs = (qf::bench::threadCpuSeconds() - start) * 1e3;

    // Words of the generated titles, artists and genres, typed letter by letter.
    const char* const phrases[] = {"night", "summer dance", "daft", "deep house", "velvet 12", "luna",
                                   "techno", "ocean wave", "bj\u00F6rk", "gold", "storm 7", "dj sam",
                                   "afro", "echo", "river light"};
    std::vector<double> ms;
    std::size_t shown = 0;
    for (std::size_t p = 0; ms.size() < 100; p = (p + 1) % std::size(phrases)) {
        const QString phrase = QString::fromUtf8(phrases[p]);
        for (qsizetype n = 1; n <= phrase.size() && ms.size() < 100; ++n) {
            const QString text = phrase.left(n);
            start = qf::bench::threadCpuSeconds();
            model.searchText = text;
            ms.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
            shown += model.visibleTracks().size();
        }
    }
    qf::MainQueue::resetForTesting();
    std::printf("tracks=%ld keystrokes=%zu mean_rows=%zu\n", count, ms.size(), shown / ms.size());
    std::printf("create_ms=%s\n", qf::bench::number(createMs, 1).c_str());
    std::printf("first_sort_ms=%s\n", qf::bench::number(firstSortMs, 1).c_str());
    std::printf("search_rebuild_max_ms=%s\n", qf::bench::number(*std::max_element(ms.begin(), ms.end()), 2).c_str());
    std::printf("search_rebuild_ms=%s\n", qf::bench::number(median(ms), 2).c_str());
    return 0;
}

} // namespace LibraryModelBench
} // namespace

QF_BENCH_COMMAND("library-model", "library-model [--tracks N]", LibraryModelBench::libraryModelBench);
