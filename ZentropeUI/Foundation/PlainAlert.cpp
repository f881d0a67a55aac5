#include "ZentropeUI/Foundation/PlainAlert.h"

#include <QPushButton>

namespace qf {

QMessageBox* openPlainAlert(QWidget* parent, const QString& title, const QString& text,
                            std::function<void()> onClosed) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)] {
        if (onClosed) onClosed();
    });
    box->setText(text);
    box->open();
    return box;
}

void showPlainAlert(QPointer<QMessageBox>& alert, QWidget* parent, const QString& title,
                    const std::optional<QString>& message, std::function<void()> onClosed) {
    if (!message) {
        if (alert) alert->close();
        return;
    }
    if (alert) {
        if (alert->text() != *message) alert->setText(*message);
        return;
    }
    alert = openPlainAlert(parent, title, *message, std::move(onClosed));
}

} // namespace qf
