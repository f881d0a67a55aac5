// quillfen-bench defaults [--saves N]: the main-thread time of one save of
// the user defaults, a 200-key store like the program's (Booleans, doubles,
// texts, integer arrays and a column-layout blob), each save after one
// changed value. Prints the median as defaults_save_ms.
#include "BenchCommand.h"

#include "Core/Process.h"
#include "Settings/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
namespace DefaultsBench {

// Returns 2 for a bad count and 1 when a save fails; the figures are printed only if every save
// succeeded.
int defaultsBench(const std::vector<std::string>& args) {
    long saves = 200;
    // Stops one short of the end so that args[i + 1] exists; a trailing --saves without a value is
    // ignored and leaves 200. A word that is not a number parses as 0 and is refused below.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--saves") saves = std::strtol(args[i + 1].c_str(), nullptr, 10);
    if (saves < 1) {
        std::fprintf(stderr, "defaults: --saves needs a positive count\n");
        return 2;
    }
    qf::TempDir dir("qf-bench-defaults");
    const QString path = QString::fromStdString((dir / "defaults.json").string());
    qf::UserDefaults store(path);
    // Each of the 24 columns ends in a comma, so the empty object appended after them keeps the
    // JSON valid.
    QByteArray columns = "{\"columns\":[";
    for (int c = 0; c < 24; ++c) columns += "{\"id\":\"column" + QByteArray::number(c) + "\",\"visible\":true,\"width\":120},";
    columns += "{}]}";
    store.setData("library.tableColumns", columns);
    // Keys 1 to 199 plus the blob make 200. The remainder by 4 picks the kind: key 1 is the double
    // 0.1, key 2 a text, key 3 the array {3, 6, 10}, key 4 false and key 8 true.
    for (int i = 1; i < 200; ++i) {
        const QString key = QStringLiteral("bench.key") + QString::number(i);
        switch (i % 4) {
        case 0: store.setBool(key, i % 8 == 0); break;
        case 1: store.setDouble(key, i * 0.1); break;
        case 2: store.setString(key, QStringLiteral("/srv/music/folder ") + QString::number(i)); break;
        default: store.setIntArray(key, {i % 11, (i + 3) % 11, (i + 7) % 11}); break;
        }
    }
    // Writes the full store once, untimed, so that each timed save follows a single change.
    if (!store.sync()) {
        std::fprintf(stderr, "defaults: could not write %s\n", path.toUtf8().constData());
        return 1;
    }
    std::vector<double> ms;
    ms.reserve(std::size_t(saves));
    for (long n = 0; n < saves; ++n) {
        // Key 1 already holds a double, so its kind stays the same. The first value, 0, differs
        // from the stored 0.1 and each later one from the one before, so no save finds the store
        // unchanged. The clock starts after this call.
        store.setDouble("bench.key1", double(n));
        const double start = qf::bench::wallSeconds();
        const bool ok = store.sync();
        ms.push_back((qf::bench::wallSeconds() - start) * 1e3);
        if (!ok) return 1;
    }
    // The minimum, maximum and ranks below are read by position. For 200 saves the 90th percentile
    // is index 179 (199 × 0.9, cut down) and the median index 100.
    std::sort(ms.begin(), ms.end());
    std::printf("saves=%ld  min_ms=%s  p90_ms=%s  max_ms=%s\n", saves, qf::bench::number(ms.front(), 3).c_str(),
                qf::bench::number(ms[std::size_t(double(ms.size() - 1) * 0.9)], 3).c_str(), qf::bench::number(ms.back(), 3).c_str());
    std::printf("defaults_save_ms=%s\n", qf::bench::number(ms[ms.size() / 2], 3).c_str());
    return 0;
}

} // namespace DefaultsBench
} // namespace

QF_BENCH_COMMAND("defaults", "defaults [--saves N]", DefaultsBench::defaultsBench);
