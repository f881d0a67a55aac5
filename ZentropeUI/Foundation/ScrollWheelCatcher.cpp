#include "ZentropeUI/Foundation/ScrollWheelCatcher.h"

namespace qf {

QPointF scrollDelta(const QWheelEvent& event) {
    const QPoint pixels = event.pixelDelta();
    if (!pixels.isNull()) return QPointF(pixels);
    const QPointF lines = QPointF(event.angleDelta()) / 120.0;
    return lines * 12.0;
}

bool catchScroll(QWheelEvent* event, const ScrollHandler& onScroll) {
    if (onScroll) {
        const QPointF d = scrollDelta(*event);
        if (onScroll(d.x(), d.y())) {
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

} // namespace qf
