// quillfen-bench menus: the real main window (offscreen, the null output)
// takes 1000 crossfader moves, each followed by a turn of the event loop.
// Per move it times the menu bar's refresh of that change and counts the
// actions the moves changed (0: a move touches no menu). Prints the count,
// then, last, the median refresh as menu_refresh_us (target ≤ 20).
#include "BenchCommand.h"
#include "OffscreenApp.h"

#include "Audio/NullOutput.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppCommands.h"
#include "ZentropeApp/AppDelegate.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
namespace MenusBench {

using namespace qf;

int runMenus(const std::vector<std::string>&) {
    bench::OffscreenApp offscreen("qf-bench-menus");
    auto defaults = UserDefaults::inMemory();
    app::AppDelegate delegate(*defaults);
    delegate.adjustServices = [](AppModel::Services& services) {
        services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    };
    delegate.launch();
    delegate.window()->resize(1440, 900);
    (void)QTest::qWaitForWindowExposed(delegate.window(), 5000);
    QTest::qWait(200);
    app::AppCommands* commands = delegate.commands();
    if (!commands) {
        std::fprintf(stderr, "menus: no menu bar\n");
        return 1;
    }
    long changes = 0;
    for (QMenu* m : commands->menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions()) QObject::connect(a, &QAction::changed, [&changes] { ++changes; });

    AppModel& model = delegate.model();
    std::vector<double> refreshUs;
    refreshUs.reserve(1000);
    QElapsedTimer timer;
    for (int i = 0; i < 1000; ++i) {
        model.crossfader = (i % 200) / 100.0 - 1;
        QCoreApplication::processEvents();
        // The same refresh the change ran, timed on its own.
        timer.start();
        commands->refresh();
        refreshUs.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    QCoreApplication::processEvents();
    std::nth_element(refreshUs.begin(), refreshUs.begin() + long(refreshUs.size() / 2), refreshUs.end());
    std::printf("menu_action_changes=%ld\n", changes);
    std::printf("menu_refresh_us=%s\n", bench::number(refreshUs[refreshUs.size() / 2], 2).c_str());
    return 0;
}

} // namespace MenusBench
} // namespace

QF_BENCH_COMMAND("menus", "menus: 1000 crossfader moves on the real window; the menu bar's refresh",
                 MenusBench::runMenus);
