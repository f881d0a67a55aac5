#include "ZentropeUI/Foundation/ScaleScope.h"

#include <QVariant>
#include <QWidget>
#include <cmath>

namespace qf {

namespace {
constexpr char scopeProperty[] = "qf.scaleScope";
} // namespace

ScaleScope::ScaleScope(QWidget* host) : QObject(host) {
    host->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

void ScaleScope::setScale(double s) {
    if (!(s > 0) || !std::isfinite(s) || s == scale_) return;
    scale_ = s;
    emit scaleChanged(s);
}

ScaleScope* ScaleScope::of(const QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto* scope = qobject_cast<ScaleScope*>(w->property(scopeProperty).value<QObject*>())) return scope;
    }
    return nullptr;
}

double ScaleScope::scaleFor(const QWidget* w) {
    const ScaleScope* scope = of(w);
    return scope ? scope->scale() : 1.0;
}

QSize ScaleScope::scaled(QSize fullSize) const {
    return QSize(int(std::lround(fullSize.width() * scale_)), int(std::lround(fullSize.height() * scale_)));
}

QRect ScaleScope::scaled(const QRectF& full) const {
    // Edges rounded separately, so neighbours share their edges.
    const int left = int(std::lround(full.left() * scale_));
    const int top = int(std::lround(full.top() * scale_));
    const int right = int(std::lround(full.right() * scale_));
    const int bottom = int(std::lround(full.bottom() * scale_));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace qf
