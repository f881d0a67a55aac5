/*
 * Builds the Bridges tab: a clip list, a capture column and a bridge maker with a tempo chart, all
 * views on one shared BridgeViewModel. Controls write into the model, and its changed signal then
 * runs refresh(), which reads the values back into the widgets. The capture column also follows
 * the changed signal of the deck it shows, and the bridge maker that of the library. The clip
 * rows, suggestion rows and chart keep a copy of what they last showed and are rebuilt only when
 * that differs. Replaced rows go through deleteLater, since the change may come from a click
 * inside them.
 */
#include "ZentropeUI/Bridges/BridgesView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

using Theme::Weight;


// Enables or disables w, then sets the opacity of each PaintedButton in it, w included. The
// opacity follows isEnabled(), which is also false when an ancestor is disabled, so setEnabled has
// to come first. A button that was disabled on its own stays dimmed when the row around it is
// enabled.
void setEnabledDimmed(QWidget* w, bool enabled) {
    w->setEnabled(enabled);
    const auto dim = [](QWidget* c) {
        if (auto* b = dynamic_cast<PaintedButton*>(c)) b->setDrawOpacity(b->isEnabled() ? 1 : disabledOpacity);
    };
    dim(w);
    for (QWidget* c : w->findChildren<QWidget*>()) dim(c);
}

// A 1-point column line in the stroke colour.
class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::stroke);
    }
};

QWidget* divider() { return new Divider; }

// Shows each count with its suffix but stores the bare number as item data, so 8 appears as "8
// bars" while itemData gives 8. Handlers connect to activated, which Qt emits for a user's choice
// and not for setCurrentIndex, and read the data rather than the text.
QComboBox* barsCombo(const std::vector<std::int64_t>& values, const QString& suffix, int width) {
    auto* box = new QComboBox;
    for (std::int64_t v : values) box->addItem(QString::number(v) + suffix, QVariant::fromValue<qint64>(v));
    box->setFixedWidth(width);
    box->setFont(Theme::font(11, Weight::regular));
    return box;
}

// Shows a model value without reporting it as a change: signals are blocked while the index moves.
// The value is wrapped as qint64, just as barsCombo stored it, so that findData can match it. A
// value that is not among the choices gives index -1, which leaves nothing selected.
void selectValue(QComboBox* box, std::int64_t value) {
    const int i = box->findData(QVariant::fromValue<qint64>(value));
    if (box->currentIndex() != i) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(i);
    }
}

} // namespace

PaintedText* sectionLabel(const QString& text, QWidget* parent) {
    return new PaintedText(text, Theme::font(9, Weight::bold), ThemeColor([] { return Theme::dimText(); }),
                           Qt::AlignLeft | Qt::AlignVCenter, parent);
}

// ---------------------------------------------------------------- small buttons

GlyphButton::GlyphButton(const QString& iconId, double size, QColor color, QWidget* parent)
    : PaintedButton(parent), glyph_(iconId), size_(size), color_(color) {}

void GlyphButton::setGlyph(const QString& iconId, QColor color) {
    if (iconId == glyph_ && color == color_) return;
    glyph_ = iconId;
    color_ = color;
    update();
}

QSize GlyphButton::sizeHint() const { return {int(std::ceil(size_)) + 2, int(std::ceil(size_)) + 2}; }

// Centres the glyph in whatever size the button was given: a stepper arrow of size 8 in a 14 by 10
// button is drawn 3 in from the left and 1 from the top. The pressed opacity sits between save and
// restore so that it does not carry over into later painting.
void GlyphButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (isDown()) p.setOpacity(0.7);
    const QRectF box((size.width() - size_) / 2, (size.height() - size_) / 2, size_, size_);
    drawIcon(p, glyph_, box, color_);
    p.restore();
}

// ---------------------------------------------------------------- clip list

ClipRow::ClipRow(BridgeViewModel& bridges, const BridgeClip& clip, QWidget* parent)
    : QWidget(parent), bridges_(bridges), clip_(clip) {
    setFixedHeight(34);
    setToolTip(QStringLiteral("Click to use this clip for new bridges (Set Planner and Automix too)"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(8);
    listen_ = new GlyphButton(QStringLiteral("play.circle.fill"), 17, Theme::bridge);
    listen_->setToolTip(QStringLiteral("Listen to the clip"));
    listen_->setAccessibleName(QStringLiteral("Listen to the clip"));
    QPointer<BridgeViewModel> model(&bridges);
    QObject::connect(listen_, &QAbstractButton::clicked, this, [this, model] {
        if (model) model->toggleAudition(clip_);
    });
    row->addWidget(listen_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    name_ = new LineText(QString::fromStdString(clip.name), Theme::font(12, Weight::semibold),
                         ThemeColor([] { return Theme::text(); }));
    line_ = new LineText(BridgesText::clipLine(clip), Theme::font(10, Weight::regular),
                         ThemeColor([] { return Theme::dimText(); }));
    texts->addWidget(name_);
    texts->addWidget(line_);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    inUse_ = new PaintedText(QStringLiteral("IN USE"), Theme::font(8, Weight::heavy), Theme::bridge,
                             Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(inUse_);
    refresh();
}

// Takes the row's state from the model, not from the last click, so selecting or playing another
// clip clears this row's marks. selected_ is kept for paintEvent, and the closing update() is
// needed because the row paints that background itself.
void ClipRow::refresh() {
    selected_ = bridges_.selectedClipID() == clip_.id;
    inUse_->setVisible(selected_);
    const bool auditioning = bridges_.auditioningClipID() == clip_.id;
    listen_->setGlyph(auditioning ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill"),
                      auditioning ? Theme::play() : Theme::bridge);
    update();
}

void ClipRow::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scaledAlpha(Theme::bridge, 0.12));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

// Selects on release, and only when the left button is let go inside the row, so a press can be
// called off by dragging out. The highlight is not set here: it follows when refresh() reads
// selectedClipID back.
void ClipRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) bridges_.selectedClipID = clip_.id;
}

// The actions capture the clip's id and a guarded model pointer, not the row. The menu is a child
// of the row, and deleting the clip can make the list drop its rows while the action is still
// running.
QMenu* ClipRow::makeMenu() {
    auto* menu = new DestructiveMenu(this);
    QPointer<BridgeViewModel> model(&bridges_);
    const Uuid id = clip_.id;
    menu->addAction(QStringLiteral("Use for Bridges"), [model, id] {
        if (model) model->selectedClipID = id;
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete Clip"), [model, id] {
        if (model) model->deleteClip(id);
    });
    remove->setProperty("destructive", true);
    return menu;
}

// popup returns at once, unlike exec, so the menu has to outlive this call. WA_DeleteOnClose frees
// it when it closes; without it each right click would leave another menu on the row.
void ClipRow::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

ClipListColumn::ClipListColumn(BridgeViewModel& bridges, QWidget* parent) : QWidget(parent), bridges_(bridges) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(32);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 0, 10, 0);
    h->addWidget(sectionLabel(QStringLiteral("BRIDGE CLIPS")));
    h->addStretch(1);
    import_ = new ChipButton(QStringLiteral("Import Loop\u2026"), Theme::bridge);
    import_->setGlyph(QStringLiteral("plus"));
    import_->setToolTip(QStringLiteral("Use a loop file (cut to whole bars) as a bridge clip \u2014 or drag files here"));
    QObject::connect(import_, &QAbstractButton::clicked, this, [this] { importLoop(); });
    h->addWidget(import_);
    column->addWidget(header);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    QPointer<BridgeViewModel> model(&bridges);
    installFileDrop(this, [model](const QList<QUrl>& urls) {
        if (!model || urls.isEmpty()) return false;
        model->importLoops(urls);
        return true;
    });
    connect(&bridges_, &ObservableObject::changed, this, [this] { refresh(); });
    refresh();
}

// The chosen paths arrive in a callback that holds only a guarded model pointer, so the import
// does not need this column to exist any more. An empty list is ignored. Paths become local file
// URLs because importLoops takes the same list as a file drop.
void ClipListColumn::importLoop() {
    QPointer<BridgeViewModel> model(&bridges_);
    OpenPanel::chooseFiles(QStringLiteral("Import Loops for Bridges"), QStringLiteral("Import"), {OpenPanel::audio()}, true,
                           [model](QStringList files) {
                               if (!model || files.isEmpty()) return;
                               QList<QUrl> urls;
                               for (const QString& f : files) urls << QUrl::fromLocalFile(f);
                               model->importLoops(urls);
                           });
}

// Rebuilds only when the clip list differs from shownClips_; otherwise the rows just update their
// marks, which keeps the scroll position. built_ covers the first call: an empty list equals the
// still empty shownClips_, and without the flag the "No clips yet" text would not be built.
void ClipListColumn::refresh() {
    if (built_ && bridges_.clips() == shownClips_) {
        for (ClipRow* row : rows_) row->refresh();
        return;
    }
    built_ = true;
    shownClips_ = bridges_.clips();
    // The old body goes out of sight at once; it is deleted once its events are done.
    for (QWidget* old : {empty_, static_cast<QWidget*>(scroll_)}) {
        if (!old) continue;
        body_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Cleared along with rows_ so that a later refresh() cannot touch widgets waiting to be
    // deleted. One of the two is set again below: empty_ when there are no clips, scroll_
    // otherwise.
    empty_ = nullptr;
    scroll_ = nullptr;
    rows_.clear();
    if (shownClips_.empty()) {
        empty_ = new QWidget;
        auto* v = new QVBoxLayout(empty_);
        v->setContentsMargins(10, 0, 10, 0);
        v->setSpacing(6);
        v->addWidget(new PaintedText(QStringLiteral("No clips yet"), Theme::font(12, Weight::semibold),
                                     ThemeColor([] { return Theme::text(); }), Qt::AlignLeft | Qt::AlignVCenter));
        auto* explain = new WrappedText(Theme::font(11, Weight::regular), 0);
        explain->setColor(Theme::labelText());
        explain->setText(QStringLiteral(
            "A clip is a few bars of real music \u2014 like the percussion-and-bass break of a salsa song. Capture one "
            "from a deck (middle column) or import a loop. Bridges loop the clip and glide it from one track\u2019s "
            "tempo to the next."));
        explain->setObjectName(QStringLiteral("clipsExplanation"));
        v->addWidget(explain);
        v->addStretch(1);
        body_->addWidget(empty_);
        return;
    }
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(6, 0, 6, 0);
    v->setSpacing(2);
    for (const BridgeClip& clip : shownClips_) {
        auto* row = new ClipRow(bridges_, clip);
        rows_ << row;
        v->addWidget(row);
    }
    v->addStretch(1);
    scroll_ = new PanelScroll(content);
    body_->addWidget(scroll_);
}

// ---------------------------------------------------------------- capture

CaptureColumn::CaptureColumn(BridgeViewModel& bridges, std::vector<DeckViewModel*> decks, QWidget* parent)
    : QWidget(parent), bridges_(bridges), decks_(std::move(decks)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(sectionLabel(QStringLiteral("CAPTURE FROM")));
    deckPicker_ = new SegmentedPicker({{QStringLiteral("Deck A"), std::nullopt}, {QStringLiteral("Deck B"), std::nullopt}});
    deckPicker_->setFixedWidth(130);
    deckPicker_->setAccessibleName(QStringLiteral("Deck"));
    deckPicker_->onChosen = [this](int i) { bridges_.captureDeck = i; };
    header->addWidget(deckPicker_);
    header->addStretch(1);
    bars_ = barsCombo({2, 4, 8, 16}, QStringLiteral(" bars"), 84);
    bars_->setAccessibleName(QStringLiteral("Bars"));
    connect(bars_, &QComboBox::activated, this, [this](int i) { bridges_.captureBars = bars_->itemData(i).toLongLong(); });
    header->addWidget(bars_);
    column->addLayout(header);

    trackLine_ = new LineText(QString(), Theme::font(11, Weight::regular), ThemeColor([] { return Theme::dimText(); }));
    column->addWidget(trackLine_);

    captureRow_ = new QWidget;
    auto* row = new QHBoxLayout(captureRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("Clip name (optional)"));
    name_->setFont(Theme::font(11, Weight::regular));
    // textEdited fires for typing but not for setText, so text that refresh() puts in is not sent
    // back to the model.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { bridges_.clipName = text; });
    row->addWidget(name_, 1);
    atPlayhead_ = new PillButton(QStringLiteral("At Playhead"));
    atPlayhead_->setToolTip(QStringLiteral("Capture from the start of the bar you\u2019re in"));
    // Starts from the playhead and passes no bar count, whereas a suggestion's Capture button
    // passes its own. The deck is looked up at the click, so it is the one shown at that moment.
    connect(atPlayhead_, &QAbstractButton::clicked, this, [this] {
        DeckViewModel& deck = shownDeck();
        bridges_.capture(deck, deck.deck->currentTime(), std::nullopt);
    });
    row->addWidget(atPlayhead_);
    activeLoop_ = new PillButton(QStringLiteral("Active Loop"));
    activeLoop_->setToolTip(QStringLiteral("Capture the loop set on this deck"));
    connect(activeLoop_, &QAbstractButton::clicked, this, [this] { bridges_.captureLoop(shownDeck()); });
    row->addWidget(activeLoop_);
    column->addWidget(captureRow_);

    column->addWidget(sectionLabel(QStringLiteral("SUGGESTED BREAKS (PERCUSSION + BASS)")));
    placeholder_ = new PaintedText(QString(), Theme::font(10, Weight::regular), ThemeColor([] { return Theme::dimText(); }),
                                   Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(placeholder_);
    suggestionsBox_ = new QVBoxLayout;
    suggestionsBox_->setSpacing(6);
    column->addLayout(suggestionsBox_);

    connect(&bridges_, &ObservableObject::changed, this, [this] { refresh(); });
    refresh();
}

// Clamps the model's deck number to the decks at hand: with two decks, a captureDeck of 5 gives
// index 1 and -1 gives 0. At least one deck is required, since an empty list would put the upper
// bound at -1, below the lower one; refresh() returns early in that case.
DeckViewModel& CaptureColumn::shownDeck() const {
    const int n = int(decks_.size());
    return *decks_[std::size_t(std::clamp(bridges_.captureDeck(), 0, n - 1))];
}

// isHidden() reports an explicit hide, while isVisible() would also be false as long as the tab
// itself is not on screen. The answer is therefore right even before the column is shown.
QString CaptureColumn::suggestionsPlaceholder() const { return placeholder_->isHidden() ? QString() : placeholder_->text(); }

// Settles the deck connection first, then the plain widgets, and the suggestions last:
// refreshSuggestionsIfNeeded() may replace the model's list, and rebuildSuggestions() must see the
// result. Calls can nest, since the model emits changed while its list is refreshed.
void CaptureColumn::refresh() {
    if (decks_.empty()) return;
    const int index = std::clamp(bridges_.captureDeck(), 0, int(decks_.size()) - 1);
    // Reconnects only when the deck changes. Connecting on each pass would pile up connections and
    // run refresh() several times per deck change, and keeping the old one would let the deck no
    // longer shown go on triggering it.
    if (index != connectedDeck_) {
        for (const auto& c : deckConnections_) disconnect(c);
        deckConnections_ = {connect(decks_[std::size_t(index)], &ObservableObject::changed, this, [this] { refresh(); })};
        connectedDeck_ = index;
    }
    DeckViewModel& deck = shownDeck();
    deckPicker_->setSelected(index);
    selectValue(bars_, bridges_.captureBars());
    const bool hasTrack = deck.track().has_value();
    trackLine_->setText(BridgesText::trackLine(deck));
    // The prompt is dim and regular, the track line semibold.
    trackLine_->setStyle(Theme::font(11, hasTrack ? Weight::semibold : Weight::regular),
                         hasTrack ? ThemeColor([] { return Theme::text(); }) : ThemeColor([] { return Theme::dimText(); }));
    // While the user types, the model already holds the same text, so nothing is set and the
    // cursor stays put. The text is replaced only when the model's name differs from it.
    if (name_->text() != bridges_.clipName()) name_->setText(bridges_.clipName());
    setEnabledDimmed(captureRow_, hasTrack);
    // Has to follow setEnabledDimmed(), which dims by the button's previous state. Active Loop
    // needs a loop as well as a track, so its enabled state and opacity are both set again here.
    activeLoop_->setEnabled(hasTrack && deck.loopRange().has_value());
    activeLoop_->setDrawOpacity(activeLoop_->isEnabled() ? 1 : disabledOpacity);
    refreshSuggestionsIfNeeded();
    rebuildSuggestions();
}

// Asks the model for new suggestions only when the key has changed, and not on unrelated changes
// such as a new clip name. Storing the key before the call ends the recursion: the nested
// refresh() finds it equal and returns. Stored afterwards, it would let the nested call ask again,
// and so on without end.
void CaptureColumn::refreshSuggestionsIfNeeded() {
    DeckViewModel& deck = shownDeck();
    const auto key = BridgesText::suggestionKey(deck, bridges_.captureBars());
    if (lastKey_ == key) return;
    lastKey_ = key;
    ++refreshCount_;
    bridges_.refreshSuggestions(deck); // re-enters refresh() through changed; the key is already stored
}

// Shows the list as rows, or a placeholder when it is empty. The placeholder is set before the
// early return because its text depends on the deck's track, which can change while the list stays
// empty. An equal list keeps its rows, so an unrelated change does not replace a button under the
// mouse.
void CaptureColumn::rebuildSuggestions() {
    const DeckViewModel& deck = shownDeck();
    const auto& list = bridges_.suggestions();
    placeholder_->setVisible(list.empty());
    placeholder_->setText(deck.track() ? QStringLiteral("Waiting for the waveform and beat grid\u2026")
                                       : QStringLiteral("\u2014"));
    if (list == shownSuggestions_ && suggestionRows_.size() == list.size()) return;
    shownSuggestions_ = list;
    // takeAt hands over the layout item, which must be deleted by hand, and deleting it does not
    // delete the widget. The widget is hidden at once but deleted later, as this can run during a
    // click on one of its own buttons.
    while (QLayoutItem* item = suggestionsBox_->takeAt(0)) {
        if (item->widget()) item->widget()->hide(), item->widget()->deleteLater();
        delete item;
    }
    suggestionRows_.clear();
    for (const BreakSuggestion& s : list) {
        auto* rowWidget = new QWidget;
        rowWidget->setFixedHeight(20);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        SuggestionRow r;
        r.title = new PaintedText(BridgesText::suggestionTitle(s), Theme::font(11, Weight::semibold),
                                  ThemeColor([] { return Theme::text(); }), Qt::AlignLeft | Qt::AlignVCenter);
        r.time = new PaintedText(TimeFormat::clock(s.start), Theme::font(10, Weight::regular),
                                 ThemeColor([] { return Theme::dimText(); }), Qt::AlignLeft | Qt::AlignVCenter);
        r.jump = new TextButton(QStringLiteral("Jump"), Theme::font(10, Weight::bold), ThemeColor([] { return Theme::text(); }));
        r.jump->setToolTip(BridgesText::jumpHelp(deck.label));
        r.capture = new TextButton(QStringLiteral("Capture"), Theme::font(10, Weight::bold), Theme::bridge);
        // Copied by value: the handlers outlive the loop, and s refers into a model list that a
        // later refresh may replace.
        const double start = s.start;
        const std::int64_t bars = s.bars;
        connect(r.jump, &QAbstractButton::clicked, this, [this, start] { shownDeck().deck->seek(start); });
        connect(r.capture, &QAbstractButton::clicked, this, [this, start, bars] { bridges_.capture(shownDeck(), start, bars); });
        row->addWidget(r.title);
        row->addWidget(r.time);
        row->addStretch(1);
        row->addWidget(r.jump);
        row->addWidget(r.capture);
        suggestionsBox_->addWidget(rowWidget);
        suggestionRows_.push_back(r);
    }
}

// ---------------------------------------------------------------- BPM field

BpmField::BpmField(const QString& label, Binding<double> value, QWidget* parent) : QWidget(parent), value_(std::move(value)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    field_ = new QLineEdit;
    field_->setPlaceholderText(label);
    field_->setAccessibleName(label);
    field_->setFixedWidth(56);
    field_->setFont(Theme::font(12, Weight::regular));
    row->addWidget(field_);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(2);
    arrows->setContentsMargins(0, 0, 0, 0);
    up_ = new GlyphButton(QStringLiteral("stepper.up"), 8, Theme::labelText());
    down_ = new GlyphButton(QStringLiteral("stepper.down"), 8, Theme::labelText());
    up_->setFixedSize(14, 10);
    down_->setFixedSize(14, 10);
    up_->setAccessibleName(label + QStringLiteral(" up"));
    down_->setAccessibleName(label + QStringLiteral(" down"));
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    row->addLayout(arrows);
    // Return goes through submittedBPM, which is declared to clamp to 40…220, so 300 becomes 220;
    // text that does not parse leaves the value alone. The last setText is needed because
    // refresh() keeps modified text while the field has focus. It shows the stored value, even
    // after a failed parse, and clears the modified flag, so that later changes from elsewhere
    // show again.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (auto v = BridgesText::submittedBPM(field_->text())) value_.set(*v);
        refresh();
        field_->setText(BridgesText::bpmFieldText(value_.get()));
    });
    // QLineEdit emits this after Return as well as on losing focus. On losing focus the value is
    // taken as typed, without the clamp, and the text is then rewritten from the stored value,
    // which also discards text that did not parse.
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        if (field_->hasFocus()) return; // Return: handled above
        if (auto v = BridgesText::editedBPM(field_->text())) value_.set(*v);
        field_->setText(BridgesText::bpmFieldText(value_.get()));
    });
    connect(up_, &QAbstractButton::clicked, this, [this] { value_.set(BridgesText::steppedBPM(value_.get(), 1)); });
    connect(down_, &QAbstractButton::clicked, this, [this] { value_.set(BridgesText::steppedBPM(value_.get(), -1)); });
    refresh();
}

// Without focus the field simply shows the value. With focus, text that already parses to the
// value is left alone, so "128.0" does not turn into "128" under the cursor, and a half-typed "12"
// stays because the field is modified. Unmodified text gives way to a value changed elsewhere.
void BpmField::refresh() {
    if (field_->hasFocus()) {
        // Typing keeps its text; a value from elsewhere still shows when it differs.
        const auto typed = BridgesText::editedBPM(field_->text());
        if (typed && *typed == value_.get()) return;
        if (field_->isModified()) return;
    }
    const QString text = BridgesText::bpmFieldText(value_.get());
    // Setting equal text would still move the cursor to the end and drop the selection.
    if (field_->text() != text) field_->setText(text);
}

// ---------------------------------------------------------------- spinner

// ---------------------------------------------------------------- chart

TempoRampChartView::TempoRampChartView(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    label_ = sectionLabel(QStringLiteral("TEMPO RAMP"));
    v->addWidget(label_);
    view_ = new QChartView;
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet(QStringLiteral("background: transparent"));
    view_->setBackgroundBrush(Qt::NoBrush);
    view_->viewport()->setAutoFillBackground(false);
    view_->setMinimumSize(0, 0);
    view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The view made its own empty chart; setValues swaps it for the ramp.
    v->addWidget(view_, 1);
}

QChart* TempoRampChartView::chart() const { return view_->chart(); }

// Builds a whole new chart and swaps it in, so no axis or series has to be updated in place. The
// column calls this on each model change, which is why equal values return at once.
void TempoRampChartView::setValues(double start, double end, std::int64_t intro, std::int64_t ramp, std::int64_t outro) {
    const std::array<double, 5> values{start, end, double(intro), double(ramp), double(outro)};
    if (shown_ == values) return;
    shown_ = values;
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    const auto x = TempoRampChart::xDomain(intro, ramp, outro);
    const auto y = TempoRampChart::yDomain(start, end);
    auto* xAxis = new QValueAxis;
    auto* yAxis = new QValueAxis;
    xAxis->setRange(x.lower, x.upper);
    yAxis->setRange(y.lower, y.upper);
    for (QValueAxis* axis : {xAxis, yAxis}) {
        axis->setLabelsColor(Theme::dimText());
        axis->setLabelsFont(Theme::font(10, Weight::regular));
        axis->setGridLineColor(Theme::stroke);
        axis->setLinePenColor(Theme::stroke);
        axis->setMinorGridLineVisible(false);
        axis->setTitleVisible(false);
    }
    // Ticks on whole bars from bar 1 (an even split would label bar 2.5 as "2").
    const std::int64_t total = std::max<std::int64_t>(1, intro + ramp + outro);
    xAxis->setTickType(QValueAxis::TicksDynamic);
    xAxis->setTickAnchor(1);
    // A quarter of the total, rounded up, and at least 1. With the anchor at bar 1, 16 bars give
    // (16 + 3) / 4 = 4 and ticks at 1, 5, 9 and 13; 6 bars give 2 and ticks at 1, 3 and 5. Whole
    // intervals keep the %d labels exact.
    xAxis->setTickInterval(double(std::max<std::int64_t>(1, (total + 3) / 4)));
    xAxis->setLabelFormat(QStringLiteral("%d"));
    yAxis->setLabelFormat(QStringLiteral("%.0f"));
    // The order is fixed by Qt Charts: the axes go into the chart first, and each series must be
    // added to the chart before it can attach to them.
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    const auto band = [&](double from, double to, QColor colour) {
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        upper->append(from, y.upper);
        upper->append(to, y.upper);
        lower->append(from, y.lower);
        lower->append(to, y.lower);
        auto* area = new QAreaSeries(upper, lower);
        // An area series never owns its bounding lines.
        upper->setParent(area);
        lower->setParent(area);
        area->setPen(Qt::NoPen);
        area->setBrush(scaledAlpha(colour, 0.10));
        chart->addSeries(area);
        area->attachAxis(xAxis);
        area->attachAxis(yAxis);
    };
    // Bars count from 1, so a section of n bars that starts at bar 1 ends at n + 1. With intro 4,
    // ramp 8 and outro 4 the first band runs from 1 to 5 and the second from 13 to the end of the
    // axis; the ramp between them stays unshaded.
    band(1, double(intro) + 1, Theme::deckA());
    band(double(intro + ramp) + 1, x.upper, Theme::deckB());
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("BPM"));
    for (const auto& pt : TempoRampChart::points(start, end, intro, ramp, outro)) line->append(pt.bar, pt.bpm);
    QPen pen(Theme::bridge, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    line->setPen(pen);
    // Added after the bands so that it is drawn over them, and so that it is the last series, the
    // one position() maps through.
    chart->addSeries(line);
    line->attachAxis(xAxis);
    line->attachAxis(yAxis);
    xAxis->setObjectName(QStringLiteral("Bar"));
    yAxis->setObjectName(QStringLiteral("BPM"));
    // setChart gives the new chart to the view and leaves the old one to the caller, so it is
    // deleted here, once the view no longer uses it.
    QChart* old = view_->chart();
    view_->setChart(chart);
    delete old;
    const QString label = TempoRampChart::accessibilityLabel(start, end, ramp);
    view_->setAccessibleName(label);
    setAccessibleName(label);
    hideFromAccessibility(label_);
}

// Maps a chart value to this widget's coordinates: series to chart, taken as scene coordinates
// because the chart sits at the scene's origin, then to the view, then to this widget. The view
// has no frame, so viewport and view coordinates agree. Without a series, as before the first
// setValues(), the result is (0, 0). The point depends on the current layout and is out of date
// after a resize or new values.
QPointF TempoRampChartView::position(double bar, double bpm) const {
    QChart* c = chart();
    if (!c || c->series().isEmpty()) return {};
    const QPointF scene = c->mapToPosition(QPointF(bar, bpm), c->series().last());
    const QPoint inView = view_->mapFromScene(scene);
    return QPointF(view_->mapTo(this, inView));
}

// ---------------------------------------------------------------- make a bridge

MakeBridgeColumn::MakeBridgeColumn(BridgeViewModel& bridges, LibraryViewModel& library, std::vector<DeckViewModel*> decks,
                                   LoadFn onLoad, FrameClock& clock, QWidget* parent)
    : QWidget(parent), bridges_(bridges), library_(library), decks_(std::move(decks)), onLoad_(std::move(onLoad)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    outer->setAlignment(Qt::AlignTop);

    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(sectionLabel(QStringLiteral("MAKE A BRIDGE WITH")));
    clipName_ = new LineText(QString(), Theme::font(11, Weight::bold), Theme::bridge);
    heading->addWidget(clipName_, 1);
    v->addLayout(heading);

    auto* tempo = new QHBoxLayout;
    tempo->setSpacing(8);
    const auto labelled = [](const QString& label, QWidget* w) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(sectionLabel(label));
        box->addWidget(w);
        return box;
    };
    from_ = new BpmField(QStringLiteral("FROM"), bridges_.startBPM.binding());
    to_ = new BpmField(QStringLiteral("TO"), bridges_.endBPM.binding());
    tempo->addLayout(labelled(QStringLiteral("FROM"), from_));
    auto* arrow = new GlyphButton(QStringLiteral("arrow.right"), 12, Theme::dimText());
    arrow->setEnabled(false);
    hideFromAccessibility(arrow);
    auto* arrowBox = new QVBoxLayout;
    arrowBox->addStretch(1);
    arrowBox->addWidget(arrow);
    tempo->addLayout(arrowBox);
    tempo->addLayout(labelled(QStringLiteral("TO"), to_));
    useDecks_ = new PillButton(QStringLiteral("Use Decks"));
    useDecks_->setToolTip(QStringLiteral("From Deck A\u2019s tempo to Deck B\u2019s (half/double time when closer)"));
    // Deck 0 gives the starting tempo and deck 1 the target; with fewer than two decks the click
    // does nothing.
    connect(useDecks_, &QAbstractButton::clicked, this, [this] {
        if (decks_.size() >= 2) bridges_.useDecks(*decks_[0], *decks_[1]);
    });
    auto* useBox = new QVBoxLayout;
    useBox->addStretch(1);
    useBox->addWidget(useDecks_);
    tempo->addLayout(useBox);
    tempo->addStretch(1);
    v->addLayout(tempo);

    auto* barsRow = new QHBoxLayout;
    barsRow->setSpacing(8);
    const std::array<QString, 3> names{QStringLiteral("INTRO"), QStringLiteral("RAMP"), QStringLiteral("OUTRO")};
    const std::array<QString, 3> helps{QStringLiteral("Bars at the starting tempo \u2014 the outgoing track blends in here"),
                                       QStringLiteral("Bars over which the tempo glides"),
                                       QStringLiteral("Bars at the new tempo \u2014 mix the next track in here")};
    // The handlers keep these pointers, so the model has to outlive the boxes. names, helps,
    // fields and pickers_ share one index, and refresh() relies on the order intro, ramp, outro.
    const std::array<Published<std::int64_t>*, 3> fields{&bridges_.introBars, &bridges_.rampBars, &bridges_.outroBars};
    std::vector<std::int64_t> choices(BridgeSettings::barChoices.begin(), BridgeSettings::barChoices.end());
    for (std::size_t i = 0; i < 3; ++i) {
        auto* box = barsCombo(choices, QString(), 60);
        box->setToolTip(helps[i]);
        box->setAccessibleName(names[i]);
        Published<std::int64_t>* field = fields[i];
        connect(box, &QComboBox::activated, this, [box, field](int index) { *field = box->itemData(index).toLongLong(); });
        pickers_[i] = box;
        barsRow->addLayout(labelled(names[i], box));
    }
    barsRow->addStretch(1);
    v->addLayout(barsRow);

    actions_ = new QWidget;
    auto* act = new QHBoxLayout(actions_);
    act->setContentsMargins(0, 0, 0, 0);
    act->setSpacing(6);
    preview_ = new PillButton(QStringLiteral("Preview"));
    preview_->setGlyph(QStringLiteral("play.fill"));
    preview_->setToolTip(QStringLiteral("Hear it on the drops channel (doesn\u2019t touch the decks)"));
    connect(preview_, &QAbstractButton::clicked, this, [this] { bridges_.togglePreview(); });
    save_ = new PillButton(QStringLiteral("Save"));
    save_->setGlyph(QStringLiteral("save"));
    save_->setToolTip(QStringLiteral("Save the bridge to the library"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    load_ = new PillButton(QStringLiteral("Load"));
    load_->setGlyph(QStringLiteral("load"));
    load_->setToolTip(QStringLiteral("Save and load it on a free deck"));
    connect(load_, &QAbstractButton::clicked, this, [this] { load(); });
    spinner_ = new RenderSpinner(clock);
    act->addWidget(preview_);
    act->addWidget(save_);
    act->addWidget(load_);
    act->addWidget(spinner_);
    act->addStretch(1);
    v->addWidget(actions_);

    status_ = new WrappedText(Theme::font(10, Weight::regular), 2);
    status_->setColor(Theme::play());
    v->addWidget(status_);
    legacy_ = new TextButton(QString(), Theme::font(10, Weight::regular), Theme::warning);
    connect(legacy_, &QAbstractButton::clicked, this, [this] { bridges_.removeLegacyBridges(); });
    v->addWidget(legacy_, 0, Qt::AlignLeft);
    v->addStretch(1);

    scroll_ = new PanelScroll(content);
    scroll_->setFixedWidth(330);
    outer->addWidget(scroll_);

    chart_ = new TempoRampChartView;
    auto* chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(0, 10, 10, 10);
    chartBox->addWidget(chart_);
    outer->addLayout(chartBox, 1);

    connect(&bridges_, &ObservableObject::changed, this, [this] { refresh(); });
    connect(&library_, &ObservableObject::changed, this, [this] { refreshLegacy(); });
    refresh();
    refreshLegacy();
}

// Reads back what the column shows, apart from the legacy button. Preview and Stop are one button:
// the click calls togglePreview() either way, and only the text and glyph change here. Without a
// selected clip the whole action row is disabled, while the tempo and bar fields stay usable.
void MakeBridgeColumn::refresh() {
    const auto clip = bridges_.selectedClip();
    clipName_->setText(clip ? QString::fromStdString(clip->name) : QStringLiteral("no clip yet"));
    clipName_->setStyle(Theme::font(11, clip ? Weight::bold : Weight::regular),
                        clip ? ThemeColor(Theme::bridge) : ThemeColor([] { return Theme::dimText(); }));
    from_->refresh();
    to_->refresh();
    selectValue(pickers_[0], bridges_.introBars());
    selectValue(pickers_[1], bridges_.rampBars());
    selectValue(pickers_[2], bridges_.outroBars());
    setEnabledDimmed(actions_, clip.has_value());
    const bool previewing = bridges_.isPreviewing();
    preview_->setText(previewing ? QStringLiteral("Stop") : QStringLiteral("Preview"));
    preview_->setGlyph(previewing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    spinner_->setVisible(bridges_.isRendering());
    status_->setText(bridges_.status().value_or(QString()));
    status_->setVisible(bridges_.status().has_value());
    chart_->setValues(bridges_.startBPM(), bridges_.endBPM(), bridges_.introBars(), bridges_.rampBars(),
                      bridges_.outroBars());
}

// The text is set only when there is something to remove. updateGeometry() tells the layout that
// the button's preferred width may have changed with the count.
void MakeBridgeColumn::refreshLegacy() {
    const std::size_t n = bridges_.legacyBridges().size();
    legacy_->setVisible(n > 0);
    if (n > 0) {
        legacy_->setText(BridgesText::legacyButtonText(n));
        legacy_->updateGeometry();
    }
}

// Bound to the model (which lives for the run), not to the column: a tab
// switch during the render still saves and loads.
void MakeBridgeColumn::save() { bridges_.saveCurrent(); }

// Saves first, then loads the track that the save yields. The continuation captures a guarded
// model pointer and a copy of the callback instead of this, and has the model as its context, so
// it does not depend on the column. Before loading it checks that the task has a result, that the
// result holds a track, and that a callback was given.
void MakeBridgeColumn::load() {
    QPointer<BridgeViewModel> model(&bridges_);
    LoadFn onLoad = onLoad_;
    bridges_.saveCurrent().then(&bridges_, [model, onLoad](TaskResult<BridgeViewModel::OptionalTrack> track) {
        if (model && track && *track && onLoad) onLoad(**track, std::nullopt);
    });
}

// ---------------------------------------------------------------- the tab

BridgesView::BridgesView(BridgeViewModel& bridges, LibraryViewModel& library, std::vector<DeckViewModel*> decks,
                         LoadFn onLoad, FrameClock* clock, QWidget* parent)
    : QWidget(parent), bridges_(bridges) {
    setObjectName(QStringLiteral("bridgesView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    clipList_ = new ClipListColumn(bridges);
    row->addWidget(clipList_);
    row->addWidget(divider());
    capture_ = new CaptureColumn(bridges, decks);
    // Maximum keeps the column from growing past its size hint; stretched to the full height, it
    // would leave the vertical centring below without effect.
    capture_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    row->addWidget(capture_, 0, Qt::AlignVCenter);
    row->addWidget(divider());
    make_ = new MakeBridgeColumn(bridges, library, decks, std::move(onLoad), clock ? *clock : FrameClock::shared());
    row->addWidget(make_, 1);
    connect(&bridges_, &ObservableObject::changed, this, [this] { presentError(); });
    presentError();
}

// The alert is shown on window(), not on this view, so it is removed here explicitly rather than
// left to outlive the tab.
BridgesView::~BridgesView() {
    if (alert_) alert_->deleteLater();
}

// Runs on each model change, and once from the constructor so that an error set before the tab was
// built still shows. The callback clears the message in the model; if it stayed set, the next
// change would present the same error again.
void BridgesView::presentError() {
    QPointer<BridgeViewModel> model(&bridges_);
    showPlainAlert(alert_, window(), QStringLiteral("Bridges"), bridges_.errorMessage(), [model] {
        if (model) model->errorMessage = std::nullopt;
    });
}

} // namespace qf
