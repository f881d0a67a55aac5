/*
 * Paints and drives the buttons, lamps, value boxes, fader and knob, and describes the value
 * controls to assistive technology. The buttons derive a scale from the size they are handed; the
 * fader, knob and stat box draw at fixed point sizes. In the value controls a press stores a
 * point, moves turn the distance from it into a value, and drags, double-clicks and assistive
 * steps all end in ValueControl::edit(), which stores, repaints and reports. Size hints repeat the
 * measurements used for painting, so the two have to change together.
 */
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/Icons.h"

#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {


QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QColor grayShade(double v) { return QColor::fromRgbF(float(v), float(v), float(v)); }

QFont scaled(QFont f, double k) {
    // The font must carry a pixel size: one set in points reports -1 and would come out 1 pixel
    // high. Rounding is to whole pixels, so 11 at k = 1.5 gives 16.5 and becomes 17.
    f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * k))));
    return f;
}

double textWidth(const QFont& f, const QString& text) { return QFontMetricsF(f).horizontalAdvance(text); }

// A shape's outline of width w drawn inside its edge.
void strokeInside(QPainter& p, const QRectF& r, double radius, const QColor& color, double w) {
    p.setPen(QPen(color, w));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the rectangle moves in by half the line width. The corner
    // radius shrinks by the same amount to stay concentric: radius 6 with a line of 1 gives 5.5.
    const QRectF in = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.drawRoundedRect(in, std::max(0.0, radius - w / 2), std::max(0.0, radius - w / 2));
}

void fillRounded(QPainter& p, const QRectF& r, double radius, const QBrush& brush) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
}

void pressAnimation(QVariantAnimation& a, int ms) {
    a.setDuration(ms);
    a.setEasingCurve(QEasingCurve::OutCubic);
}

void tellValueChanged(QWidget* w, double v) {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent ev(w, v);
    QAccessible::updateAccessibility(&ev);
}

} // namespace

// MARK: transport button

TransportButton::TransportButton(const QString& text, ThemeColor color, double size, QWidget* parent)
    : PaintedButton(parent), color_(std::move(color)), size_(size) {
    setText(text);
    pressAnimation(press_, 80);
    QObject::connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressScale_ = v.toDouble();
        update();
    });
    // Each animation starts from the scale on screen, not from a fixed end. A release at 0.97 on
    // the way down therefore grows from 0.97 to 1 without a jump.
    const auto animateTo = [this](double target) {
        press_.stop();
        press_.setStartValue(pressScale_);
        press_.setEndValue(target);
        press_.start();
    };
    QObject::connect(this, &QAbstractButton::pressed, this, [animateTo] { animateTo(0.94); });
    QObject::connect(this, &QAbstractButton::released, this, [animateTo] { animateTo(1.0); });
}

void TransportButton::setSymbol(Symbol symbol, double pointSize) {
    symbol_ = symbol;
    symbolSize_ = pointSize;
    update();
}

void TransportButton::setActive(bool active) {
    active_ = active;
    update();
}

void TransportButton::setColor(ThemeColor color) {
    color_ = std::move(color);
    update();
}

// The frame leaves 10 points around the circle for the glow.
QSize TransportButton::sizeHint() const {
    const int side = int(std::ceil(size_ + 20));
    return {side, side};
}

// Only the circle takes clicks, not the margin kept for the glow. With size_ 50 the full frame is
// 70 and the radius 25; squeezed into 35 points, k is 0.5 and the radius 12.5. The press animation
// is left out, so the target does not shrink under the pointer.
bool TransportButton::hitButton(const QPoint& pos) const {
    const double k = std::min(width(), height()) / (size_ + 20);
    const QPointF c(width() / 2.0, height() / 2.0);
    const QPointF d = QPointF(pos) - c;
    return std::hypot(d.x(), d.y()) <= size_ * k / 2;
}

void TransportButton::paintControl(QPainter& p, QSizeF size) const {
    const double k = std::min(size.width(), size.height()) / (size_ + 20);
    const double d = size_ * k;
    const QPointF c(size.width() / 2, size.height() / 2);
    p.save();
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    // Moving the origin to the centre and back makes the press scale act around the middle;
    // scaling alone would pull the button towards the top left corner.
    p.translate(c);
    p.scale(pressScale_, pressScale_);
    p.translate(-c);
    const QColor color = color_();
    if (active_) drawHalo(p, halo_, c, scaledAlpha(color, 0.55), d, 10 * k);
    const QRectF circle(c.x() - d / 2, c.y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(active_ ? color : black(0.35));
    p.drawEllipse(circle);
    p.setPen(QPen(active_ ? color : scaledAlpha(color, 0.85), 2 * k));
    p.setBrush(Qt::NoBrush);
    // The ring's pen is 2k wide, so an inset of k puts its outer edge exactly on the circle's
    // edge.
    p.drawEllipse(circle.adjusted(k, k, -k, -k));
    const QColor ink = active_ ? QColor(Qt::black) : color;
    if (symbol_) {
        const double side = symbolSize_ * 0.8 * k; // the symbol's body within its point size
        drawSymbol(p, *symbol_, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), ink);
    } else {
        p.setFont(scaled(Theme::font(15, Theme::Weight::bold), k));
        p.setPen(ink);
        p.drawText(circle, Qt::AlignCenter, text());
    }
    p.restore();
}

// MARK: chip button

ChipButton::ChipButton(const QString& text, ThemeColor color, bool compact, QWidget* parent)
    : PaintedButton(parent), color_(std::move(color)), compact_(compact) {
    setText(text);
}

namespace {

constexpr double glyphGap = 4;

// The glyph (the font's pixel size square) and the text, centred together.
void drawGlyphAndText(QPainter& p, const QRectF& r, const QString& glyph, const QString& text, const QFont& font,
                      const QColor& glyphColor, const QColor& textColor) {
    p.setFont(font);
    if (glyph.isEmpty()) {
        p.setPen(textColor);
        p.drawText(r, Qt::AlignCenter, text);
        return;
    }
    const double side = font.pixelSize() > 0 ? font.pixelSize() : 12;
    const double tw = QFontMetricsF(font).horizontalAdvance(text);
    // Glyph, gap and text are centred as one block: 11 + 4 + 30 = 45 points starts 22.5 left of
    // the middle. The text box gets one spare unit of width to absorb rounding in the measured
    // advance.
    const double left = r.center().x() - (side + glyphGap + tw) / 2;
    drawIcon(p, glyph, QRectF(left, r.center().y() - side / 2, side, side), glyphColor);
    p.setPen(textColor);
    p.drawText(QRectF(left + side + glyphGap, r.top(), tw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

double glyphWidth(const QString& glyph, const QFont& font) {
    return glyph.isEmpty() ? 0 : font.pixelSize() + glyphGap;
}

} // namespace

void ChipButton::setGlyph(const QString& iconId) {
    glyph_ = iconId;
    // The glyph counts in sizeHint(), so the layout has to ask again. setOn() and setFaded()
    // change only colour or opacity and need just a repaint.
    updateGeometry();
    update();
}

void ChipButton::setOn(bool on) {
    on_ = on;
    update();
}

// Fading acts on the painted opacity alone; the button's enabled state is not touched.
void ChipButton::setFaded(bool faded) {
    if (faded == faded_) return;
    faded_ = faded;
    update();
}

void ChipButton::setLeadingSymbol(std::optional<Symbol> symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

void ChipButton::setTrailingText(const QString& text, const QFont& font, ThemeColor color) {
    // Callers refresh on every model change: an unchanged text asks no relayout.
    const bool same = text == trailing_ && font == trailingFont_;
    // The comparison above has to come before these assignments, or the new text would be compared
    // with itself. The colour is replaced even when text and font match, and is then seen at the
    // next paint.
    trailing_ = text;
    trailingFont_ = font;
    trailingColor_ = std::move(color);
    if (same) return;
    updateGeometry();
    update();
}

void ChipButton::setDots(int count, int lit) {
    // The count is made non-negative first because std::clamp needs an upper bound no lower than
    // its lower one. A call with (4, 7) stores 4 dots, all lit; (-1, 2) stores none. Only a new
    // count alters the width, so a change of lit alone skips the relayout.
    count = std::max(count, 0);
    lit = std::clamp(lit, 0, count);
    if (count == dots_ && lit == lit_) return;
    const bool resized = count != dots_;
    dots_ = count;
    lit_ = lit;
    if (resized) updateGeometry();
    update();
}

// The parts' width at full size: symbol, text, trailing text, dots.
double ChipButton::contentWidth() const {
    double w = 0;
    int parts = 0;
    // Spacing goes in front of a part, and only when another part precedes it, so a chip with dots
    // alone has no leading gap. paintControl() advances by the same rule; the order and spacings
    // must match or the row drifts off centre. The glyph is not a part here: sizeHint() adds it
    // separately.
    const auto add = [&](double width, double spacing) {
        if (parts++) w += spacing;
        w += width;
    };
    if (symbol_) add(symbolSide, partSpacing);
    if (!text().isEmpty()) add(textWidth(Theme::font(11, Theme::Weight::bold), text()), partSpacing);
    if (!trailing_.isEmpty()) add(textWidth(trailingFont_, trailing_), partSpacing);
    if (dots_ > 0) add(dots_ * dotSide + (dots_ - 1) * dotSpacing, dotGap);
    return w;
}

QSize ChipButton::sizeHint() const {
    // 26 is the height at which the drawing scale is 1; the padding is added on both sides.
    const double pad = compact_ ? 6 : 10;
    return {int(std::ceil(glyphWidth(glyph_, Theme::font(11, Theme::Weight::bold)) + contentWidth() + 2 * pad)), 26};
}

QRectF ChipButton::dotRect(QSizeF size, int i) const {
    const double k = size.height() / 26;
    // Dots are placed backwards from the right end of the centred content. With four dots, dot 3
    // starts one dot width before that end, and dot 2 two widths and one spacing before it. Their
    // place thus does not depend on how the scaled fonts rounded.
    const double right = (size.width() + contentWidth() * k) / 2;
    const double x = right - (dots_ - i) * dotSide * k - (dots_ - 1 - i) * dotSpacing * k;
    return {x, size.height() / 2 - dotSide * k / 2, dotSide * k, dotSide * k};
}

void ChipButton::paintControl(QPainter& p, QSizeF size) const {
    const double k = size.height() / 26;
    const QRectF r(QPointF(0, 0), size);
    p.save();
    // Opacities multiply instead of replacing each other, so a faded chip still dims further while
    // pressed, to disabledOpacity times 0.75.
    if (faded_) p.setOpacity(p.opacity() * disabledOpacity);
    if (isDown()) p.setOpacity(p.opacity() * 0.75);
    const QColor color = color_();
    fillRounded(p, r, 6 * k, on_ ? color : Theme::panelRaised());
    strokeInside(p, r, 6 * k, on_ ? color : Theme::stroke, k);
    const QColor ink = on_ ? QColor(Qt::black) : Theme::labelText();
    const QFont font = scaled(Theme::font(11, Theme::Weight::bold), k);
    // With no symbol, trailing text or dots there is no row to lay out: glyph and text are centred
    // as a pair. This early return needs its own restore() to balance the save() above.
    if (!symbol_ && trailing_.isEmpty() && dots_ == 0) {
        drawGlyphAndText(p, r, glyph_, text(), font, on_ ? ink : color, ink);
        p.restore();
        return;
    }
    // The row starts where content of the full-size width, scaled by k, would be centred. From
    // here x is the right end of the last part drawn, and advance() adds the gap before the next.
    double x = (size.width() - contentWidth() * k) / 2;
    int parts = 0;
    const auto advance = [&](double spacing) {
        if (parts++) x += spacing * k;
    };
    if (symbol_) {
        advance(partSpacing);
        const double side = symbolSide * k;
        drawSymbol(p, *symbol_, QRectF(x, (size.height() - side) / 2, side, side), ink);
        x += side;
    }
    const auto drawPart = [&](const QString& s, const QFont& f, const QColor& c) {
        advance(partSpacing);
        // The step uses the width of the font really drawn, which may differ slightly from the
        // scaled estimate because pixel sizes are whole numbers.
        const double w = QFontMetricsF(f).horizontalAdvance(s);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x, 0, w + 1, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
        x += w;
    };
    if (!text().isEmpty()) drawPart(text(), font, ink);
    if (!trailing_.isEmpty()) drawPart(trailing_, scaled(trailingFont_, k), trailingColor_());
    if (dots_ > 0) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < dots_; ++i) {
            // The first lit_ dots take the chip colour: with 2 of 4, dots 0 and 1 are lit.
            // dotRect() positions them, so x is no longer needed.
            p.setBrush(i < lit_ ? color : white(0.15));
            p.drawEllipse(dotRect(size, i));
        }
    }
    p.restore();
}

// MARK: pill button

PillButton::PillButton(const QString& text, QWidget* parent) : PaintedButton(parent) { setText(text); }

void PillButton::setGlyph(const QString& iconId) {
    glyph_ = iconId;
    updateGeometry();
    update();
}

void PillButton::setLeadingSymbol(std::optional<Symbol> symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const {
    const QFont font = Theme::font(12, Theme::Weight::semibold);
    // A symbol takes precedence over a glyph here and in paintControl(), so a pill with both is
    // measured and drawn with the symbol only. The 24 added below leaves 12 points on each side.
    const double lead = symbol_ ? font.pixelSize() + glyphGap : glyphWidth(glyph_, font);
    return {int(std::ceil(lead + textWidth(font, text()) + 24)), 30};
}

// The rounded ends bound the clickable area. At height 30 the radius is 15, so a click at (1, 1)
// lies about 19.8 from the end's centre at (15, 15) and misses.
bool PillButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    const double radius = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    return capsule.contains(QPointF(pos));
}

void PillButton::paintControl(QPainter& p, QSizeF size) const {
    const double k = size.height() / 30;
    const QRectF r(QPointF(0, 0), size);
    p.save();
    if (isDown()) p.setOpacity(0.7);
    fillRounded(p, r, size.height() / 2, Theme::panelRaised());
    strokeInside(p, r, size.height() / 2, Theme::stroke, k);
    const QFont font = scaled(Theme::font(12, Theme::Weight::semibold), k);
    if (symbol_) {
        const double side = font.pixelSize() > 0 ? font.pixelSize() : 12;
        const double tw = QFontMetricsF(font).horizontalAdvance(text());
        const double left = r.center().x() - (side + glyphGap + tw) / 2;
        drawSymbol(p, *symbol_, QRectF(left, r.center().y() - side / 2, side, side), Theme::text());
        p.setFont(font);
        p.setPen(Theme::text());
        p.drawText(QRectF(left + side + glyphGap, r.top(), tw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    } else {
        drawGlyphAndText(p, r, glyph_, text(), font, Theme::text(), Theme::text());
    }
    p.restore();
}

// MARK: zero light

ZeroLight::ZeroLight(double size, QWidget* parent) : PaintedWidget(parent), size_(size) {
    hideFromAccessibility(this);
    // setOn() returns early when the state is unchanged, so the text for the initial state has to
    // be set here.
    setToolTip(QStringLiteral("Not at zero \u2014 double-click the control to reset"));
    fade_.setDuration(120);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        glow_ = v.toDouble();
        update();
    });
}

void ZeroLight::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setToolTip(on ? QStringLiteral("At zero")
                  : QStringLiteral("Not at zero \u2014 double-click the control to reset"));
    fade_.stop();
    // The fade begins at the present glow, so switching off at 0.6 runs from 0.6 to 0 and a quick
    // change back does not flash.
    fade_.setStartValue(glow_);
    fade_.setEndValue(on ? 1.0 : 0.0);
    fade_.start();
}

QSize ZeroLight::sizeHint() const {
    const int side = int(std::ceil(size_ + 6)); // room for the glow
    return {side, side};
}

// Draws a lamp for any caller: ZeroLight passes its animated glow, VerticalFader a plain 0 or 1.
// Colour and alpha are interpolated channel by channel, so 0.5 lies halfway between faint white
// and green. The halo's alpha follows the glow too, and at 0 it is skipped.
void ZeroLight::paintLight(QPainter& p, QPointF centre, double size, double glow, const Halo& halo) {
    if (glow > 0) drawHalo(p, halo, centre, scaledAlpha(Theme::systemGreen, 0.9 * glow), size, 3);
    const QColor off = white(0.12);
    const QColor on = Theme::systemGreen;
    const QColor mixed = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * glow),
                                          float(off.greenF() + (on.greenF() - off.greenF()) * glow),
                                          float(off.blueF() + (on.blueF() - off.blueF()) * glow),
                                          float(off.alphaF() + (on.alphaF() - off.alphaF()) * glow));
    p.setPen(Qt::NoPen);
    p.setBrush(mixed);
    p.drawEllipse(centre, size / 2, size / 2);
}

void ZeroLight::paintControl(QPainter& p, QSizeF size) const {
    // The lamp keeps its set diameter and shrinks only when the widget is smaller than that.
    const double d = std::min({size_, size.width(), size.height()});
    paintLight(p, QPointF(size.width() / 2, size.height() / 2), d, glow_, halo_);
}

// MARK: value controls

ValueControl::ValueControl(double lower, QWidget* parent) : PaintedWidget(parent), lower_(lower) {
    // The factory has to be registered before an accessible interface for this control is
    // requested, or Qt would build a generic one.
    installControlAccessibility();
}

// A bound getter takes precedence over own_, so setValue() does not show while one is set. The
// reading goes through saneValue() with the bounds lower_ and 1; painting and drags both start
// from this result.
double ValueControl::value() const { return saneValue(binding_.get ? binding_.get() : own_, lower_, 1, 0); }

void ValueControl::setValue(double v) {
    own_ = v;
    update();
}

void ValueControl::setBinding(Binding<double> binding) {
    binding_ = std::move(binding);
    update();
}

void ValueControl::mousePressEvent(QMouseEvent* e) {
    // A press elsewhere is ignored and so passes on to the parent widget. An accepted one only
    // records the point; the value stays as it is until the pointer moves.
    if (e->button() != Qt::LeftButton || !pressAccepted(toFull(e->position()))) return e->ignore();
    pressAt_ = toFull(e->position());
}

void ValueControl::mouseMoveEvent(QMouseEvent* e) {
    if (!pressAt_) return e->ignore();
    const QPointF t = toFull(e->position()) - *pressAt_;
    // Movement under one point is not yet a drag, so a shaky click edits nothing. Once dragStart_
    // is set the threshold no longer applies, and the pointer can return to its starting point and
    // restore the starting value.
    if (!dragStart_ && std::hypot(t.x(), t.y()) < 1) return;
    if (!dragStart_) dragStart_ = value(); // one drag is measured from where it began
    // The value is computed from the start and the whole distance, not from the last move. Small
    // moves inside a detent therefore add up and can leave it, instead of being snapped back one
    // by one.
    edit(dragValue(*dragStart_, t));
}

void ValueControl::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    dragStart_.reset();
}

// Qt sends this in place of the second press. pressAt_ stays empty, so moving before the release
// does not start a drag from the reset value.
void ValueControl::mouseDoubleClickEvent(QMouseEvent* e) {
    if (pressAccepted(toFull(e->position()))) edit(resetValue());
}

// All edits by the user end here. The value is stored first, so whoever reacts to the
// accessibility event or to onEdited can read it back. With a setter bound, own_ is left alone. No
// clamping is done: callers pass a value already in range.
void ValueControl::edit(double v) {
    if (binding_.set) binding_.set(v);
    else own_ = v;
    update();
    tellValueChanged(this, v);
    if (onEdited) onEdited(v);
}

// MARK: vertical fader

VerticalFader::VerticalFader(ThemeColor accent, double capHeight, QWidget* parent)
    : ValueControl(-1, parent), accent_(std::move(accent)), capHeight_(capHeight) {
    setToolTip(QString());
}

void VerticalFader::setAccessibleTexts(const QString& label, const QString& value) {
    setAccessibleName(label);
    accessibleValue_ = value;
}

// The distance the cap's top can move: a height of 160 with a 30-point cap gives 130. The floor of
// 1 keeps dragValue() from dividing by zero when the fader is no taller than its cap.
double VerticalFader::travel(double height) const { return std::max(height - capHeight_, 1.0); }

double VerticalFader::areaLeft() const { return 6 + 4; } // zero light, spacing

QSize VerticalFader::sizeHint() const { return {int(areaLeft() + 32), 160}; }

void VerticalFader::paintControl(QPainter& p, QSizeF size) const {
    const double v = value();
    // The tolerance absorbs rounding error in a computed zero; it is far narrower than the drag
    // detent.
    const bool atZero = std::abs(v) < 1e-9;
    const double h = size.height();
    const double x0 = areaLeft();
    const double aw = std::max(size.width() - x0, 1.0);
    const double cx = x0 + aw / 2;
    ZeroLight::paintLight(p, QPointF(3, h / 2), 6, atZero ? 1 : 0, halo_);

    fillRounded(p, QRectF(cx - 2.5, 0, 5, h), 3, black(0.7));

    // The ticks mark where the cap's centre line can stand. At height 160 with a 30-point cap the
    // span is 129 and the tick tops run from 15 to 144; the middle one covers 79.5 to 80.5, around
    // the cap's centre at value 0.
    const double span = std::max(h - capHeight_ - 1, 0.0); // first to last tick top
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        const bool middle = i == 4;
        const double w = middle ? 26 : 16;
        p.setBrush(white(middle ? 0.5 : 0.15));
        p.drawRect(QRectF(cx - w / 2, capHeight_ / 2 + span * i / 8, w, 1));
    }

    // Value -1 puts the cap at the top and +1 at the bottom; with 130 points of travel, 0 gives a
    // top of 65. dragValue() uses the same downward direction.
    const double top = travel(h) * (v + 1) / 2;
    const QRectF cap(cx - 16, top, 32, capHeight_);
    QLinearGradient g(cap.topLeft(), cap.bottomLeft());
    g.setColorAt(0, grayShade(0.34));
    g.setColorAt(1, grayShade(0.17));
    fillRounded(p, cap, 4, g);
    // fillRounded() has left the painter without a pen, so this line is a bare fill with no
    // outline.
    p.setBrush(atZero ? white(0.7) : accent_());
    p.drawRect(QRectF(cap.left(), cap.center().y() - 1, cap.width(), 2));
}

double VerticalFader::dragValue(double start, QPointF t) const {
    // The range from -1 to 1 is 2 wide and spread over the travel, so 13 points out of 130 change
    // the value by 0.2. Results closer to 0 than the detent become exactly 0.
    const double v = std::clamp(start + 2 * t.y() / travel(fullSize().height()), -1.0, 1.0);
    return std::abs(v) < snap ? 0 : v;
}

// Dragging's 0.035 detent would send a single 0.02 step from the centre back
// to 0; an assistive step stops at 0 only when it crosses or lands on it.
void VerticalFader::step(double delta) {
    const double v = value();
    double n = std::clamp(v + delta, -1.0, 1.0);
    // From 0.01 a step of -0.02 would give -0.01, which crosses the centre and stops at 0. From
    // exactly 0 neither crossing test holds, so the next step gets away.
    if (std::abs(n) < 1e-9 || (v > 0 && n < 0) || (v < 0 && n > 0)) n = 0;
    edit(n);
}

void VerticalFader::stepUp() { step(accessibleStep); }
void VerticalFader::stepDown() { step(-accessibleStep); }

// MARK: knob

Knob::Knob(const QString& label, ThemeColor accent, bool bipolar, double defaultValue, double size, QWidget* parent)
    : ValueControl(bipolar ? -1 : 0, parent), label_(label), accent_(std::move(accent)), bipolar_(bipolar),
      defaultValue_(defaultValue), size_(size) {
    setAccessibleName(label);
    setToolTip(label + QStringLiteral(" \u2014 drag up/down, double-click to reset"));
}

void Knob::setValueText(const QString& text) {
    valueText_ = text;
    // An empty text removes the value line and its height from the hint, so the layout has to be
    // asked again.
    updateGeometry();
    update();
}

void Knob::setAccent(ThemeColor accent) {
    accent_ = std::move(accent);
    update();
}

void Knob::setLabelLit(bool lit) {
    labelLit_ = lit;
    update();
}

// An empty function turns the label back into plain text: presses on it then go to ValueControl
// and its separate tooltip is not used.
void Knob::setLabelAction(std::function<void()> onTap, const QString& help) {
    onLabelTap_ = std::move(onTap);
    labelHelp_ = help;
}

bool Knob::event(QEvent* e) {
    // Only the label of a knob with a label action gets its own tooltip; elsewhere the event goes
    // on and the widget's normal one appears.
    if (e->type() == QEvent::ToolTip && onLabelTap_) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (labelRect(fullSize()).contains(toFull(QPointF(help->pos())))) {
            QToolTip::showText(help->globalPos(), labelHelp_, this);
            return true;
        }
    }
    return ValueControl::event(e);
}

QSize Knob::sizeHint() const {
    // The 6 points of side room must match labelRect(), which paints the lit background and
    // catches taps on the label.
    const double labelW = textWidth(Theme::knobLabelFont(), label_) + 6;
    double w = std::max(size_, labelW), h = labelHeight + spacing + size_;
    if (!valueText_.isEmpty()) {
        w = std::max(w, textWidth(Theme::smallValueFont(), valueText_));
        h += spacing + QFontMetricsF(Theme::smallValueFont()).height();
    }
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QRectF Knob::faceRect(QSizeF size) const {
    // The face keeps its set size and is only centred sideways; extra height stays below. Painting
    // and hit tests share this rectangle, so they agree on where the face is.
    return QRectF((size.width() - size_) / 2, labelHeight + spacing, size_, size_);
}

QRectF Knob::labelRect(QSizeF size) const {
    const double w = textWidth(Theme::knobLabelFont(), label_) + 6;
    return QRectF((size.width() - w) / 2, 0, w, labelHeight);
}

bool Knob::onFace(QPointF pos) const {
    const QRectF f = faceRect(fullSize());
    const QPointF d = pos - f.center();
    // Measured as a circle, so the corners of the face's square do not count.
    return std::hypot(d.x(), d.y()) <= size_ / 2;
}

// Only a bipolar knob has a detent around 0; for a unipolar one 0 is an end of the range and small
// values are kept.
double Knob::snapped(double v) const { return bipolar_ && std::abs(v) < 0.035 ? 0 : v; }

void Knob::paintControl(QPainter& p, QSizeF size) const {
    const double v = value();
    const QRectF lr = labelRect(size);
    if (labelLit_) fillRounded(p, lr, 3, Theme::systemRed);
    p.setFont(Theme::knobLabelFont());
    p.setPen(labelLit_ ? QColor(Qt::black) : Theme::labelText());
    p.drawText(lr, Qt::AlignCenter, label_);

    const QRectF f = faceRect(size);
    const QPointF c = f.center();
    const double s = f.width();
    const QRectF ring = f.adjusted(1.5, 1.5, -1.5, -1.5);
    // Trim fractions run clockwise from the bottom; Qt's angles run
    // counter-clockwise from 3 o'clock in sixteenths of a degree.
    const auto arc = [&](double from, double to, const QColor& color) {
        // A knob resting at its origin has no arc to show. For the track, 0.125 becomes -135
        // degrees, the lower left, and the sweep of 0.75 becomes -270 degrees, clockwise to the
        // lower right.
        if (to - from <= 1e-9) return;
        p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring, int(std::lround((-90 - from * 360) * 16)), int(std::lround(-(to - from) * 360 * 16)));
    };
    arc(0.125, 0.875, white(0.1));
    // n is the value on a scale from 0 to 1 and o the point its arc grows from: the middle for
    // bipolar, the start otherwise. A bipolar -0.5 gives n = 0.25 and an arc from 0.3125 to 0.5,
    // left of the top; min and max keep the ends in order on either side.
    const double n = bipolar_ ? (v + 1) / 2 : v;
    const double o = bipolar_ ? 0.5 : 0;
    arc(std::min(n, o) * 0.75 + 0.125, std::max(n, o) * 0.75 + 0.125, accent_());

    QLinearGradient g(f.topLeft(), f.bottomLeft());
    g.setColorAt(0, grayShade(0.3));
    g.setColorAt(1, grayShade(0.14));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(f.adjusted(5, 5, -5, -5));

    const bool lit = bipolar_ && std::abs(v) < 1e-9;
    const double pw = lit ? 3 : 2, ph = s * 0.28;
    p.save();
    p.translate(c);
    // The pointer is drawn upright and turned with the arc: n = 0 gives -135 degrees, 0.5 straight
    // up and 1 gives +135. The rotation must be undone before the value text is drawn.
    p.rotate(n * 270 - 135);
    const QRectF pointer(-pw / 2, -0.2 * s - ph / 2, pw, ph);
    if (lit) {
        // The glow: two soft capsules behind the pointer.
        for (double spread : {3.0, 1.5})
            fillRounded(p, pointer.adjusted(-spread, -spread, spread, spread), pw / 2 + spread,
                        scaledAlpha(Theme::systemGreen, 0.9 * 0.25));
    }
    fillRounded(p, pointer, pw / 2, lit ? Theme::systemGreen : white(0.9));
    p.restore();

    if (!valueText_.isEmpty()) {
        p.setFont(Theme::smallValueFont());
        p.setPen(Theme::labelText());
        p.drawText(QRectF(0, f.bottom() + spacing, size.width(), QFontMetricsF(Theme::smallValueFont()).height()),
                   Qt::AlignHCenter | Qt::AlignTop, valueText_);
    }
}

void Knob::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && onLabelTap_ && labelRect(fullSize()).contains(toFull(e->position()))) {
        // The press is kept from ValueControl, so pressAt_ stays empty and moving off the label
        // cannot turn the knob.
        labelPressed_ = true;
        return;
    }
    ValueControl::mousePressEvent(e);
}

double Knob::dragValue(double start, QPointF t) const {
    const double lo = lower();
    // Screen y grows downwards, hence the minus: dragging up raises the value. dragRange points
    // cover the full range, so half of it adds 1 to a bipolar knob and 0.5 to a unipolar one. The
    // detent is applied after the clamp.
    return snapped(std::clamp(start + (1 - lo) * (t.y() / -dragRange), lo, 1.0));
}

void Knob::mouseReleaseEvent(QMouseEvent* e) {
    // The tap counts only if press and release both fall on the label, so sliding off cancels it.
    // The base class is called in either case to end a drag that began on the face.
    if (labelPressed_ && labelRect(fullSize()).contains(toFull(e->position())) && onLabelTap_) onLabelTap_();
    labelPressed_ = false;
    ValueControl::mouseReleaseEvent(e);
}

// The ends are clamped here because edit() stores what it is given.
void Knob::stepUp() { edit(snapped(std::min(value() + accessibleStep, 1.0))); }
void Knob::stepDown() { edit(snapped(std::max(value() - accessibleStep, lower()))); }

QString Knob::accessibleValue() const {
    // A set value text is read out as shown; otherwise the value is given in percent, so -0.5
    // reads as -50 percent.
    if (!valueText_.isEmpty()) return valueText_;
    return QString::number(value() * 100, 'f', 0) + QStringLiteral(" percent");
}

// MARK: stat box

StatBox::StatBox(const QString& title, const QString& value, QWidget* parent, std::optional<double> width)
    : PaintedWidget(parent), title_(title), value_(value), width_(width) {
    setAccessibleName(title_ + QStringLiteral(" ") + value_);
}

void StatBox::setValue(const QString& value) {
    value_ = value;
    // The accessible name contains the value and has to be rebuilt with it.
    setAccessibleName(title_ + QStringLiteral(" ") + value_);
    updateGeometry();
    update();
}

namespace {
QFont statValueFont() { return Theme::font(17, Theme::Weight::semibold); }
} // namespace

QSize StatBox::sizeHint() const {
    const QFontMetricsF t(Theme::labelFont()), v(statValueFont());
    // A given width is used as it is, however long the text. Without one the box fits the wider of
    // title and value but never goes below 56 points.
    const double w = width_ ? *width_ : std::max({56.0, t.horizontalAdvance(title_), v.horizontalAdvance(value_)});
    return {int(std::ceil(w)), int(std::ceil(4 + t.height() + 1 + v.height() + 4))};
}

void StatBox::paintControl(QPainter& p, QSizeF size) const {
    fillRounded(p, QRectF(QPointF(0, 0), size), 6, black(0.3));
    const QFontMetricsF t(Theme::labelFont()), v(statValueFont());
    // Title, one point of gap and value are centred as a block, so extra height is split evenly
    // above and below.
    const double top = (size.height() - (t.height() + 1 + v.height())) / 2;
    p.setFont(Theme::labelFont());
    p.setPen(Theme::labelText());
    p.drawText(QRectF(0, top, size.width(), t.height()), Qt::AlignCenter, title_);
    p.setFont(statValueFont());
    p.setPen(Theme::text());
    p.drawText(QRectF(0, top + t.height() + 1, size.width(), v.height()), Qt::AlignCenter, value_);
}

// MARK: accessibility

namespace {

constexpr const char* kHiddenProperty = "qfHiddenFromAccessibility";

// Presents a ValueControl as one adjustable element. Values are read live from the control, and
// changes go through its step methods, so they take the same route through edit() as a drag.
class ValueControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ValueControlAccessible(ValueControl* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}
    ValueControl* control() const { return static_cast<ValueControl*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast picks the value interface's part of this object. Returning plain this would
        // hand over the address of the other base, and the untyped pointer would hide the mistake.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return control()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; } // one element

    QVariant currentValue() const override { return control()->value(); }
    void setCurrentValue(const QVariant&) override {} // adjusted by steps only
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return control()->lower(); }
    QVariant minimumStepSize() const override { return control()->stepSize(); }

    // Only these two actions are listed; the base class's own are not added, and doAction() drops
    // names other than these.
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::increaseAction()) control()->stepUp();
        else if (name == QAccessibleActionInterface::decreaseAction()) control()->stepDown();
    }
};

// Reports a widget as having no role and being invisible, while it is still painted on screen.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface* controlFactory(const QString&, QObject* object) {
    // Knob is tested first because it is a ValueControl too and would otherwise be announced as a
    // slider. The property is looked at last, and returning null leaves other objects to Qt's
    // remaining factories.
    if (auto* knob = dynamic_cast<Knob*>(object)) return new ValueControlAccessible(knob, QAccessible::Dial);
    if (auto* control = dynamic_cast<ValueControl*>(object)) return new ValueControlAccessible(control, QAccessible::Slider);
    if (object && object->isWidgetType() && object->property(kHiddenProperty).toBool())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void hideFromAccessibility(QWidget* widget) {
    // Without the factory the property would have no effect. Qt keeps an interface once it is
    // made, so call this before the widget's is first requested.
    installControlAccessibility();
    widget->setProperty(kHiddenProperty, true);
}

void installControlAccessibility() {
    // The static initialiser runs once, however many controls call this, so the factory is
    // registered a single time. The comma expression supplies a value because installFactory()
    // returns none.
    static const bool installed = (QAccessible::installFactory(controlFactory), true);
    (void)installed;
}

} // namespace qf
