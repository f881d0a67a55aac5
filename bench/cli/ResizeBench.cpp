// quillfen-bench resize: the real window on the null output runs the resize
// test's 160 steps in-process (offscreen, empty folders, no tour); the median
// step is printed last as resize_step_ms (target ≤ 8, half a frame at 60 Hz).
#include "BenchCommand.h"
#include "OffscreenApp.h"

#include "Audio/NullOutput.h"
#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace ResizeBench {

using namespace qf;

// Starts the application delegate with the resize test switched on and collects its results
// through callbacks while the event loop runs. Each reported line yields one step time, and the
// exit callback stores the code and quits the loop. The times are then sorted for the maximum and
// the median, provided the code is 0 and exactly 160 steps arrived.
int runResize(const std::vector<std::string>&) {
    bench::OffscreenApp offscreen("qf-bench-resize");
    QApplication& app = offscreen.app();
    QTemporaryDir folder;
    auto defaults = UserDefaults::inMemory();
    defaults->setBool(QStringLiteral("tour.completed"), true);
    app::AppDelegate delegate(*defaults, LaunchArguments::parse({QStringLiteral("quillfen-bench"),
                                                                 QStringLiteral("--library"), folder.path(),
                                                                 QStringLiteral("--resize-test")}));
    // Set before model() is called below, so the output is already replaced by the null one when
    // the services are put together.
    delegate.adjustServices = [](AppModel::Services& services) {
        services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    };
    std::vector<double> steps;
    int code = -1;
    delegate.hookTiming.resizeMs = 0;
    delegate.hookOutput = {[&](const std::string& line) {
                               // "... took 5.3 ms"
                               const auto at = line.rfind(" took ");
                               // The offset of 6 is the length of " took ", because from_chars
                               // doesn't skip leading spaces. It stops at the space before "ms",
                               // so "took 5.3 ms" gives 5.3. A line without a number adds no step,
                               // and the count check below then notices the gap.
                               double ms = 0;
                               if (at != std::string::npos &&
                                   std::from_chars(line.data() + at + 6, line.data() + line.size(), ms).ec == std::errc())
                                   steps.push_back(ms);
                           },
                           [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                           [&](int c) {
                               code = c;
                               QCoreApplication::quit();
                           }};
    delegate.model();
    delegate.launch();
    // Gives up after two minutes. This quits without touching code, which stays at -1 unless the
    // exit callback ran, so a hang is reported as a failure.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    app.exec();
    if (code != 0 || steps.size() != 160) {
        std::fprintf(stderr, "resize: %zu steps, ended with %d\n", steps.size(), code);
        return 1;
    }
    std::sort(steps.begin(), steps.end());
    std::printf("steps=%zu\n", steps.size());
    std::printf("resize_max_ms=%s\n", bench::number(steps.back(), 1).c_str());
    // With 160 sorted values the middle pair sits at indices 79 and 80: 5.2 and 5.4 print as 5.30.
    // The fixed indices rely on the size check above.
    std::printf("resize_step_ms=%s\n", bench::number((steps[79] + steps[80]) / 2, 2).c_str());
    return 0;
}

} // namespace ResizeBench
} // namespace

QF_BENCH_COMMAND("resize", "resize: the window test hook's 160 resize steps on the real window (offscreen)",
                 ResizeBench::runResize);
