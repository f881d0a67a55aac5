#pragma once
// Mouse events sent straight to a widget, pixel reading of rendered images,
// and a menu's items by text.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qf::test {

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons = Qt::LeftButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press at from, move by each offset in turn (from the press point), release.
inline void drag(QWidget* w, QPointF from, std::initializer_list<QPointF> offsets) {
    sendMouse(w, QEvent::MouseButtonPress, from);
    QPointF last = from;
    for (QPointF o : offsets) sendMouse(w, QEvent::MouseMove, last = from + o);
    sendMouse(w, QEvent::MouseButtonRelease, last, Qt::NoButton);
}

inline void doubleClick(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseButtonPress, at);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonDblClick, at);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// The widget painted on a transparent image (no window background).
inline QImage renderTransparent(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Unpremultiplied colour of a pixel.
inline QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// `top` at `alpha` over an opaque `bottom`.
inline QColor over(QColor top, double alpha, QColor bottom) {
    const auto mix = [&](double t, double b) { return t * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}
// `top` at its own alpha over an opaque `bottom`.
inline QColor over(QColor top, QColor bottom) { return over(top, top.alphaF(), bottom); }

// Light added to light, channel by channel: the waveform bands' additive blend.
inline QColor plus(QColor a, QColor b) {
    return QColor(std::min(255, a.red() + b.red()), std::min(255, a.green() + b.green()),
                  std::min(255, a.blue() + b.blue()));
}

// A menu's item texts in order, a separator as "—".
inline QStringList menuTexts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("\u2014") : a->text());
    return out;
}
// The first item reading `text`, or null.
inline QAction* menuItem(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace qf::test
