// quillfen-bench header: the real main window (offscreen, the null output)
// takes 1000 crossfader moves, each followed by a turn of the event loop (the
// main queue's coalesced change runs there). Per move it times the header's
// refresh of that change and counts any paint the move caused inside the
// header. Prints the paint count, then, last, the median refresh as
// header_refresh_us (target ≤ 30).
#include "BenchCommand.h"
#include "OffscreenApp.h"

#include "Audio/NullOutput.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Shell/HeaderBar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
namespace HeaderBench {

using namespace qf;

struct PaintCount : QObject {
    long paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

int runHeader(const std::vector<std::string>&) {
    bench::OffscreenApp offscreen("qf-bench-header");
    auto defaults = UserDefaults::inMemory();
    app::AppDelegate delegate(*defaults);
    delegate.adjustServices = [](AppModel::Services& services) {
        services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    };
    delegate.launch();
    delegate.window()->resize(1440, 900);
    (void)QTest::qWaitForWindowExposed(delegate.window(), 5000);
    QTest::qWait(200);
    HeaderBar* header = delegate.views().header;
    if (!header) {
        std::fprintf(stderr, "header: no header bar\n");
        return 1;
    }
    PaintCount count;
    header->installEventFilter(&count);
    for (QWidget* w : header->findChildren<QWidget*>()) w->installEventFilter(&count);

    AppModel& model = delegate.model();
    std::vector<double> refreshUs;
    refreshUs.reserve(1000);
    QElapsedTimer timer;
    for (int i = 0; i < 1000; ++i) {
        model.crossfader = (i % 200) / 100.0 - 1;
        QCoreApplication::processEvents();
        // The same refresh the change ran, timed on its own.
        timer.start();
        header->refresh();
        refreshUs.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    QCoreApplication::processEvents();
    std::nth_element(refreshUs.begin(), refreshUs.begin() + long(refreshUs.size() / 2), refreshUs.end());
    std::printf("header_paints=%ld\n", count.paints);
    std::printf("header_refresh_us=%s\n", bench::number(refreshUs[refreshUs.size() / 2], 2).c_str());
    return 0;
}

} // namespace HeaderBench
} // namespace

QF_BENCH_COMMAND("header", "header: 1000 crossfader moves on the real window; the header's refresh and paints",
                 HeaderBench::runHeader);
