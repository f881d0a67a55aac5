// quillfen-bench menus: the real main window (offscreen, the null output)
// takes 1000 crossfader moves, each followed by a turn of the event loop.
// Per move it times the menu bar's refresh of that change and counts the
// actions the moves changed (0: a move touches no menu). Prints the count,
// then, last, the median refresh as menu_refresh_us (target ≤ 20).
#include "BenchCommand.h"
#include "LaunchedWindow.h"

#include "ZentropeApp/AppCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <cstdio>

namespace {
namespace MenusBench {

using namespace qf;

int runMenus(const std::vector<std::string>&) {
    bench::LaunchedWindow window("qf-bench-menus");
    app::AppCommands* commands = window.delegate().commands();
    if (!commands) {
        std::fprintf(stderr, "menus: no menu bar\n");
        return 1;
    }
    long changes = 0;
    for (QMenu* m : commands->menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions()) QObject::connect(a, &QAction::changed, [&changes] { ++changes; });
    // The same refresh the change ran, timed on its own.
    const double median = bench::medianCrossfaderRefreshUs(window.model(), [commands] { commands->refresh(); });
    std::printf("menu_action_changes=%ld\n", changes);
    std::printf("menu_refresh_us=%s\n", bench::number(median, 2).c_str());
    return 0;
}

} // namespace MenusBench
} // namespace

QF_BENCH_COMMAND("menus", "menus: 1000 crossfader moves on the real window; the menu bar's refresh",
                 MenusBench::runMenus);
