#include "ZentropeUI/Foundation/PaintedText.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <cmath>

namespace qf {

PaintedText::PaintedText(const QString& text, const QFont& font, ThemeColor color, Qt::Alignment alignment,
                         QWidget* parent)
    : PaintedWidget(parent), text_(text), font_(font), color_(std::move(color)), alignment_(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
}

void PaintedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
}

void PaintedText::setColor(ThemeColor color) {
    color_ = std::move(color);
    update();
}

void PaintedText::setCapsule(ThemeColor fill, double padding) {
    capsulePadding_ = fill().isValid() ? padding : 0;
    capsule_ = std::move(fill);
    update();
}

QSizeF PaintedText::naturalSize() const {
    const QFontMetricsF m(font_);
    return {m.horizontalAdvance(text_) + 2 * capsulePadding_, m.height()};
}

QSize PaintedText::sizeHint() const {
    const QSizeF s = naturalSize();
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void PaintedText::paintControl(QPainter& p, QSizeF size) const {
    if (const QColor capsule = capsule_(); capsule.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(capsule);
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 2, size.height() / 2);
    }
    p.setFont(font_);
    p.setPen(color_());
    p.drawText(QRectF(QPointF(0, 0), size), int(alignment_) | Qt::TextSingleLine, text_);
}

// ---- symbols --------------------------------------------------------------------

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
        const double w = 0.28 * s, h = 0.86 * s;
        p.drawRoundedRect(QRectF(c.x() - 0.38 * s, c.y() - h / 2, w, h), w * 0.2, w * 0.2);
        p.drawRoundedRect(QRectF(c.x() + 0.1 * s, c.y() - h / 2, w, h), w * 0.2, w * 0.2);
        break;
    }
    case Symbol::plus:
    case Symbol::minus: {
        const double w = 0.8 * s, t = std::max(0.14 * s, 1.5);
        p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - t / 2, w, t), t / 2, t / 2);
        if (symbol == Symbol::plus) p.drawRoundedRect(QRectF(c.x() - t / 2, c.y() - w / 2, t, w), t / 2, t / 2);
        break;
    }
    case Symbol::musicNote: {
        // A head low on the left, its stem and a flag to the right.
        const double t = std::max(0.12 * s, 1.5);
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
        p.drawArc(band, 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double cw = 0.22 * s, ch = 0.4 * s;
        p.drawRoundedRect(QRectF(c.x() - 0.46 * s, c.y() + 0.02 * s, cw, ch), cw / 3, cw / 3);
        p.drawRoundedRect(QRectF(c.x() + 0.46 * s - cw, c.y() + 0.02 * s, cw, ch), cw / 3, cw / 3);
        break;
    }
    }
    p.restore();
}

SymbolButton::SymbolButton(Symbol symbol, double pointSize, std::function<QColor()> color, QWidget* parent)
    : PaintedButton(parent), symbol_(symbol), pointSize_(pointSize), color_(std::move(color)) {}

void SymbolButton::setSymbol(Symbol symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize SymbolButton::sizeHint() const {
    const int side = int(std::ceil(pointSize_ + 6));
    return {side, side};
}

void SymbolButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    else if (isDown()) p.setOpacity(0.6);
    const double d = std::min(pointSize_, std::min(size.width(), size.height()));
    drawSymbol(p, symbol_, QRectF((size.width() - d) / 2, (size.height() - d) / 2, d, d), color_());
    p.restore();
}

} // namespace qf
