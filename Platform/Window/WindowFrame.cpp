/*
 * Computes frame rectangles only; moving the window is left to the caller.
 */
#include "Window/WindowFrame.h"

#include <algorithm>

namespace qf::window {

namespace {
QRect centredOn(QSize size, const QRect& area) {
    // Halves of an odd difference go to the right and the bottom.
    const int x = area.x() + (area.width() - size.width()) / 2;
    const int y = area.y() + (area.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}
} // namespace

QRect firstFrame(std::optional<QRect> visible) {
    const QRect area = visible.value_or(noScreenStandIn);
    // A 1920 × 1080 area gives 1880 × 1060, clamped to 1500 × 980 and placed at (210, 50); 1024 ×
    // 600 gives 1100 × 640 at (-38, -20).
    const QSize size(std::clamp(area.width() - 40, minimumSize.width(), maximumFirstSize.width()),
                     std::clamp(area.height() - 20, minimumSize.height(), maximumFirstSize.height()));
    return centredOn(size, area);
}

QRect rescued(const QRect& frame, std::optional<QRect> visible) {
    // One shared pixel is enough to leave the frame alone.
    if (!visible || frame.intersects(*visible)) return frame;
    return centredOn(frame.size(), *visible);
}

} // namespace qf::window
