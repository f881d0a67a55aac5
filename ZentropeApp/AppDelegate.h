#pragma once
// Owns the app model and the one main window for the whole run: makes the
// model on first use, with the theme store over its data folder; builds the
// window and its menu bar on the first showMainWindow(), restores or places its frame,
// brings it back on reopen, repaints it when the theme changes, and runs the
// orderly quit exactly once when the application ends.
// Main thread.
#include "Model/UndoManager.h"
#include "Window/FrameKeeper.h"
#include "ZentropeApp/AppCommands.h"
#include "ZentropeApp/WindowTestHooks.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QMainWindow>
#include <QObject>
#include <functional>
#include <memory>

namespace qf::app {

inline constexpr char frameName[] = "QuillfenProMain";

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The launch arguments are the process's unless given.
    explicit AppDelegate(UserDefaults& defaults, QObject* parent = nullptr);
    AppDelegate(UserDefaults& defaults, LaunchArguments arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: the window, shown and active, then the window
    // test hooks the arguments ask for.
    void launch();
    // Builds the window once; rescues it when off screen; raises it.
    void showMainWindow();
    // The reopen request of a later start: shows the window when none is visible.
    void reopen();

    QMainWindow* window() const { return window_.get(); }
    MainView* mainView() const { return view_; }
    // The window's menu bar (null before the window). Other top-level windows
    // get its Ctrl+0 and Ctrl+Q through commands()->addWindowShortcuts(w).
    AppCommands* commands() const { return commands_; }
    // The decks, mixer, waveforms and library inside the main view (null before the window).
    const AppViews& views() const { return views_; }
    // The one app model, made on first use (after the single-instance check).
    AppModel& model();
    ThemeStore* themes() const { return themes_.get(); }
    UndoManager& undoManager() { return undo_; }
    // Whether the last launch restored a saved frame.
    bool restoredFrame() const { return restored_; }
    // How many theme revisions the window was repainted for.
    int themeRepaints() const { return themeRepaints_; }

    // Adjusts the app model's services just before the model is made (the
    // benchmarks' null output); set it before the first model().
    std::function<void(AppModel::Services&)> adjustServices;
    // Opens the themes window (the header's themes button and the menus);
    // while empty they are drawn unavailable. Set it before the window; it
    // starts as ThemeWindow::show.
    std::function<void()> showThemes;
    // The window test hooks' delays and output, read by launch(); tests set
    // the delays to 0 and catch the output.
    windowhooks::Timing hookTiming;
    windowhooks::Output hookOutput = windowhooks::Output::standard();

private:
    void quitCleanlyOnce();
    // The themes window's frame under "QuillfenThemes" and the shortcuts.
    void keepThemeWindow(QWidget& window);
    void repaintWindow();

    UserDefaults& defaults_;
    LaunchArguments arguments_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<ThemeStore> themes_;
    UndoManager undo_;
    int paintedRevision_ = 0;
    int themeRepaints_ = 0;
    std::unique_ptr<QMainWindow> window_;
    MainView* view_ = nullptr;
    AppCommands* commands_ = nullptr;
    AppViews views_;
    window::FrameKeeper* keeper_ = nullptr;
    bool restored_ = false;
    bool quitDone_ = false;
};

} // namespace qf::app
