#pragma once
// The MIDI Learn window's presenter: an invisible child of the main view
// that opens the window, window-modal over the main window, whenever the
// hub's isLearnWindowShown becomes true, and closes it when it becomes
// false. The window is made afresh at each presentation and deleted on
// close; however it closes (Done, Escape, the window manager's button, the
// main window closing), the host sets isLearnWindowShown to false, which
// ends any wait. Main thread.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qf {

class ControllerManager;
class MIDILearnView;

// The window itself: Escape first ends a wait, then closes; Return is "Done".
class MIDILearnDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* title = "MIDI Learn";
    MIDILearnDialog(ControllerManager& controllers, QWidget* parent);
    MIDILearnView* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    MIDILearnView* view_;
};

class MIDILearnHost : public QWidget {
    Q_OBJECT
public:
    explicit MIDILearnHost(ControllerManager& controllers, QWidget* parent);
    ~MIDILearnHost() override;

    // Called on each window it opens (the menu bar's window shortcuts).
    void setWindowShortcuts(std::function<void(QWidget*)> add) { addShortcuts_ = std::move(add); }

    // The open window, or null.
    MIDILearnDialog* dialog() const { return dialog_; }
    // How many windows were opened so far.
    int presentations() const { return presentations_; }

    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();

    QPointer<ControllerManager> controllers_;
    QPointer<MIDILearnDialog> dialog_;
    QPointer<QWidget> watchedWindow_;
    std::function<void(QWidget*)> addShortcuts_;
    int presentations_ = 0;
};

} // namespace qf
