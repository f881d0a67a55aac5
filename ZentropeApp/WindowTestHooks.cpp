/*
 * Runs the window's test jobs from launch arguments: a PNG shot, a timed resize sweep and a menu
 * printout. install() only arms timers; the work happens later in the event loop, with text and
 * exit code going through the replaceable Output. The armed jobs share one Run, so the first to
 * finish ends the program for all of them. The delegate, and for the menus the window, are held
 * weakly because they may be gone when a timer fires.
 */
#include "ZentropeApp/WindowTestHooks.h"

#include "ZentropeApp/AppDelegate.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <memory>

namespace qf::app {

namespace windowhooks {

namespace {

void writeLine(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // Flushed per line, so a reader on a pipe sees each line at once.
    std::fflush(stream);
}

std::string number(int value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // to_chars writes no terminating zero, so the length comes from its end pointer. The longest
    // int, -2147483648, takes 11 of the 16 bytes.
    return std::string(buffer, end);
}

} // namespace

Output Output::standard() {
    return {[](const std::string& line) { writeLine(stdout, line); },
            [](const std::string& line) { writeLine(stderr, line); }, [](int code) { QCoreApplication::exit(code); }};
}

// A triangle wave with a period of 80 steps, 15 pixels each: step 0 gives 1100, step 39 gives
// 1685, step 40 peaks at 1700, step 79 gives 1115 and step 80 is back at 1100.
int resizeWidth(int step) {
    const int k = step % 80;
    return k < 40 ? 1100 + 15 * k : 1700 - 15 * (k - 40);
}

// A sawtooth with a period of 40 steps: 640 at step 0, 991 at step 39, then 640 again at step 40.
// Without varyHeight the current height passes through.
int resizeHeight(int step, bool varyHeight, int currentHeight) {
    return varyHeight ? 640 + (9 * step) % 360 : currentHeight;
}

std::string resizeLine(int step, int width, int height, double ms) {
    // Never printf: Qt sets the C locale from the environment.
    char buffer[32];
    // One decimal place: 12.34 ms at step 0 reads "RESIZE step 0 width 1100 height 640 took 12.3
    // ms".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed, 1).ptr;
    return "RESIZE step " + number(step) + " width " + number(width) + " height " + number(height) + " took " +
           std::string(buffer, end) + " ms";
}

// Titles must match exactly, so a mnemonic such as "&File" would drop that menu. With no match the
// text is empty, which armMenus() checks before printing.
std::string menuPrintout(const QMenuBar& bar) {
    std::string text;
    for (QAction* top : bar.actions()) {
        QMenu* menu = top->menu();
        if (!menu || (menu->title() != u"File" && menu->title() != u"Library")) continue;
        text += "[" + menu->title().toStdString() + "]\n";
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                text += "  ----\n";
                continue;
            }
            QString title = item->text();
            // Qt shows "&&" in an item's text as a single ampersand; the printout follows what the
            // user sees.
            title.replace(QStringLiteral("&&"), QStringLiteral("&"));
            std::string line = "  " + title.toStdString();
            // PortableText keeps the key names the same on every platform and in every language.
            if (!item->shortcut().isEmpty())
                line += "  (" + item->shortcut().toString(QKeySequence::PortableText).toStdString() + ")";
            if (!item->isVisible()) line += "  [hidden]";
            text += line + "\n";
        }
    }
    return text;
}

} // namespace windowhooks

namespace {

using namespace windowhooks;

// What the armed hooks share: the output and whether one has already ended
// the run (a later one then does nothing).
struct Run {
    Output output;
    bool ended = false;
    // The first caller decides the exit code: a failed shot ending with 1 is not overruled by a
    // later menu printout's 0.
    void end(int code) {
        if (ended) return;
        ended = true;
        output.quit(code);
    }
};

void armShot(const QString& path, QPointer<AppDelegate> delegate, int delay, std::shared_ptr<Run> run) {
    QTimer::singleShot(delay, delegate.data(), [path, delegate, run] {
        if (run->ended) return;
        const auto fail = [&](const QString& reason) {
            run->output.err(QStringLiteral("Couldn\u2019t write the window shot to %1: %2").arg(path, reason).toStdString());
            run->end(1);
        };
        // Grabs the central view, not the window, so the menu bar is not in the picture.
        MainView* view = delegate ? delegate->mainView() : nullptr;
        if (!view) return fail(QStringLiteral("there is no main window"));
        const QImage image = view->grab().toImage();
        if (image.isNull()) return fail(QStringLiteral("the window could not be drawn"));
        // Either the old file or the whole new one; never a part.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
        if (!image.save(&file, "PNG")) {
            file.cancelWriting();
            return fail(QStringLiteral("the picture could not be encoded as PNG"));
        }
        // The target file is replaced only here, and that can still fail, so success is reported
        // after it.
        if (!file.commit()) return fail(file.errorString());
        run->end(0);
    });
}

void armResize(bool varyHeight, QPointer<AppDelegate> delegate, int interval, std::shared_ptr<Run> run) {
    auto* timer = new QTimer(delegate.data());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, delegate, varyHeight, step, run] {
        if (run->ended) {
            timer->stop();
            return;
        }
        QMainWindow* window = delegate ? delegate->window() : nullptr;
        if (!window) return; // no step without a window
        // The clock covers geometry, layout and painting; it is read before the line is written,
        // so output time is not counted.
        QElapsedTimer elapsed;
        elapsed.start();
        const int width = resizeWidth(*step);
        const int height = resizeHeight(*step, varyHeight, window->height());
        // The bottom-left corner stays; y grows downward.
        const QRect old = window->geometry();
        // With the old top at 100 and height 700, a new height of 640 moves the top to 160, and
        // the lower edge stays at 800.
        const QRect wanted(old.left(), old.top() + old.height() - height, width, height);
        window->setGeometry(wanted);
        // Layout requests are posted events; delivering them now keeps their cost inside this
        // step's time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (MainView* view = delegate->mainView()) view->relayout();
        // repaint() paints at once, whereas update() would leave the painting until after the
        // clock is read.
        window->repaint();
        run->output.out(resizeLine(*step, width, height, double(elapsed.nsecsElapsed()) / 1e6));
        if (++*step >= resizeSteps) {
            timer->stop();
            run->end(0);
        }
    });
    timer->start();
}

void armMenus(QPointer<QMainWindow> window, QObject* context, int delay, std::shared_ptr<Run> run) {
    QTimer::singleShot(delay, context, [window, run] {
        if (run->ended) return;
        if (window) {
            std::string text = menuPrintout(*window->menuBar());
            if (!text.empty()) {
                text.pop_back(); // the sink ends the line
                run->output.out(text);
            }
        }
        // Ends with 0 even if the window is gone or nothing was printed.
        run->end(0);
    });
}

} // namespace

void WindowTestHooks::install(const LaunchArguments& arguments, AppDelegate& delegate, Timing timing, Output output) {
    static constexpr char armedKey[] = "qf.windowTestHooks";
    // The mark sits on the delegate, so a second install() on the same one arms nothing.
    if (delegate.property(armedKey).toBool()) return;
    delegate.setProperty(armedKey, true);
    auto run = std::make_shared<Run>();
    run->output = std::move(output);
    const QPointer<AppDelegate> weak(&delegate);
    if (const std::optional<QString> path = arguments.value(u"--window-shot")) armShot(*path, weak, timing.shotMs, run);
    if (arguments.has(u"--resize-test")) armResize(arguments.has(u"--resize-height"), weak, timing.resizeMs, run);
    if (arguments.has(u"--dump-menus")) armMenus(QPointer<QMainWindow>(delegate.window()), &delegate, timing.menusMs, run);
}

} // namespace qf::app
