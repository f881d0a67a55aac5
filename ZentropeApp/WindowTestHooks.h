#pragma once
// Launch arguments that let a script check the window: "--window-shot FILE"
// writes a PNG of the main view after 8 s and quits; "--resize-test" (with
// "--resize-height" also the height) resizes the window 160 times, 30 ms
// apart, printing each step's time; "--dump-menus" prints the File and
// Library menus after 1.5 s and quits. They are no developer mode: the tour,
// watching and session saving all run. Main thread.
#include "ZentropeUI/AppModel/LaunchArguments.h"

#include <QString>
#include <functional>
#include <string>

class QMenuBar;

namespace qf::app {

class AppDelegate;

namespace windowhooks {

struct Timing {
    int shotMs = 8000;
    int menusMs = 1500;
    int resizeMs = 30;
};

// Where the hooks write and how they end; by default standard output and
// error (flushed at each line) and QCoreApplication::exit.
struct Output {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;
    std::function<void(int)> quit;
    static Output standard();
};

inline constexpr int resizeSteps = 160;

// The width and height of resize step `step` (its height only with
// "--resize-height"; else `currentHeight`).
int resizeWidth(int step);
int resizeHeight(int step, bool varyHeight, int currentHeight);
// "RESIZE step 3 width 1145 height 640 took 5.3 ms", whatever the locale.
std::string resizeLine(int step, int width, int height, double ms);
// The File and Library menus of `bar`, one line each ("" without them).
std::string menuPrintout(const QMenuBar& bar);

} // namespace windowhooks

class WindowTestHooks {
public:
    // Arms the hooks `arguments` ask for, in the order "--window-shot",
    // "--resize-test", "--dump-menus"; each at most once per delegate.
    static void install(const LaunchArguments& arguments, AppDelegate& delegate, windowhooks::Timing timing = {},
                        windowhooks::Output output = windowhooks::Output::standard());
};

} // namespace qf::app
