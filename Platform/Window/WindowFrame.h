#pragma once
// Where the main window goes: the first frame on a screen, and the rescue of
// a saved frame that no longer meets any part of its screen. Pure functions
// on the screen's available (visible) rectangle.
#include <QRect>
#include <optional>

namespace qf::window {

inline constexpr QSize minimumSize{1100, 640};
inline constexpr QSize maximumFirstSize{1500, 980};
// Stands in for the visible rectangle when there is no screen.
inline constexpr QRect noScreenStandIn{0, 0, 1440, 900};

// 40 narrower and 20 shorter than the visible rectangle, clamped to
// 1100...1500 × 640...980, centred on it (overhanging it when wider).
QRect firstFrame(std::optional<QRect> visible);

// The frame centred on `visible` when the two do not meet; otherwise, and
// when there is no screen, the frame unchanged.
QRect rescued(const QRect& frame, std::optional<QRect> visible);

} // namespace qf::window
