#include "ZentropeUI/Foundation/Painted.h"

#include <QPainterPath>
#include <QRegion>

#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace qf {

const QImage& Halo::image(const QColor& color, double diameter, double radius) const {
    if (!image_.isNull() && color == color_ && diameter == diameter_ && radius == radius_) return image_;
    color_ = color;
    diameter_ = diameter;
    radius_ = radius;
    const int side = std::max(1, int(std::ceil(diameter + 2 * radius)));
    image_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    const double outer = diameter / 2 + radius;
    QRadialGradient g(QPointF(side / 2.0, side / 2.0), outer);
    QColor clear = color;
    clear.setAlphaF(0);
    const double inner = outer > 0 ? (diameter / 2) / outer : 0;
    g.setColorAt(0, color);
    g.setColorAt(inner, color);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), outer, outer);
    return image_;
}

void drawHalo(QPainter& p, const Halo& halo, QPointF centre, const QColor& color, double diameter, double radius) {
    const QImage& img = halo.image(color, diameter, radius);
    p.drawImage(QPointF(centre.x() - img.width() / 2.0, centre.y() - img.height() / 2.0), img);
}

void clipToRoundedRect(QWidget* widget, double radius) {
    if (!(radius > 0) || widget->size().isEmpty()) {
        widget->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    widget->setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill));
}

void clipToRoundedBottom(QWidget* widget, double radius) {
    if (!(radius > 0) || widget->size().isEmpty()) {
        widget->clearMask();
        return;
    }
    // The rounded rectangle reaches above the widget, so only its lower corners show.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, -radius, widget->width(), widget->height() + radius), radius, radius);
    widget->setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) & QRegion(widget->rect()));
}

double saneValue(double v, double lower, double upper, double nanValue) {
    if (std::isnan(v)) v = nanValue;
    return std::clamp(v, lower, upper);
}

} // namespace qf
