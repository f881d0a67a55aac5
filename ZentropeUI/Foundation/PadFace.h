#pragma once
// The one face of every performance pad (hot cues, loops, rolls, slicer,
// jumps, the FX slots): a rounded rectangle with its fill, a 1-point border
// and an optional 2-point ring inside the edge, a centred title and an
// optional subtitle, and a glow outside the shape while lit. A plain value;
// the glow is a cached halo made once per tint and size. Main thread.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>

namespace qf {

struct PadFace {
    static constexpr double radius = 6;
    static constexpr double glowRadius = 5; // how far the glow reaches outside the shape
    static constexpr double ringWidth = 2;

    QString title;
    std::optional<QString> subtitle; // none: one line only
    std::optional<QColor> color;     // none: white
    bool lit = false;                // on: a set cue, a running loop, a held roll or slice
    bool dim = false;                // cannot work now (no beat grid)
    bool ring = false;               // its material plays now
    bool empty = false;              // nothing stored on it

    QColor tint() const { return color.value_or(QColor(Qt::white)); }
    // The colours the face is drawn in, on the current theme's panel.
    QColor fillColor() const;
    QColor borderColor() const;
    QColor inkColor() const;

    // Draws the face filling `rect` (points of the painter), the glow around
    // it when lit. Title and subtitle are plain text on one line each, cut
    // with an ellipsis.
    static void paint(QPainter& p, const QRectF& rect, const PadFace& face);

    bool operator==(const PadFace&) const = default;
};

} // namespace qf
