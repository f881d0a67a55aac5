// quillfen-bench watch [--dirs D] [--files F]: builds a tree of D folders
// holding F audio files (empty) once, then prints the time of the catch-up
// listing from the distant past (WatchedFolder::files) as watch_scan_ms and,
// last, the median main-thread time of FolderWatcher::start() (the stream
// and its watch on every folder) over 5 start/stop runs as watch_start_ms
// (wall clock; its thread CPU time is printed before it). The watches below
// the root are added in the background: watch_walk_ms is the time from start()
// until they are all in place, and files made in the root and in the first
// and last folder at once and half a second after start() must all come in
// (watch_first_second_seen, of 6).
#include "BenchCommand.h"
#include "Core/Process.h"

#include "Files/InotifyEventStream.h"
#include "Library/FolderWatcher.h"
#include "Library/WatchedFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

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
    // Nothing made during the background walk may be missed.
    qf::files::InotifyEventStream stream(folder, &qf::WatchedFolder::isCandidate);
    QSet<QString> seen;
    stream.setCallback([&](std::vector<qf::files::FileEvent> events) {
        for (const auto& e : events)
            if (e.arrived) seen.insert(e.path);
    });
    double walkMs = -1;
    const double walkStart = qf::bench::wallSeconds();
    stream.setWalkedCallback([&] { walkMs = (qf::bench::wallSeconds() - walkStart) * 1e3; });
    if (!stream.start()) {
        std::fprintf(stderr, "watch: the inotify stream did not start\n");
        return 1;
    }
    const std::vector<fs::path> targets{root, folders.front(), folders.back()};
    auto make = [&](const char* name) {
        for (const fs::path& t : targets) std::ofstream(t / name) << "x";
    };
    make("at once.mp3");
    QElapsedTimer clock;
    clock.start();
    bool madeLater = false;
    while (clock.elapsed() < 5000 && (seen.size() < 6 || walkMs < 0)) {
        if (!madeLater && clock.elapsed() >= 500) {
            make("half a second.mp3");
            madeLater = true;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (madeLater && walkMs >= 0) stream.flushNow();
    }
    stream.stop();

    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    std::printf("dirs=%ld files=%ld\n", dirs, files);
    std::printf("watch_scan_ms=%s\n", number(scanMs, 1).c_str());
    std::printf("watch_walk_ms=%s\n", number(walkMs, 1).c_str());
    std::printf("watch_first_second_seen=%s\n", number(double(seen.size()), 0).c_str());
    std::printf("watch_start_max_ms=%s\n", number(ms.back(), 1).c_str());
    std::printf("watch_start_cpu_ms=%s\n", number(cpuMs[cpuMs.size() / 2], 1).c_str());
    std::printf("watch_start_ms=%s\n", number(ms[ms.size() / 2], 1).c_str());
    if (seen.size() < 6) {
        std::fprintf(stderr, "watch: %lld of 6 files made during the first second came in\n",
                     static_cast<long long>(seen.size()));
        return 1;
    }
    return 0;
}

} // namespace WatchBench
} // namespace

QF_BENCH_COMMAND("watch", "[--dirs D] [--files F]  (defaults 5000, 50000; target: watch_start_ms <= 10)",
                 WatchBench::watchBench);
