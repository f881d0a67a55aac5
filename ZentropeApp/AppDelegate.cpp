#include "ZentropeApp/AppDelegate.h"

#include "Window/WindowFrame.h"
#include "ZentropeUI/Models/LayoutSettings.h"

#include <QApplication>
#include <QPalette>

namespace qf::app {

AppDelegate::AppDelegate(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::quitCleanlyOnce);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch() {
    showMainWindow();
    window_->activateWindow();
}

void AppDelegate::showMainWindow() {
    if (!window_) {
        window_ = std::make_unique<QMainWindow>();
        // Closing hides the window; the same object comes back on reopen.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->setWindowTitle(QStringLiteral("Quillfen Pro"));
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.047f, 0.051f, 0.063f));
        window_->setPalette(palette);
        window_->setAutoFillBackground(true);
        window_->setMinimumSize(window::minimumSize);
        view_ = new MainView(host_, LayoutSettings::shared(), window_.get());
        window_->setCentralWidget(view_);
        keeper_ = new window::FrameKeeper(window_.get(), defaults_, QString::fromLatin1(frameName), this);
        restored_ = keeper_->restore();
    }
    keeper_->rescue();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::reopen() {
    if (!window_ || !window_->isVisible()) {
        showMainWindow();
    } else {
        window_->raise();
        window_->activateWindow();
    }
}

void AppDelegate::quitCleanlyOnce() {
    if (quitDone_) return;
    quitDone_ = true;
    if (keeper_) {
        keeper_->save();
        defaults_.sync();
    }
    host_.quitCleanly();
}

} // namespace qf::app
