#pragma once
// The regions the welcome tour points at. Views register a widget under a
// region; the rectangles are read when the overlay paints, so they follow
// every move and resize. A hidden or destroyed widget registers nothing, and
// of two widgets under one region the later registration wins.
#include "ZentropeUI/Shell/TourAnchor.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

namespace qf {

class TourAnchors {
public:
    void add(TourAnchor anchor, QWidget* widget);
    // Each shown region's rectangle in the coordinates of `into`, an
    // ancestor of the registered widgets.
    QHash<TourAnchor, QRect> collect(const QWidget* into) const;

private:
    std::vector<std::pair<TourAnchor, QPointer<QWidget>>> entries_;
};

} // namespace qf
