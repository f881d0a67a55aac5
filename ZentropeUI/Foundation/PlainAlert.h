#pragma once
// The window-modal alert of a published message: plain text (outside text,
// so markup in a file name shows as typed), one "OK" button. `onClosed` runs
// once however the alert closes; the box deletes itself. Main thread.
#include <QMessageBox>
#include <functional>

namespace qf {

QMessageBox* openPlainAlert(QWidget* parent, const QString& title, const QString& text,
                            std::function<void()> onClosed);

} // namespace qf
