#pragma once
// The snapshot harness: the launch dispatch and its stills. The
// application's launch jobs call runIfRequested once, inside the app
// model's construction, before the window exists; without a harness
// argument it does nothing. Main thread.
//
// Stills render a widget tree made for them off screen: fixed to its size
// in points, shown and polished, then drawn into an image of twice the size
// at pixel ratio 2. A still that is not written ends the process with
// status 1; stdout stays silent.
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Harness/HarnessArguments.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace qf {
class AppModel;
class MainView;
} // namespace qf

namespace qf::DevSnapshot {

// What the dispatch starts; tests record the calls instead.
struct Jobs {
    std::function<void(const QString& prefix)> flagPreview;
    std::function<void(const QString& path)> themeSnapshot;
    std::function<void(AppModel&, const QStringList& modes)> padModes;
    std::function<void(AppModel&, const LaunchArguments&)> benchRun;
    std::function<void(AppModel&, const QString& path)> automixRender;
    std::function<void(AppModel&, const LaunchArguments&, const harness::HarnessPlan&)> snapshotRun;
    std::function<void(AppModel&, const QString& folder)> watchFolder;
};
// The program's own jobs.
Jobs programJobs();

// Reads the arguments and starts the jobs in this order: the cloth preview
// or else the theme still (each ends the process; nothing else starts),
// the pad-mode scene, then with "--bench" the automix render or the bench
// run (master volume 0 first), else the snapshot run.
void runIfRequested(AppModel& model, const LaunchArguments& arguments);
void runIfRequested(AppModel& model, const LaunchArguments& arguments, const Jobs& jobs);

// Makes `widget` a still's tree: not on screen, fixed to `points`, shown
// and polished.
void prepareStill(QWidget& widget, QSize points);
// prepareStill, then the widget drawn at pixel ratio 2 over the theme's
// background (ARGB32 premultiplied, sRGB).
QImage renderStill(QWidget& widget, QSize points);

// The three cloth stills: prefix + "-0.png", "-1.png", "-2.png" at t = 0,
// 0.7 and 1.9 s. True when all three were written (false without a renderer).
bool writeFlagPreview(const QString& prefix);
// ThemeEditorView at 1140 × 660 points into `path`; true when written.
bool writeThemeStill(const QString& path);
// The snapshot view: a second MainView with every view installed on the
// model, dialogs left to the main window, on the theme's background.
std::unique_ptr<MainView> makeSnapshotView(AppModel& model, QSize points);

// The snapshot run: the staging, 0.3 s, the view, a warm-up render, 0.1 s,
// the final render into `plan.path`; ends the process with 0 when written,
// else 1 (QCoreApplication::exit, through harness::endProcess).
void startSnapshotRun(AppModel& model, const LaunchArguments& arguments, const harness::HarnessPlan& plan);

} // namespace qf::DevSnapshot
