// quillfen-bench header: the real main window (offscreen, the null output)
// takes 1000 crossfader moves, each followed by a turn of the event loop (the
// main queue's coalesced change runs there). Per move it times the header's
// refresh of that change and counts any paint the move caused inside the
// header. Prints the paint count, then, last, the median refresh as
// header_refresh_us (target ≤ 30).
#include "BenchCommand.h"
#include "LaunchedWindow.h"

#include "ZentropeUI/Shell/HeaderBar.h"

#include <QEvent>
#include <cstdio>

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
    bench::LaunchedWindow window("qf-bench-header");
    HeaderBar* header = window.delegate().views().header;
    if (!header) {
        std::fprintf(stderr, "header: no header bar\n");
        return 1;
    }
    PaintCount count;
    header->installEventFilter(&count);
    for (QWidget* w : header->findChildren<QWidget*>()) w->installEventFilter(&count);
    // The same refresh the change ran, timed on its own.
    const double median = bench::medianCrossfaderRefreshUs(window.model(), [header] { header->refresh(); });
    std::printf("header_paints=%ld\n", count.paints);
    std::printf("header_refresh_us=%s\n", bench::number(median, 2).c_str());
    return 0;
}

} // namespace HeaderBench
} // namespace

QF_BENCH_COMMAND("header", "header: 1000 crossfader moves on the real window; the header's refresh and paints",
                 HeaderBench::runHeader);
