// quillfen-bench library-analysis [--tracks N]: the library screen's model
// over the generated library (GeneratedLibrary.h) in a library file, the
// table sorted by title with a BPM filter (120–130, half and double time)
// active. 10,000 of the tracks are stored unanalysed (their tag tempo kept);
// the analysis double answers each at once with the tag's tempo moved by
// -4 … +4 BPM, so some rows enter or leave the filter. The main queue is
// drained as the results arrive from the pool. Prints the longest drain and,
// last, the main thread's CPU time per result as analysis_result_main_us.
#include "BenchCommand.h"
#include "GeneratedLibrary.h"

#include "Core/MainQueue.h"
#include "Library/SQLiteDatabase.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {
namespace LibraryAnalysisBench {

constexpr long kResults = 10000;

qf::StructureFeatures someFeatures() {
    const std::vector<std::uint8_t> plane(8, 100);
    return qf::StructureFeatures(plane, plane, plane, plane, plane);
}

// Answers at once from a table of tempos by path; structure features fail.
class InstantWork : public qf::LibraryFileWork {
public:
    explicit InstantWork(std::unordered_map<std::string, double> tempos) : tempos_(std::move(tempos)) {}
    std::expected<qf::TrackAnalysis, qf::AnalysisError> analyze(const std::string& path, qf::BPMRange,
                                                                qf::TempoStyle) override {
        const auto it = tempos_.find(path);
        const double bpm = it == tempos_.end() ? 120 : it->second;
        return qf::TrackAnalysis(240, qf::BeatGrid(bpm, 0.1, 4), 5, std::nullopt, 0, 6, someFeatures());
    }
    std::expected<qf::StructureFeatures, qf::AnalysisError> structureFeatures(const std::string&) override {
        return std::unexpected(qf::AnalysisError::unreadable("no file"));
    }
    std::optional<qf::ImportedMetadata> readMetadata(const std::string&) override { return std::nullopt; }
    std::expected<std::vector<std::string>, qf::MusicAppLibrary::Failure> musicLibraryFiles() override {
        return std::vector<std::string>();
    }

private:
    std::unordered_map<std::string, double> tempos_;
};

int libraryAnalysisBench(const std::vector<std::string>& args) {
    using Value = qf::SQLiteDatabase::Value;
    const long count = qf::bench::trackCount(args, "library-analysis");
    if (count < 1) return 2;
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true); // drained below as results arrive

    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath(QStringLiteral("library.sqlite")).toStdString();
    std::fprintf(stderr, "library-analysis: storing %ld tracks…\n", count);
    if (!qf::bench::writeGeneratedLibrary(file, count, "library-analysis")) return 1;

    // Every n-th track unanalysed, the rest with features (no catch-up).
    const long results = std::min(kResults, count);
    const long every = std::max(1L, count / results);
    const auto tracks = qf::bench::generatedLibrary(count);
    std::unordered_map<std::string, double> tempos;
    {
        auto db = qf::SQLiteDatabase::open(file.string());
        if (!db) return 1;
        auto written = (*db)->transaction([&]() -> qf::SQLiteDatabase::Result<void> {
            long made = 0;
            for (long i = 0; i < count; ++i) {
                const auto& t = tracks[std::size_t(i)];
                if (i % every == 0 && made < results) {
                    ++made;
                    tempos[t.path] = t.bpm.value_or(120) + double(made % 9) - 4;
                    auto r = (*db)->run("UPDATE tracks SET bpm = NULL, grid_anchor = NULL, analysis_version = 0 "
                                        "WHERE id = ?",
                                        {Value::integer(t.id)});
                    if (!r) return r;
                } else {
                    auto r = (*db)->run("INSERT INTO track_features (track_id, version, data) VALUES (?, ?, ?)",
                                        {Value::integer(t.id), Value::integer(qf::StructureFeatures::version),
                                         Value::blob(someFeatures().encoded())});
                    if (!r) return r;
                }
            }
            return {};
        });
        if (!written) {
            std::fprintf(stderr, "library-analysis: %s\n", written.error().description().c_str());
            return 1;
        }
    }

    auto repository = qf::LibraryRepository::open(file);
    if (!repository) {
        std::fprintf(stderr, "library-analysis: %s\n", repository.error().description().c_str());
        return 1;
    }
    auto defaults = qf::UserDefaults::inMemory();
    auto work = std::make_shared<InstantWork>(std::move(tempos));
    double start = qf::bench::threadCpuSeconds();
    qf::LibraryViewModel model(std::move(*repository), *defaults, nullptr, nullptr, nullptr, work);
    qf::TrackFilter filter;
    filter.bpmMin = 120;
    filter.bpmMax = 130;
    model.filter = filter;
    model.sortOrder = {{qf::TrackColumn::title, true}};
    const double setupMs = (qf::bench::threadCpuSeconds() - start) * 1e3;
    const std::size_t visibleBefore = model.visibleTracks().size();

    double mainSeconds = 0, longestDrain = 0;
    const double wallStart = qf::bench::wallSeconds();
    while (model.analysisProgress()) {
        start = qf::bench::threadCpuSeconds();
        const int ran = qf::MainQueue::drain();
        const double spent = qf::bench::threadCpuSeconds() - start;
        mainSeconds += spent;
        longestDrain = std::max(longestDrain, spent);
        if (ran == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (qf::bench::wallSeconds() - wallStart > 600) {
            std::fprintf(stderr, "library-analysis: the results did not all arrive\n");
            return 1;
        }
    }
    qf::MainQueue::drain();
    const double wallS = qf::bench::wallSeconds() - wallStart;

    // The lists must be what a rebuild from scratch gives.
    const auto shown = model.visibleTracks();
    model.filter = filter;
    const bool agrees = shown == model.visibleTracks();
    qf::MainQueue::resetForTesting();
    if (!agrees) {
        std::fprintf(stderr, "library-analysis: the lists differ from a rebuild\n");
        return 1;
    }
    std::printf("tracks=%ld results=%ld visible_before=%zu visible_after=%zu setup_ms=%s wall_s=%s\n", count,
                results, visibleBefore, shown.size(), qf::bench::number(setupMs, 1).c_str(),
                qf::bench::number(wallS, 2).c_str());
    std::printf("longest_drain_ms=%s\n", qf::bench::number(longestDrain * 1e3, 2).c_str());
    std::printf("analysis_result_main_us=%s\n", qf::bench::number(mainSeconds * 1e6 / double(results), 1).c_str());
    return 0;
}

} // namespace LibraryAnalysisBench
} // namespace

QF_BENCH_COMMAND("library-analysis", "library-analysis [--tracks N]", LibraryAnalysisBench::libraryAnalysisBench);
