/*
 * Dispatches the developer launch jobs and renders the stills some of them ask for.
 * runIfRequested() turns the arguments into one plan and starts the matching entries of a Jobs
 * table. The widget stills share a route: prepareStill() sizes and shows the tree, renderAt()
 * paints it into an image and writePNG() saves it. The snapshot run is a coroutine, because it has
 * to go back to the event loop between staging, warm-up and the final picture.
 */
#include "ZentropeUI/Harness/DevSnapshotRun.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/DevSnapshot.h"
#include "ZentropeUI/Harness/HarnessJobs.h"
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/SnapshotScenes.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/ThemeEditorView.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace qf::DevSnapshot {

namespace {

constexpr double stillScale = 2;
constexpr QSize flagPreviewPixels{1160, 800};
constexpr std::array<double, 3> flagPreviewTimes{0.0, 0.7, 1.9};
constexpr QSize themeStillPoints{1140, 660};

QSize pointsOf(const harness::StillSize& size) {
    return {int(std::lround(size.width)), int(std::lround(size.height))};
}

// The image holds the widget's points times `ratio`: 1140 × 660 points at ratio 2 give 2280 × 1320
// pixels. An image that cannot be allocated comes back null, which writePNG() refuses, so the
// failure reaches the exit status.
QImage renderAt(QWidget& widget, double ratio) {
    const QSize pixels(int(std::lround(widget.width() * ratio)), int(std::lround(widget.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // Makes the painter work in points; without it the widget would cover only the top left
    // quarter of a ratio 2 image.
    image.setDevicePixelRatio(ratio);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Theme::background());
    widget.render(&image);
    return image;
}

// `arguments` and `plan` are taken by value so that copies live in the coroutine frame; the
// caller's references may be gone by the time it resumes.
harness::Job snapshotJob(AppModel& model, LaunchArguments arguments, harness::HarnessPlan plan) {
    // The model can be destroyed while the job is suspended, so this pointer is checked after
    // every co_await before the model is touched again.
    const QPointer<AppModel> self(&model);
    auto staging = harness::stageSnapshot(model, arguments, plan.seek);
    co_await staging;
    if (!self) co_return;
    auto settle = harness::sleep(harness::beforeView);
    co_await settle;
    if (!self) co_return;
    std::unique_ptr<MainView> view = makeSnapshotView(*self, pointsOf(plan.size));
    // The first render lays out and loads what the views draw; thrown away.
    renderAt(*view, 1);
    auto between = harness::sleep(harness::betweenRenders);
    co_await between;
    if (!self) co_return;
    const QImage still = renderAt(*view, stillScale);
    const bool written = writePNG(still, plan.path);
    // Destroyed here, not with the coroutine frame, so the widgets are gone before the process is
    // told to end.
    view.reset();
    harness::endProcess(written ? 0 : 1, false);
}

} // namespace

Jobs programJobs() {
    Jobs jobs;
    jobs.flagPreview = [](const QString& prefix) { harness::endProcess(writeFlagPreview(prefix) ? 0 : 1, true); };
    jobs.themeSnapshot = [](const QString& path) { harness::endProcess(writeThemeStill(path) ? 0 : 1, true); };
    jobs.padModes = [](AppModel& model, const QStringList& modes) {
        harness::applyPadModes(model, modes).start();
    };
    jobs.benchRun = [](AppModel& model, const LaunchArguments& arguments) { harness::startBenchRun(model, arguments); };
    jobs.automixRender = [](AppModel& model, const QString& path) { harness::startAutomixRender(model, path); };
    jobs.snapshotRun = startSnapshotRun;
    jobs.watchFolder = [](AppModel& model, const QString& folder) {
        model.startWatching(folder, LibraryDate(std::chrono::duration<double>(WallClock::secondsSinceEpoch())));
    };
    return jobs;
}

void runIfRequested(AppModel& model, const LaunchArguments& arguments) {
    runIfRequested(model, arguments, programJobs());
}

// An empty slot in `jobs` is skipped, so a caller may fill in only the ones it cares about. The
// first switch returns for the two previews, which keeps everything below from starting beside
// them.
void runIfRequested(AppModel& model, const LaunchArguments& arguments, const Jobs& jobs) {
    using Job = harness::HarnessPlan::Job;
    const harness::HarnessPlan plan = harness::planHarness(arguments);
    switch (plan.job) {
    case Job::flagPreview:
        if (jobs.flagPreview) jobs.flagPreview(plan.path);
        return;
    case Job::themeSnapshot:
        if (jobs.themeSnapshot) jobs.themeSnapshot(plan.path);
        return;
    default:
        break;
    }
    // Sits between the switches so that the pad modes are started before a bench, render or
    // snapshot job, and also when "--pad-modes" is the only argument.
    if (plan.padModes && jobs.padModes) jobs.padModes(model, *plan.padModes);
    switch (plan.job) {
    case Job::automixRender:
        // The bench run watches its folder itself; the render has none of its own.
        if (auto folder = arguments.value(u"--watch-folder"); folder && jobs.watchFolder) jobs.watchFolder(model, *folder);
        // Set even if the job's slot is empty, and before the job starts, so nothing it plays is
        // heard at the old volume.
        model.masterVolume = 0.0;
        if (jobs.automixRender) jobs.automixRender(model, plan.path);
        return;
    case Job::benchRun:
        model.masterVolume = 0.0;
        if (jobs.benchRun) jobs.benchRun(model, arguments);
        return;
    case Job::snapshotRun:
        if (jobs.snapshotRun) jobs.snapshotRun(model, arguments, plan);
        return;
    default:
        return;
    }
}

void prepareStill(QWidget& widget, QSize points) {
    // Has to be set before show(), or the window would appear on the screen. The events processed
    // at the end deliver what the show and the resize have queued, so the tree is laid out when
    // the caller draws it.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.setFixedSize(points);
    widget.show();
    QCoreApplication::processEvents();
}

QImage renderStill(QWidget& widget, QSize points) {
    prepareStill(widget, points);
    return renderAt(widget, stillScale);
}

bool writeFlagPreview(const QString& prefix) {
    FlagRenderer* renderer = FlagRenderer::shared();
    if (!renderer) return false;
    // A failed picture does not stop the loop: the remaining times are still rendered and written,
    // and the result only reports that one is missing.
    bool all = true;
    for (std::size_t i = 0; i < flagPreviewTimes.size(); ++i) {
        const QImage image = renderer->renderImage(QSizeF(flagPreviewPixels), flagPreviewTimes[i],
                                                   FlagRenderer::Style{1, 1.0}, nullptr, {0, 0, 0, 1});
        const QString path = prefix + u'-' + QString::number(i) + QStringLiteral(".png");
        if (image.isNull() || !writePNG(image, path)) all = false;
    }
    return all;
}

bool writeThemeStill(const QString& path) {
    ThemeEditorView editor;
    return writePNG(renderStill(editor, themeStillPoints), path);
}

std::unique_ptr<MainView> makeSnapshotView(AppModel& model, QSize points) {
    auto view = std::make_unique<MainView>(model.mainViewHost(), LayoutSettings::shared());
    view->setPresentsDialogs(false);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Theme::background());
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    const AppViews views = installAppViews(*view, model, LayoutSettings::shared());
    // Drawn available, as on the window (a still is never clicked).
    if (views.header) views.header->setShowThemes([] { ThemeWindow::show(); });
    // The views are installed by now, so the events processed here reach them too, and relayout()
    // then works at the final size.
    prepareStill(*view, points);
    view->relayout();
    return view;
}

void startSnapshotRun(AppModel& model, const LaunchArguments& arguments, const harness::HarnessPlan& plan) {
    snapshotJob(model, arguments, plan).start();
}

} // namespace qf::DevSnapshot
