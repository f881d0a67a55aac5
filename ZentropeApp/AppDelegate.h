#pragma once
// Owns the one main window for the whole run: builds it on the first
// showMainWindow(), restores or places its frame, brings it back on reopen,
// and runs the orderly quit exactly once when the application ends.
// Main thread.
#include "Window/FrameKeeper.h"
#include "ZentropeApp/ShellHost.h"
#include "ZentropeUI/Widgets/MainView.h"

#include <QMainWindow>
#include <QObject>
#include <memory>

namespace qf::app {

inline constexpr char frameName[] = "QuillfenProMain";

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: the window, shown and active.
    void launch();
    // Builds the window once; rescues it when off screen; raises it.
    void showMainWindow();
    // The reopen request of a later start: shows the window when none is visible.
    void reopen();

    QMainWindow* window() const { return window_.get(); }
    MainView* mainView() const { return view_; }
    ShellHost& host() { return host_; }
    // Whether the last launch restored a saved frame.
    bool restoredFrame() const { return restored_; }

private:
    void quitCleanlyOnce();

    UserDefaults& defaults_;
    ShellHost host_;
    std::unique_ptr<QMainWindow> window_;
    MainView* view_ = nullptr;
    window::FrameKeeper* keeper_ = nullptr;
    bool restored_ = false;
    bool quitDone_ = false;
};

} // namespace qf::app
