#pragma once
// The window-modal alert of a published message: plain text (outside text,
// so markup in a file name shows as typed), one "OK" button. `onClosed` runs
// once however the alert closes; the box deletes itself. Main thread.
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

namespace qf {

QMessageBox* openPlainAlert(QWidget* parent, const QString& title, const QString& text,
                            std::function<void()> onClosed);

// A model's message in one alert: none closes `alert`; one while it is open
// replaces its text; else one is opened over `parent`, `onClosed` called
// however it closes.
void showPlainAlert(QPointer<QMessageBox>& alert, QWidget* parent, const QString& title,
                    const std::optional<QString>& message, std::function<void()> onClosed);

} // namespace qf
