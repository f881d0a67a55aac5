#pragma once
// The screenshot check of the view tests: a top-level window shown at a
// fixed size, the event loop left to settle, then captured as the widget
// renders itself (QWidget::grab) and, under X (Xvfb), as the X server shows
// it (the whole screen). Both go to build/screens/ as PNGs for a person to
// look at; tests probe pixels at computed places, never whole images.
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

namespace qf::test {

struct Screenshot {
    QImage grab;                  // device-independent pixels of the widget
    std::optional<QImage> screen; // the X screen, when running on xcb
};

inline bool onX() { return QGuiApplication::platformName() == u"xcb"; }

// Shows `window` at `size` (at the screen's top-left corner), settles,
// captures and writes "<name>-<platform>-grab.png" and "-screen.png".
Screenshot takeScreenshot(QWidget& window, QSize size, const QString& name);

// True when every probed pixel is within `tolerance` of `colour`.
bool isColour(const QImage& image, QPoint at, const QColor& colour, int tolerance = 4);
// True when `rect` holds a pixel more than `tolerance` away from `background`.
bool hasInk(const QImage& image, const QRect& rect, const QColor& background, int tolerance = 4);

} // namespace qf::test
