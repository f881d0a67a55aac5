/*
 * Paints small shared controls by hand and measures them for layouts. Setters store state and ask
 * for a repaint, adding updateGeometry where the change can alter the size hint; sizeHint and
 * paintControl then work from the same fonts, gaps and symbol sides, so a spacing changed in one
 * must change in the other. ThemeColor members are called while painting, so a repaint picks up
 * the colour of that moment. The spinners advance a phase while shown, the sliders work in 0…1,
 * and the glow keeps its last blurred image.
 */
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/Icons.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf {

namespace {


// A pen is centred on its path, so the path moves in by half the width to keep the stroke within
// r. With width 1 and radius 6 the path is inset 0.5 and its corners are 5.5, concentric with the
// fill's.
void strokeRoundedInside(QPainter& p, const QRectF& r, double radius, const QColor& color, double width) {
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    const double h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), std::max(radius - h, 0.0), std::max(radius - h, 0.0));
}

} // namespace

// ---------------------------------------------------------------- line text

LineText::LineText(const QString& text, QFont font, ThemeColor color, QWidget* parent)
    : PaintedWidget(parent), font_(std::move(font)), color_(std::move(color)) {
    setText(text);
    // Ignored lets a layout make the line narrower than its hint, which is when paintControl
    // elides. The height stays fixed by the font.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
}

// Each break character becomes one space, so "\r\n" gives two. The comparison comes after the
// replacement, so texts differing only in that way cause no repaint. Width is ignored by the
// layout, so no updateGeometry is needed.
void LineText::setText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    update();
}

void LineText::setStyle(QFont font, ThemeColor color) {
    font_ = std::move(font);
    color_ = std::move(color);
    updateGeometry();
    update();
}

QSize LineText::sizeHint() const {
    const QFontMetricsF m(font_);
    return {int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(m.height()))};
}

void LineText::paintControl(QPainter& p, QSizeF size) const {
    p.setFont(font_);
    p.setPen(color_());
    const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, size.width());
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Qt reads a single "&" as a mnemonic mark and shows "&&" as one: "A & B" becomes "A && B". Escape
// once only, since a second pass would double it again.
QString escapedMenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// ---------------------------------------------------------------- spinners

void drawSpinner(QPainter& p, QPointF centre, int phase) {
    p.save();
    p.translate(centre);
    for (int i = 0; i < 12; ++i) {
        // Age counts the steps since a spoke was the brightest. Adding 12 keeps the remainder from
        // going negative for phases 0–11: at phase 0, spoke 11 has age 1 and spoke 1 has age 11.
        const int age = (phase - i + 12) % 12;
        QColor c = Theme::labelText();
        // The fade multiplies the ink's own alpha, so a translucent theme colour stays
        // translucent. Age 10 gives about 0.17; age 11 would give 0.08 and is held at 0.15, so no
        // spoke vanishes.
        c.setAlphaF(float(std::max(0.15, 1.0 - age / 12.0) * c.alphaF()));
        p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
        const double a = i * std::numbers::pi / 6;
        p.drawLine(QPointF(std::cos(a) * 2.5, std::sin(a) * 2.5), QPointF(std::cos(a) * 5, std::sin(a) * 5));
    }
    p.restore();
}

SmallSpinner::SmallSpinner(QWidget* parent) : PaintedWidget(parent) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Rendering"));
    timer_.setInterval(stepMs);
    // Twelve steps of 100 ms make one turn in 1.2 seconds.
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

void SmallSpinner::paintControl(QPainter& p, QSizeF size) const {
    drawSpinner(p, QPointF(size.width() / 2, size.height() / 2), phase_);
}

void SmallSpinner::showEvent(QShowEvent*) { timer_.start(); }
// Stopping leaves phase_ alone, so the spinner goes on from the same spoke when shown again.
void SmallSpinner::hideEvent(QHideEvent*) { timer_.stop(); }


// The clock is kept by reference and used again on show and hide, so it must outlive the spinner.
RenderSpinner::RenderSpinner(FrameClock& clock, QWidget* parent) : PaintedWidget(parent), clock_(clock) {
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("Rendering"));
}

void RenderSpinner::paintControl(QPainter& p, QSizeF size) const {
    const QPointF c(size.width() / 2, size.height() / 2);
    // At 16 by 16 the outer radius is 6, and the spokes run from 2.7 to 6. The 2 left at the edge
    // holds the round caps, which reach 0.8 past the line's end.
    const double r = std::min(size.width(), size.height()) / 2 - 2;
    for (int i = 0; i < 8; ++i) {
        const double angle = (i * 45.0) * std::numbers::pi / 180.0;
        // The spoke at phase_ has age 0 and full alpha; age 7 falls to 0.23. Adding 8 keeps the
        // remainder non-negative when i is below phase_.
        const int age = (i - phase_ + 8) % 8;
        QPen pen(scaledAlpha(Theme::labelText(), 1.0 - age * 0.11), 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QPointF dir(std::sin(angle), -std::cos(angle));
        p.drawLine(c + dir * (r * 0.45), c + dir * r);
    }
}

void RenderSpinner::frameTick() {
    phase_ = (phase_ + 1) % 8;
    update();
}

// Registration follows visibility: show adds the spinner to the clock and hide removes it, so a
// hidden spinner asks for no ticks.
void RenderSpinner::showEvent(QShowEvent*) { clock_.add(this, FrameClock::Rate::quarterRate); }
void RenderSpinner::hideEvent(QHideEvent*) { clock_.remove(this); }

// ---------------------------------------------------------------- stem chip

StemChip::StemChip(const QString& text, ThemeColor color, QWidget* parent)
    : PaintedButton(parent), color_(std::move(color)) {
    setText(text);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StemChip::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void StemChip::setStruck(bool struck) {
    if (struck == struck_) return;
    struck_ = struck;
    // Striking changes the font that sizeHint measures with, so the layout is told; setLit changes
    // colours only and needs just the repaint.
    updateGeometry();
    update();
}

// Used by both sizeHint and paintControl, so the chip is measured in the font it is drawn in.
QFont StemChip::labelFont() const {
    QFont f = Theme::font(11, Theme::Weight::bold);
    f.setStrikeOut(struck_);
    return f;
}

void StemChip::setColor(ThemeColor color) {
    color_ = std::move(color);
    update();
}

QSize StemChip::sizeHint() const {
    const QFontMetricsF m(labelFont());
    return {int(std::ceil(m.horizontalAdvance(text()) + 2 * padding)), int(chipHeight)};
}

void StemChip::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    // Opacities multiply onto what the painter already has, so an outer fade is kept. The save and
    // restore around the painting stop them leaking to the caller.
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    if (isDown()) p.setOpacity(p.opacity() * 0.75);
    const QColor color = color_();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
    p.drawRoundedRect(r, radius, radius);
    if (lit_) {
        p.setBrush(scaledAlpha(color, 0.16));
        p.drawRoundedRect(r, radius, radius);
        strokeRoundedInside(p, r, radius, scaledAlpha(color, 0.8), 1);
    } else {
        strokeRoundedInside(p, r, radius, Theme::stroke, 1);
    }
    p.setFont(labelFont());
    p.setPen(lit_ ? color : Theme::dimText());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    p.restore();
}

// ---------------------------------------------------------------- line slider

LineSlider::LineSlider(bool mini, QWidget* parent) : ValueControl(0, parent), mini_(mini) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LineSlider::setTint(ThemeColor tint) {
    tint_ = std::move(tint);
    update();
}

QSize LineSlider::sizeHint() const { return {mini_ ? 70 : 120, mini_ ? 14 : 18}; }

QString LineSlider::accessibleValue() const {
    // NaN passes through clamp and has no defined rounding, so it is read out as 0. Otherwise
    // 0.426 gives "43 percent".
    const double v = std::isnan(value()) ? 0 : std::clamp(value(), 0.0, 1.0);
    return QString::number(int(std::lround(v * 100))) + QStringLiteral(" percent");
}

// The whole translation is added to the value at the start, so the knob keeps pace with the
// pointer. At width 120 the travel is 120 - 14 = 106, so dragging 53 to the right from 0.2 gives
// 0.7. Vertical movement is ignored.
double LineSlider::dragValue(double start, QPointF translation) const {
    return std::clamp(start + translation.x() / track(fullSize().width()), 0.0, 1.0);
}

// Steps stop at the ends: 0.98 goes up to 1, not 1.03.
void LineSlider::stepUp() { edit(std::min(value() + accessibleStep, 1.0)); }
void LineSlider::stepDown() { edit(std::max(value() - accessibleStep, 0.0)); }

void LineSlider::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    const double v = saneValue(value(), 0, 1, 0);
    const double knob = knobSize();
    const double t = track(size.width());
    const double cy = size.height() / 2;
    const double bar = mini_ ? 3 : 4;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
    p.drawRoundedRect(QRectF(0, cy - bar / 2, size.width(), bar), bar / 2, bar / 2);
    p.setBrush(tint_());
    // The fill ends under the knob's centre. At width 120 and v = 0.5 it is 7 + 53 = 60 wide and
    // the knob covers 53 to 67; at v = 1 the knob's right edge is at 106 + 14 = 120, so it stays
    // inside the control.
    p.drawRoundedRect(QRectF(0, cy - bar / 2, knob / 2 + t * v, bar), bar / 2, bar / 2);
    p.setBrush(QColor::fromRgbF(0.88f, 0.88f, 0.88f));
    p.drawEllipse(QRectF(t * v, cy - knob / 2, knob, knob));
    p.restore();
}

// ---------------------------------------------------------------- labelled slider

LabeledSlider::LabeledSlider(const QString& caption, double lower, double upper, Binding<double> value, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    // Caption and slider are made without a parent; adding them to the row's layout makes them
    // children of this widget, which then deletes them.
    caption_ = new PaintedText(caption, Theme::font(9, Theme::Weight::bold), ThemeColor([] { return Theme::dimText(); }),
                               Qt::AlignLeft | Qt::AlignVCenter);
    caption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slider_ = new LineSlider(false);
    slider_->setFixedWidth(sliderWidth);
    slider_->setAccessibleName(caption);
    const double span = upper - lower;
    // The slider works in 0…1; the binding in the range.
    slider_->setBinding({[get = value.get, lower, span] {
                             const double v = get();
                             // An empty or reversed range, or a value that isn't finite, shows as
                             // 0, which also avoids dividing by zero. Over -12 to 12 a bound 6
                             // shows as 18 / 24 = 0.75, and setting 0.75 writes back -12 + 18 = 6.
                             // The lambdas hold copies and don't depend on this widget.
                             return span > 0 && std::isfinite(v) ? std::clamp((v - lower) / span, 0.0, 1.0) : 0.0;
                         },
                         [set = value.set, lower, span](double f) { set(lower + std::clamp(f, 0.0, 1.0) * span); }});
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    row->addWidget(slider_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabeledSlider::refresh() { slider_->update(); }

// The inverse of the mapping in the binding: over 50 to 150, a slider at 0.25 reads as 75.
double LabeledSlider::value() const { return lower_ + slider_->value() * (upper_ - lower_); }

// ---------------------------------------------------------------- text button

TextButton::TextButton(const QString& text, const QFont& font, ThemeColor color, QWidget* parent)
    : PaintedButton(parent), font_(font), color_(std::move(color)) {
    setText(text);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setLeadingSymbol(std::optional<Symbol> symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

namespace {
// pixelSize is -1 for a font sized in points, so the symbol then takes a side of 12.
double symbolSideOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : 12; }
} // namespace

QSize TextButton::sizeHint() const {
    const QFontMetricsF m(font_);
    double w = m.horizontalAdvance(text());
    if (symbol_) w += symbolSideOf(font_) + (text().isEmpty() ? 0 : 4);
    // The 4 is a margin of 2 on each side, matching the x = 2 where painting starts. Text 40 wide
    // with a 12 symbol needs 40 + 12 + 4 + 4 = 60.
    return {int(std::ceil(w)) + 4, int(std::ceil(std::max(m.height(), symbolSideOf(font_)))) + 2};
}

void TextButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    else if (isDown()) p.setOpacity(p.opacity() * 0.6);
    const QColor color = color_();
    double x = 2;
    if (symbol_) {
        const double side = symbolSideOf(font_);
        drawSymbol(p, *symbol_, QRectF(x, (size.height() - side) / 2, side, side), color);
        x += side + 4;
    }
    p.setFont(font_);
    p.setPen(color);
    // After a symbol the text starts at x and is left-aligned, so the gap stays 4 in a wider
    // button; alone it is centred.
    if (symbol_)
        p.drawText(QRectF(x, 0, size.width() - x, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    else
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text());
    p.restore();
}

// ---------------------------------------------------------------- menu button

MenuButton::MenuButton(const QString& iconId, double size, ThemeColor color, QWidget* parent)
    : PaintedButton(parent), glyph_(iconId), size_(size), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

// glyph_ stays empty here, and that is what makes labelForm() true; size_ is then unused.
MenuButton::MenuButton(const QFont& labelFont, QWidget* parent)
    : PaintedButton(parent), size_(0), color_(ThemeColor([] { return Theme::text(); })), font_(labelFont) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

void MenuButton::setLabel(const QString& text) {
    if (text == label_) return;
    label_ = text;
    // The button's text is escaped because QAbstractButton would make a shortcut from "&". label_
    // stays raw, since paintControl draws it without mnemonic handling and sizeHint measures it.
    setText(escapedMenuText(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void MenuButton::setCaption(const QString& caption) {
    caption_ = caption;
    updateGeometry();
    update();
}

void MenuButton::setLeadingSymbol(std::optional<Symbol> symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

namespace {
QFont menuCaptionFont() { return Theme::font(9, Theme::Weight::bold); }
} // namespace

QSize MenuButton::sizeHint() const {
    if (!labelForm()) {
        const int side = int(std::ceil(size_ + 4));
        return {side, side};
    }
    // The sum follows the parts paintControl lays out. Caption 30, symbol 12 and label 50 give 30
    // + 4 + 12 + 4 + 50 + 4 = 104; painting starts at 2 and the label ends at 102.
    const QFontMetricsF m(font_);
    double w = m.horizontalAdvance(label_);
    double h = m.height();
    if (symbol_) w += symbolSideOf(font_) + 4;
    if (!caption_.isEmpty()) {
        const QFontMetricsF c(menuCaptionFont());
        w += c.horizontalAdvance(caption_) + 4;
        h = std::max(h, c.height());
    }
    return {int(std::ceil(w)) + 4, int(std::ceil(h)) + 4};
}

// The menu is built anew on each call, so its items reflect the state at that moment. With no
// buildMenu set it comes back empty, and open() then shows nothing. The caller owns it.
std::unique_ptr<QMenu> MenuButton::makeMenu() {
    auto menu = std::make_unique<DestructiveMenu>();
    if (buildMenu) buildMenu(*menu);
    return menu;
}

void MenuButton::open() {
    const auto menu = makeMenu();
    if (menu->isEmpty()) return;
    // exec returns only once the menu has closed, so the local pointer keeps it alive for that
    // long and deletes it afterwards. The point is the button's bottom left corner in screen
    // coordinates.
    menu->exec(mapToGlobal(QPoint(0, height())));
}

void MenuButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    if (isDown()) p.setOpacity(p.opacity() * 0.6);
    if (labelForm()) {
        double x = 2;
        const auto drawPart = [&](const QString& s, const QFont& f, const QColor& c) {
            const double w = QFontMetricsF(f).horizontalAdvance(s);
            p.setFont(f);
            p.setPen(c);
            // The extra 1 in the rectangle keeps rounding from clipping the last letter; x still
            // advances by the measured width.
            p.drawText(QRectF(x, 0, w + 1, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
            x += w + 4;
        };
        if (!caption_.isEmpty()) drawPart(caption_, menuCaptionFont(), Theme::dimText());
        if (symbol_) {
            const double side = symbolSideOf(font_);
            drawSymbol(p, *symbol_, QRectF(x, (size.height() - side) / 2, side, side), color_());
            x += side + 4;
        }
        drawPart(label_, font_, color_());
        p.restore();
        return;
    }
    const QRectF box((size.width() - size_) / 2, (size.height() - size_) / 2, size_, size_);
    drawIcon(p, glyph_, box, color_());
    p.restore();
}

// ---------------------------------------------------------------- icon

IconGlyph::IconGlyph(const QString& iconId, double size, ThemeColor color, QWidget* parent)
    : PaintedWidget(parent), glyph_(iconId), size_(size), color_(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IconGlyph::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void IconGlyph::paintControl(QPainter& p, QSizeF size) const {
    drawIcon(p, glyph_, QRectF((size.width() - size_) / 2, (size.height() - size_) / 2, size_, size_), color_());
}

// ---------------------------------------------------------------- glow

const QImage& RoundedGlow::image(const QColor& color, QSizeF size, double corner, double radius) const {
    // One image is cached, keyed by all four inputs, so alternating between two sizes on one
    // object rebuilds it each time. The returned reference is to that cache, and a later call with
    // other inputs changes what it shows.
    if (!image_.isNull() && color == color_ && size == size_ && corner == corner_ && radius == radius_) return image_;
    color_ = color;
    size_ = size;
    corner_ = corner;
    radius_ = radius;
    // The margin leaves twice the radius for the blur to spread. At radius 8 it is 16 a side, so a
    // 100 by 40 rectangle gets a 132 by 72 image.
    const int margin = int(std::ceil(radius * 2));
    const QSize side(std::max(1, int(std::ceil(size.width())) + 2 * margin),
                     std::max(1, int(std::ceil(size.height())) + 2 * margin));
    QImage mask(side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), size), corner, corner);
    }
    blurAlpha(mask, int(std::lround(radius)));
    image_ = QImage(side, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    QPainter p(&image_);
    p.drawImage(0, 0, mask);
    // SourceIn keeps the fill only in proportion to the alpha already there, so the blurred mask
    // sets the shape and its black is replaced by the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image_.rect(), color);
    return image_;
}

void RoundedGlow::draw(QPainter& p, const QRectF& rect, const QColor& color, double corner, double radius) const {
    const QImage& img = image(color, rect.size(), corner, radius);
    // Must match the margin in image(), so the shape falls on rect: at radius 8 a rectangle at
    // (10, 20) puts the image at (-6, 4).
    const double margin = std::ceil(radius * 2);
    p.drawImage(QPointF(rect.x() - margin, rect.y() - margin), img);
}

} // namespace qf
