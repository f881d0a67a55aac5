#pragma once
// Single keys without Ctrl, Alt or Meta drive the active deck from any
// window of the application, unless a text field has the focus or a popup
// takes the keys. One application event filter, made by the app model.
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>

namespace qf {

class AppModel;

enum class KeyAction {
    none,
    togglePlay,
    skipForward,
    skipBack,
    loadOnA,
    loadOnB,
    cue,
    sync,
    keyLock,
    tap,
    resetTempo,
    autoLoop,
    activateA,
    activateB,
    flipQuantize,
};

// What a key press asks for, by its key (arrows and Space, whatever the
// layout) or else its whole text lower-cased (Shift already applied by Qt);
// none for every key left to the window.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// True while the focus is in a text field (read-only too) or a popup is open.
// Without a GUI application nothing has the focus.
bool keysBelongToFocus();

class KeyboardShortcuts final : public QObject {
    Q_OBJECT
public:
    // A child of the model; it lets every event pass once the model is gone.
    explicit KeyboardShortcuts(AppModel* model);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppModel> model_;
};

} // namespace qf
