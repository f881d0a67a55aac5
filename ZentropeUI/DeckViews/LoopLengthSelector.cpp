/*
 * Presents one deck's loop length and loop state, and turns clicks into calls on that deck. Data
 * runs in a circle: a click calls the deck, the deck's changed signal runs refresh(), and
 * refresh() copies length, state and enabling onto the three buttons. A click handler therefore
 * sets nothing on the buttons itself. Painting is split: the selector draws the background and
 * border, and the middle button draws its own face on top.
 */
#include "ZentropeUI/DeckViews/LoopLengthSelector.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/PerformancePadsView.h"
#include "ZentropeUI/Foundation/Theme.h"

namespace qf {

LoopButton::LoopButton(QWidget* parent) : PaintedButton(parent) { setObjectName(QStringLiteral("loopButton")); }

void LoopButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Multiplies the opacity already on the painter, so a fade set by the caller still counts.
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    const QRectF r(QPointF(), size);
    p.setPen(Qt::NoPen);
    p.setBrush(looping ? Theme::loopColor : QColor::fromRgbF(0, 0, 0, 0.35f));
    p.drawRoundedRect(r, radius, radius);
    const QFont top = Theme::font(12, Theme::Weight::heavy), bottom = Theme::font(8, Theme::Weight::heavy);
    const double h1 = QFontMetricsF(top).height(), h2 = QFontMetricsF(bottom).height();
    // Centres both lines as one block: line heights of 14 and 9 make 22 with the overlap, so in a
    // 24-point button y is 1.
    const double y = (size.height() - (h1 + h2 - 1)) / 2; // the lines overlap by a point
    p.setPen(looping ? QColor(Qt::black) : Theme::text());
    p.setFont(top);
    p.drawText(QRectF(0, y, size.width(), h1), Qt::AlignCenter, label);
    p.setFont(bottom);
    p.drawText(QRectF(0, y + h1 - 1, size.width(), h2), Qt::AlignCenter, QStringLiteral("LOOP"));
    p.restore();
}

LoopLengthSelector::LoopLengthSelector(DeckViewModel& deck, QWidget* parent) : PaintedWidget(parent), deck_(deck) {
    setObjectName(QStringLiteral("loopLength"));
    shorter_ = new SymbolButton(Symbol::chevronLeft, 10, [] { return Theme::labelText(); }, this);
    shorter_->setObjectName(QStringLiteral("loopShorter"));
    shorter_->setToolTip(QStringLiteral("Shorter loop (halves a running loop)"));
    shorter_->setAccessibleName(QStringLiteral("Shorter loop"));
    loop_ = new LoopButton(this);
    longer_ = new SymbolButton(Symbol::chevronRight, 10, [] { return Theme::labelText(); }, this);
    longer_->setObjectName(QStringLiteral("loopLonger"));
    longer_->setToolTip(QStringLiteral("Longer loop (doubles a running loop)"));
    longer_->setAccessibleName(QStringLiteral("Longer loop"));
    connect(shorter_, &QAbstractButton::clicked, this, [this] { deck_.stepLoopLength(-1); });
    connect(loop_, &QAbstractButton::clicked, this, [this] { deck_.toggleSelectedLoop(); });
    connect(longer_, &QAbstractButton::clicked, this, [this] { deck_.stepLoopLength(1); });
    connect(&deck_, &ObservableObject::changed, this, &LoopLengthSelector::refresh);
    refresh();
}

void LoopLengthSelector::refresh() {
    const double length = deck_.loopLength();
    const bool looping = deck_.loopActive();
    const QString label = PerformancePadsView::beatLabel(length);
    // A length off the list (a stored odd value) leaves both ways open.
    shorter_->setEnabled(!(length <= DeckViewModel::loopLengths.front()));
    // Both range tests need loopLengths in ascending order, since front() stands for the shortest
    // and back() for the longest.
    longer_->setEnabled(!(length >= DeckViewModel::loopLengths.back()));
    loop_->label = label;
    loop_->looping = looping;
    // Only the middle button depends on a track and a beat grid; the chevrons stay usable, so a
    // length can be chosen before either is there.
    loop_->setEnabled(deck_.hasTrack() && deck_.beatGrid().has_value());
    loop_->setToolTip(looping ? QStringLiteral("Leave the loop")
                              : QStringLiteral("Loop ") + label + QStringLiteral(" beats from here"));
    loop_->setAccessibleName(QStringLiteral("Loop ") + label + QStringLiteral(" beats"));
    // label and looping are plain fields, so setting them repaints nothing without this call.
    loop_->update();
    update();
}

QColor LoopLengthSelector::borderColor() const { return deck_.loopActive() ? Theme::loopColor : Theme::stroke; }

void LoopLengthSelector::resizeEvent(QResizeEvent*) {
    placeFull(shorter_, QRectF(0, 0, chevronWidth, selectorHeight));
    placeFull(loop_, QRectF(chevronWidth, (selectorHeight - LoopButton::buttonHeight) / 2, LoopButton::buttonWidth,
                            LoopButton::buttonHeight));
    placeFull(longer_, QRectF(chevronWidth + LoopButton::buttonWidth, 0, chevronWidth, selectorHeight));
}

void LoopLengthSelector::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(), size);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panelRaised());
    p.drawRoundedRect(r, 6, 6);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(Qt::NoBrush);
    // Moves the path in by half the pen's width so the 1-point stroke stays inside the background,
    // and cuts the radius from 6 to 5.5 so the corners stay concentric.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
}

} // namespace qf
