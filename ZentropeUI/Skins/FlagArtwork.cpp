/*
 * Paints the flag back to front into one image, stripes, then triangle, then star, with each
 * measure a fraction of the height, so the picture keeps its proportions at any accepted size.
 */
#include "ZentropeUI/Skins/FlagArtwork.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace qf::FlagArtwork {

QImage puertoRico(int height) {
    if (height < 1 || height > 20000) return {};
    const double h = height;
    const int width = qRound(1.5 * h);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(QColorSpace::SRgb);
    const QColor red = QColor::fromRgbF(0.929f, 0, 0), white(Qt::white), blue = QColor::fromRgbF(0, 0.314f, 0.941f);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // At height 1200 the image is 1800 wide and each stripe 240 high; stripes 0, 2 and 4 are red.
    for (int stripe = 0; stripe < 5; ++stripe)
        p.fillRect(QRectF(0, stripe * h / 5, width, h / 5), stripe % 2 == 0 ? red : white);

    QPainterPath triangle;
    triangle.setFillRule(Qt::WindingFill);
    triangle.moveTo(0, 0);
    triangle.lineTo(0, h);
    // The apex lies √3/2 of the height in, about 1039 at height 1200, which makes the three sides
    // equal. The star's centre, at a third of that, is the centroid.
    triangle.lineTo(h * std::numbers::sqrt3 / 2, h / 2);
    triangle.closeSubpath();
    p.fillPath(triangle, blue);

    // y points down here, so a corner at angle θ (counter-clockwise from
    // the x axis) sits at cy − r sin θ; the first point is at the top.
    const QPointF centre(h * std::numbers::sqrt3 / 6, h / 2);
    const double outer = 0.17 * h, inner = 0.382 * outer;
    QPainterPath star;
    star.setFillRule(Qt::WindingFill);
    for (int k = 0; k < 10; ++k) {
        const double theta = (90.0 + 36.0 * k) * std::numbers::pi / 180.0;
        // Even k gives the star's points, odd k the notches between them.
        const double r = k % 2 == 0 ? outer : inner;
        const QPointF corner(centre.x() + r * std::cos(theta), centre.y() - r * std::sin(theta));
        if (k == 0) star.moveTo(corner);
        else star.lineTo(corner);
    }
    star.closeSubpath();
    p.fillPath(star, white);
    return image;
}

} // namespace qf::FlagArtwork
