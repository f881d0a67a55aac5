/*
 * Draws single-line text labels and a set of vector symbols, and wraps a symbol in a clickable
 * button. Colours are held as callables and asked for at paint time, so a repaint picks up their
 * current result. SymbolButton fits a square into its own size and hands it to drawSymbol, which
 * scales the shapes from the box's shorter side and passes the later glyphs on to drawGridSymbol.
 * Painter state set for a symbol is saved and restored around it, so callers keep their own pen
 * and brush. symbolForIcon turns icon ids into symbols that can then be drawn.
 */
#include "ZentropeUI/Foundation/PaintedText.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace qf {

PaintedText::PaintedText(const QString& text, const QFont& font, ThemeColor color, Qt::Alignment alignment,
                         QWidget* parent)
    : PaintedWidget(parent), text_(text), font_(font), color_(std::move(color)), alignment_(alignment) {
    // Clicks pass through the label to whatever lies under it, so text placed over a button does
    // not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
}

void PaintedText::setText(const QString& text) {
    // Equal text returns early, which spares the layout a pass and the label a repaint when a
    // caller sets the same value repeatedly.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry(); // a layout holding the text follows its width
    update();
}

void PaintedText::setColor(ThemeColor color) {
    // There is no test for an equal colour as in setText: the colour is a callable, so each call
    // stores it and repaints.
    color_ = std::move(color);
    update();
}

void PaintedText::setCapsule(ThemeColor fill, double padding) {
    // The fill is called before it is moved into capsule_; after the move the parameter could no
    // longer be relied on. An invalid colour means no capsule, and then the padding is dropped
    // too, so naturalSize returns the bare text width.
    capsulePadding_ = fill().isValid() ? padding : 0;
    capsule_ = std::move(fill);
    update();
}

QSizeF PaintedText::naturalSize() const {
    const QFontMetricsF m(font_);
    // Padding counts once for each side: text 40 wide with padding 6 asks for 52. The height is
    // that of the font, not of the particular letters, so labels in one font agree in height.
    return {m.horizontalAdvance(text_) + 2 * capsulePadding_, m.height()};
}

QSize PaintedText::sizeHint() const {
    const QSizeF s = naturalSize();
    // Rounded up, since a widget has whole-number sizes and rounding down could cut the last
    // letter: 52.3 becomes 53.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void PaintedText::paintControl(QPainter& p, QSizeF size) const {
    if (const QColor capsule = capsule_(); capsule.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(capsule);
        // A corner radius of half the height makes the ends full half circles. The capsule is
        // drawn before the text so that it lies behind it.
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 2, size.height() / 2);
    }
    p.setFont(font_);
    p.setPen(color_());
    // The text is aligned within the whole size and no padding is added here; the room at the
    // sides comes from the width that naturalSize asks for. The single-line flag makes line breaks
    // count as spaces.
    p.drawText(QRectF(QPointF(0, 0), size), int(alignment_) | Qt::TextSingleLine, text_);
}

// ---- symbols --------------------------------------------------------------------

namespace {

// The later glyphs, drawn on a 16-unit grid centred in the box (brush set).
void drawGridSymbol(QPainter& p, Symbol symbol, QPointF c, double s, const QColor& color) {
    // One grid unit in painter points. With s = 32 a unit is 2, so at(8, 8) is the centre c and
    // at(0, 0) lies 16 points left of it and above it.
    const double u = s / 16;
    const auto at = [&](double x, double y) { return QPointF(c.x() + (x - 8) * u, c.y() + (y - 8) * u); };
    const auto polygon = [&](std::initializer_list<std::pair<double, double>> points) {
        QPolygonF out;
        for (auto [x, y] : points) out << at(x, y);
        return out;
    };
    const auto strokes = [&](double width) {
        // The width is in grid units but never falls below 1.2 points, so lines stay visible at
        // small sizes. This call also removes the fill brush, so filled parts of a symbol have to
        // be drawn before it.
        p.setPen(QPen(color, std::max(width * u, 1.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    switch (symbol) {
    case Symbol::megaphone: {
        // A mouthpiece, the cone flaring to the right and a grip below.
        p.drawRoundedRect(QRectF(at(1.5, 6), at(5, 10)), 0.8 * u, 0.8 * u);
        p.drawPolygon(polygon({{5, 6}, {13.5, 2}, {14.5, 2}, {14.5, 14}, {13.5, 14}, {5, 10}}));
        p.drawPolygon(polygon({{5.5, 10}, {7.8, 10}, {8.4, 14}, {6.3, 14}}));
        break;
    }
    case Symbol::beacon: {
        // A dome lamp on its base, with three rays above it.
        p.drawRoundedRect(QRectF(at(2.5, 12.5), at(13.5, 15)), 0.8 * u, 0.8 * u);
        QPainterPath dome;
        dome.moveTo(at(4, 12));
        dome.lineTo(at(4, 9.5));
        // Qt counts angles counter-clockwise from the right, so 180 with a sweep of -180 goes from
        // the left end over the top to the right end. The box's middle is at y 9.5, where the line
        // before it stops, so the side runs into the curve without a step.
        dome.arcTo(QRectF(at(4, 5.5), at(12, 13.5)), 180, -180);
        dome.lineTo(at(12, 12));
        dome.closeSubpath();
        p.drawPath(dome);
        strokes(1.5);
        p.drawLine(at(8, 1), at(8, 3.5));
        p.drawLine(at(2, 3), at(3.8, 4.8));
        p.drawLine(at(14, 3), at(12.2, 4.8));
        break;
    }
    case Symbol::bolt:
        p.drawPolygon(polygon({{10, 0.8}, {3.2, 9.2}, {7.6, 9.2}, {6, 15.2}, {12.8, 6.6}, {8.4, 6.6}}));
        break;
    case Symbol::arrowUpRight:
        strokes(1.9);
        p.drawLine(at(3.5, 12.5), at(12.2, 3.8));
        p.drawPolyline(polygon({{5.5, 3.5}, {12.5, 3.5}, {12.5, 10.5}}));
        break;
    case Symbol::burst: {
        // A ten-pointed star.
        QPolygonF star;
        for (int i = 0; i < 20; ++i) {
            // Even points lie on the outer radius and odd ones on the inner, 18 degrees apart.
            // Subtracting a quarter turn puts point 0 straight up; point 1 follows at 18 degrees
            // clockwise from it, at 3.9 units.
            const double r = (i % 2 == 0 ? 7.6 : 3.9) * u;
            const double a = std::numbers::pi * i / 10 - std::numbers::pi / 2;
            star << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case Symbol::backward:
        // Two triangles pointing left; the tip of the right one touches the base of the left one
        // at x = 8.
        p.drawPolygon(polygon({{8, 3.5}, {1, 8}, {8, 12.5}}));
        p.drawPolygon(polygon({{15, 3.5}, {8, 8}, {15, 12.5}}));
        break;
    case Symbol::playCircle:
    case Symbol::stopCircle: {
        QPainterPath disc;
        disc.addEllipse(c, 7.5 * u, 7.5 * u);
        QPainterPath mark;
        if (symbol == Symbol::playCircle) {
            mark.addPolygon(polygon({{6.2, 4.8}, {11.6, 8}, {6.2, 11.2}}));
            mark.closeSubpath();
        } else {
            mark.addRoundedRect(QRectF(at(5.2, 5.2), at(10.8, 10.8)), 0.8 * u, 0.8 * u);
        }
        // The mark is cut out of the disc rather than painted in a second colour, so whatever is
        // behind the symbol shows through it.
        p.drawPath(disc.subtracted(mark));
        break;
    }
    default: break;
    }
}

} // namespace

// The symbol is centred and sized by the shorter side, so it is not stretched: a box of 20 by 12
// gives s = 12. Cases start with no pen and a brush in the colour, ready for filled shapes; those
// that stroke set a pen and clear the brush themselves. The switch has no default, which lets a
// compiler's switch warning point out a symbol that was added without a case.
void drawSymbol(QPainter& p, Symbol symbol, const QRectF& box, const QColor& color) {
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (symbol) {
    case Symbol::play: {
        QPainterPath t;
        t.moveTo(c.x() - 0.36 * s, c.y() - 0.45 * s);
        t.lineTo(c.x() + 0.46 * s, c.y());
        t.lineTo(c.x() - 0.36 * s, c.y() + 0.45 * s);
        t.closeSubpath();
        p.drawPath(t);
        break;
    }
    case Symbol::pause: {
        // The bars run from -0.38 to -0.10 and from 0.10 to 0.38 of s, so the pair is symmetrical
        // with a gap of 0.2 s.
        const double w = 0.28 * s, h = 0.86 * s;
        p.drawRoundedRect(QRectF(c.x() - 0.38 * s, c.y() - h / 2, w, h), w * 0.2, w * 0.2);
        p.drawRoundedRect(QRectF(c.x() + 0.1 * s, c.y() - h / 2, w, h), w * 0.2, w * 0.2);
        break;
    }
    case Symbol::plus:
    case Symbol::minus: {
        // The thickness has a floor of 1.5 points: at s = 10 the share would give 1.4, so 1.5 is
        // used. Half of it as corner radius rounds the ends fully.
        const double w = 0.8 * s, t = std::max(0.14 * s, 1.5);
        p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - t / 2, w, t), t / 2, t / 2);
        if (symbol == Symbol::plus) p.drawRoundedRect(QRectF(c.x() - t / 2, c.y() - w / 2, t, w), t / 2, t / 2);
        break;
    }
    case Symbol::musicNote: {
        // A head low on the left, its stem and a flag to the right.
        const double t = std::max(0.12 * s, 1.5);
        // The inner save and restore limit the tilt to the head; the stem and flag that follow are
        // placed in upright coordinates. Moving before rotating makes the ellipse turn about its
        // own centre.
        p.save();
        p.translate(c.x() - 0.16 * s, c.y() + 0.28 * s);
        p.rotate(-20);
        p.drawEllipse(QRectF(-0.22 * s, -0.16 * s, 0.44 * s, 0.32 * s));
        p.restore();
        const double stemX = c.x() + 0.02 * s;
        p.drawRect(QRectF(stemX, c.y() - 0.46 * s, t, 0.72 * s));
        QPainterPath flag;
        flag.moveTo(stemX, c.y() - 0.46 * s);
        flag.cubicTo(stemX + 0.2 * s, c.y() - 0.36 * s, stemX + 0.42 * s, c.y() - 0.2 * s, stemX + 0.3 * s,
                     c.y() + 0.02 * s);
        flag.cubicTo(stemX + 0.3 * s, c.y() - 0.14 * s, stemX + 0.16 * s, c.y() - 0.24 * s, stemX, c.y() - 0.24 * s);
        flag.closeSubpath();
        p.drawPath(flag);
        break;
    }
    case Symbol::headphones: {
        const double t = std::max(0.12 * s, 1.2);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF band(c.x() - 0.4 * s, c.y() - 0.42 * s, 0.8 * s, 0.8 * s);
        // Arc angles are in sixteenths of a degree. Starting at the right and sweeping 180 degrees
        // counter-clockwise leaves the upper half of the circle.
        p.drawArc(band, 0, 180 * 16);
        // Back to filling without a pen, as the cups are solid; with the band's pen still set they
        // would grow by half its width on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double cw = 0.22 * s, ch = 0.4 * s;
        p.drawRoundedRect(QRectF(c.x() - 0.46 * s, c.y() + 0.02 * s, cw, ch), cw / 3, cw / 3);
        // The cup's own width is taken off so that its outer edge lies at 0.46 s, mirroring the
        // left cup.
        p.drawRoundedRect(QRectF(c.x() + 0.46 * s - cw, c.y() + 0.02 * s, cw, ch), cw / 3, cw / 3);
        break;
    }
    case Symbol::waveform: {
        // Seven rounded bars, tallest in the middle.
        static constexpr double heights[] = {0.3, 0.62, 0.9, 0.56, 0.78, 0.44, 0.24};
        // Each bar fills 62 percent of its slot and is centred in it. With s = 14 a slot is 2
        // wide, a bar 1.24, and 0.76 is left between neighbours.
        const double step = s / 7, w = step * 0.62;
        for (int i = 0; i < 7; ++i) {
            const double h = heights[i] * s;
            const double x = c.x() - s / 2 + i * step + (step - w) / 2;
            p.drawRoundedRect(QRectF(x, c.y() - h / 2, w, h), w / 2, w / 2);
        }
        break;
    }
    case Symbol::palette: {
        // A round palette with a notch and four paint holes cut out.
        QPainterPath body;
        // Under the odd-even rule a point inside both the large ellipse and a small circle is
        // covered twice and stays unpainted, which turns the small circles into holes.
        body.setFillRule(Qt::OddEvenFill);
        body.addEllipse(QRectF(c.x() - 0.46 * s, c.y() - 0.42 * s, 0.92 * s, 0.84 * s));
        const double hole = 0.15 * s;
        for (const QPointF at : {QPointF(-0.2, -0.18), QPointF(0.06, -0.26), QPointF(0.26, -0.08), QPointF(-0.26, 0.08)})
            body.addEllipse(QPointF(c.x() + at.x() * s, c.y() + at.y() * s), hole / 2, hole / 2);
        QPainterPath notch;
        notch.addEllipse(QPointF(c.x() + 0.12 * s, c.y() + 0.2 * s), 0.13 * s, 0.13 * s);
        p.drawPath(body.subtracted(notch));
        break;
    }
    case Symbol::speakerWaves: {
        QPainterPath cone;
        cone.moveTo(c.x() - 0.46 * s, c.y() - 0.14 * s);
        cone.lineTo(c.x() - 0.28 * s, c.y() - 0.14 * s);
        cone.lineTo(c.x() - 0.04 * s, c.y() - 0.36 * s);
        cone.lineTo(c.x() - 0.04 * s, c.y() + 0.36 * s);
        cone.lineTo(c.x() - 0.28 * s, c.y() + 0.14 * s);
        cone.lineTo(c.x() - 0.46 * s, c.y() + 0.14 * s);
        cone.closeSubpath();
        p.drawPath(cone);
        p.setPen(QPen(color, std::max(0.09 * s, 1.0), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (const double r : {0.2, 0.38}) {
            // Both arcs share a centre on the cone's right edge and differ only in radius. They
            // run from 50 degrees below the horizontal to 50 above it, so they open away from the
            // cone.
            const QRectF arc(c.x() - 0.04 * s - r * s, c.y() - r * s, 2 * r * s, 2 * r * s);
            p.drawArc(arc, -50 * 16, 100 * 16);
        }
        break;
    }
    case Symbol::recordCircle: {
        // With s = 20 the pen is 2 wide on a radius of 8.6, so the ring covers 7.6 to 9.6; the
        // dot's radius is 4.8, which leaves a clear band between them.
        p.setPen(QPen(color, std::max(0.1 * s, 1.0)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(c.x() - 0.43 * s, c.y() - 0.43 * s, 0.86 * s, 0.86 * s));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(c, 0.24 * s, 0.24 * s);
        break;
    }
    case Symbol::stop: {
        const double w = 0.74 * s;
        p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - w / 2, w, w), 0.12 * s, 0.12 * s);
        break;
    }
    case Symbol::infinity: {
        // A figure of eight on its side: two loops crossing at the centre.
        QPainterPath eight;
        const double a = 0.46 * s, b = 0.24 * s;
        eight.moveTo(c);
        eight.cubicTo(c.x() + 0.5 * a, c.y() - 1.3 * b, c.x() + a, c.y() - b, c.x() + a, c.y());
        eight.cubicTo(c.x() + a, c.y() + b, c.x() + 0.5 * a, c.y() + 1.3 * b, c.x(), c.y());
        // This curve leaves the centre in the direction in which the previous one arrived, up and
        // to the left, so the line crosses itself without a kink. The last curve meets the first
        // in the same way; changing one control point at the centre means changing its opposite
        // too.
        eight.cubicTo(c.x() - 0.5 * a, c.y() - 1.3 * b, c.x() - a, c.y() - b, c.x() - a, c.y());
        eight.cubicTo(c.x() - a, c.y() + b, c.x() - 0.5 * a, c.y() + 1.3 * b, c.x(), c.y());
        p.setPen(QPen(color, std::max(0.12 * s, 1.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(eight);
        break;
    }
    case Symbol::warning: {
        QPainterPath t;
        t.moveTo(c.x(), c.y() - 0.44 * s);
        t.lineTo(c.x() + 0.5 * s, c.y() + 0.42 * s);
        t.lineTo(c.x() - 0.5 * s, c.y() + 0.42 * s);
        t.closeSubpath();
        QPainterPath mark;
        const double w = 0.1 * s;
        // The bar ends 0.18 s below the centre and the dot starts at about 0.215 s, so a thin
        // strip of the triangle separates them after the cut.
        mark.addRoundedRect(QRectF(c.x() - w / 2, c.y() - 0.18 * s, w, 0.36 * s), w / 2, w / 2);
        mark.addEllipse(QPointF(c.x(), c.y() + 0.28 * s), w * 0.65, w * 0.65);
        p.drawPath(t.subtracted(mark));
        break;
    }
    case Symbol::connector:
    case Symbol::connectorUnplugged: {
        // A plug body with two pins above and its cable below.
        const double t = std::max(0.1 * s, 1.0);
        p.drawRoundedRect(QRectF(c.x() - 0.22 * s, c.y() - 0.2 * s, 0.44 * s, 0.34 * s), 0.06 * s, 0.06 * s);
        p.drawRect(QRectF(c.x() - 0.14 * s, c.y() - 0.42 * s, t, 0.22 * s));
        // The pin's width is taken off on this side, so the outer edges of both pins lie 0.14 s
        // from the centre even when the one-point floor makes them thicker.
        p.drawRect(QRectF(c.x() + 0.14 * s - t, c.y() - 0.42 * s, t, 0.22 * s));
        p.drawRect(QRectF(c.x() - t / 2, c.y() + 0.14 * s, t, 0.32 * s));
        if (symbol == Symbol::connectorUnplugged) {
            // The slash is 1.2 times as thick as the pins and runs corner to corner over the
            // finished plug, so it has to be drawn last.
            p.setPen(QPen(color, t * 1.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - 0.42 * s, c.y() - 0.42 * s), QPointF(c.x() + 0.42 * s, c.y() + 0.42 * s));
        }
        break;
    }
    case Symbol::insetTop:
    case Symbol::insetCenter: {
        const QRectF frame(c.x() - 0.46 * s, c.y() - 0.36 * s, 0.92 * s, 0.72 * s);
        const double t = std::max(0.08 * s, 1.0);
        p.setPen(QPen(color, t));
        p.setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of the path, so the rectangle shrinks by t /
        // 2 to keep the outer edge of the stroke on the frame.
        p.drawRoundedRect(frame.adjusted(t / 2, t / 2, -t / 2, -t / 2), 0.1 * s, 0.1 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double bandH = 0.22 * s, inset = 0.14 * s;
        // The two symbols differ only here: the band starts 0.22 s above the centre for insetTop
        // and 0.11 s above it for insetCenter, where its middle falls on the centre.
        const double y = symbol == Symbol::insetTop ? frame.top() + inset : c.y() - bandH / 2;
        p.drawRoundedRect(QRectF(frame.left() + inset, y, frame.width() - 2 * inset, bandH), 0.04 * s, 0.04 * s);
        break;
    }
    case Symbol::grid3x3: {
        // A square split into nine cells by two lines each way.
        const double t = std::max(0.09 * s, 1.0), side = 0.84 * s;
        const QRectF sq(c.x() - side / 2, c.y() - side / 2, side, side);
        p.setPen(QPen(color, t));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(sq.adjusted(t / 2, t / 2, -t / 2, -t / 2), 0.1 * s, 0.1 * s);
        for (int i = 1; i < 3; ++i) {
            // Lines at one and two thirds of the side: with s = 100 the side is 84, and they lie
            // 28 and 56 from the left and top edges.
            const double x = sq.left() + side * i / 3, y = sq.top() + side * i / 3;
            p.drawLine(QPointF(x, sq.top()), QPointF(x, sq.bottom()));
            p.drawLine(QPointF(sq.left(), y), QPointF(sq.right(), y));
        }
        break;
    }
    case Symbol::chevronDown: {
        const double t = std::max(0.14 * s, 1.4);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath v;
        v.moveTo(c.x() - 0.36 * s, c.y() - 0.16 * s);
        v.lineTo(c.x(), c.y() + 0.2 * s);
        v.lineTo(c.x() + 0.36 * s, c.y() - 0.16 * s);
        p.drawPath(v);
        break;
    }
    case Symbol::chevronLeft:
    case Symbol::chevronRight: {
        // The left chevron is the base shape, with its tip at -0.2 s and its open ends at 0.16 s;
        // d = -1 mirrors it to point right.
        const double t = std::max(0.14 * s, 1.4), d = symbol == Symbol::chevronLeft ? 1 : -1;
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath v;
        v.moveTo(c.x() + d * 0.16 * s, c.y() - 0.36 * s);
        v.lineTo(c.x() - d * 0.2 * s, c.y());
        v.lineTo(c.x() + d * 0.16 * s, c.y() + 0.36 * s);
        p.drawPath(v);
        break;
    }
    case Symbol::arrowLeft:
    case Symbol::arrowRight: {
        // Here d is the direction of the point itself, so left is -1, the opposite sign to the
        // chevrons. The shaft is symmetrical and needs no mirroring; only the head uses d.
        const double t = std::max(0.12 * s, 1.3), d = symbol == Symbol::arrowLeft ? -1 : 1;
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(c.x() - 0.38 * s, c.y()), QPointF(c.x() + 0.38 * s, c.y()));
        QPainterPath head;
        head.moveTo(c.x() + d * 0.08 * s, c.y() - 0.3 * s);
        head.lineTo(c.x() + d * 0.38 * s, c.y());
        head.lineTo(c.x() + d * 0.08 * s, c.y() + 0.3 * s);
        p.drawPath(head);
        break;
    }
    case Symbol::repeat: {
        // The top run to the right, the bottom run to the left, each with a head.
        const double t = std::max(0.13 * s, 1.2);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The lower run and its head are the upper ones turned by half a circle about the centre.
        // A changed offset in one therefore needs the same change with the opposite sign in the
        // other.
        const double l = c.x() - 0.4 * s, r = c.x() + 0.4 * s, top = c.y() - 0.24 * s, bottom = c.y() + 0.24 * s;
        QPainterPath upper;
        upper.moveTo(l, c.y() + 0.04 * s);
        upper.lineTo(l, top + 0.1 * s);
        upper.quadTo(l, top, l + 0.1 * s, top);
        upper.lineTo(r - 0.04 * s, top);
        p.drawPath(upper);
        QPainterPath lower;
        lower.moveTo(r, c.y() - 0.04 * s);
        lower.lineTo(r, bottom - 0.1 * s);
        lower.quadTo(r, bottom, r - 0.1 * s, bottom);
        lower.lineTo(l + 0.04 * s, bottom);
        p.drawPath(lower);
        // One path holds both heads: the second moveTo starts a new piece, so no line joins them.
        QPainterPath heads;
        heads.moveTo(r - 0.18 * s, top - 0.15 * s);
        heads.lineTo(r - 0.02 * s, top);
        heads.lineTo(r - 0.18 * s, top + 0.15 * s);
        heads.moveTo(l + 0.18 * s, bottom - 0.15 * s);
        heads.lineTo(l + 0.02 * s, bottom);
        heads.lineTo(l + 0.18 * s, bottom + 0.15 * s);
        p.drawPath(heads);
        break;
    }
    case Symbol::arrowDownToLine: {
        // A downward arrow onto a line under it.
        const double t = std::max(0.12 * s, 1.3);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(c.x(), c.y() - 0.42 * s), QPointF(c.x(), c.y() + 0.18 * s));
        QPainterPath head;
        head.moveTo(c.x() - 0.26 * s, c.y() - 0.06 * s);
        // The tip is at 0.2 s and the line below at 0.4 s; that distance keeps the two apart once
        // both have their stroke width.
        head.lineTo(c.x(), c.y() + 0.2 * s);
        head.lineTo(c.x() + 0.26 * s, c.y() - 0.06 * s);
        p.drawPath(head);
        p.drawLine(QPointF(c.x() - 0.38 * s, c.y() + 0.4 * s), QPointF(c.x() + 0.38 * s, c.y() + 0.4 * s));
        break;
    }
    case Symbol::checkmark: {
        p.setPen(QPen(color, std::max(0.13 * s, 1.4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(c.x() - 0.36 * s, c.y() + 0.02 * s);
        tick.lineTo(c.x() - 0.1 * s, c.y() + 0.3 * s);
        tick.lineTo(c.x() + 0.4 * s, c.y() - 0.34 * s);
        p.drawPath(tick);
        break;
    }
    case Symbol::trayArrowDown: {
        // An open tray with an arrow pointing down into it.
        const double t = std::max(0.1 * s, 1.2);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tray;
        // The rim stops 0.26 s from the centre on each side. The arrowhead reaches 0.18 s out, so
        // it fits through the opening.
        tray.moveTo(c.x() - 0.26 * s, c.y() - 0.1 * s);
        tray.lineTo(c.x() - 0.42 * s, c.y() - 0.1 * s);
        tray.lineTo(c.x() - 0.42 * s, c.y() + 0.42 * s);
        tray.lineTo(c.x() + 0.42 * s, c.y() + 0.42 * s);
        tray.lineTo(c.x() + 0.42 * s, c.y() - 0.1 * s);
        tray.lineTo(c.x() + 0.26 * s, c.y() - 0.1 * s);
        p.drawPath(tray);
        p.drawLine(QPointF(c.x(), c.y() - 0.46 * s), QPointF(c.x(), c.y() + 0.2 * s));
        QPainterPath head;
        head.moveTo(c.x() - 0.18 * s, c.y() + 0.02 * s);
        head.lineTo(c.x(), c.y() + 0.2 * s);
        head.lineTo(c.x() + 0.18 * s, c.y() + 0.02 * s);
        p.drawPath(head);
        break;
    }
    case Symbol::arrowUturnBackward: {
        // A line that comes back from the right, bending up and over to an
        // arrowhead pointing left.
        const double t = std::max(0.11 * s, 1.3);
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath turn;
        turn.moveTo(c.x() - 0.36 * s, c.y() - 0.18 * s);
        turn.lineTo(c.x() + 0.12 * s, c.y() - 0.18 * s);
        // The arc's box has its top middle at the end of the line before it. From 90 degrees a
        // sweep of -180 goes clockwise round the right side to the bottom middle, where the lower
        // line takes over.
        turn.arcTo(QRectF(c.x() - 0.18 * s, c.y() - 0.18 * s, 0.6 * s, 0.6 * s), 90, -180);
        turn.lineTo(c.x() - 0.1 * s, c.y() + 0.42 * s);
        p.drawPath(turn);
        QPainterPath head;
        head.moveTo(c.x() - 0.16 * s, c.y() - 0.4 * s);
        head.lineTo(c.x() - 0.38 * s, c.y() - 0.18 * s);
        head.lineTo(c.x() - 0.16 * s, c.y() + 0.04 * s);
        p.drawPath(head);
        break;
    }
    case Symbol::person:
    case Symbol::personFill:
    case Symbol::personWave: {
        // Head and shoulders; with waves, shifted left to make room for them.
        const double dx = symbol == Symbol::personWave ? -0.16 * s : 0;
        const double scale = symbol == Symbol::personWave ? 0.8 : 1.0;
        const QPointF hc(c.x() + dx, c.y() - 0.2 * s * scale);
        const double hr = 0.2 * s * scale;
        QPainterPath body;
        body.addEllipse(hc, hr, hr);
        QPainterPath shoulders;
        const double w = 0.72 * s * scale, top = c.y() + 0.08 * s * scale, h = 0.38 * s * scale;
        // Corner radii of half the width and half the height turn this rectangle into a full
        // ellipse. The clip below keeps its upper half, down to top + h, which gives shoulders
        // with a flat base.
        shoulders.addRoundedRect(QRectF(c.x() + dx - w / 2, top, w, h * 2), w / 2, h);
        QPainterPath clip;
        clip.addRect(QRectF(box.left() - s, top - 1, 3 * s, h + 1));
        body.addPath(shoulders.intersected(clip));
        if (symbol == Symbol::person) {
            p.setBrush(Qt::NoBrush);
            // The plain person is stroked as a circle and a half ellipse instead of filling the
            // body path. Closing the outline draws the straight base between the ends of the arc.
            p.setPen(QPen(color, std::max(0.08 * s, 1.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawEllipse(hc, hr, hr);
            QPainterPath outline;
            outline.moveTo(c.x() + dx - w / 2, top + h);
            outline.arcTo(QRectF(c.x() + dx - w / 2, top, w, h * 2), 180, -180);
            outline.closeSubpath();
            p.drawPath(outline);
        } else {
            p.drawPath(body.simplified());
        }
        if (symbol == Symbol::personWave) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, std::max(0.08 * s, 1.1), Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 2; ++i) {
                // The radii are 0.16 s and 0.30 s about one shared point, so the second wave lies
                // outside the first; at s = 20 they are 3.2 and 6.
                const double r = (0.16 + 0.14 * i) * s;
                const QPointF o(c.x() + 0.2 * s, c.y() - 0.06 * s);
                p.drawArc(QRectF(o.x() - r, o.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
            }
        }
        break;
    }
    case Symbol::arrowDownCircle:
    case Symbol::checkmarkCircle: {
        QPainterPath disc;
        disc.addEllipse(c, 0.48 * s, 0.48 * s);
        QPainterPath mark;
        if (symbol == Symbol::arrowDownCircle) {
            mark.moveTo(c.x(), c.y() - 0.26 * s);
            mark.lineTo(c.x(), c.y() + 0.22 * s);
            mark.moveTo(c.x() - 0.18 * s, c.y() + 0.05 * s);
            mark.lineTo(c.x(), c.y() + 0.24 * s);
            mark.lineTo(c.x() + 0.18 * s, c.y() + 0.05 * s);
        } else {
            mark.moveTo(c.x() - 0.22 * s, c.y() + 0.01 * s);
            mark.lineTo(c.x() - 0.06 * s, c.y() + 0.18 * s);
            mark.lineTo(c.x() + 0.24 * s, c.y() - 0.18 * s);
        }
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(0.11 * s, 1.3));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The mark is made of open lines, which have no area to subtract. The stroker turns them
        // into a filled outline of the chosen width first, and that is then cut from the disc.
        p.drawPath(disc.subtracted(stroker.createStroke(mark)));
        break;
    }
    case Symbol::sparkles: {
        // Four-pointed stars: concave diamonds.
        const auto star = [&](QPointF o, double r) {
            QPainterPath path;
            // The control points sit close to the star's centre and pull each side inwards: with r
            // = 10 they are 2.2 away on each axis. A larger factor makes the star fatter.
            const double k = 0.22 * r;
            path.moveTo(o.x(), o.y() - r);
            path.quadTo(o.x() + k, o.y() - k, o.x() + r, o.y());
            path.quadTo(o.x() + k, o.y() + k, o.x(), o.y() + r);
            path.quadTo(o.x() - k, o.y() + k, o.x() - r, o.y());
            path.quadTo(o.x() - k, o.y() - k, o.x(), o.y() - r);
            p.drawPath(path);
        };
        star(QPointF(c.x() - 0.1 * s, c.y() + 0.08 * s), 0.38 * s);
        star(QPointF(c.x() + 0.3 * s, c.y() - 0.3 * s), 0.18 * s);
        star(QPointF(c.x() + 0.32 * s, c.y() + 0.34 * s), 0.12 * s);
        break;
    }
    case Symbol::arrowClockwise: {
        const double t = std::max(0.11 * s, 1.3), r = 0.36 * s;
        p.setPen(QPen(color, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // From the top, clockwise nearly all the way round.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 60 * 16, 300 * 16);
        // The point on the circle at 60 degrees, where the arc starts, so the head sits on the end
        // of the line. The sine is subtracted because y grows downwards; with s = 100 the tip is
        // 18 right of the centre and about 31.2 above it.
        const QPointF tip(c.x() + r * std::cos(60 * std::numbers::pi / 180), c.y() - r * std::sin(60 * std::numbers::pi / 180));
        QPainterPath head;
        head.moveTo(tip + QPointF(-0.22 * s, -0.08 * s));
        head.lineTo(tip);
        head.lineTo(tip + QPointF(-0.04 * s, 0.22 * s));
        p.drawPath(head);
        break;
    }
    case Symbol::key: {
        QPainterPath ring;
        const QPointF rc(c.x() - 0.22 * s, c.y());
        ring.addEllipse(rc, 0.24 * s, 0.24 * s);
        QPainterPath hole;
        hole.addEllipse(QPointF(rc.x() - 0.06 * s, rc.y()), 0.08 * s, 0.08 * s);
        QPainterPath shaft;
        const double t = std::max(0.12 * s, 1.4);
        // The shaft starts 0.18 s from the ring's centre, inside its radius of 0.24 s, so the two
        // overlap and their union has no gap.
        shaft.addRect(QRectF(rc.x() + 0.18 * s, c.y() - t / 2, 0.5 * s, t));
        shaft.addRect(QRectF(c.x() + 0.24 * s, c.y(), t, 0.18 * s));
        shaft.addRect(QRectF(c.x() + 0.36 * s, c.y(), t, 0.14 * s));
        // Joining before drawing gives one shape, so a translucent colour does not darken where
        // ring, shaft and teeth overlap.
        p.drawPath(ring.united(shaft).subtracted(hole));
        break;
    }
    case Symbol::megaphone:
    case Symbol::beacon:
    case Symbol::bolt:
    case Symbol::arrowUpRight:
    case Symbol::burst:
    case Symbol::backward:
    case Symbol::playCircle:
    // These share the pen and brush set above, and the restore below also undoes any pen that the
    // grid drawing sets.
    case Symbol::stopCircle: drawGridSymbol(p, symbol, c, s, color); break;
    }
    p.restore();
}

// Ids are compared whole and by exact case, so the order of the tests has no effect even though
// "waveform" begins two of the longer ids. An unknown or empty id gives nullopt, and the caller
// has to handle that.
std::optional<Symbol> symbolForIcon(QStringView id) {
    if (id == u"waveform-top") return Symbol::insetTop;
    if (id == u"waveform-below-decks") return Symbol::insetCenter;
    if (id == u"waveform") return Symbol::waveform;
    if (id == u"stinger-air-horn") return Symbol::megaphone;
    if (id == u"stinger-siren") return Symbol::beacon;
    if (id == u"stinger-laser") return Symbol::bolt;
    if (id == u"stinger-riser") return Symbol::arrowUpRight;
    if (id == u"stinger-impact") return Symbol::burst;
    if (id == u"stinger-reverse-swell") return Symbol::backward;
    if (id == u"play.circle.fill") return Symbol::playCircle;
    if (id == u"stop.circle.fill") return Symbol::stopCircle;
    if (id == u"key.fill") return Symbol::key;
    return std::nullopt;
}

SymbolButton::SymbolButton(Symbol symbol, double pointSize, std::function<QColor()> color, QWidget* parent)
    : PaintedButton(parent), symbol_(symbol), pointSize_(pointSize), color_(std::move(color)) {}

void SymbolButton::setSymbol(Symbol symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize SymbolButton::sizeHint() const {
    // Leaves 3 points around the symbol on each side, rounded up to whole points: a size of 14
    // gives 20, and 12.5 gives 19.
    const int side = int(std::ceil(pointSize_ + 6));
    return {side, side};
}

void SymbolButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Being disabled is tested first, so it decides the look even if the button is also down. The
    // surrounding save and restore keep this opacity from reaching later drawing.
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    else if (isDown()) p.setOpacity(0.6);
    // The symbol keeps its point size while there is room and shrinks to the shorter side
    // otherwise. Size 14 in a 20 by 20 button starts at (3, 3); in one only 10 high it is drawn at
    // 10.
    const double d = std::min(pointSize_, std::min(size.width(), size.height()));
    drawSymbol(p, symbol_, QRectF((size.width() - d) / 2, (size.height() - d) / 2, d, d), color_());
    p.restore();
}

} // namespace qf
