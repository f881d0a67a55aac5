/*
 * Gives the controller views their shared painted pieces and label helpers. The painted widgets
 * fetch theme colours inside paintControl, so a repaint is enough to pick up new ones, while a
 * label keeps the ink it was last given through setInk.
 */
#include "ZentropeUI/Controllers/ControllerViewParts.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Foundation/Icons.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

namespace qf {

GlyphView::GlyphView(QString iconId, double side, ThemeColor color, QWidget* parent)
    : PaintedWidget(parent), id_(std::move(iconId)), side_(side), color_(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphView::sizeHint() const {
    const int s = int(std::ceil(side_));
    return {s, s};
}

void GlyphView::paintControl(QPainter& p, QSizeF size) const {
    drawIcon(p, id_, QRectF((size.width() - side_) / 2, (size.height() - side_) / 2, side_, side_), color_());
}

PanelRule::PanelRule(QWidget* parent) : PaintedWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRule::paintControl(QPainter& p, QSizeF size) const { p.fillRect(QRectF(QPointF(0, 0), size), Theme::stroke); }

SmallButton::SmallButton(const QString& text, QWidget* parent) : PaintedButton(parent) { setText(text); }

QSize SmallButton::sizeHint() const {
    // Must use the same font as paintControl, or the text would not fit its button. The 18 is 9 on
    // each side: a text 40.2 wide gives 58.2, rounded up to 59.
    const QFontMetricsF metrics(Theme::font(11, Theme::Weight::semibold));
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 18)), height};
}

void SmallButton::paintControl(QPainter& p, QSizeF size) const {
    // A 1-wide pen straddles its path, so the half-point inset keeps the whole outline inside the
    // widget: a 40 by 20 button strokes a 39 by 19 rectangle.
    const QRectF r(QPointF(0.5, 0.5), size - QSizeF(1, 1));
    p.save();
    if (!isEnabled()) p.setOpacity(0.4);
    else if (isDown()) p.setOpacity(0.7);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
    p.drawRoundedRect(r, 5, 5);
    p.setFont(Theme::font(11, Theme::Weight::semibold));
    p.setPen(Theme::text());
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text());
    p.restore();
}

QString textOf(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }



void setInk(QLabel* label, const QColor& color) {
    if (label->palette().color(QPalette::WindowText) == color) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, because a QLabel otherwise guesses the format and could render a name
    // containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setInk(label, ink);
    return label;
}

} // namespace qf
