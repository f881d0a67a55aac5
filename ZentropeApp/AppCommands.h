#pragma once
// The menu bar of the main window: File, Edit, View, Library, Deck, Window
// and Help. Every item is one call on the app model, the library model, the
// active deck, the layout and display settings, the frame clock or the
// window's undo manager; its key is the one in ShellKeys. The actions are
// kept and re-read on each change of those models: a text, enabled state or
// mark is set only when it differs, so a change that touches no menu (a
// crossfader move) costs a few comparisons and no relayout of the bar.
// Values that announce nothing (the low frame rate, automatic cues) are read
// again when their menu opens and after their own item. The Deck items carry
// their keys as hints only: the app's key filter handles those keys.
// Main thread.
#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QMenuBar;
class QMessageBox;
class QWidget;

namespace qf {
class AppModel;
class DisplaySettings;
class FrameClock;
class LayoutSettings;
class UndoManager;
} // namespace qf

namespace qf::app {

class AppCommands : public QObject {
    Q_OBJECT
public:
    struct Context {
        AppModel& app;
        LayoutSettings& layout;
        DisplaySettings& display;
        FrameClock& frameClock;
        UndoManager& undo;
        std::function<void()> showMainWindow;
        // The themes window; while empty "Themes & Skins…" is disabled.
        std::function<void()> showThemes;
    };

    // Fills the window's own menu bar (never the desktop's global one).
    AppCommands(QMainWindow& window, Context context);
    ~AppCommands() override;

    QMenuBar* menuBar() const { return bar_; }
    void setShowThemes(std::function<void()> hook);
    // Ctrl+0 (the main window) and Ctrl+Q (quit) on another top-level window
    // of the program, so the main window comes back from it once closed.
    void addWindowShortcuts(QWidget* window);
    // The bar's and the menus' colours from the theme (again after a change).
    void applyTheme();
    // Re-reads every title, enabled state and mark.
    void refresh();
    int refreshCount() const { return refreshes_; }
    // The About box while it is open.
    QMessageBox* aboutBox() const { return about_; }

private:
    void buildFile();
    void buildEdit();
    void buildView();
    void buildLibrary();
    void buildDeck();
    void buildWindow();
    void buildHelp();
    void refreshEditTargets();
    void refreshUnannounced();
    void refreshFullScreen();
    void fillWindowList();
    void showAbout();
    int deckIndex() const;
    std::vector<std::int64_t> selectedIDs() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QMainWindow& window_;
    Context c_;
    QMenuBar* bar_;
    int refreshes_ = 0;

    QMenu* file_ = nullptr;
    QAction* watch_ = nullptr;
    QAction* stopWatching_ = nullptr;
    QAction* crateDivider_ = nullptr;
    bool stopShown_ = false;
    QString stopFolder_; // the watched path the stop row was titled for

    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    std::array<QAction*, 4> editTargets_{}; // cut, copy, paste, select all

    QAction* themes_ = nullptr;
    QAction* lowFrameRate_ = nullptr;
    QAction* waveforms_ = nullptr;
    std::vector<QAction*> positions_, colours_, notations_;
    QAction* fullScreen_ = nullptr;

    QMenu* bpmMenu_ = nullptr;
    std::vector<QAction*> bpm_;
    double bpmMarked_ = -1; // the lower bound the titles were written for
    QMenu* rate_ = nullptr;
    std::vector<QAction*> ratings_;
    QMenu* colour_ = nullptr;
    std::vector<QAction*> colourItems_;
    QAction* editTags_ = nullptr;
    QAction* autoCues_ = nullptr;
    QAction* applyAutoCues_ = nullptr;

    QMenu* windowMenu_ = nullptr;
    std::vector<QAction*> windowList_;

    QPointer<QMessageBox> about_;
};

} // namespace qf::app
