/*
 * Builds a fixed-size panel that shows the controller connection, a fixed table of what the
 * controls do, and a live list of MIDI messages. The constructor creates every widget once,
 * message labels included, and later updates only change text, colour, visibility and the enabled
 * state. State flows one way: the manager's changed signal runs refresh(), which reads the manager
 * again and writes to the widgets. Colours are kept apart in applyInks(), so either can run
 * without the other once construction has made the widgets both rely on.
 */
#include "ZentropeUI/Controllers/ControllerPanel.h"
#include "ZentropeUI/Foundation/StockPalette.h"
#include "ZentropeUI/Foundation/ThinScrollBars.h"

#include "Controller/ControllerManager.h"
#include "ZentropeUI/Foundation/WrappedText.h"
#include "ZentropeUI/Controllers/ControllerViewParts.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/PanelScroll.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qf {

namespace {

// The colour is read once, when the label is made; callers keep the label in captions_ so that
// applyInks() can set it again.
QLabel* panelCaption(const QString& text, QWidget* parent) {
    return plainLabel(text, Theme::font(9, Theme::Weight::bold), Theme::dimText(), parent);
}

} // namespace

// Each pair is a control and its description, and their order here is the row order on screen. The
// list is built on the first call and then shared by reference, so callers must not expect a copy
// of their own.
const ControllerPanel::CheatSheet& ControllerPanel::cheatSheet() {
    static const CheatSheet rows = {
        {QStringLiteral("PLAY / CUE / SYNC"), QStringLiteral("Transport; SHIFT+SYNC toggles quantize")},
        {QStringLiteral("SHIFT + PLAY / CUE"), QStringLiteral("Stutter from cue / back to start")},
        {QStringLiteral("KEY LOCK"), QStringLiteral("Key lock; SHIFT changes the tempo range")},
        {QStringLiteral("VINYL"), QStringLiteral("Jog top scratches (on) or bends (off)")},
        {QStringLiteral("Headphone CUE"),
         QStringLiteral("Cue a deck in the headphones; HEADPHONES MIX blends cue \u2194 master")},
        {QStringLiteral("Jog ring"), QStringLiteral("Pitch bend; SHIFT + jog = fast search")},
        {QStringLiteral("HOT CUE pads"), QStringLiteral("Cues 1\u20134 (5\u20138 in the 5\u20138 page); SHIFT deletes")},
        {QStringLiteral("AUTO LOOP pads"), QStringLiteral("1, 2, 4, 8 beats; SHIFT: \u00bc, \u00bd, 16, exit")},
        {QStringLiteral("MANUAL LOOP pads"), QStringLiteral("In, Out, Reloop/Exit, Halve; SHIFT moves/doubles")},
        {QStringLiteral("ROLL pads"), QStringLiteral("\u215b \u2026 1 beat; SHIFT 1 \u2026 8 (hold)")},
        {QStringLiteral("SAMPLER pads"), QStringLiteral("Deck A: sampler pads 1\u20134, Deck B: 5\u20138; SHIFT stops")},
        {QStringLiteral("SHIFT + SAMPLER pads"),
         QStringLiteral("Stems: 1 vocals, 2 drums, 3 instrumental on/off, 4 all back; SHIFT + pad hears only that part")},
        {QStringLiteral("SHIFT + MANUAL LOOP pads"), QStringLiteral("Kill low, mid, high")},
        {QStringLiteral("FX1 / FX2"),
         QStringLiteral("Deck A / B effects: buttons 1\u20133 on/off, SHIFT+button changes effect; knob = amount, "
                        "SHIFT+knob = beats")},
        {QStringLiteral("BROWSE / LOAD"), QStringLiteral("Move through the library, LOAD A / B; press loads a free deck")},
        {QStringLiteral("Faders & knobs"), QStringLiteral("Pick up where the app is (no jumps after Automix)")},
    };
    return rows;
}

ControllerPanel::ControllerPanel(ControllerManager& controllers, std::function<void()> onLearn, QWidget* parent)
    : QWidget(parent), controllers_(&controllers), onLearn_(std::move(onLearn)) {
    setFixedSize(panelWidth, panelHeight);
    // The column scrolls when long texts leave the monitor less than its
    // minimum, so nothing is ever cut.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The tint is passed as a function rather than a fixed colour, and applyInks() does not touch
    // this glyph.
    auto* dial = new GlyphView(QStringLiteral("dial.medium.fill"), 16, ThemeColor([] { return Theme::deckA(); }), body);
    dial->setFixedSize(16, 16);
    header->addWidget(dial, 0, Qt::AlignVCenter);
    title_ = new WrappedText(Theme::font(13, Theme::Weight::bold), 0, body);
    // The title's stretch of 1 gives it the spare width, which holds the two fixed-size buttons at
    // the right edge.
    header->addWidget(title_, 1, Qt::AlignVCenter);
    learn_ = new PillButton(QStringLiteral("MIDI Learn\u2026"), body);
    learn_->setToolTip(QStringLiteral("Assign any controller\u2019s knobs, faders and buttons to app actions"));
    learn_->setFixedSize(learn_->sizeHint().width(), 26);
    resync_ = new PillButton(QStringLiteral("Resync Knobs"), body);
    resync_->setToolTip(QStringLiteral("Ask the controller to report every knob and fader position"));
    resync_->setFixedSize(resync_->sizeHint().width(), 26);
    header->addWidget(learn_, 0, Qt::AlignVCenter);
    header->addWidget(resync_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // Calling an empty std::function throws, so a panel built without a callback must ignore the
    // click.
    connect(learn_, &QAbstractButton::clicked, this, [this] {
        if (onLearn_) onLearn_();
    });
    connect(resync_, &QAbstractButton::clicked, this, [this] {
        if (controllers_) controllers_->resyncControls();
    });

    hint_ = new WrappedText(Theme::font(11, Theme::Weight::regular), 0, body);
    hint_->setText(QStringLiteral("Plug in the Pioneer DDJ-SB2 with its USB cable \u2014 it\u2019s picked up "
                                  "automatically, no driver needed."));
    // This label and the error label start without text; the refresh() that ends the constructor
    // fills them or hides them.
    others_ = new WrappedText(Theme::font(10, Theme::Weight::regular), 0, body);
    error_ = new WrappedText(Theme::font(11, Theme::Weight::regular), 0, body);
    column->addWidget(hint_);
    column->addWidget(others_);
    column->addWidget(error_);
    column->addWidget(new PanelRule(body));
    captions_.push_back(panelCaption(QStringLiteral("CONTROLS"), body));
    column->addWidget(captions_.back());

    sheet_ = new QWidget(body);
    auto* grid = new QGridLayout(sheet_);
    grid->setContentsMargins(0, 0, 0, 0);
    // With no spacing between columns, the gap before a description is whatever the control's text
    // leaves free in its fixed-width column.
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(0, controlColumn);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [control, description] : cheatSheet()) {
        // Both texts are 10 points and top-aligned, so their first baselines meet.
        auto* name = new WrappedText(Theme::font(10, Theme::Weight::bold), 0, sheet_);
        name->setText(control);
        name->setFixedWidth(controlColumn);
        // The object names are the keys applyInks() searches by, as no member holds these labels.
        // A name changed here but not there would leave that column without its colour.
        name->setObjectName(QStringLiteral("control"));
        auto* text = new WrappedText(Theme::font(10, Theme::Weight::regular), 0, sheet_);
        text->setText(description);
        text->setObjectName(QStringLiteral("description"));
        grid->addWidget(name, row, 0, Qt::AlignTop);
        grid->addWidget(text, row, 1, Qt::AlignTop);
        ++row;
    }
    column->addWidget(sheet_);
    column->addWidget(new PanelRule(body));
    captions_.push_back(panelCaption(QStringLiteral("MIDI MONITOR"), body));
    column->addWidget(captions_.back());

    monitor_ = new QScrollArea(body);
    monitor_->setFrameShape(QFrame::NoFrame);
    monitor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    monitor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The inner widget follows the viewport's width and its own layout; otherwise it would keep
    // its first size while refresh() shows more lines.
    monitor_->setWidgetResizable(true);
    // Clicking or tabbing does not move the keyboard focus into the monitor.
    monitor_->setFocusPolicy(Qt::NoFocus);
    auto* lines = new QWidget;
    lines->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(lines);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(1);
    const QFont lineFont = Theme::font(10, Theme::Weight::regular);
    empty_ = plainLabel(QStringLiteral("Move a control to see its messages here."), lineFont, Theme::dimText(), lines);
    list->addWidget(empty_);
    // One hidden label is made for each line of the monitor's capacity. The label at index i shows
    // message i, so refresh() never has to create or delete widgets while messages stream in.
    for (std::size_t i = 0; i < ControllerManager::monitorLines; ++i) {
        QLabel* line = plainLabel({}, lineFont, Theme::text(), lines);
        line->hide();
        list->addWidget(line);
        lines_.push_back(line);
    }
    // The trailing stretch keeps a few lines together at the top instead of spreading them over
    // the height.
    list->addStretch(1);
    monitor_->setWidget(lines);
    lines->setAutoFillBackground(false); // setWidget turned it on
    monitor_->viewport()->setAutoFillBackground(false);
    monitor_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thinScrollBarStyle());
    monitor_->setMinimumHeight(monitorMinimum);
    // This is the only widget in the column with a stretch, so it takes the height the rows above
    // leave over.
    column->addWidget(monitor_, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PanelScroll(body, this);
    if (QScrollArea* area = scroll->scrollArea())
        area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thinScrollBarStyle());
    outer->addWidget(scroll);
    applyStockPalette(this, Theme::panelRaised());

    applyInks();
    // Connecting does not replay earlier changes, so the direct refresh() call is what shows a
    // controller that was already plugged in.
    connect(&controllers, &ObservableObject::changed, this, &ControllerPanel::refresh);
    refresh();
}

// Touches colours only, and dereferences its widgets without a check, so it must not run before
// the constructor has created them.
void ControllerPanel::applyInks() {
    // The shades follow the theme; each is set only when it differs.
    title_->setColor(Theme::text());
    hint_->setColor(Theme::labelText());
    others_->setColor(Theme::dimText());
    error_->setColor(Theme::warning);
    for (WrappedText* t : sheet_->findChildren<WrappedText*>(QStringLiteral("control"))) t->setColor(Theme::text());
    for (WrappedText* t : sheet_->findChildren<WrappedText*>(QStringLiteral("description"))) t->setColor(Theme::labelText());
    for (QLabel* c : captions_) setInk(c, Theme::dimText());
    setInk(empty_, Theme::dimText());
    for (QLabel* line : lines_) setInk(line, Theme::text());
}

// Everything is worked out afresh from the manager, so repeated calls give the same result and
// missed signals do no lasting harm. Without a manager the panel keeps what it last showed.
void ControllerPanel::refresh() {
    if (!controllers_) return;
    const ControllerManager& hub = *controllers_;
    const bool connected = hub.connectedDevice().has_value();
    title_->setText(connected ? textOf(*hub.connectedDevice()) + QStringLiteral(" connected")
                              : QStringLiteral("No supported controller found"));
    // These three settings depend on the connection alone and are written only when it differs
    // from the last applied value. Code that changes them elsewhere would not be corrected until
    // the connection flips.
    if (shownConnected_ != connected) {
        shownConnected_ = connected;
        hint_->setVisible(!connected);
        resync_->setEnabled(connected);
        resync_->setDrawOpacity(connected ? 1.0 : disabledOpacity);
    }
    QStringList names;
    for (const std::string& name : hub.otherDevices()) names.push_back(textOf(name));
    others_->setText(names.isEmpty() ? QString() : QStringLiteral("Other MIDI devices: ") + names.join(QStringLiteral(", ")));
    // isVisibleTo(this) tells whether the label would show if the panel did, so the test also
    // works while the panel is hidden, when isVisible() is false for every child. Equality means
    // the label is in the wrong state: with no names and a showing label, true == true hides it.
    if (others_->isVisibleTo(this) == names.isEmpty()) others_->setVisible(!names.isEmpty());
    const auto& error = hub.errorMessage();
    error_->setText(error ? textOf(*error) : QString());
    // Visibility follows whether an error is present, not its text, so an error with an empty
    // message still shows the label.
    if (error_->isVisibleTo(this) != error.has_value()) error_->setVisible(error.has_value());

    const QStringList& monitor = hub.monitor();
    if (empty_->isVisibleTo(this) != monitor.isEmpty()) empty_->setVisible(monitor.isEmpty());
    // The loop runs over the labels, not the messages: with 3 messages, labels 0 to 2 are filled
    // and shown and the rest are hidden.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        QLabel* line = lines_[i];
        const bool shown = qsizetype(i) < monitor.size();
        // Testing shown first keeps the index within the message list. A label being hidden keeps
        // its old text, which is why visibility, not text, tells whether a line counts.
        if (shown && line->text() != monitor[qsizetype(i)]) line->setText(monitor[qsizetype(i)]);
        if (line->isVisibleTo(this) != shown) line->setVisible(shown);
    }
}

// Reads the labels rather than the manager, so it returns what the last refresh() put on screen,
// in display order, even while the panel is hidden. The placeholder is not in lines_, so an empty
// monitor gives an empty list.
QStringList ControllerPanel::monitorLines() const {
    QStringList out;
    for (QLabel* line : lines_)
        if (line->isVisibleTo(this)) out.push_back(line->text());
    return out;
}

} // namespace qf
