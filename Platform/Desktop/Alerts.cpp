/*
 * Builds a self-deleting message box for one question, takes its parent and modality from the
 * state of the window, and hands the answer to the callback from the box's finished signal.
 */
#include "Desktop/Alerts.h"

#include "Desktop/Panels.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace qf::desktop {

namespace {

// Searches the window's children at any depth; a dialog that exists but is hidden doesn't count,
// so it leaves the window free for a question.
bool showsADialog(const QWidget* window) {
    for (const QDialog* d : window->findChildren<QDialog*>())
        if (d->isVisible()) return true;
    return false;
}

} // namespace

void ask(QWidget* window, const Question& question, std::function<void(bool)> done) {
    if (!window) window = frontWindow();
    const bool attach = window && window->isVisible() && !showsADialog(window);
    auto* box = new QMessageBox(attach ? window : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.text);
    box->setInformativeText(question.informativeText);
    QPushButton* accept = box->addButton(question.acceptButton, QMessageBox::AcceptRole);
    QPushButton* reject = box->addButton(question.rejectButton, QMessageBox::RejectRole);
    box->setDefaultButton(question.destructive ? reject : accept);
    box->setEscapeButton(reject);
    box->setWindowModality(attach ? Qt::WindowModal : Qt::ApplicationModal);
    // Deletion on close is deferred to the event loop, so the box can still be asked here which
    // button was clicked.
    QObject::connect(box, &QMessageBox::finished, box, [box, accept, done = std::move(done)](int) {
        done(box->clickedButton() == accept);
    });
    // open() would make it window-modal whatever was set.
    if (attach)
        box->open();
    else
        box->show();
}

} // namespace qf::desktop
