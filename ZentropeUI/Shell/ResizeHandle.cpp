/*
 * Turns left-button drags into callbacks and paints a capsule that stands out more under the
 * pointer. A press stores the global position, moves report the vertical travel from it, and the
 * release calls onEnd_ only if a drag took place. A double-click clears the press state before
 * calling onReset_, so the release that follows it ends nothing.
 */
#include "ZentropeUI/Shell/ResizeHandle.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qf {

ResizeHandle::ResizeHandle(const QString& help, std::function<void(double)> onDrag, std::function<void()> onEnd,
                           std::function<void()> onReset, QWidget* parent)
    : QWidget(parent), onDrag_(std::move(onDrag)), onEnd_(std::move(onEnd)), onReset_(std::move(onReset)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
    setToolTip(help);
    setAccessibleName(QStringLiteral("Resize"));
    setAccessibleDescription(help);
    setAttribute(Qt::WA_Hover);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink;
    if (hovering_) {
        ink = Theme::panelIsLight() ? QColor(0, 0, 0) : QColor(255, 255, 255);
        ink.setAlphaF(0.7f);
    } else {
        ink = Theme::dimText();
        // Halves the theme colour's own alpha instead of replacing it.
        ink.setAlphaF(ink.alphaF() * 0.5f);
    }
    // Centred both ways: in a strip 100 wide the capsule starts at x = 28 and y = 3.
    const QRectF capsule((width() - 44) / 2.0, (height - 3) / 2.0, 44, 3);
    QPainterPath path;
    path.addRoundedRect(capsule, 1.5, 1.5);
    p.fillPath(path, ink);
}

void ResizeHandle::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void ResizeHandle::mousePressEvent(QMouseEvent* e) {
    // Other buttons are ignored, so the event goes on to the parent.
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = true;
    dragging_ = false;
    // Global, because the handle itself may move as the drag resizes things; local positions would
    // shift with it.
    pressAt_ = e->globalPosition();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF travel = e->globalPosition() - pressAt_;
    // The threshold counts only until the drag starts; after that, a return to the starting point
    // is still reported, as 0.
    if (!dragging_ && std::hypot(travel.x(), travel.y()) < 1) return;
    dragging_ = true;
    if (onDrag_) onDrag_(travel.y());
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The flags are cleared before the callback runs, so the outcome is saved first.
    const bool ended = dragging_;
    pressed_ = dragging_ = false;
    if (ended && onEnd_) onEnd_();
}

void ResizeHandle::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = dragging_ = false;
    if (onReset_) onReset_();
}

} // namespace qf
