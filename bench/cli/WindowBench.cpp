// quillfen-bench window: the time from this process's start to the first
// paint of the main window (offscreen platform, empty folders, no saved
// frame), printed last as window_first_paint_ms (target ≤ 1,000 ms).
#include "BenchCommand.h"
#include "OffscreenApp.h"

#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Foundation/FontSetup.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {
namespace WindowBench {

using namespace qf;

// Seconds since boot at which this process started (/proc/self/stat, field 22).
double processStartSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')'); // the name may hold blanks
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Fields after the name start at field 3.
    if (fields.size() < 20) return -1;
    return fields[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
}

double bootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class FirstPaint : public QObject {
public:
    double at = -1;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0) {
            at = bootSeconds();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(o, e);
    }
};

int runWindow(const std::vector<std::string>&) {
    const double started = processStartSeconds();
    bench::OffscreenApp offscreen("qf-bench-window");
    QApplication& app = offscreen.app();
    auto defaults = UserDefaults::inMemory();
    defaults->setBool(QStringLiteral("tour.completed"), true); // no dimmed window
    app::AppDelegate delegate(*defaults);
    FirstPaint probe;
    delegate.showMainWindow();
    delegate.mainView()->installEventFilter(&probe);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    if (probe.at < 0 || started < 0) {
        std::fprintf(stderr, "no paint, or no process start time\n");
        return 1;
    }
    std::printf("window_first_paint_ms=%s\n", bench::number((probe.at - started) * 1000, 1).c_str());
    return 0;
}

} // namespace WindowBench
} // namespace

QF_BENCH_COMMAND("window", "window: process start to the main window's first paint (offscreen, empty folders)",
                 WindowBench::runWindow);
