#pragma once
// The pure geometry of the tutorial overlay and its drawn controller panel:
// where the ring, caption, panel, pill and ripple go for a view of a given
// size. Points; y grows downwards.
#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace qf::tutorial::overlay {

// The warm yellow of the ring and of the panel's lit controls.
QColor ring();

constexpr double kRingOutset = 6, kRingRadius = 10, kRingWidth = 3, kRingGlowOpacity = 0.8, kRingGlowBlur = 8;
constexpr double kCaptionMaxWidth = 820, kCaptionBottom = 16, kCaptionPadX = 22, kCaptionPadY = 12,
                 kCaptionRadius = 12, kCaptionFontPx = 19;
constexpr double kPanelWidth = 430, kPanelHeight = 260, kPanelMaxScale = 1.35, kPanelMargin = 12,
                 kPanelCornerScale = 0.75, kPanelCornerRight = 14, kPanelCornerBottom = 40;
constexpr double kRippleSize = 26, kRippleWidth = 3, kRippleSeconds = 0.6;
constexpr double kPillFontPx = 12, kPillPadX = 10, kPillPadY = 5, kPillFromRight = 120, kPillFromBottom = 22;

// Fades, seconds.
constexpr double kHighlightFade = 0.25, kCaptionFade = 0.25, kCardFade = 0.35, kPanelFade = 0.3;

// The ring's rectangle: the target grown by 6 on every side.
QRectF ringRect(const QRectF& target);

// The caption box for text that measures `text` (already wrapped to at most
// kCaptionMaxWidth − 2 × kCaptionPadX): centred, its bottom 16 above the
// view's bottom, growing upwards.
QRectF captionBox(const QSizeF& text, const QSizeF& view);
// The widest the caption's text may be.
constexpr double captionTextWidth() { return kCaptionMaxWidth - 2 * kCaptionPadX; }

struct PanelPlacement {
    double scale = 1;
    QRectF panel;                   // the scaled 430 × 260 frame in the view
    std::optional<QRectF> backdrop; // over a target: the target itself
    bool operator==(const PanelPlacement&) const = default;
};
// Over `target` when given: centred, scaled by min((w − 24) / 430,
// (h − 24) / 260, 1.35), with the target as backdrop. Otherwise in the
// bottom-right corner at 0.75, 14 from the right and 40 above the bottom.
PanelPlacement panelPlacement(const std::optional<QRectF>& target, const QSizeF& view);

// The lesson title pill's centre.
QPointF pillCentre(const QSizeF& view);
// The pill for a title measuring `text`.
QRectF pillRect(const QSizeF& text, const QSizeF& view);

// The ripple at `eased` progress (0 … 1 along its ease-out): scale
// 0.6 → 2.6 of its 26 points, opacity 0.95 → 0.
struct RippleLook {
    double scale = 0.6, opacity = 0.95;
};
RippleLook ripple(double eased);

} // namespace qf::tutorial::overlay
