#include "ZentropeUI/Foundation/Icons.h"

#include <QPainterPath>

#include <array>
#include <cmath>

namespace qf {

namespace {

constexpr std::array<QStringView, 12> knownIds = {
    u"tab.library", u"tab.groups",    u"tab.nextTrack", u"tab.setPlanner",  u"tab.automix",         u"tab.bridges",
    u"tab.announcer", u"tab.sampler", u"tablecells",    u"magnifyingglass", u"xmark.circle.fill",   u"keyboard",
};

} // namespace

bool hasIcon(QStringView id) {
    for (QStringView known : knownIds)
        if (known == id) return true;
    return false;
}

// Drawn on a 16-unit grid scaled into the box, strokes 1.5 units.
void drawIcon(QPainter& p, QStringView id, const QRectF& box, const QColor& color) {
    if (!hasIcon(id)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 16, side / 16);
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (id == u"tab.library") {
        // Music note over lines: a list of tracks.
        p.drawLine(QPointF(1.5, 3), QPointF(8, 3));
        p.drawLine(QPointF(1.5, 7), QPointF(8, 7));
        p.drawLine(QPointF(1.5, 11), QPointF(6, 11));
        p.drawLine(QPointF(13, 2), QPointF(13, 12));
        p.drawLine(QPointF(13, 2), QPointF(15, 3));
        p.setBrush(color);
        p.drawEllipse(QPointF(11, 12.5), 2, 1.7);
    } else if (id == u"tab.groups") {
        // Bars of different heights: tracks in tempo bands.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(1.5, 8, 3, 6.5), 0.8, 0.8);
        p.drawRoundedRect(QRectF(6.5, 3, 3, 11.5), 0.8, 0.8);
        p.drawRoundedRect(QRectF(11.5, 6, 3, 8.5), 0.8, 0.8);
    } else if (id == u"tab.nextTrack") {
        // Forward to the next one.
        QPainterPath a;
        a.moveTo(1.5, 3);
        a.lineTo(8, 8);
        a.lineTo(1.5, 13);
        a.closeSubpath();
        QPainterPath b;
        b.moveTo(7.5, 3);
        b.lineTo(14, 8);
        b.lineTo(7.5, 13);
        b.closeSubpath();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPath(a);
        p.drawPath(b);
        p.fillRect(QRectF(13.5, 3, 1.5, 10), color);
    } else if (id == u"tab.setPlanner") {
        // A checklist.
        p.drawRoundedRect(QRectF(2, 1.5, 12, 13), 1.5, 1.5);
        p.drawLine(QPointF(5, 5.5), QPointF(11, 5.5));
        p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
        p.drawLine(QPointF(5, 11.5), QPointF(9, 11.5));
    } else if (id == u"tab.automix") {
        // Two arrows crossing: one track into the next.
        p.drawLine(QPointF(1.5, 4), QPointF(5, 4));
        p.drawLine(QPointF(5, 4), QPointF(10, 12));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        p.drawLine(QPointF(1.5, 12), QPointF(5, 12));
        p.drawLine(QPointF(5, 12), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(12, 2), QPointF(14, 4));
        p.drawLine(QPointF(12, 6), QPointF(14, 4));
        p.drawLine(QPointF(12, 10), QPointF(14, 12));
        p.drawLine(QPointF(12, 14), QPointF(14, 12));
    } else if (id == u"tab.bridges") {
        // An arch over a span.
        QPainterPath arch;
        arch.moveTo(1.5, 11);
        arch.quadTo(8, 1, 14.5, 11);
        p.drawPath(arch);
        p.drawLine(QPointF(1, 11), QPointF(15, 11));
        p.drawLine(QPointF(5, 7.5), QPointF(5, 11));
        p.drawLine(QPointF(8, 6), QPointF(8, 11));
        p.drawLine(QPointF(11, 7.5), QPointF(11, 11));
    } else if (id == u"tab.announcer") {
        // A microphone.
        p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8), 2.5, 2.5);
        QPainterPath cup;
        cup.moveTo(3, 7.5);
        cup.quadTo(3, 12, 8, 12);
        cup.quadTo(13, 12, 13, 7.5);
        p.drawPath(cup);
        p.drawLine(QPointF(8, 12), QPointF(8, 14.5));
        p.drawLine(QPointF(5.5, 14.5), QPointF(10.5, 14.5));
    } else if (id == u"tab.sampler") {
        // Pads, two by two.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {1.5, 9.0})
            for (double y : {1.5, 9.0}) p.drawRoundedRect(QRectF(x, y, 5.5, 5.5), 1.2, 1.2);
    } else if (id == u"tablecells") {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        p.drawLine(QPointF(1.5, 6.2), QPointF(14.5, 6.2));
        p.drawLine(QPointF(1.5, 9.8), QPointF(14.5, 9.8));
        p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
        p.drawLine(QPointF(10.3, 2.5), QPointF(10.3, 13.5));
    } else if (id == u"magnifyingglass") {
        p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
        pen.setWidthF(1.8);
        p.setPen(pen);
        p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
    } else if (id == u"xmark.circle.fill") {
        // A filled disc with the cross cut out of it.
        QPainterPath disc;
        disc.addEllipse(QPointF(8, 8), 7, 7);
        QPainterPathStroker stroker;
        stroker.setWidth(1.6);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath cross;
        cross.moveTo(5.2, 5.2);
        cross.lineTo(10.8, 10.8);
        cross.moveTo(10.8, 5.2);
        cross.lineTo(5.2, 10.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(stroker.createStroke(cross)));
    } else if (id == u"keyboard") {
        // A key board: two rows of keys and a space bar in a rounded frame.
        p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 0; i < 5; ++i) p.drawRect(QRectF(3 + i * 2.2, 5.4, 1.3, 1.3));
        for (int i = 0; i < 4; ++i) p.drawRect(QRectF(4.1 + i * 2.2, 7.6, 1.3, 1.3));
        p.drawRoundedRect(QRectF(5, 9.9, 6, 1.2), 0.5, 0.5);
    }
    p.restore();
}

} // namespace qf
