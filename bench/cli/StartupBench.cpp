// quillfen-bench startup [--tracks N]: the app model's construction on a
// library file of N generated tracks (GeneratedLibrary.h, each stored as
// analysed), on the null output. Prints each construction step's wall
// time and, last, app_start_ms: from the start of the construction until the
// first tick is armed (target ≤ 1,500 ms for 100,000 tracks).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"

#include "Audio/NullOutput.h"
#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/AppModel/AppModel.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace StartupBench {

namespace fs = std::filesystem;

// Writes a library into a temporary folder, builds one AppModel on it and times that construction
// alone. The model reports its progress through services.onStep, whose callback collects names and
// times in marks; durations are worked out from them only after the model is up. Progress and
// errors go to stderr, the figures to stdout. A bad track count returns 2, a failed run 1.
int startupBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "startup");
    if (count < 1) return 2;
    // QCoreApplication keeps referring to argc and argv, so both are locals that last as long as
    // app.
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const qf::TempDir temp("qf-startup-bench");
    if (temp.path().empty()) {
        std::fprintf(stderr, "startup: no temporary folder\n");
        return 1;
    }
    const fs::path& folder = temp.path();

    const double writeStart = qf::bench::wallSeconds();
    if (!qf::bench::writeGeneratedLibrary(folder / "library.sqlite", count, "startup")) return 1;
    std::fprintf(stderr, "startup: wrote %ld tracks in %s s\n", count,
                 qf::bench::number(qf::bench::wallSeconds() - writeStart, 1).c_str());

    auto defaults = qf::UserDefaults::inMemory();
    std::vector<std::pair<std::string, double>> marks;
    qf::AppModel::Services services;
    services.output = std::make_unique<qf::audio::NullOutputBackend>();
    // A raw pointer: defaults keeps ownership and has to outlive the model.
    services.defaults = defaults.get();
    services.onStep = [&marks](std::string_view step) { marks.emplace_back(std::string(step), qf::bench::wallSeconds()); };
    const auto arguments = qf::LaunchArguments::parse(
        {QStringLiteral("quillfen-bench"), QStringLiteral("--library"), QString::fromStdString(folder.string())});

    // Taken after the services and arguments are ready, so their cost stays out of app_start_ms.
    const double start = qf::bench::wallSeconds();
    auto model = std::make_unique<qf::AppModel>(arguments, std::move(services));
    const double armed = qf::bench::wallSeconds();
    if (!model->tickTask() || !model->tickTask()->isRunning() || long(model->library().tracks->size()) != count) {
        std::fprintf(stderr, "startup: the model did not start on %ld tracks\n", count);
        return 1;
    }

    std::printf("tracks=%ld\n", count);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // A step lasts until the next mark, the last one until armed: marks at 10.000 and 10.020 s
        // with armed at 10.050 s print 20.0 and 30.0 ms. Time before the first mark counts only in
        // app_start_ms.
        const double end = i + 1 < marks.size() ? marks[i + 1].second : armed;
        std::printf("step_%s_ms=%s\n", marks[i].first.c_str(), qf::bench::number((end - marks[i].second) * 1000, 1).c_str());
    }
    std::printf("app_start_ms=%s\n", qf::bench::number((armed - start) * 1000, 1).c_str());
    model.reset();
    return 0;
}

} // namespace StartupBench
} // namespace

QF_BENCH_COMMAND("startup", "startup [--tracks N]: the app model's start-up on a generated library",
                 StartupBench::startupBench);
