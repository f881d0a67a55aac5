/*
 * Shows a window at a fixed place and size, lets its layout settle, then saves what the widget
 * paints and, when onX() holds, what the screen shows. The pixel helpers below then test such
 * images within a colour tolerance.
 */
#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <cstdlib>

namespace qf::test {

namespace {
// Ten rounds of at least 20 ms each, so a call costs 200 ms or more.
void settleLayout() {
    // Posted layouts and paints, then what they post in turn.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(20);
    }
}

void write(const QImage& image, const QString& file) {
    // A name may hold a folder ("header/idle").
    const QString path = QStringLiteral(QF_SCREENS_DIR "/") + file;
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path);
}
} // namespace

Screenshot takeScreenshot(QWidget& window, QSize size, const QString& name) {
    window.setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft(), size));
    window.show();
    (void)QTest::qWaitForWindowExposed(&window, 10000);
    settleLayout();
    Screenshot shot;
    // The platform name keeps runs apart: "header/idle" on xcb gives "header/idle-xcb-grab.png".
    const QString stem = name + u'-' + QGuiApplication::platformName();
    shot.grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    write(shot.grab, stem + QStringLiteral("-grab.png"));
    if (onX()) {
        shot.screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        write(*shot.screen, stem + QStringLiteral("-screen.png"));
    }
    return shot;
}

// The tolerance is inclusive and per channel, so 100 against 108 passes at 8; alpha is ignored.
bool isColour(const QImage& image, QPoint at, const QColor& colour, int tolerance) {
    if (!image.rect().contains(at)) return false;
    const QColor c = image.pixelColor(at);
    return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
           std::abs(c.blue() - colour.blue()) <= tolerance;
}

bool hasInk(const QImage& image, const QRect& rect, const QColor& background, int tolerance) {
    // Clipping matters because isColour() is false outside the image, which would count as ink. An
    // empty overlap has none.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!isColour(image, QPoint(x, y), background, tolerance)) return true;
    return false;
}

} // namespace qf::test
