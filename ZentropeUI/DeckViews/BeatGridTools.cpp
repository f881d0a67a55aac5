/*
 * Edits a track's tempo and beat grid through the deck model and shows the result read back from
 * it. A chip or a Return in the field makes one model call; the model's changed signal then runs
 * refresh, which sets what is available, the tap dots and the BPM text. The field is the one place
 * holding unsaved input, so syncText leaves it alone while it has focus. The GRID chip follows the
 * same signal and owns the popover, making a new one for each opening. The deck is held by
 * reference and must outlive both widgets.
 */
#include "ZentropeUI/DeckViews/BeatGridTools.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QBoxLayout>
#include <QFocusEvent>

#include <algorithm>
#include <charconv>
#include <string>

namespace qf {

namespace {

ThemeColor secondaryInk() { return ThemeColor::labelText(); }

void setAvailable(ChipButton* chip, bool on) {
    chip->setEnabled(on);
    chip->setDrawOpacity(on ? 1 : disabledOpacity);
}

// Fixes the size from the hint as it stands now. A caller that adds dots or a symbol afterwards
// must fix the size again, or the chip keeps the width measured without them.
ChipButton* chip(const QString& text, int deckID, const QString& tooltip, QWidget* parent) {
    auto* c = new ChipButton(text, ThemeColor::deckAccent(deckID), false, parent);
    c->setToolTip(tooltip);
    c->setFixedSize(c->sizeHint());
    return c;
}

} // namespace

// The choice is made on whether a value is present, not on its size. QString::number ignores the
// locale, so the text has a "." and parseBPM can read it back: 127.996 gives "128.00".
QString storedBPMText(const DeckViewModel& deck) {
    const auto& t = deck.track();
    if (!t) return {};
    const auto bpm = t->bpm ? t->bpm : t->tagBPM;
    return bpm ? QString::number(*bpm, 'f', 2) : QString();
}

// ---- field ----

BPMField::BPMField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // Focus only on a click: the popover opens with none, so deck keys act.
    setFocusPolicy(Qt::ClickFocus);
    setAlignment(Qt::AlignCenter);
    setFont(Theme::font(12, Theme::Weight::semibold));
    setPlaceholderText(QStringLiteral("BPM"));
    setFixedSize(58, 26);
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 102); border: none; border-radius: 6px;"
                                 " padding: 0; }"));
    // The style sheet sets no text colour, so the typed text and the placeholder take theirs from
    // the palette.
    QPalette pal = palette();
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::dimText());
    setPalette(pal);
}

// When focus has moved to another widget, hasFocus() is already false here. The syncText hung on
// onFocusLost therefore passes its focus check and puts the stored BPM back over typing that was
// not committed.
void BPMField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (onFocusLost) onFocusLost();
}

// ---- tools ----

std::optional<double> BeatGridToolsView::parseBPM(const QString& text) {
    QString s = text;
    // A comma is only ever a decimal point: "127,5" gives 127.5, while "1,234.5" becomes "1.234.5"
    // and is refused at its second point.
    s.replace(u',', u'.');
    qsizetype from = 0, to = s.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(s[from])) ++from;
    while (to > from && blank(s[to - 1])) --to;
    std::string bytes = s.mid(from, to - from).toStdString();
    // The view points into bytes, which has to stay alive and unchanged until from_chars is done.
    std::string_view v(bytes);
    // from_chars does not accept a leading "+", so it is taken off by hand.
    if (v.starts_with('+')) v.remove_prefix(1);
    // from_chars takes no sign of its own after "+": "+-5" is no number.
    if (v.empty() || v.front() == '+' || (bytes.starts_with('+') && v.front() == '-')) return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), value, std::chars_format::general);
    // Both tests are needed: "128 bpm" parses as 128 without an error but stops at the space, and
    // a number too large for a double is reported only through ec.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return value;
}

BeatGridToolsView::BeatGridToolsView(DeckViewModel& deck, QWidget* parent) : QWidget(parent), deck_(deck) {
    const int id = deck.id;
    tap_ = chip(QStringLiteral("TAP"), id,
                QStringLiteral("Tap tempo (T) \u2014 tap along with the beat; from the 4th tap the BPM is set"), this);
    tap_->setDots(4, 0);
    // The size is fixed a second time because chip() measured before the dots were added.
    tap_->setFixedSize(tap_->sizeHint());
    tap_->setAccessibleName(QStringLiteral("Tap tempo"));
    connect(tap_, &QAbstractButton::clicked, this, [this] { deck_.tap(); });

    field_ = new BPMField(this);
    field_->setToolTip(QStringLiteral("Type the correct BPM and press Return"));
    field_->setAccessibleName(QStringLiteral("Track BPM"));
    // Leaving the field without Return drops the typed text; only commit sends it to the deck.
    field_->onFocusLost = [this] { syncText(); };
    connect(field_, &QLineEdit::returnPressed, this, &BeatGridToolsView::commit);

    half_ = chip(QStringLiteral("\u00BD"), id, QStringLiteral("Half the BPM (fixes double-time detection)"), this);
    half_->setAccessibleName(QStringLiteral("Half BPM"));
    connect(half_, &QAbstractButton::clicked, this, [this] { deck_.halveBPM(); });
    double_ = chip(QStringLiteral("2\u00D7"), id, QStringLiteral("Double the BPM (fixes half-time detection)"), this);
    double_->setAccessibleName(QStringLiteral("Double BPM"));
    connect(double_, &QAbstractButton::clicked, this, [this] { deck_.doubleBPM(); });

    earlier_ = chip(QString(), id, QStringLiteral("Move the beat grid earlier (5 ms, Alt for 1 ms)"), this);
    earlier_->setLeadingSymbol(Symbol::chevronLeft);
    earlier_->setFixedSize(earlier_->sizeHint());
    earlier_->setAccessibleName(QStringLiteral("Nudge grid earlier"));
    // Alt is read when the click acts, not when the chip was pressed.
    connect(earlier_, &QAbstractButton::clicked, this, [this] { deck_.nudgeGrid(desktop::isAltHeld() ? -1 : -5); });
    auto* gridLabel = new PaintedText(QStringLiteral("GRID"), Theme::labelFont(), secondaryInk(), Qt::AlignCenter, this);
    gridLabel->setFixedSize(gridLabel->sizeHint());
    later_ = chip(QString(), id, QStringLiteral("Move the beat grid later (5 ms, Alt for 1 ms)"), this);
    later_->setLeadingSymbol(Symbol::chevronRight);
    later_->setFixedSize(later_->sizeHint());
    later_->setAccessibleName(QStringLiteral("Nudge grid later"));
    connect(later_, &QAbstractButton::clicked, this, [this] { deck_.nudgeGrid(desktop::isAltHeld() ? 1 : 5); });
    downbeat_ = chip(QStringLiteral("Downbeat"), id,
                     QStringLiteral("Make the playhead position beat 1 of a bar. Park on a kick at the start of a "
                                    "phrase first."),
                     this);
    downbeat_->setLeadingSymbol(Symbol::arrowDownToLine);
    downbeat_->setFixedSize(downbeat_->sizeHint());
    connect(downbeat_, &QAbstractButton::clicked, this, [this] { deck_.setDownbeatHere(); });

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // The stretch at both ends keeps each row centred, whatever the width of the other one.
    const auto row = [&](std::initializer_list<QWidget*> items) {
        auto* r = new QHBoxLayout;
        r->setSpacing(5);
        r->addStretch();
        for (QWidget* w : items) r->addWidget(w, 0, Qt::AlignVCenter);
        r->addStretch();
        rows->addLayout(r);
    };
    row({tap_, field_, half_, double_});
    row({earlier_, gridLabel, later_, downbeat_});

    // The signal tells only of later changes, so the first state is read by the direct refresh
    // call. With this as the receiver, the connection ends when the view is destroyed.
    connect(&deck_, &ObservableObject::changed, this, &BeatGridToolsView::refresh);
    refresh();
}

void BeatGridToolsView::syncText() {
    if (field_->hasFocus()) return;
    const QString stored = storedBPMText(deck_);
    // setText resets the cursor and the undo history, so it is skipped when the text already
    // matches.
    if (field_->text() != stored) field_->setText(stored);
}

void BeatGridToolsView::commit() {
    // The text must be read before clearFocus, since losing focus puts the stored BPM back in the
    // field. Text that is no number makes no model call: "abc" over a stored 128 simply turns back
    // into "128.00". The last syncText covers a commit made while the field had no focus.
    if (const auto bpm = parseBPM(field_->text())) deck_.setBPM(*bpm);
    field_->clearFocus();
    syncText();
}

void BeatGridToolsView::showEvent(QShowEvent*) { syncText(); }

// Tapping and typing need just a track, as they can supply a tempo where none is known. Halving,
// doubling and nudging need a grid to work on, and the downbeat needs a BPM from either source.
void BeatGridToolsView::refresh() {
    const bool hasTrack = deck_.hasTrack();
    const bool hasGrid = hasTrack && deck_.beatGrid().has_value();
    const auto& t = deck_.track();
    setAvailable(tap_, hasTrack);
    // The count may run past the four dots: a seventh tap still shows four.
    tap_->setDots(4, std::min(deck_.tapCount(), 4));
    field_->setEnabled(hasTrack);
    for (ChipButton* c : {half_, double_, earlier_, later_}) setAvailable(c, hasGrid);
    // The track is dereferenced only after hasTrack has passed, so the order of this test matters.
    setAvailable(downbeat_, hasTrack && (t->bpm || t->tagBPM));
    syncText();
}

// ---- chip ----

GridButton::GridButton(DeckViewModel& deck, QWidget* parent)
    : ChipButton(QStringLiteral("GRID"), ThemeColor::deckAccent(deck.id), true, parent), deck_(deck) {
    setObjectName(QStringLiteral("gridChip"));
    setLeadingSymbol(Symbol::grid3x3);
    setToolTip(QStringLiteral("Beat grid: tap tempo, type the BPM, \u00BD / 2\u00D7, nudge the grid, set the downbeat"));
    setAccessibleName(QStringLiteral("Beat grid"));
    connect(this, &QAbstractButton::clicked, this, &GridButton::toggle);
    connect(&deck_, &ObservableObject::changed, this, &GridButton::refresh);
    refresh();
}

// The popover gets no parent, so the chip deletes it. Its callback captures this chip and is
// cleared first, so that closing during the deletion cannot call into a chip being destroyed.
GridButton::~GridButton() {
    if (popover_) {
        popover_->onClosed = nullptr;
        delete popover_;
    }
}

void GridButton::refresh() {
    const bool hasTrack = deck_.hasTrack();
    setEnabled(hasTrack);
    setDrawOpacity(hasTrack ? 1 : disabledOpacity);
    setTrailingText(storedBPMText(deck_), Theme::font(11, Theme::Weight::semibold), ThemeColor::labelText());
    setOn(showing_);
}

void GridButton::toggle() {
    // Just close() is called here; showing_ and the lit state are reset in onClosed, which also
    // serves a close that did not come from the chip.
    if (showing_ && popover_) {
        popover_->close();
        return;
    }
    // The press outside that closed it was this chip's.
    if (popover_ && popover_->closedByThisPress()) return;
    open();
}

// The tools are made afresh each time, starting with an empty field and no focus.
void GridButton::open() {
    // The old popover loses its callback before it goes, otherwise a late close would mark the new
    // one as not showing. deleteLater lets any event it is still handling finish.
    if (popover_) {
        popover_->onClosed = nullptr;
        popover_->deleteLater();
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* title = new PaintedText(QStringLiteral("BEAT GRID \u00B7 DECK ") + deck_.label, Theme::labelFont(),
                                  ThemeColor::labelText(), Qt::AlignLeft | Qt::AlignVCenter, content);
    title->setFixedHeight(title->sizeHint().height());
    column->addWidget(title);
    tools_ = new BeatGridToolsView(deck_, content);
    column->addWidget(tools_);
    popover_ = new Popover(content);
    popover_->setObjectName(QStringLiteral("gridPopover.") + deck_.label);
    popover_->onClosed = [this] {
        showing_ = false;
        setOn(false);
    };
    // The state is set before opening, so a close during openBelow would still leave the chip off.
    showing_ = true;
    setOn(true);
    popover_->openBelow(this);
}

} // namespace qf
