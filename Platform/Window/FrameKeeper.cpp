/*
 * Stores and restores a window's frame, using Qt's own geometry bytes as the saved form. restore()
 * belongs before the first show; after that the event filter sees moves and resizes and restarts
 * one timer, and save() runs when it fires or when the application quits. The placement is
 * computed by firstFrame() and rescued(), fed with visibleRect().
 */
#include "Window/FrameKeeper.h"

#include "Core/Log.h"
#include "Window/WindowFrame.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace qf::window {

FrameKeeper::FrameKeeper(QWidget* window, UserDefaults& defaults, QString name, QObject* parent)
    : QObject(parent), window_(window), defaults_(defaults), name_(std::move(name)) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(saveDelayMs);
    connect(&debounce_, &QTimer::timeout, this, &FrameKeeper::save);
    window->installEventFilter(this);
    // The store's own save at quit may already have run: write through.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            save();
            defaults_.sync();
        });
}

std::optional<QRect> FrameKeeper::visibleRect(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

std::optional<QRect> FrameKeeper::savedFrame(const QByteArray& geometry) {
    // QWidget::saveGeometry's layout: magic, major and minor version, then
    // the frame rectangle.
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame;
    // Short or empty input puts the stream in a failed state, so one status check after the reads
    // is enough.
    stream >> magic >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major != 3 || !frame.isValid())
        return std::nullopt;
    return frame;
}

bool FrameKeeper::restore() {
    if (!window_) return false;
    if (auto saved = defaults_.data(name_); saved && window_->restoreGeometry(*saved)) {
        // Qt pulls an off-screen frame just inside the screen's edge; a
        // frame from a display that is gone is centred instead.
        const auto visible = visibleRect(window_);
        // Tests the saved rectangle, not the window's present one, which restoreGeometry() may
        // already have pulled back on screen.
        if (auto frame = savedFrame(*saved); frame && visible && !frame->intersects(*visible))
            window_->move(rescued(*frame, visible).topLeft());
        rescue();
        return true;
    }
    // A first start has no entry and stays quiet; an entry that did not restore is logged.
    if (defaults_.contains(name_)) log::notice(log::Category::App, std::string_view("Saved window frame ignored"));
    window_->setGeometry(firstFrame(visibleRect(window_)));
    return false;
}

void FrameKeeper::rescue() {
    if (!window_) return;
    const QRect frame = window_->frameGeometry();
    const QRect moved = rescued(frame, visibleRect(window_));
    if (moved != frame) window_->move(moved.topLeft());
}

void FrameKeeper::save() {
    // This write covers a pending one, so the timer need not repeat it.
    debounce_.stop();
    if (window_) defaults_.setData(name_, window_->saveGeometry());
}

bool FrameKeeper::eventFilter(QObject* watched, QEvent* event) {
    // Moves before showing, such as those restore() makes, are not saved. Each new event restarts
    // the wait, so a drag writes once, after 500 ms of rest.
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        window_->isVisible())
        debounce_.start();
    return QObject::eventFilter(watched, event);
}

} // namespace qf::window
