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

void Popover::placeContent() {
    content_->setGeometry(0, below_ ? arrowHeight : 0, width(), height() - arrowHeight);
}

void Popover::openBelow(QWidget* anchor) {
    const QSize size = sizeHint();
    resize(size);
    const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    int x = bottom.x() - size.width() / 2;
    int y = bottom.y() + 2;
    below_ = true;
    if (const QScreen* screen = anchor->screen()) {
        const QRect free = screen->availableGeometry();
        if (y + size.height() > free.bottom() + 1 && top.y() - 2 - size.height() >= free.top()) {
            below_ = false;
            y = top.y() - 2 - size.height();
        }
        x = std::clamp(x, free.left(), std::max(free.left(), free.right() + 1 - size.width()));
        y = std::clamp(y, free.top(), std::max(free.top(), free.bottom() + 1 - size.height()));
    }
    placeContent();
    const int inset = int(radius) + arrowWidth / 2;
    arrowX_ = std::clamp(bottom.x() - x, inset, std::max(inset, size.width() - inset));
    if (anchor_ != anchor) {
        if (anchor_) anchor_->removeEventFilter(this);
        anchor_ = anchor;
        anchor->installEventFilter(this);
    }
    move(x, y);
    show();
    activateWindow();
}

QPoint Popover::arrowTip() const { return {arrowX_, below_ ? 0 : height() - 1}; }

// A hidden (or closed) anchor takes its popover with it.
bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_ && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy) && isVisible())
        close();
    return QWidget::eventFilter(watched, event);
}

bool Popover::closedByThisPress() const {
    return closedWithButtonDown_ && closedAt_ >= 0 && QDateTime::currentMSecsSinceEpoch() - closedAt_ < 500 &&
           QGuiApplication::mouseButtons() != Qt::NoButton;
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double top = below_ ? arrowHeight : 0;
    const QRectF body(0.5, top + 0.5, width() - 1, height() - arrowHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    QPainterPath arrow;
    if (below_) {
        arrow.moveTo(arrowX_ - arrowWidth / 2.0, arrowHeight + 1);
        arrow.lineTo(arrowX_, 0.5);
        arrow.lineTo(arrowX_ + arrowWidth / 2.0, arrowHeight + 1);
    } else {
        const double edge = height() - arrowHeight - 1;
        arrow.moveTo(arrowX_ - arrowWidth / 2.0, edge);
        arrow.lineTo(arrowX_, height() - 0.5);
        arrow.lineTo(arrowX_ + arrowWidth / 2.0, edge);
    }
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
    reportPending_ = true;
    if (QWindow* w = windowHandle()) w->setProperty(keysPassProperty, true);
}

void Popover::hideEvent(QHideEvent*) {
    if (!reportPending_) return;
    reportPending_ = false;
    closedAt_ = QDateTime::currentMSecsSinceEpoch();
    closedWithButtonDown_ = QGuiApplication::mouseButtons() != Qt::NoButton;
    if (onClosed) onClosed();
}

} // namespace qf
