/*
 * Builds the effects row of a deck: three slot pads with their type menus, a beat stepper and an
 * amount bar, all driven by one deck model. Clicks and drags go out as model calls or an
 * assignment to the deck's amount. The model's change signal comes back to the row, which rewrites
 * the pad faces and repaints itself, the stepper and the bar. Layout runs in full-size points
 * inside a margin, and the fixed widths are taken off before the pads share what is left.
 */
#include "ZentropeUI/DeckViews/FXRow.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/PerformancePadsView.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {


// The length is passed explicitly because a string_view need not end in a null byte.
QString fxText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

// ---- amount bar -----------------------------------------------------------------------

FXAmountBar::FXAmountBar(ThemeColor color, QWidget* parent) : ValueControl(0, parent), color_(std::move(color)) {
    setObjectName(QStringLiteral("fxAmount"));
    setAccessibleName(QStringLiteral("FX amount"));
    setToolTip(QStringLiteral("FX amount \u2014 drag left/right. Double-click: 50%."));
}

// Maps a pointer position to 0...1: x = 23 in a bar 92 wide gives 0.25, and x = -5 gives 0. A
// width of 1 or less is not divided by, so a bar without a size cannot cause a division by zero; x
// itself is then clamped. A NaN or infinite result becomes 0.
double FXAmountBar::valueAt(double x, double w) {
    const double v = w <= 1 ? x : x / w;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

QString FXAmountBar::percentText(double value) {
    return QString::number(qint64(std::round(value * 100))) + u'%'; // std::round: halves away from zero
}

// Truncates where the painted text rounds, so 0.756 is announced as 75 percent while the bar shows
// 76%.
QString FXAmountBar::accessibleValue() const {
    return QString::number(qint64(std::trunc(value() * 100))) + QStringLiteral(" percent");
}

// The limit is applied before the edit, so the last step may be shorter: 0.98 goes to 1.0, not
// 1.03.
void FXAmountBar::stepUp() { edit(std::min(value() + step, 1.0)); }
void FXAmountBar::stepDown() { edit(std::max(value() - step, 0.0)); }

void FXAmountBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = true;
    // The press already sets the value, through the same mapping as the moves, so a click without
    // a drag is enough.
    edit(valueAt(toFull(e->position()).x(), fullSize().width()));
}

void FXAmountBar::mouseMoveEvent(QMouseEvent* e) {
    // Moves count only after a left press on this bar. During the drag the pointer may leave the
    // bar; valueAt then holds the value at 0 or 1.
    if (!pressed_) return e->ignore();
    edit(valueAt(toFull(e->position()).x(), fullSize().width()));
}

void FXAmountBar::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }

void FXAmountBar::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(), size);
    const double v = value(); // sane: NaN and out-of-range values draw clamped
    const QColor c = color_();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.4f));
    p.drawRoundedRect(r, radius, radius);
    if (v > 0) {
        // The fill is the bar's own shape cut at the value.
        p.save();
        // Clipping keeps the left corners round at small values, where a rounded rectangle as
        // narrow as the fill would change shape.
        p.setClipRect(QRectF(0, 0, size.width() * v, size.height()));
        p.setBrush(scaledAlpha(c, 0.45));
        p.drawRoundedRect(r, radius, radius);
        p.restore();
    }
    const QFont top = Theme::font(12, Theme::Weight::bold), bottom = Theme::font(9, Theme::Weight::semibold);
    const double h1 = QFontMetricsF(top).height(), h2 = QFontMetricsF(bottom).height();
    // Centres the two lines as one block; the second starts where the first line's height ends.
    const double y = (size.height() - h1 - h2) / 2;
    p.setPen(Theme::text());
    p.setFont(top);
    p.drawText(QRectF(0, y, size.width(), h1), Qt::AlignCenter, percentText(v));
    p.setPen(Theme::labelText());
    p.setFont(bottom);
    p.drawText(QRectF(0, y + h1, size.width(), h2), Qt::AlignCenter, QStringLiteral("AMOUNT"));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scaledAlpha(c, 0.4), 1));
    // The half-point inset keeps the whole 1-point stroke inside the bar, and the radius shrinks
    // by the same amount to stay concentric.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.restore();
}

// ---- beat stepper ---------------------------------------------------------------------

FXBeatStepper::FXBeatStepper(DeckViewModel& deck, QWidget* parent) : PaintedWidget(parent), deck_(deck) {
    setObjectName(QStringLiteral("fxBeats"));
    setToolTip(QStringLiteral("Beat length the effects lock to (echo time, trans chop; sweeps last 8\u00d7 this)"));
    shorter_ = new SymbolButton(Symbol::chevronLeft, 9, [] { return Theme::labelText(); }, this);
    shorter_->setAccessibleName(QStringLiteral("Shorter FX beat"));
    longer_ = new SymbolButton(Symbol::chevronRight, 9, [] { return Theme::labelText(); }, this);
    longer_->setAccessibleName(QStringLiteral("Longer FX beat"));
    // The buttons only ask the model for a step. The stepper does not listen to the deck itself:
    // FXRow::refresh repaints it, and label() reads the beat length anew at each paint.
    connect(shorter_, &QAbstractButton::clicked, this, [this] { deck_.stepFXBeats(-1); });
    connect(longer_, &QAbstractButton::clicked, this, [this] { deck_.stepFXBeats(1); });
}

QString FXBeatStepper::label() const { return QString::fromStdString(FXTypes::beatLabel(float(deck_.fxBeats()))); }

void FXBeatStepper::resizeEvent(QResizeEvent*) {
    const double h = fullSizeOf(this).height();
    placeFull(shorter_, QRectF(padding, 0, buttonWidth, h));
    // From the left: padding to 4, button to 18, gap, label 20 to 50, gap, button 52 to 66,
    // padding to 70. paintControl derives its label column from the same constants, so both must
    // change together.
    placeFull(longer_, QRectF(padding + buttonWidth + 2 * spacing + labelWidth, 0, buttonWidth, h));
}

void FXBeatStepper::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(), size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.4f));
    p.drawRoundedRect(r, 6, 6);
    const QFont top = Theme::font(13, Theme::Weight::bold), bottom = Theme::font(9, Theme::Weight::semibold);
    const double h1 = QFontMetricsF(top).height(), h2 = QFontMetricsF(bottom).height();
    const double y = (size.height() - h1 - h2) / 2;
    const QRectF column(padding + buttonWidth + spacing, 0, labelWidth, size.height());
    p.setPen(Theme::text());
    p.setFont(top);
    p.drawText(QRectF(column.x(), y, column.width(), h1), Qt::AlignCenter, label());
    p.setPen(Theme::labelText());
    p.setFont(bottom);
    p.drawText(QRectF(column.x(), y + h1, column.width(), h2), Qt::AlignCenter, QStringLiteral("BEAT"));
}

// ---- the row --------------------------------------------------------------------------

FXRow::FXRow(DeckViewModel& deck, double margin, QWidget* parent) : QWidget(parent), deck_(deck), margin_(margin) {
    setObjectName(QStringLiteral("fxRow"));
    for (int i = 0; i < 3; ++i) {
        auto* pad = new PadButton(i, this);
        pad->setObjectName(QStringLiteral("fx.%1").arg(i + 1));
        connect(pad, &QAbstractButton::clicked, this, [this, i] { deck_.toggleFX(i); });
        pads_[std::size_t(i)] = pad;
        auto* menu = new SymbolButton(Symbol::chevronDown, 9, [] { return Theme::labelText(); }, this);
        menu->setObjectName(QStringLiteral("fxMenu.%1").arg(i + 1));
        menu->setToolTip(QStringLiteral("Choose the effect for FX ") + QString::number(i + 1));
        menu->setAccessibleName(menu->toolTip());
        connect(menu, &QAbstractButton::clicked, this, [this, i, menu] {
            // The menu is built at the click, so its tick shows the slot's present type. Its
            // origin is the button's lower left corner in actual widget pixels, not full-size
            // points.
            typeMenu(i)->popup(menu->mapToGlobal(QPoint(0, menu->height())));
        });
        menus_[std::size_t(i)] = menu;
    }
    stepper_ = new FXBeatStepper(deck, this);
    amount_ = new FXAmountBar(ThemeColor::deckAccent(deck.id), this);
    amount_->setBinding({[this] { return deck_.fxAmount(); }, [this](const double& v) { deck_.fxAmount = v; }});
    connect(&deck_, &ObservableObject::changed, this, &FXRow::refresh);
    // Must come after all children are made, since refresh uses the pads, the stepper and the bar.
    refresh();
}

FXRow::~FXRow() {
    // The guarded pointer is null once a closed menu has deleted itself, so only a menu that still
    // exists is deleted here.
    if (menu_) delete menu_;
}

QMenu* FXRow::typeMenu(int slot) {
    // The previous menu goes when control returns to the event loop, not in the middle of an event
    // it may still be handling.
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    // The clamp keeps the array index valid: slot 5 would read the type of slot 2.
    const FXType current = deck_.fxSlots()[std::size_t(std::clamp(slot, 0, 2))].type;
    for (FXType t : FXTypes::allCases) {
        const QString item = fxText(FXTypes::name(t)) + QStringLiteral(" \u2014 ") + fxText(FXTypes::summary(t));
        menu->addAction(t == current ? QStringLiteral("\u2713 ") + item : item, this,
                        [this, slot, t] { deck_.setFXType(slot, t); });
    }
    return menu;
}

double FXRow::padWidth(double contentWidth) {
    // The four gaps follow the three slots and the stepper; a pad and its chevron touch. That
    // makes 54 + 70 + 92 + 20 = 236, so a content width of 536 leaves 100 a pad, and anything
    // below 236 leaves 0.
    const double fixed = 3 * menuWidth + FXBeatStepper::stepperWidth + FXAmountBar::barWidth + 4 * spacing;
    return std::max((contentWidth - fixed) / 3, 0.0);
}

void FXRow::refresh() {
    const QColor accent = Theme::deckAccent(deck_.id);
    for (int i = 0; i < 3; ++i) {
        const DeckViewModel::FXSlot slot = deck_.fxSlots()[std::size_t(i)];
        const QString name = fxText(FXTypes::name(slot.type));
        const QString n = QString::number(i + 1);
        PadButton* pad = pads_[std::size_t(i)];
        PadFace face;
        face.title = name;
        face.subtitle = QStringLiteral("FX ") + n;
        face.color = accent;
        face.lit = slot.enabled;
        // The face is only stored here; paintEvent draws it, which is why the row needs its own
        // update() below.
        pad->face = face;
        pad->setToolTip(fxText(FXTypes::summary(slot.type)) + QStringLiteral(". Click to turn on/off."));
        pad->setAccessibleName(QStringLiteral("FX ") + n + u' ' + name +
                               (slot.enabled ? QStringLiteral(" on") : QStringLiteral(" off")));
    }
    stepper_->update();
    amount_->update();
    update();
}

void FXRow::resizeEvent(QResizeEvent*) {
    const QSizeF full = fullSizeOf(this);
    const double w = std::max(full.width() - 2 * margin_, 0.0), y = margin_;
    const double padW = padWidth(w);
    double x = margin_;
    for (int i = 0; i < 3; ++i) {
        // The order and gaps must match the sum in padWidth. At a content width of 536 the slots
        // and their gaps take 369, the stepper and its gap 75 and the bar 92, ending exactly at
        // the right margin.
        placeFull(pads_[std::size_t(i)], QRectF(x, y, padW, rowHeight));
        placeFull(menus_[std::size_t(i)], QRectF(x + padW, y, menuWidth, rowHeight));
        x += padW + menuWidth + spacing;
    }
    placeFull(stepper_, QRectF(x, y, FXBeatStepper::stepperWidth, rowHeight));
    x += FXBeatStepper::stepperWidth + spacing;
    placeFull(amount_, QRectF(x, y, FXAmountBar::barWidth, rowHeight));
}

void FXRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    // A child cannot paint outside its own rectangle, so the row draws the faces with their glow.
    // Pad positions are in widget pixels; dividing by the scale turns them back into the points
    // the scaled painter expects.
    for (PadButton* pad : pads_)
        PadFace::paint(p, QRectF(QPointF(pad->pos()) / s, QSizeF(pad->size()) / s), pad->face);
}

} // namespace qf
