/*
 * Keeps widgets registered under tour regions and maps those still alive and shown to rectangles;
 * inserting in registration order makes a later widget replace an earlier.
 */
#include "ZentropeUI/Shell/TourAnchors.h"

namespace qf {

void TourAnchors::add(TourAnchor anchor, QWidget* widget) { entries_.emplace_back(anchor, widget); }

QHash<TourAnchor, QRect> TourAnchors::collect(const QWidget* into) const {
    QHash<TourAnchor, QRect> out;
    for (const auto& [anchor, widget] : entries_) {
        if (!widget || !widget->isVisibleTo(into)) continue;
        out.insert(anchor, QRect(widget->mapTo(into, QPoint(0, 0)), widget->size()));
    }
    return out;
}

} // namespace qf
