/*
 * Keeps one modal dialog in step with a flag in the hub. The hub's changed signal runs sync, which
 * opens a dialog through present when the flag is up and none exists, and closes the dialog when
 * the flag is down. It also runs the other way: when the dialog finishes, its handler forgets it
 * and lowers the flag. An event filter on the main window rejects the dialog when that window
 * goes.
 */
#include "ZentropeUI/Controllers/MIDILearnHost.h"
#include "ZentropeUI/Foundation/StockPalette.h"

#include "Controller/ControllerManager.h"
#include "ZentropeUI/Controllers/ControllerViewParts.h"
#include "ZentropeUI/Controllers/MIDILearnView.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace qf {

MIDILearnDialog::MIDILearnDialog(ControllerManager& controllers, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(title));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    applyStockPalette(this, Theme::panelRaised());
    setAutoFillBackground(true);
    setFixedSize(MIDILearnView::windowWidth, MIDILearnView::windowHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new MIDILearnView(controllers, this);
    layout->addWidget(view_);
}

void MIDILearnDialog::keyPressEvent(QKeyEvent* e) {
    // The numeric keypad's Enter arrives with KeypadModifier, so that one modifier is let through;
    // other combinations go to QDialog.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Escape) {
            if (!view_->cancelIfWaiting()) reject();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            view_->done();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void MIDILearnDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The deck keys still reach the key filter unless the search field has focus.
    if (QWindow* w = windowHandle()) w->setProperty(Popover::keysPassProperty, true);
}

MIDILearnHost::MIDILearnHost(ControllerManager& controllers, QWidget* parent)
    : QWidget(parent), controllers_(&controllers) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    connect(&controllers, &ObservableObject::changed, this, &MIDILearnHost::sync);
}

MIDILearnHost::~MIDILearnHost() {
    // Going with the window: close without writing to a hub that may be going too.
    if (dialog_) {
        // Cuts the finished handler off first, so nothing the dialog emits while being deleted can
        // reach a host that is half destroyed.
        dialog_->disconnect(this);
        delete dialog_.data();
    }
}

void MIDILearnHost::sync() {
    if (!controllers_) return;
    const bool shown = controllers_->isLearnWindowShown();
    // When flag and dialog already agree neither branch runs, so the many changed signals that
    // have nothing to do with this window cost nothing.
    if (shown && !dialog_) present();
    else if (!shown && dialog_) dialog_->close();
}

void MIDILearnHost::present() {
    QWidget* main = window();
    auto* dialog = new MIDILearnDialog(*controllers_, main);
    dialog_ = dialog;
    ++presentations_;
    if (addShortcuts_) addShortcuts_(dialog);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Gone at once for the host, so a new presentation makes a new window.
        if (dialog_ == dialog) dialog_ = nullptr;
        dialog->deleteLater();
        // dialog_ is already null here, so the sync that this write sets off finds nothing left to
        // close. The check avoids a needless write when the flag was lowered first, as "Done"
        // does.
        if (controllers_ && controllers_->isLearnWindowShown()) controllers_->isLearnWindowShown = false;
    });
    // The filter follows the host if it has moved to another top-level window, and is not
    // installed twice on the same one.
    if (main != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = main;
        if (main) main->installEventFilter(this);
    }
    dialog->open();
}

bool MIDILearnHost::eventFilter(QObject* watched, QEvent* event) {
    // The main window closing (not a minimise) takes the learn window with it.
    if (watched == watchedWindow_ && dialog_ && (event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous())))
        dialog_->reject();
    return QWidget::eventFilter(watched, event);
}

} // namespace qf
