/*
 * Builds the window and the model on demand and ties their lifetimes to one object. launch() goes
 * through showMainWindow(), whose first call creates the window with its views, menus and frame
 * keeper and asks model() for the app model; model() in turn sets up the theme store before the
 * model itself. Theme changes come back through repaintWindow(), and the application's aboutToQuit
 * signal leads to quitCleanlyOnce(). The destructor takes things down by hand, views first, while
 * the model and the store still exist.
 */
#include "ZentropeApp/AppDelegate.h"

#include "Desktop/Alerts.h"
#include "Desktop/DesktopServices.h"
#include "Window/WindowFrame.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Controllers/MIDILearnHost.h"
#include "ZentropeUI/Harness/DevSnapshotRun.h"
#include "ZentropeUI/Harness/TutorialDirector.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Skins/ThemeEditorView.h"

#include <QApplication>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QScreen>

namespace qf::app {

AppDelegate::AppDelegate(UserDefaults& defaults, QObject* parent)
    : AppDelegate(defaults, LaunchArguments::ofProcess(), parent) {}

AppDelegate::AppDelegate(UserDefaults& defaults, LaunchArguments arguments, QObject* parent)
    : QObject(parent), defaults_(defaults), arguments_(std::move(arguments)) {
    // Without an application object nothing is connected, and the orderly quit does not run by
    // itself.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::quitCleanlyOnce);
    showThemes = [] { ThemeWindow::show(); };
    ThemeWindow::setOnMake([this](QWidget& window) { keepThemeWindow(window); });
}

namespace {
// Saves the kept frame whenever the window hides (closing only hides it).
class SaveOnHide : public QObject {
public:
    // Filter and keeper are both children of the themes window, so the keeper may be deleted
    // first; the QPointer then reads null and the save is skipped.
    SaveOnHide(window::FrameKeeper* keeper, QObject* parent) : QObject(parent), keeper_(keeper) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide && keeper_) keeper_->save();
        // False lets the event go on to the window; the filter only watches.
        return false;
    }

private:
    QPointer<window::FrameKeeper> keeper_;
};
} // namespace

// Runs through the hook set in the constructor. With no frame to restore, the window is centred in
// the visible rectangle: in 1920 x 1040 at the origin, an 800 x 600 window gets its top-left
// corner at (560, 220). With no such rectangle it stays where it is.
void AppDelegate::keepThemeWindow(QWidget& window) {
    auto* keeper = new window::FrameKeeper(&window, defaults_, QString::fromLatin1(ThemeWindow::frameName), &window);
    window.installEventFilter(new SaveOnHide(keeper, &window));
    if (!keeper->restore()) {
        if (const auto visible = window::FrameKeeper::visibleRect(&window)) {
            QRect frame(QPoint(), window.size());
            frame.moveCenter(visible->center());
            window.move(frame.topLeft());
        }
    }
    // Null until the main window is built; a themes window made before that gets no shortcuts
    // here.
    if (commands_) commands_->addWindowShortcuts(&window);
}

AppDelegate::~AppDelegate() {
    // The themes window goes before the theme store it shows.
    ThemeWindow::destroy();
    // The hook captures this object and must not be called after it is gone.
    ThemeWindow::setOnMake({});
    // The window's views go before the models they show.
    window_.reset();
    // The store is shared only once model() has made it. The shared pointer is cleared here
    // because the store itself dies with the members, after this body.
    if (themes_) ThemeStore::setShared(nullptr);
}

AppModel& AppDelegate::model() {
    if (!model_) {
        AppModel::Services services;
        services.defaults = &defaults_;
        services.chooseFolder = [](const AppModel::FolderRequest& r, std::function<void(QString)> done) {
            desktop::services().panels->chooseFolder({r.title, r.message, r.prompt, r.startFolder}, std::move(done));
        };
        // The question callback is kept by the model's services, so it holds the delegate weakly.
        // It looks up the window when a question is asked, not when the model is made, and passes
        // a null parent if there is none.
        const QPointer<AppDelegate> weak(this);
        services.ask = [weak](const AppModel::Question& q, std::function<void(bool)> done) {
            desktop::ask(weak ? weak->window_.get() : nullptr,
                         {q.text, q.informativeText, q.acceptButton, q.rejectButton, false}, std::move(done));
        };
        // The developer jobs that read their own launch arguments: the
        // snapshot harness first (its stills end the process there), then
        // the tutorial recorder.
        services.launchJobs = [](AppModel& app) {
            DevSnapshot::runIfRequested(app, app.arguments());
            TutorialDirector::runIfRequested(app);
        };
        // Runs after the defaults above are filled in, so it can replace any of them, and before
        // the services are moved into the model.
        if (adjustServices) adjustServices(services);
        // The saved look is in Theme before the model: the stills the model's
        // launch jobs render, and the first paint, show it.
        themes_ = std::make_unique<ThemeStore>(arguments_.dataDirectory() + QStringLiteral("/Themes"));
        ThemeStore::setShared(themes_.get());
        // Taken before the signal is connected, so the look loaded at start does not count as a
        // change to repaint for.
        paintedRevision_ = themes_->revision();
        connect(themes_.get(), &ObservableObject::changed, this, &AppDelegate::repaintWindow);
        model_ = std::make_unique<AppModel>(arguments_, std::move(services));
        model_->setUndoManager(&undo_);
    }
    return *model_;
}

void AppDelegate::launch() {
    showMainWindow();
    window_->activateWindow();
    // Comes last because the menu hook takes the window pointer at the moment of installing.
    WindowTestHooks::install(arguments_, *this, hookTiming, hookOutput);
}

void AppDelegate::showMainWindow() {
    if (!window_) {
        window_ = std::make_unique<QMainWindow>();
        // Closing hides the window; the same object comes back on reopen.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->setWindowTitle(QStringLiteral("Quillfen Pro"));
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.047f, 0.051f, 0.063f));
        window_->setPalette(palette);
        window_->setAutoFillBackground(true);
        window_->setMinimumSize(window::minimumSize);
        view_ = new MainView(model().mainViewHost(), LayoutSettings::shared(), window_.get());
        window_->setCentralWidget(view_);
        views_ = installAppViews(*view_, model(), LayoutSettings::shared());
        // The hook is set only if showThemes is filled by now, but the lambda reads the member
        // again on each click: a function swapped in later is used, and one emptied later makes
        // the click do nothing.
        if (views_.header && showThemes) views_.header->setShowThemes([this] {
            if (showThemes) showThemes();
        });
        AppModel& app = model();
        commands_ = new AppCommands(*window_, {app, LayoutSettings::shared(), DisplaySettings::shared(), app.frameClock(),
                                               undo_, [this] { showMainWindow(); }, {}});
        if (views_.learnHost) views_.learnHost->setWindowShortcuts([this](QWidget* w) {
            if (commands_) commands_->addWindowShortcuts(w);
        });
        if (showThemes) commands_->setShowThemes([this] {
            if (showThemes) showThemes();
        });
        // The window's minimum holds the menu bar; the view gets the rest.
        view_->setMinimumHeight(window::minimumSize.height() - commands_->menuBar()->sizeHint().height());
        // Restored after the content and minimum sizes are set, so the saved frame is applied to a
        // finished window.
        keeper_ = new window::FrameKeeper(window_.get(), defaults_, QString::fromLatin1(frameName), this);
        restored_ = keeper_->restore();
    }
    // Done on each call, not just the first, since the screens may have changed while the window
    // was hidden.
    keeper_->rescue();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::reopen() {
    // A window already visible is only raised, without the rescue step in showMainWindow().
    if (!window_ || !window_->isVisible()) {
        showMainWindow();
    } else {
        window_->raise();
        window_->activateWindow();
    }
}

void AppDelegate::quitCleanlyOnce() {
    if (quitDone_) return;
    // Set before the work, so a call arriving during the quit returns at once.
    quitDone_ = true;
    if (keeper_) {
        keeper_->save();
        defaults_.sync();
    }
    // Tests the pointer instead of calling model(), which would make a model only to quit it.
    if (model_) model_->quitCleanly();
}

void AppDelegate::repaintWindow() {
    // The store may signal without a new revision: with 3 painted, a signal at 3 is ignored and
    // one at 4 repaints. The revision is noted even without a window, because a window built later
    // paints with the current theme anyway.
    if (!themes_ || themes_->revision() == paintedRevision_) return;
    paintedRevision_ = themes_->revision();
    if (!window_) return;
    ++themeRepaints_;
    if (commands_) commands_->applyTheme();
    // Views read the theme when they paint; an update of the window alone
    // would leave its opaque children as they were.
    window_->update();
    for (QWidget* child : window_->findChildren<QWidget*>()) child->update();
}

} // namespace qf::app
