/*
 * Builds a deck's pad block: the mode chips, the controls beside them, eight pads or the effects
 * row, and the hot-cue menu with its rename popover. Input goes to the deck model, and the deck's
 * change signal brings refresh(), which sets up each pad for the current mode and then lays out
 * the block. Roll and slicer pads work by holding: a pad keeps the function that ends its hold, so
 * a lost release, a mode change or destruction can still finish it. The layout shows as many
 * controls as fit beside the chips, moves them to a second line when none do, and reports a
 * changed height.
 */
#include "ZentropeUI/DeckViews/PerformancePadsView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/FXRow.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Harness/TutorialScript.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {


QString number(double v) { return QString::number(v, 'f', 0); }

// In C++ the remainder of a negative number is negative, hence the second step: -1 gives 7, and 9
// gives 1.
int colourIndex(int index) { return ((index % 8) + 8) % 8; }

// The row of pads: it paints every visible pad's face (and glow, which
// reaches past the pad into the row's margin); the pads only take input.
class PadRow : public QWidget {
public:
    // Holds the owner's array by reference and is built before the pads exist, because they need
    // it as their parent; the entries are filled in afterwards.
    PadRow(std::array<PadButton*, 8>& pads, QWidget* parent) : QWidget(parent), pads_(pads) {
        setObjectName(QStringLiteral("padRow"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = ScaleScope::scaleFor(this);
        p.scale(s, s);
        // Without a track the whole row is unavailable; a pad that needs a
        // grid shows it by its dim face alone.
        p.setOpacity(isEnabled() ? 1 : disabledOpacity);
        // Entries can still be null here, and the pads do not paint their own faces, so a hidden
        // one has to be skipped by hand.
        for (PadButton* pad : pads_) {
            if (!pad || pad->isHidden()) continue;
            // Pad geometry is in scaled widget pixels while the painter works in full-size points:
            // at scale 0.5 a pad at pixel 40 is painted at 80.
            PadFace::paint(p, QRectF(QPointF(pad->pos()) / s, QSizeF(pad->size()) / s), pad->face);
        }
    }

private:
    std::array<PadButton*, 8>& pads_;
};

} // namespace

// ---- pad ---------------------------------------------------------------------------

PadButton::PadButton(int index, QWidget* parent) : QAbstractButton(parent), index_(index) {
    // A click on a pad leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("pad.%1").arg(index + 1));
    // Turns a right-click into the customContextMenuRequested signal that the block uses to open
    // the hot-cue menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// A pad destroyed in mid-hold still ends its roll or slice.
PadButton::~PadButton() { endHold(); }

void PadButton::mousePressEvent(QMouseEvent* e) {
    // Pads that do not hold behave as ordinary buttons and emit clicked. Holding pads skip the
    // base class for presses, moves and releases, so a hold does not also count as a mouse click.
    if (!holds) return QAbstractButton::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return e->ignore();
    if (isHeld()) return;
    // The ender is copied when the hold starts, because a refresh during the hold assigns
    // onHoldEnd anew. An empty function stands in for a missing one, so endHold() still finds a
    // hold to clear. It is set before onHoldChange runs, so the hold can already be ended from
    // within that call.
    ender_ = onHoldEnd ? onHoldEnd : [] {};
    if (onHoldChange) onHoldChange();
}

void PadButton::mouseMoveEvent(QMouseEvent* e) {
    if (!holds) return QAbstractButton::mouseMoveEvent(e);
    if (!isHeld()) return e->ignore();
    // Called again for every move while held, so the callbacks must stand repetition; those set by
    // rollPad() and slicerPad() first check whether their roll or slice is already on.
    if (onHoldChange) onHoldChange();
}

void PadButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!holds) return QAbstractButton::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !isHeld()) return e->ignore();
    endHold();
}

void PadButton::endHold() {
    if (!ender_) return;
    // Taken out and cleared before the call, since ending a roll or slice can change the deck,
    // refresh the block and arrive here again. The second call then finds nothing, so a hold ends
    // once. The explicit null is needed because a moved-from std::function may still hold
    // something.
    const auto end = std::move(ender_);
    ender_ = nullptr;
    end();
}

// A press can lose its release; it then ends here, never leaving a roll or
// slice on after the button is up.
bool PadButton::event(QEvent* e) {
    // The base class handles the event first, so the button's own state is settled before the hold
    // ends.
    const bool handled = QAbstractButton::event(e);
    switch (e->type()) {
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked: endHold(); break;
    case QEvent::EnabledChange:
        // Reached when the pad itself is disabled and also when its row is, as happens when the
        // deck loses its track.
        if (!isEnabled()) endHold();
        break;
    default: break;
    }
    return handled;
}

// ---- loop switch, mode chip, slicer length ----------------------------

LoopSwitch::LoopSwitch(QWidget* parent) : PaintedButton(parent) { setObjectName(QStringLiteral("loopSwitch")); }

void LoopSwitch::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Multiplied into the present opacity, not set over it, so dimming already applied by the
    // caller is kept.
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    const QRectF r(QPointF(), size);
    if (savedLoop) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.55));
        p.drawRoundedRect(r, 3, 3);
    }
    const double side = 9;
    drawSymbol(p, Symbol::repeat, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side),
               savedLoop ? QColor(Qt::white) : withAlpha(Qt::black, 0.45));
    p.restore();
}

ModeChip::ModeChip(const QString& text, ThemeColor accent, QWidget* parent) : ChipButton(text, accent, false, parent) {}

void ModeChip::setDot(std::optional<QColor> dot) {
    // refresh() calls this on each deck change, so an equal dot must not trigger a new layout.
    if (dot == dot_) return;
    dot_ = dot;
    // The dot widens sizeHint(), from which the block places its chips and decides what fits
    // beside them.
    updateGeometry();
    update();
}

QSize ModeChip::sizeHint() const {
    QSize s = ChipButton::sizeHint();
    if (dot_) s.rwidth() += int(std::ceil(partSpacing + dotSide));
    return s;
}

void ModeChip::paintControl(QPainter& p, QSizeF size) const {
    ChipButton::paintControl(p, size);
    if (!dot_) return;
    // The text stays centred; the dot sits in the room added after it.
    const double k = size.height() / 26;
    // The chip's face is drawn in proportion to a height of 26, so the text width is scaled by the
    // same ratio. For a text 30 wide in a chip of 60 at that height, the text ends at 45 and the
    // dot starts partSpacing further right.
    const double textW = QFontMetricsF(Theme::font(11, Theme::Weight::bold)).horizontalAdvance(text()) * k;
    const double d = dotSide * k;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(*dot_);
    p.drawEllipse(QRectF((size.width() + textW) / 2 + partSpacing * k, (size.height() - d) / 2, d, d));
    p.restore();
}

SlicerLengthControl::SlicerLengthControl(DeckViewModel& deck, QWidget* parent) : PaintedWidget(parent), deck_(deck) {
    setObjectName(QStringLiteral("slicerLength"));
    // Handed over as a function and not as a colour, so the panel's lightness is looked up at each
    // call and not fixed at construction.
    const auto ink = [] { return withAlpha(Theme::panelIsLight() ? Qt::black : Qt::white, 0.7); };
    fewer_ = new SymbolButton(Symbol::chevronLeft, 8, ink, this);
    more_ = new SymbolButton(Symbol::chevronRight, 8, ink, this);
    fewer_->setAccessibleName(QStringLiteral("Fewer slicer beats"));
    more_->setAccessibleName(QStringLiteral("More slicer beats"));
    setToolTip(QStringLiteral("How many beats the 8 slicer pads cover: 4, 8, 16 or 32"));
    connect(fewer_, &QAbstractButton::clicked, this, [this] { deck_.stepSlicerLength(-1); });
    connect(more_, &QAbstractButton::clicked, this, [this] { deck_.stepSlicerLength(1); });
}

QString SlicerLengthControl::text() const {
    // The length is cut to whole beats, so 7.9 reads as 7, and a value that is not finite shows a
    // dash.
    const double b = deck_.slicerBeats();
    return (std::isfinite(b) ? number(std::trunc(b)) : QStringLiteral("\u2014")) + QStringLiteral(" BEATS");
}

QSize SlicerLengthControl::sizeHint() const {
    // From left to right: padding, button, spacing, label, spacing, button, padding. resizeEvent()
    // and paintControl() place the parts by the same sum, so the three must change together.
    return {int(2 * padding + 2 * buttonWidth + 2 * spacing + labelWidth), int(height)};
}

void SlicerLengthControl::resizeEvent(QResizeEvent*) {
    const double y = 0;
    placeFull(fewer_, QRectF(padding, y, buttonWidth, height));
    placeFull(more_, QRectF(padding + buttonWidth + 2 * spacing + labelWidth, y, buttonWidth, height));
}

void SlicerLengthControl::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(), size);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panelRaised());
    p.drawRoundedRect(r, 6, 6);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a point so that the one-point outline falls wholly inside the face and is not
    // cut at the edge; the radius shrinks with it.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    p.setPen(withAlpha(Theme::panelIsLight() ? Qt::black : Qt::white, 0.7));
    p.setFont(Theme::font(10, Theme::Weight::bold));
    p.drawText(QRectF(padding + buttonWidth + spacing, 0, labelWidth, size.height()), Qt::AlignCenter, text());
}

// ---- texts -------------------------------------------------------------------------

QString PerformancePadsView::beatLabel(double b) {
    // Whole lengths are truncated and shorter ones shown as a fraction: 4 gives 4 and 0.125 gives
    // 1/8. The check also guards the division below against zero.
    if (!std::isfinite(b) || !(b > 0)) return QStringLiteral("\u2014");
    if (b >= 1) return number(std::trunc(b));
    return QStringLiteral("1/") + number(std::round(1 / b));
}

QString PerformancePadsView::modeLabel(PadMode mode) {
    // The raw value is passed with its size, so no terminating zero is relied on.
    return QString::fromUtf8(DeckViewModel::rawValue(mode).data(), qsizetype(DeckViewModel::rawValue(mode).size()));
}

QString PerformancePadsView::modeHelp(PadMode mode) {
    switch (mode) {
    case PadMode::hotCue:
        return QStringLiteral("Hot cues: click an empty pad to set one, a set pad to jump there. The loop switch on a "
                              "pad makes it a saved loop.");
    case PadMode::loop:
        return QStringLiteral("Loops of \u215b to 16 beats, plus loop in/out and the loop length selector (1/32 to "
                              "128 beats)");
    case PadMode::roll:
        return QStringLiteral("Hold a pad to repeat a short piece; let go and the track is back where it would have "
                              "been");
    case PadMode::slicer:
        return QStringLiteral("The next beats cut into 8 slices: hold a pad to repeat that slice; let go and the "
                              "track carries on in time");
    case PadMode::jump: return QStringLiteral("Jump back or forward 1, 4, 8 or 16 beats, staying on the beat");
    case PadMode::fx: {
        // Built from the list of effects itself, so the help follows when one is added or renamed.
        QStringList names;
        for (FXType t : FXTypes::allCases) {
            const std::string_view n = FXTypes::name(t);
            names << QString::fromUtf8(n.data(), qsizetype(n.size())).toLower();
        }
        return QStringLiteral("Effects: ") + names.join(QStringLiteral(", "));
    }
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return {};
}

QString PerformancePadsView::hotCueHelp(int slot, const std::optional<HotCue>& cue, bool looping) {
    // Slots count from 0 in the model and from 1 in what the user reads.
    const QString n = QString::number(slot + 1);
    if (!cue) {
        // An empty pad stores the running loop when there is one, so the text must follow the loop
        // state as well as the slot.
        return looping ? QStringLiteral("Save the running loop on pad ") + n
                       : QStringLiteral("Set hot cue ") + n + QStringLiteral(" at the playhead");
    }
    if (cue->loopBeats)
        return QStringLiteral("Saved loop: ") + beatLabel(*cue->loopBeats) + QStringLiteral(" beats from ") +
               TimeFormat::minutes(cue->position) +
               QStringLiteral(". Click to loop it, again to leave the loop. The \u21bb switch makes it a plain cue. "
                              "Alt-click or right-click to delete.");
    return QStringLiteral("Jump to hot cue ") + n +
           QStringLiteral(". The \u21bb switch makes it a saved loop of the loop length. Alt-click or right-click to "
                          "delete.");
}

// ---- the block ---------------------------------------------------------------------

PerformancePadsView::PerformancePadsView(DeckViewModel& deck, QWidget* parent) : QWidget(parent), deck_(deck) {
    setObjectName(QStringLiteral("pads"));
    const ThemeColor accent = ThemeColor::deckAccent(deck.id);
    for (PadMode mode : DeckViewModel::allPadModes) {
        auto* chip = new ModeChip(modeLabel(mode), accent, this);
        chip->setObjectName(QStringLiteral("mode.") + modeLabel(mode));
        chip->setToolTip(modeHelp(mode));
        // Only the deck is changed here; the lit chip and the new page follow when its change
        // signal reaches refresh().
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { deck_.padMode = mode; });
        chips_[std::size_t(mode)] = chip;
    }

    // The row keeps a reference to pads_, which is still empty at this point and is filled by the
    // loop below.
    row_ = new PadRow(pads_, this);
    for (int i = 0; i < 8; ++i) {
        auto* pad = new PadButton(i, row_);
        pads_[std::size_t(i)] = pad;
        connect(pad, &QAbstractButton::clicked, this, [this, i] { padClicked(i); });
        connect(pad, &QWidget::customContextMenuRequested, this, [this, i, pad](const QPoint& at) {
            // The other modes leave a right-click without effect, since their pads have no cue to
            // edit.
            if (deck_.padMode() != PadMode::hotCue) return;
            hotCueMenu(i)->popup(pad->mapToGlobal(at));
        });
        // A child of the pad, so it moves and hides with it, and a click on it reaches the switch
        // and not the pad beneath.
        auto* sw = new LoopSwitch(pad);
        connect(sw, &QAbstractButton::clicked, this, [this, i] { deck_.toggleHotCueLoop(i); });
        switches_[std::size_t(i)] = sw;
    }
    fxRow_ = new FXRow(deck, margin, this);
    const QString letter = TutorialTargets::deckLetter(deck.id);
    TutorialTargets::add(row_, "pads." + letter);
    for (int i = 0; i < 8; ++i) TutorialTargets::add(pads_[std::size_t(i)], "pad." + letter + "." + QString::number(i + 1));
    for (PadMode mode : DeckViewModel::allPadModes)
        TutorialTargets::add(chips_[std::size_t(mode)],
                             "mode." + letter + "." + QString::fromLatin1(harness::padModeCaseName(mode)));

    const ThemeColor loop{Theme::loopColor};
    // Each of the two modes with a length selector has its own: this one stands alone in hot-cue
    // mode, while loopSelector_ sits among the loop controls. modeControls() decides which is
    // shown.
    hotCueSelector_ = new LoopLengthSelector(deck, this);
    loopIn_ = new ChipButton(QStringLiteral("IN"), loop, true, this);
    loopIn_->setToolTip(QStringLiteral("Loop in"));
    connect(loopIn_, &QAbstractButton::clicked, this, [this] { deck_.loopIn(); });
    loopOut_ = new ChipButton(QStringLiteral("OUT"), loop, true, this);
    loopOut_->setToolTip(QStringLiteral("Loop out \u2014 starts the loop"));
    connect(loopOut_, &QAbstractButton::clicked, this, [this] { deck_.loopOut(); });
    reloop_ = new ChipButton(QStringLiteral("RELOOP"), loop, true, this);
    connect(reloop_, &QAbstractButton::clicked, this, [this] { deck_.reloopExit(); });
    loopSelector_ = new LoopLengthSelector(deck, this);
    moveBack_ = new ChipButton(QString(), loop, true, this);
    moveBack_->setLeadingSymbol(Symbol::arrowLeft);
    moveBack_->setToolTip(QStringLiteral("Move loop back 1 beat"));
    moveBack_->setAccessibleName(QStringLiteral("Move loop back"));
    connect(moveBack_, &QAbstractButton::clicked, this, [this] { deck_.moveLoop(-1); });
    moveForward_ = new ChipButton(QString(), loop, true, this);
    moveForward_->setLeadingSymbol(Symbol::arrowRight);
    moveForward_->setToolTip(QStringLiteral("Move loop forward 1 beat"));
    moveForward_->setAccessibleName(QStringLiteral("Move loop forward"));
    connect(moveForward_, &QAbstractButton::clicked, this, [this] { deck_.moveLoop(1); });
    slicer_ = new SlicerLengthControl(deck, this);

    // Connected only after every control exists, because refresh() and the layout it runs touch
    // nearly all of them without null checks.
    connect(&deck_, &ObservableObject::changed, this, &PerformancePadsView::refresh);
    refresh();
}

PerformancePadsView::~PerformancePadsView() {
    // Holds end while the block is whole; the pads' own ends would run later.
    for (PadButton* pad : pads_) pad->endHold();
    if (popover_) {
        // The callback writes to renamingSlot_ in this object, so it is detached before the
        // popover is deleted. The popover was created without a parent, which leaves its deletion
        // to the block.
        popover_->onClosed = nullptr;
        delete popover_;
    }
}

// Returns a copy, so a caller can go on using the cue after a call that changes the deck's map.
std::optional<HotCue> PerformancePadsView::cueAt(int slot) const {
    const auto found = deck_.hotCues->find(slot);
    if (found == deck_.hotCues->end()) return std::nullopt;
    return found->second;
}

// Tells whether the loop now running is the one saved in this cue, by comparing both ends to
// within 2 ms. A cue at 30 s with 4 beats of 0.5 s should end at 32 s: a loop from 30.001 to
// 32.001 matches, one from 30.003 does not. Without a grid the beats cannot be turned into
// seconds, so the answer is no.
bool PerformancePadsView::isRunningLoop(const HotCue& cue) const {
    const auto grid = deck_.beatGrid();
    if (!cue.loopBeats || !grid || !deck_.loopActive() || !deck_.loopRange()) return false;
    const double end = cue.position + *cue.loopBeats * grid->beatPeriod();
    return std::abs(deck_.loopRange()->lower - cue.position) < 0.002 && std::abs(deck_.loopRange()->upper - end) < 0.002;
}

void PerformancePadsView::hotCuePad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    LoopSwitch* sw = switches_[std::size_t(i)];
    const std::optional<HotCue> cue = cueAt(i);
    const QString n = QString::number(i + 1);
    // Each page builds a fresh face and assigns it whole, so no colour, ring or subtitle of the
    // previous mode is left on the pad.
    PadFace face;
    if (cue) {
        const QString label = QString::fromStdString(cue->label);
        // A label of nothing but spaces counts as no name, and the pad then shows its number.
        face.title = label.trimmed().isEmpty() ? n : label;
        QString sub = TimeFormat::minutes(cue->position);
        if (cue->loopBeats) sub += QStringLiteral("  \u21bb") + beatLabel(*cue->loopBeats);
        face.subtitle = sub;
        face.color = Theme::cueColors()[std::size_t(colourIndex(cue->colorIndex))];
        face.lit = true;
        face.ring = isRunningLoop(*cue);
        const QString kind = cue->loopBeats ? QStringLiteral("Saved loop ") : QStringLiteral("Hot cue ");
        pad->setAccessibleName((kind + n + u' ' + label.trimmed()).trimmed());
    } else {
        face.title = n;
        face.empty = true;
        pad->setAccessibleName(QStringLiteral("Empty hot cue ") + n);
    }
    pad->face = face;
    // Hot-cue pads act on a click, so the hold behaviour a roll or slicer page switched on must be
    // taken back.
    pad->holds = false;
    pad->setToolTip(hotCueHelp(i, cue, deck_.loopActive()));

    sw->setVisible(cue.has_value());
    if (cue) {
        const bool saved = cue->loopBeats.has_value();
        const bool grid = deck_.beatGrid().has_value();
        sw->savedLoop = saved;
        // Making a saved loop needs a grid to measure beats, but turning one back into a plain cue
        // does not, so the switch stays usable for a saved loop without a grid.
        sw->setEnabled(saved || grid);
        sw->setToolTip(saved  ? QStringLiteral("Saved loop: click to make it a plain cue")
                       : grid ? QStringLiteral("Make this cue a saved loop of ") + beatLabel(deck_.loopLength()) +
                                    QStringLiteral(" beats (the loop length)")
                              : QStringLiteral("Saved loops need a beat grid"));
        sw->setAccessibleName(saved ? QStringLiteral("Make plain cue") : QStringLiteral("Make saved loop"));
        sw->update();
    }
}

void PerformancePadsView::loopPad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    const double b = DeckViewModel::autoLoopSizes[std::size_t(i)];
    const auto grid = deck_.beatGrid();
    PadFace face;
    face.title = beatLabel(b);
    face.color = Theme::loopColor;
    face.dim = !grid;
    // Compares length alone, wherever the loop starts: 2 s at a beat of 0.5 s is 4 beats and
    // lights the 4 pad. The small tolerance absorbs the rounding of the division.
    face.lit = grid && deck_.loopActive() && deck_.loopRange() &&
               std::abs((deck_.loopRange()->upper - deck_.loopRange()->lower) / grid->beatPeriod() - b) < 1e-6;
    pad->face = face;
    pad->holds = false;
    // Disabled without a grid, since the size is in beats; configurePad() enables the pad again
    // before each setup.
    pad->setEnabled(grid.has_value());
    pad->setToolTip(grid ? QStringLiteral("Loop ") + beatLabel(b) + (b > 1 ? QStringLiteral(" beats") : QStringLiteral(" beat")) +
                               QStringLiteral(" (press again to exit)")
                         : QStringLiteral("Loops need a beat grid"));
    pad->setAccessibleName(QStringLiteral("Loop ") + beatLabel(b) + (b > 1 ? QStringLiteral(" beats") : QStringLiteral(" beat")));
}

void PerformancePadsView::rollPad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    const double b = DeckViewModel::rollSizes[std::size_t(i)];
    PadFace face;
    face.title = beatLabel(b);
    face.color = Theme::rollColor;
    face.dim = !deck_.beatGrid();
    // Sizes are compared with a small tolerance, as both are floating-point numbers.
    face.lit = deck_.activeRoll() && std::abs(*deck_.activeRoll() - b) < 1e-9;
    pad->face = face;
    pad->holds = true;
    // Runs on the press and again on every mouse move, so it begins a roll only when none is
    // active.
    pad->onHoldChange = [this, b] {
        if (!deck_.activeRoll()) deck_.beginRoll(b);
    };
    // Captures the deck through a QPointer and not this block, because the function may run from
    // the pad's destructor, when the block's own members are gone, or after the deck has been
    // destroyed.
    pad->onHoldEnd = [deck = QPointer<DeckViewModel>(&deck_)] {
        if (deck && deck->activeRoll()) deck->endRoll();
    };
    pad->setToolTip(QStringLiteral("Hold to roll ") + beatLabel(b) +
                    QStringLiteral(" beat \u2014 release and the track carries on where it would have been"));
    pad->setAccessibleName(QStringLiteral("Roll ") + beatLabel(b) + QStringLiteral(" beats"));
}

void PerformancePadsView::slicerPad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    const bool grid = deck_.beatGrid().has_value();
    PadFace face;
    face.title = QString::number(i + 1);
    face.color = Theme::slicerColor;
    face.dim = !grid;
    // Both slices are optional, and an empty one equals no pad number. A held slice lights its
    // pad; the ring marks the slice at the playhead and gives way to the light on the same pad.
    face.lit = deck_.heldSlice() == i;
    face.ring = !face.lit && deck_.currentSlice() == i;
    pad->face = face;
    pad->holds = true;
    pad->onHoldChange = [this, i] {
        // Beginning again for the slice already held would restart it on each mouse move.
        if (deck_.heldSlice() != i) deck_.beginSlice(i);
    };
    // Guarded like the ender in rollPad(), and it ends whichever slice is held, not just this
    // pad's.
    pad->onHoldEnd = [deck = QPointer<DeckViewModel>(&deck_)] {
        if (deck && deck->heldSlice()) deck->endSlice();
    };
    pad->setToolTip(grid ? QStringLiteral("Hold to repeat slice ") + QString::number(i + 1) + QStringLiteral(" of the ") +
                               number(std::isfinite(deck_.slicerBeats()) ? std::trunc(deck_.slicerBeats()) : 0) +
                               QStringLiteral(" beats playing now; let go and the track carries on in time")
                         : QStringLiteral("The slicer needs a beat grid"));
    pad->setAccessibleName(QStringLiteral("Slice ") + QString::number(i + 1));
}

void PerformancePadsView::jumpPad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    const double b = DeckViewModel::jumpSizes[std::size_t(i)];
    // The size carries the direction in its sign, so the number is shown without it: -4 gives a
    // minus sign with 4, and the word back.
    const QString n = number(std::abs(b));
    const bool grid = deck_.beatGrid().has_value();
    const bool back = b < 0;
    PadFace face;
    face.title = (back ? QStringLiteral("\u2212") : QStringLiteral("+")) + n;
    face.subtitle = std::abs(b) == 1 ? QStringLiteral("beat") : QStringLiteral("beats");
    face.color = Theme::jumpColor;
    face.dim = !grid;
    pad->face = face;
    pad->holds = false;
    pad->setEnabled(grid);
    const QString way = back ? QStringLiteral("back") : QStringLiteral("forward");
    pad->setToolTip(grid ? QStringLiteral("Jump ") + way + u' ' + n + (std::abs(b) == 1 ? QStringLiteral(" beat") : QStringLiteral(" beats")) +
                               QStringLiteral(", on the beat (a running loop moves with it)")
                         : QStringLiteral("Beat jump needs a beat grid"));
    pad->setAccessibleName(QStringLiteral("Jump ") + way + u' ' + n + QStringLiteral(" beats"));
}

void PerformancePadsView::configurePad(int i) {
    PadButton* pad = pads_[std::size_t(i)];
    // Undoes what a previous page may have left, before the page for this mode sets its own state.
    // Roll and slicer pages do not disable their pad, so a refresh in the middle of a hold does
    // not end it by way of the EnabledChange event.
    pad->setEnabled(true);
    switches_[std::size_t(i)]->setVisible(false);
    switch (deck_.padMode()) {
    case PadMode::hotCue: hotCuePad(i); break;
    case PadMode::loop: loopPad(i); break;
    case PadMode::roll: rollPad(i); break;
    case PadMode::slicer: slicerPad(i); break;
    case PadMode::jump: jumpPad(i); break;
    // The effects page hides the whole pad row, so its pads need no setup.
    case PadMode::fx: break;
    }
}

void PerformancePadsView::padClicked(int i) {
    switch (deck_.padMode()) {
    case PadMode::hotCue:
        // Alt is read as the click is handled, which makes the same pad delete its cue and not
        // play or set it.
        if (desktop::isAltHeld())
            deck_.deleteHotCue(i);
        else
            deck_.hotCuePressed(i);
        break;
    case PadMode::loop: deck_.toggleAutoLoop(DeckViewModel::autoLoopSizes[std::size_t(i)]); break;
    case PadMode::jump: deck_.beatJump(DeckViewModel::jumpSizes[std::size_t(i)]); break;
    // Roll and slicer pads work through their hold callbacks, and on the effects page the pads are
    // hidden.
    default: break;
    }
}

void PerformancePadsView::refresh() {
    const PadMode mode = deck_.padMode();
    // Ending a hold may change the deck and bring refresh() in again before shownMode_ is set;
    // each pad has cleared its ender by then, so the inner pass finds nothing more to end.
    if (shownMode_ != mode) {
        // A hold of the page left ends as its release would.
        for (PadButton* pad : pads_) pad->endHold();
        shownMode_ = mode;
    }
    for (PadMode m : DeckViewModel::allPadModes) {
        ModeChip* chip = chips_[std::size_t(m)];
        chip->setOn(m == mode);
        if (m == PadMode::fx)
            chip->setDot(deck_.isFXActive() ? std::optional<QColor>(mode == PadMode::fx ? QColor(Qt::black)
                                                                                        : Theme::deckAccent(deck_.id))
                                            : std::nullopt);
    }
    for (int i = 0; i < 8; ++i) configurePad(i);
    // Applies to all pads at once through their parent. The per-pad states set just before stay
    // stored and count again when a track is loaded.
    row_->setEnabled(deck_.hasTrack());

    // Asks whether a loop exists, not whether it is running, because a loop that was left can
    // still be moved or entered again.
    const bool hasLoop = deck_.loopRange().has_value();
    loopIn_->setOn(deck_.pendingLoopIn().has_value());
    reloop_->setText(deck_.loopActive() ? QStringLiteral("EXIT") : QStringLiteral("RELOOP"));
    reloop_->setOn(deck_.loopActive());
    reloop_->setEnabled(hasLoop);
    moveBack_->setEnabled(hasLoop);
    moveForward_->setEnabled(hasLoop);
    for (ChipButton* c : {reloop_, moveBack_, moveForward_}) c->setDrawOpacity(c->isEnabled() ? 1 : disabledOpacity);
    slicer_->update();
    // Needed on each change, not only on a new mode: the dot and the switch between EXIT and
    // RELOOP alter widths, and with them what fits.
    relayout();
    // The row paints the faces, so changing a pad's face shows nothing until the row itself is
    // repainted.
    row_->update();
}

// ---- header fitting and layout -----------------------------------------------------

std::vector<QWidget*> PerformancePadsView::modeControls(int detail) const {
    // A higher detail number means fewer controls. Only loop mode thins out: 1 drops the two move
    // buttons and 2 keeps just the length selector. Modes without controls return an empty list.
    switch (deck_.padMode()) {
    case PadMode::hotCue: return {hotCueSelector_};
    case PadMode::loop:
        if (detail == 0) return {loopIn_, loopOut_, reloop_, loopSelector_, moveBack_, moveForward_};
        if (detail == 1) return {loopIn_, loopOut_, reloop_, loopSelector_};
        return {loopSelector_};
    case PadMode::slicer: return {slicer_};
    default: return {};
    }
}

double PerformancePadsView::controlsWidth(int detail) const {
    const auto controls = modeControls(detail);
    double w = 0;
    for (QWidget* c : controls) w += c->sizeHint().width();
    // There is one gap fewer than there are controls. The test keeps an empty list away from
    // size() - 1, which is unsigned and would wrap to a huge number.
    if (!controls.empty()) w += controlSpacing * double(controls.size() - 1);
    return w;
}

double PerformancePadsView::chipsWidth() const {
    double w = 0;
    for (ModeChip* c : chips_) w += c->sizeHint().width();
    return w + chipSpacing * double(chips_.size() - 1);
}

PerformancePadsView::Arrangement PerformancePadsView::arrangementFor(double width) const {
    if (modeControls(0).empty()) return {0, false};
    const double chips = chipsWidth();
    // Tries the fullest set first and takes the first that fits. If the chips and gap take 310 and
    // the sets are 260, 200 and 90 wide, a width of 520 gives detail 1, as 510 fits. A width of
    // 390 fits none, so all controls go on a second line of their own.
    for (int d = 0; d <= 2; ++d)
        if (chips + fitGap + controlsWidth(d) <= width) return {d, false};
    return {0, true};
}

double PerformancePadsView::heightFor(double width) const {
    // Answers for a width not yet applied, without moving anything.
    return arrangementFor(width).twoLines ? twoLineHeight : oneLineHeight;
}

// Gives no width of its own, as the block takes what it is offered. The height is that of the last
// layout plus the margin above and below.
QSize PerformancePadsView::sizeHint() const { return {0, int(std::ceil(lastHeight_ + 2 * margin))}; }

void PerformancePadsView::resizeEvent(QResizeEvent*) { relayout(); }

void PerformancePadsView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const double x0 = margin, y0 = margin;
    const double w = std::max(full.width() - 2 * margin, 0.0);
    // fitWidth_, when set, replaces the real width only in deciding what fits; the placing below
    // still uses the real one.
    arrangement_ = arrangementFor(fitWidth_.value_or(w));

    double x = x0;
    for (ModeChip* c : chips_) {
        const QSize s = c->sizeHint();
        placeFull(c, QRectF(x, y0, s.width(), chipHeight));
        x += s.width() + chipSpacing;
    }
    // Every control outside this list is hidden next, so those of another mode or of a fuller
    // arrangement do not linger.
    const auto shown = modeControls(arrangement_.detail);
    for (QWidget* c : {static_cast<QWidget*>(hotCueSelector_), static_cast<QWidget*>(loopIn_),
                       static_cast<QWidget*>(loopOut_), static_cast<QWidget*>(reloop_),
                       static_cast<QWidget*>(loopSelector_), static_cast<QWidget*>(moveBack_),
                       static_cast<QWidget*>(moveForward_), static_cast<QWidget*>(slicer_)})
        c->setVisible(std::find(shown.begin(), shown.end(), c) != shown.end());
    const double cy = arrangement_.twoLines ? y0 + chipHeight + lineSpacing : y0;
    // Starts where the row of controls will end exactly at the right edge of the content.
    double cx = x0 + w - controlsWidth(arrangement_.detail);
    for (QWidget* c : shown) {
        const QSize s = c->sizeHint();
        placeFull(c, QRectF(cx, cy, s.width(), chipHeight));
        cx += s.width() + controlSpacing;
    }

    const double height = arrangement_.twoLines ? twoLineHeight : oneLineHeight;
    // Measured up from the bottom of the block, so the pads keep their height and simply move down
    // when a second line appears.
    const double rowY = y0 + height - padHeight;
    const bool fx = deck_.padMode() == PadMode::fx;
    row_->setVisible(!fx);
    fxRow_->setVisible(fx);
    // Like the pad row, the FX row reaches `margin` past its content.
    placeFull(fxRow_, QRectF(0, rowY - margin, full.width(), padHeight + 2 * margin));
    // The row reaches `margin` past the pads on every side, for the glow.
    placeFull(row_, QRectF(0, rowY - margin, full.width(), padHeight + 2 * margin));
    // Eight pads share the width with seven gaps between them: 420 wide with gaps of 4 gives pads
    // of 49. A block narrower than its gaps gives zero, not a negative width.
    const double padW = std::max((w - 7 * padSpacing) / 8, 0.0);
    for (int i = 0; i < 8; ++i) {
        const QRectF r(margin + i * (padW + padSpacing), margin, padW, padHeight);
        placeFull(pads_[std::size_t(i)], r);
        // Placed in the pad's own coordinates, being its child: the top right corner, inset on
        // both sides.
        placeFull(switches_[std::size_t(i)],
                  QRectF(padW - LoopSwitch::inset - LoopSwitch::width, LoopSwitch::inset, LoopSwitch::width,
                         LoopSwitch::height));
    }

    if (height != lastHeight_) {
        // Stored before anyone is told, because the listener may resize the block and come back
        // here; the heights are then equal and the notices stop.
        lastHeight_ = height;
        updateGeometry();
        if (onHeightChange) onHeightChange();
    }
}

// ---- hot-cue menu and rename --------------------------------------------------------

QMenu* PerformancePadsView::hotCueMenu(int slot) {
    // Deletion is deferred so that an earlier menu can finish the event it may still be handling.
    if (menu_) menu_->deleteLater();
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    // The copy decides which entries appear. The actions carry just the slot number, so they act
    // on whatever the deck holds there when chosen.
    const std::optional<HotCue> cue = cueAt(slot);
    if (!cue) {
        // Both wordings make the same call; the deck stores the loop or the playhead, as the help
        // text of an empty pad says too.
        menu->addAction(deck_.loopActive() ? QStringLiteral("Save the Running Loop Here")
                                           : QStringLiteral("Set Hot Cue Here"),
                        this, [this, slot] { deck_.hotCuePressed(slot); });
        return menu;
    }
    const QString length = beatLabel(deck_.loopLength());
    if (!cue->loopBeats) {
        QAction* make = menu->addAction(QStringLiteral("Make Saved Loop (") + length + QStringLiteral(" Beats)"), this,
                                        [this, slot] { deck_.toggleHotCueLoop(slot); });
        make->setEnabled(deck_.beatGrid().has_value());
    } else {
        // Offered only when it would change something: a saved loop of 4 beats gets the entry
        // while the deck's loop length is 8, but not while it is 4.
        if (*cue->loopBeats != deck_.loopLength())
            menu->addAction(QStringLiteral("Change Loop to ") + length + QStringLiteral(" Beats"), this,
                            [this, slot] { deck_.setHotCueLoopLength(slot); });
        menu->addAction(QStringLiteral("Make Plain Cue"), this, [this, slot] { deck_.toggleHotCueLoop(slot); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this, slot] { beginRename(slot); });
    QMenu* colours = menu->addMenu(QStringLiteral("Color"));
    // The position in the menu is the colour index stored in the cue, so the names must keep the
    // order of the colours.
    for (int i = 0; i < 8; ++i)
        colours->addAction(Theme::cueColorNames()[std::size_t(i)], this,
                           [this, slot, i] { deck_.recolorHotCue(slot, i); });
    menu->addSeparator();
    QAction* del = menu->addAction(QStringLiteral("Delete Hot Cue"), this, [this, slot] { deck_.deleteHotCue(slot); });
    del->setProperty("destructive", true);
    return menu;
}

void PerformancePadsView::beginRename(int slot) {
    const std::optional<HotCue> cue = cueAt(slot);
    if (!cue) return;
    // The text and slot are set before the popover opens, since the field is filled from one and
    // commitRename() needs the other.
    renameText_ = QString::fromStdString(cue->label);
    renamingSlot_ = slot;
    openRename();
}

void PerformancePadsView::openRename() {
    if (popover_) {
        // Without this, closing the old popover would reset renamingSlot_, which beginRename() has
        // just set for the new one, and saving would rename nothing.
        popover_->onClosed = nullptr;
        popover_->close();
        popover_->deleteLater();
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Hot cue name"), content);
    title->setFont(Theme::font(13, Theme::Weight::bold));
    column->addWidget(title);
    field_ = new QLineEdit(content);
    field_->setObjectName(QStringLiteral("renameField"));
    field_->setPlaceholderText(QStringLiteral("e.g. Drop, Vocal, Break"));
    field_->setFixedWidth(200);
    field_->setText(renameText_);
    // textEdited fires for typing but not for setText(), so renameText_ follows only what the user
    // enters.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { renameText_ = t; });
    connect(field_, &QLineEdit::returnPressed, this, &PerformancePadsView::commitRename);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("renameCancel"));
    auto* save = new QPushButton(QStringLiteral("Save"), content);
    save->setObjectName(QStringLiteral("renameSave"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    content->adjustSize();

    popover_ = new Popover(content);
    popover_->setObjectName(QStringLiteral("renamePopover.") + deck_.label);
    // However the popover closes, the slot is forgotten, so a late commit has no cue to rename.
    popover_->onClosed = [this] { renamingSlot_.reset(); };
    // Cancelling is just closing: the deck is not called and the name stays as it was.
    connect(cancel, &QPushButton::clicked, popover_, &QWidget::close);
    connect(save, &QPushButton::clicked, this, &PerformancePadsView::commitRename);
    popover_->openBelow(this);
    // Done once the popover is open, so typing goes straight to the field; with the old name
    // selected, the first key replaces it.
    field_->setFocus(Qt::PopupFocusReason);
    field_->selectAll();
}

void PerformancePadsView::commitRename() {
    // The field belongs to the popover and may already be gone, in which case the last typed text
    // is used.
    if (field_) renameText_ = field_->text();
    if (renamingSlot_) deck_.renameHotCue(*renamingSlot_, renameText_);
    // Cleared before closing, so a second commit, such as Return followed by the Save button,
    // renames nothing more.
    renamingSlot_.reset();
    if (popover_) popover_->close();
}

} // namespace qf
