/*
 * Paints one pad in layers, back to front: glow, fill, border, ring, then the centred text. The
 * face's flags choose the colours, with lit taking precedence over empty and dim. Glows are costly
 * to blur, so they are kept in a cache shared by all pads.
 */
#include "ZentropeUI/Foundation/PadFace.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace qf {

namespace {


// One line of plain text: rich-text marks and line breaks are shown as
// characters or spaces, never interpreted.
QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return s;
}

// The glow of a rounded rectangle of `size` in `tint`, blurred, made once per
// tint, size and pixel factor; the picture is `glowRadius` larger each side.
const QImage& glowImage(const QColor& tint, QSizeF size, double factor) {
    using Key = std::tuple<QRgb, int, int, int>;
    // Shared without a lock, so calls must stay on one thread.
    static std::map<Key, QImage> cache;
    // Sizes are rounded to an eighth of a point and the factor to 1/64, so widths of 80 and 80.05
    // share one picture.
    const Key key{tint.rgba(), int(std::lround(size.width() * 8)), int(std::lround(size.height() * 8)),
                  int(std::lround(factor * 64))};
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    // Clearing invalidates references returned earlier, so a caller must finish with its picture
    // before asking for another.
    if (cache.size() > 64) cache.clear(); // old themes and sizes
    // Room for the blur to fade out. The paint method uses the same margin to place the picture,
    // and a mismatch would stretch the glow.
    const double m = PadFace::glowRadius * 2;
    const QSize pixels(std::max(1, int(std::ceil((size.width() + 2 * m) * factor))),
                       std::max(1, int(std::ceil((size.height() + 2 * m) * factor))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the blur works on the pixels.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(factor, factor);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(m, m, size.width(), size.height()), PadFace::radius, PadFace::radius);
    }
    // A 5-point shadow radius is a Gaussian of sigma ~2.5 points: blurAlpha's
    // three box passes of radius/3 each come to that at radius 6 per 5.
    blurAlpha(image, std::max(3, int(std::lround(PadFace::glowRadius * factor * 1.2))));
    // blurAlpha leaves black: colour the alpha with the tint at 50 %.
    {
        QPainter p(&image);
        // SourceIn keeps the blurred shape and multiplies its alpha by the tint's, so 0.8 becomes
        // 0.4.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), withAlpha(tint, 0.5));
    }
    // Set last, because the painters above work in raw pixels and the first applies the factor
    // itself.
    image.setDevicePixelRatio(factor);
    return cache.emplace(key, std::move(image)).first->second;
}

} // namespace

QColor PadFace::fillColor() const {
    if (lit) return tint();
    if (empty) return Qt::transparent;
    return withAlpha(Qt::black, 0.4);
}

QColor PadFace::borderColor() const {
    // Scales the tint's own alpha, so a tint at 0.5 on an ordinary unlit pad gives 0.175.
    const double a = lit ? 1 : (dim || empty) ? 0.12 : 0.35;
    return withAlpha(tint(), tint().alphaF() * a);
}

QColor PadFace::inkColor() const {
    if (lit) return Qt::black;
    const bool light = Theme::panelIsLight();
    if (dim || empty) return light ? withAlpha(Qt::black, 0.55) : withAlpha(Qt::white, 0.5);
    return withAlpha(light ? Qt::black : Qt::white, 0.7);
}

void PadFace::paint(QPainter& p, const QRectF& rect, const PadFace& face) {
    if (rect.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (face.lit) {
        const QTransform t = p.deviceTransform();
        // The length of the transformed x axis gives the pixel scale even under rotation. It stays
        // at least 1, so a shrunken view reuses the full-size glow.
        const double factor = std::max(1.0, std::hypot(t.m11(), t.m12()));
        const QImage& glow = glowImage(face.tint(), rect.size(), factor);
        const double m = glowRadius * 2;
        p.drawImage(QRectF(rect.left() - m, rect.top() - m, rect.width() + 2 * m, rect.height() + 2 * m), glow);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(face.fillColor());
    p.drawRoundedRect(rect, radius, radius);
    const auto border = [&](double w, const QColor& c) {
        p.setPen(QPen(c, w));
        p.setBrush(Qt::NoBrush);
        // A stroke straddles its path, so moving in by half its width keeps it inside the pad. The
        // corner radius shrinks equally to follow the outer edge.
        const QRectF in = rect.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRoundedRect(in, radius - w / 2, radius - w / 2);
    };
    border(1, face.borderColor());
    if (face.ring) border(ringWidth, withAlpha(Qt::white, 0.95));

    const QColor ink = face.inkColor();
    QFont title = Theme::font(12, Theme::Weight::bold);
    QFont sub = Theme::font(10, Theme::Weight::semibold);
    const QFontMetricsF tm(title), sm(sub);
    const double inner = std::max(0.0, rect.width() - 6);
    const QString t = tm.elidedText(oneLine(face.title), Qt::ElideRight, inner);
    const double th = tm.height();
    const double sh = face.subtitle ? sm.height() : 0;
    // Centres both lines as one block: heights of 15 and 12 start 13.5 above the middle. Without a
    // subtitle the title alone is centred.
    double y = rect.center().y() - (th + sh) / 2;
    p.setPen(ink);
    p.setFont(title);
    p.drawText(QRectF(rect.left(), y, rect.width(), th), Qt::AlignCenter | Qt::TextSingleLine, t);
    if (face.subtitle) {
        y += th;
        QColor subInk = ink;
        // Multiplies the ink's alpha, so 0.7 on an unlit pad becomes 0.63.
        subInk.setAlphaF(float(ink.alphaF() * (face.lit ? 0.75 : 0.9)));
        p.setPen(subInk);
        p.setFont(sub);
        p.drawText(QRectF(rect.left(), y, rect.width(), sh), Qt::AlignCenter | Qt::TextSingleLine,
                   sm.elidedText(oneLine(*face.subtitle), Qt::ElideRight, inner));
    }
    p.restore();
}

} // namespace qf
