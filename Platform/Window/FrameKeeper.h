#pragma once
// Keeps a top-level window's frame in the user defaults under one name:
// restores it (checked, then rescued when off screen) or places the first
// frame, and saves it after moves and resizes (debounced) and at quit.
// Main thread.
#include "Settings/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace qf::window {

class FrameKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 500;

    FrameKeeper(QWidget* window, UserDefaults& defaults, QString name, QObject* parent = nullptr);

    // Before the window is first shown: the saved frame when one restores,
    // else the first frame on the window's screen. True when restored.
    bool restore();
    // The window centred on its screen when its frame meets none of it.
    void rescue();
    // Writes the frame now (also what quitting does).
    void save();

    // The frame rectangle held in saveGeometry() bytes, when they are such.
    static std::optional<QRect> savedFrame(const QByteArray& geometry);
    // The available rectangle of the window's screen, or of the primary one.
    static std::optional<QRect> visibleRect(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    UserDefaults& defaults_;
    QString name_;
    QTimer debounce_;
};

} // namespace qf::window
