#include "ZentropeUI/AppModel/KeyboardShortcuts.h"

#include "ZentropeUI/AppModel/AppModel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

namespace qf {

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Ctrl (the menus' key), Alt and Meta combinations are never ours.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return KeyAction::none;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Right: return shift ? KeyAction::loadOnB : KeyAction::skipForward;
    case Qt::Key_Left: return shift ? KeyAction::loadOnA : KeyAction::skipBack;
    case Qt::Key_Space: return KeyAction::togglePlay;
    default: break;
    }
    const QString t = text.toLower();
    if (t.size() != 1) return KeyAction::none;
    switch (t.front().unicode()) {
    case u'c': return KeyAction::cue;
    case u's': return KeyAction::sync;
    case u'k': return KeyAction::keyLock;
    case u't': return KeyAction::tap;
    case u'0': return KeyAction::resetTempo;
    case u'l': return KeyAction::autoLoop;
    case u'1': return KeyAction::activateA;
    case u'2': return KeyAction::activateB;
    case u'q': return KeyAction::flipQuantize;
    default: return KeyAction::none;
    }
}

namespace {
// By class name, so the models need no widgets library.
bool isTextField(const QObject* focus) {
    if (!focus) return false;
    for (const char* field : {"QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractSpinBox"})
        if (focus->inherits(field)) return true;
    return focus->inherits("QComboBox") && focus->property("editable").toBool();
}
} // namespace

bool keysBelongToFocus() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // An open dialog or sheet takes every key: Space presses its focused
    // button, the arrows move between its buttons. A sheet whose controls
    // take no focus (marked like a popover) leaves the deck keys to us
    // unless a text field in it has focus.
    if (const QWindow* modal = QGuiApplication::modalWindow())
        if (!modal->property("qfKeysPass").toBool() || isTextField(QGuiApplication::focusObject())) return true;
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow* w : windows) {
        if (!w->isVisible() || w->type() != Qt::Popup) continue;
        // Menus, combo lists and completers take their own keys; a popover
        // leaves the deck keys to us unless a text field in it has focus.
        // The window system's focus stays on the main window while a popup
        // is open, so the popup's own focus object is asked.
        if (!w->property("qfKeysPass").toBool() || isTextField(w->focusObject())) return true;
    }
    return isTextField(QGuiApplication::focusObject());
}

KeyboardShortcuts::KeyboardShortcuts(AppModel* model) : QObject(model), model_(model) {}

bool KeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here: leave all others at once.
    if (event->type() != QEvent::KeyPress || !model_) return QObject::eventFilter(watched, event);
    return model_->handleKeyDown(*static_cast<QKeyEvent*>(event));
}

bool AppModel::handleKeyDown(const QKeyEvent& event) {
    const KeyAction action = keyAction(event.key(), event.modifiers(), event.text());
    if (action == KeyAction::none || keysBelongToFocus()) return false;
    const int index = std::clamp(activeDeckIndex(), 0, int(decks_.size()) - 1);
    DeckViewModel& deck = *decks_.at(std::size_t(index));
    switch (action) {
    case KeyAction::none: return false;
    case KeyAction::togglePlay: deck.togglePlay(); break;
    case KeyAction::skipForward: deck.skip(5); break;
    case KeyAction::skipBack: deck.skip(-5); break;
    case KeyAction::loadOnA: loadSelectionByKey(0); break;
    case KeyAction::loadOnB: loadSelectionByKey(1); break;
    case KeyAction::cue: deck.cue(); break;
    case KeyAction::sync: toggleSync(index); break;
    case KeyAction::keyLock: deck.toggleKeyLock(); break;
    case KeyAction::tap: deck.tap(); break;
    case KeyAction::resetTempo: deck.resetTempo(); break;
    case KeyAction::autoLoop: deck.toggleAutoLoop(4); break;
    case KeyAction::activateA: activeDeckIndex = 0; break;
    case KeyAction::activateB: activeDeckIndex = std::min(1, int(decks_.size()) - 1); break;
    case KeyAction::flipQuantize: quantize = !quantize(); break;
    }
    return true;
}

void AppModel::installKeyboardShortcuts() {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new KeyboardShortcuts(this));
}

} // namespace qf
