#pragma once
// One track on one 32-point line, for the lists beside the table (the
// Automix queue first): the cover, the title over the artist and genre,
// the BPM cell, the key badge, the energy bar and a trailing slot the list
// fills. A painter, not a widget: lists paint it over the whole item, so
// clicks, drags and menus work anywhere on the row. Main thread.
#include "Library/LibraryTrack.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>

namespace qf {

class LibraryViewModel;

class CompactTrackRow {
public:
    static constexpr double height = 32, spacing = 8, inset = 8;
    static constexpr double coverSize = 22, bpmWidth = 44, keyWidth = 40, energyWidth = 64;

    struct Layout {
        QRectF cover, title, bpm, key, energy, trailing;
    };
    // Where each item stands in `rect`; for the painter and the tooltips alike.
    static Layout layout(const QRectF& rect, double trailingWidth);

    // The subtitle: artist and genre, whichever are set, joined by " · ".
    static QString subtitle(const LibraryTrack& track);

    static void paint(QPainter& p, const QRectF& rect, const LibraryTrack& track, const LibraryViewModel& library,
                      double trailingWidth, const std::function<void(QPainter&, const QRectF&)>& paintTrailing,
                      int spinnerPhase);

    // The tooltip of the cell at `at` (the BPM source, the key), else empty.
    static QString tooltipAt(QPointF at, const QRectF& rect, const LibraryTrack& track, const LibraryViewModel& library,
                             double trailingWidth);
};

} // namespace qf
