#include "ZentropeUI/Foundation/Popover.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <QDateTime>
#include <algorithm>

namespace qf {

Popover::Popover(QWidget* content, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoMouseReplay);
    content_->setParent(this);
    content_->move(0, arrowHeight);
    content_->show();
}

QSize Popover::sizeHint() const {
    const QSize c = content_->sizeHint();
    return {c.width(), c.height() + arrowHeight};
}

void Popover::openBelow(QWidget* anchor) {
    const QSize size = sizeHint();
    resize(size);
    content_->setGeometry(0, arrowHeight, size.width(), size.height() - arrowHeight);
    const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    int x = bottom.x() - size.width() / 2;
    int y = bottom.y() + 2;
    if (const QScreen* screen = anchor->screen()) {
        const QRect free = screen->availableGeometry();
        x = std::clamp(x, free.left(), std::max(free.left(), free.right() + 1 - size.width()));
        y = std::clamp(y, free.top(), std::max(free.top(), free.bottom() + 1 - size.height()));
    }
    const int inset = int(radius) + arrowWidth / 2;
    arrowX_ = std::clamp(bottom.x() - x, inset, std::max(inset, size.width() - inset));
    move(x, y);
    show();
    activateWindow();
}

bool Popover::closedByThisPress() const {
    return closedWithButtonDown_ && closedAt_ >= 0 && QDateTime::currentMSecsSinceEpoch() - closedAt_ < 500 &&
           QGuiApplication::mouseButtons() != Qt::NoButton;
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, arrowHeight + 0.5, width() - 1, height() - arrowHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowWidth / 2.0, arrowHeight + 1);
    arrow.lineTo(arrowX_, 0.5);
    arrow.lineTo(arrowX_ + arrowWidth / 2.0, arrowHeight + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    p.fillPath(shape, Theme::panelRaised());
    p.setPen(QPen(Theme::stroke, 1));
    p.drawPath(shape);
}

void Popover::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Popover::showEvent(QShowEvent*) {
    closedAt_ = -1;
    if (QWindow* w = windowHandle()) w->setProperty(keysPassProperty, true);
}

void Popover::hideEvent(QHideEvent*) {
    closedAt_ = QDateTime::currentMSecsSinceEpoch();
    closedWithButtonDown_ = QGuiApplication::mouseButtons() != Qt::NoButton;
    if (onClosed) onClosed();
}

} // namespace qf
