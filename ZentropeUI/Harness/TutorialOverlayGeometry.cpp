/*
 * Computes where the overlay's parts go from the view's size and, where needed, a text size or
 * target rectangle. The functions keep no state between calls, so the same input gives the same
 * placement at each repaint.
 */
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"

#include <algorithm>

namespace qf::tutorial::overlay {

QColor ring() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.82f, 0.2f);
    return c;
}

QRectF ringRect(const QRectF& target) {
    return target.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset);
}

QRectF captionBox(const QSizeF& text, const QSizeF& view) {
    // Text 300 × 24 in a 1440 × 900 view gives a 344 × 48 box at (548, 836).
    const double w = std::min(text.width() + 2 * kCaptionPadX, kCaptionMaxWidth);
    const double h = text.height() + 2 * kCaptionPadY;
    return {(view.width() - w) / 2, view.height() - kCaptionBottom - h, w, h};
}

PanelPlacement panelPlacement(const std::optional<QRectF>& target, const QSizeF& view) {
    PanelPlacement p;
    if (target) {
        const QRectF& t = *target;
        // The tightest limit wins: a 600 × 400 target allows 576 / 430 ≈ 1.34 across and 376 / 260
        // ≈ 1.45 down, so the scale is 1.34.
        p.scale = std::min({(t.width() - 2 * kPanelMargin) / kPanelWidth,
                            (t.height() - 2 * kPanelMargin) / kPanelHeight, kPanelMaxScale});
        const double w = kPanelWidth * p.scale, h = kPanelHeight * p.scale;
        p.panel = QRectF(t.center().x() - w / 2, t.center().y() - h / 2, w, h);
        p.backdrop = t;
        return p;
    }
    // The 430 × 260 frame centred at (W − 229, H − 170), scaled about its
    // bottom-right corner.
    p.scale = kPanelCornerScale;
    // In a 1440 × 900 view the corner is (1426, 860) and the 322.5 × 195 panel starts at (1103.5,
    // 665).
    const double right = view.width() - kPanelCornerRight, bottom = view.height() - kPanelCornerBottom;
    const double w = kPanelWidth * p.scale, h = kPanelHeight * p.scale;
    p.panel = QRectF(right - w, bottom - h, w, h);
    return p;
}

QPointF pillCentre(const QSizeF& view) { return {view.width() - kPillFromRight, view.height() - kPillFromBottom}; }

QRectF pillRect(const QSizeF& text, const QSizeF& view) {
    const double w = text.width() + 2 * kPillPadX, h = text.height() + 2 * kPillPadY;
    // The centre is fixed, so a longer title grows equally to both sides.
    const QPointF c = pillCentre(view);
    return {c.x() - w / 2, c.y() - h / 2, w, h};
}

RippleLook ripple(double eased) {
    // Clamping keeps the opacity from going negative; 0.5 gives scale 1.6 and opacity 0.475.
    const double p = std::clamp(eased, 0.0, 1.0);
    return {0.6 + 2.0 * p, 0.95 * (1 - p)};
}

} // namespace qf::tutorial::overlay
