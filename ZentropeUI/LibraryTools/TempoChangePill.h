#pragma once
// The tempo change a transition needs, as a small capsule: "+3.2%" on the
// rating's level colour (easy, moderate, hard), with a tooltip that points
// at a bridge track when the jump is too far. The look is pure; the painter
// draws it from a left centre. Main thread.
#include "Library/TransitionRating.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

namespace qf {

namespace TempoChangePill {

struct Look {
    QString text;
    QColor fill;
    QString tooltip;
    bool operator==(const Look&) const = default;
};

inline constexpr double padding = 6, height = 18;

// "+" when the sign bit is clear, the change to one decimal (half to even,
// as printf rounds the binary value), "%".
QString text(double changePercent);
Look look(const TransitionRating& rating);
const QFont& font(); // 11 bold
// The capsule's width for a look.
double width(const Look& look);
// Draws the capsule with its left edge's middle at `leftCentre`; returns its width.
double paint(QPainter& p, QPointF leftCentre, const Look& look);

} // namespace TempoChangePill

} // namespace qf
