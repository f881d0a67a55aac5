/*
 * Builds soft glows and shadows as images, clips widgets to rounded shapes and cleans numbers for
 * controls. drawHalo asks a Halo for its cached image and centres it on a point, so the gradient
 * is painted again only when the colour, diameter or radius changes. The clip functions set a mask
 * from the widget's present size, and blurAlpha works directly on the caller's pixels.
 */
#include "ZentropeUI/Foundation/Painted.h"

#include <vector>

#include <QPainterPath>
#include <QRegion>

#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace qf {

// The returned reference is to the one cached image, so a later call with other arguments replaces
// what it shows.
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
    // Full colour runs to the circle's edge, then fades: diameter 10 and radius 5 give outer 10
    // and inner 0.5.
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
    // With height 40 and radius 8 the shape spans y -8 to 40; its upper curves end at 0 and the
    // intersection cuts them off.
    path.addRoundedRect(QRectF(0, -radius, widget->width(), widget->height() + radius), radius, radius);
    widget->setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) & QRegion(widget->rect()));
}

double saneValue(double v, double lower, double upper, double nanValue) {
    // NaN must go first, since clamp would return it unchanged; infinities end at a bound.
    if (std::isnan(v)) v = nanValue;
    return std::clamp(v, lower, upper);
}

// A box blur of the alpha channel, three passes each way: close to a
// Gaussian of the radius.
void blurAlpha(QImage& image, int radius) {
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        const int r = std::max(radius / 3, 1);
        for (int j = 0; j < m; ++j) {
            auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? j : i))[horizontal ? i : j];
            };
            // The line is copied first because the averages overwrite the pixels they are read
            // from.
            for (int i = 0; i < n; ++i) line[std::size_t(i)] = qAlpha(at(i));
            for (int i = 0; i < n; ++i) {
                int sum = 0, count = 0;
                for (int k = std::max(0, i - r); k <= std::min(n - 1, i + r); ++k, ++count) sum += line[std::size_t(k)];
                // Dividing by the pixels actually summed keeps the image's edges from fading.
                at(i) = qRgba(0, 0, 0, sum / std::max(count, 1));
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

} // namespace qf
