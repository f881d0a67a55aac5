// quillfen-bench watch [--dirs D] [--files F]: builds a tree of D folders
// holding F audio files (empty) once, then prints the time of the catch-up
// listing from the distant past (WatchedFolder::files) as watch_scan_ms and,
// last, the median main-thread time of FolderWatcher::start() (the stream
// and its watch on every folder) over 5 start/stop runs as watch_start_ms
// (wall clock; its thread CPU time is printed before it).
#include "BenchCommand.h"
#include "Core/Process.h"

#include "Library/FolderWatcher.h"
#include "Library/WatchedFolder.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace WatchBench {

namespace fs = std::filesystem;
using qf::bench::number;
using qf::bench::option;

int watchBench(const std::vector<std::string>& args) {
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // the inotify stream's notifier
    const long dirs = option(args, "--dirs", 5000), files = option(args, "--files", 50000);
    if (dirs < 1 || files < 0) {
        std::fprintf(stderr, "watch: --dirs needs a positive count, --files one of 0 or more\n");
        return 2;
    }

    qf::TempDir dir("qf-bench-watch");
    const fs::path root = dir / "Downloads";
    // Folders two deep (artist / album), files spread evenly over them.
    std::vector<fs::path> folders;
    for (long d = 0; d < dirs; ++d) {
        folders.push_back(root / ("Artist " + std::to_string(d / 10)) / ("Album " + std::to_string(d)));
        fs::create_directories(folders.back());
    }
    for (long f = 0; f < files; ++f)
        std::ofstream(folders[std::size_t(f % dirs)] / ("Track " + std::to_string(f) + ".mp3"));
    const QString folder = QString::fromStdString(root.string());

    double start = qf::bench::wallSeconds();
    const auto listed = qf::WatchedFolder::files(folder, qf::distantPast());
    const double scanMs = (qf::bench::wallSeconds() - start) * 1e3;
    if (listed.size() != files) {
        std::fprintf(stderr, "watch: listed %lld of %ld files\n", static_cast<long long>(listed.size()), files);
        return 1;
    }

    std::vector<double> ms, cpuMs;
    for (int run = 0; run < 5; ++run) {
        qf::FolderWatcher watcher(folder, [](QStringList) {});
        start = qf::bench::wallSeconds();
        const double cpu = qf::bench::threadCpuSeconds();
        const bool started = watcher.start();
        ms.push_back((qf::bench::wallSeconds() - start) * 1e3);
        cpuMs.push_back((qf::bench::threadCpuSeconds() - cpu) * 1e3);
        if (!started) {
            std::fprintf(stderr, "watch: the watcher did not start\n");
            return 1;
        }
        watcher.stop();
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    std::printf("dirs=%ld files=%ld\n", dirs, files);
    std::printf("watch_scan_ms=%s\n", number(scanMs, 1).c_str());
    std::printf("watch_start_max_ms=%s\n", number(ms.back(), 1).c_str());
    std::printf("watch_start_cpu_ms=%s\n", number(cpuMs[cpuMs.size() / 2], 1).c_str());
    std::printf("watch_start_ms=%s\n", number(ms[ms.size() / 2], 1).c_str());
    return 0;
}

} // namespace WatchBench
} // namespace

QF_BENCH_COMMAND("watch", "[--dirs D] [--files F]  (defaults 5000, 50000; target: watch_start_ms <= 100)",
                 WatchBench::watchBench);
