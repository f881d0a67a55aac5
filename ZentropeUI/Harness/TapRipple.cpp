/*
 * Runs a one-shot animation and draws its progress as a ring. setIdentity starts, replays or
 * removes it, progress reads it, and paint turns that value into an opacity and a scale through
 * overlay::ripple. The identity together with grown_ tells a finished animation from one that was
 * never started.
 */
#include "ZentropeUI/Harness/TapRipple.h"

#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"

#include <QEasingCurve>
#include <QPainter>

namespace qf::tutorial {

TapRipple::TapRipple(std::function<void()> repaint, QObject* parent) : QObject(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(int(overlay::kRippleSeconds * 1000));
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment({0, 0}, {0.58, 1}, {1, 1});
    animation_.setEasingCurve(ease);
    if (repaint) connect(&animation_, &QVariantAnimation::valueChanged, this, [repaint] { repaint(); });
}

void TapRipple::setIdentity(std::optional<std::int64_t> identity) {
    if (identity == identity_) return;
    identity_ = identity;
    // Stops a ripple still in flight, both for a replay and when the identity is removed.
    animation_.stop();
    grown_ = false;
    if (identity_) {
        grown_ = true;
        animation_.setCurrentTime(0);
        animation_.start();
    }
}

bool TapRipple::isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

double TapRipple::progress() const {
    if (!identity_) return 0;
    // A finished animation reads as 1, so the ring keeps its end state and does not jump back.
    if (animation_.state() == QAbstractAnimation::Stopped) return grown_ ? 1.0 : 0.0;
    return animation_.currentValue().toDouble();
}

void TapRipple::paint(QPainter& painter, QPointF centre) const {
    if (!identity_) return;
    const auto look = overlay::ripple(progress());
    if (look.opacity <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied, not replaced, so that a fade the owner has set on the painter still applies.
    painter.setOpacity(painter.opacity() * look.opacity);
    QPen pen(Qt::white, overlay::kRippleWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke scales with the ring, as a scaled view's would.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    const double r = overlay::kRippleSize / 2;
    painter.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
    painter.restore();
}

} // namespace qf::tutorial
