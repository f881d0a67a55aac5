#pragma once
// The welcome tour's eight steps and where its card goes. Pure; main thread.
#include "ZentropeUI/Shell/TourAnchor.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

namespace qf {

struct TourStep {
    // The region the step explains; none for the first and the last.
    std::optional<TourAnchor> anchor;
    // A glyph id of the Foundation painter (`drawIcon`).
    QString icon;
    QString title;
    QString text;

    static constexpr int count = 8;
    // The steps in tour order.
    static const std::vector<TourStep>& all();
    // Whether `step` names one of them.
    static bool shows(std::optional<int> step) { return step && *step >= 0 && *step < count; }
};

namespace tour {

inline constexpr double holeOutset = 6;
inline constexpr double holeRadius = 14;
inline constexpr double cardWidth = 380;
// The card's size as the placement assumes it, its gap to the hole and its
// margin to the edges.
inline constexpr double placedHeight = 190;
inline constexpr double gap = 16;
inline constexpr double margin = 12;

// The card's centre for a hole (if any) in an overlay of `size`: below the
// hole, else above it, else beside it; centred without a hole. The clamps
// take the minimum last, so a window too small for the card puts it at the
// right or bottom margin.
QPointF cardPosition(std::optional<QRectF> hole, QSizeF size);

} // namespace tour

} // namespace qf
