/*
 * Builds the tab that ranks library tracks to follow the one on a deck: a custom-painted list
 * under a toolbar that names the followed track. Change signals from the decks, the library and
 * the active-deck source go through schedule(), which queues one updateNow(); that feeds the
 * model, then refreshes the toolbar, then chooses between the list and an empty-state message. The
 * pinned deck and the active index are resolved again through followedDeck() each time, so the
 * toolbar, ranking and body agree on the deck. Painting and tooltips share one row layout, so a
 * hover hits what was drawn. Mouse handlers turn presses into file drags, deck loads and the track
 * menu.
 */
#include "ZentropeUI/LibraryTools/NextTrackView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/CompactTrackRow.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/LibraryTools/ToolLists.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace qf {

namespace {


// The followed track's title (12 semibold) and details (11), one line each, elided.
class NextTrackNowPlaying : public PaintedWidget {
public:
    using PaintedWidget::PaintedWidget;
    QString title, details;
    // Called on each toolbar refresh, so equal texts return early and cost no repaint.
    void set(const QString& t, const QString& d) {
        if (t == title && d == details) return;
        title = t;
        details = d;
        update();
    }
    // The zero width keeps a long title from widening the toolbar; the layout's stretch gives this
    // widget whatever the other items leave.
    QSize sizeHint() const override { return {0, 30}; }
    // The details are measured first and the title gets the rest, so the title is the first to be
    // elided. With 300 wide and details of 100, the title has 300 - 108 = 192; a title filling
    // that puts the details at x = 200 with exactly 100 left. A short title pulls the details
    // left, 8 after its end. When the details alone exceed the width, the title's room is held at
    // 0 and the details are elided too.
    void paintControl(QPainter& p, QSizeF size) const override {
        if (title.isEmpty() && details.isEmpty()) return;
        const QRectF r(QPointF(0, 0), size);
        const QFont titleFont = Theme::font(12, Theme::Weight::semibold);
        const QFont detailsFont = Theme::font(11, Theme::Weight::regular);
        const QFontMetricsF tm(titleFont), dm(detailsFont);
        const double detailsWidth = details.isEmpty() ? 0 : std::ceil(dm.horizontalAdvance(details));
        const double titleRoom = std::max(0.0, r.width() - (detailsWidth > 0 ? detailsWidth + 8 : 0));
        const QString t = tm.elidedText(title, Qt::ElideRight, titleRoom);
        const double titleWidth = std::ceil(tm.horizontalAdvance(t));
        p.setFont(titleFont);
        p.setPen(Theme::text());
        p.drawText(QRectF(0, 0, titleWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
        if (details.isEmpty()) return;
        const double x = titleWidth > 0 ? titleWidth + 8 : 0;
        p.setFont(detailsFont);
        p.setPen(Theme::labelText());
        p.drawText(QRectF(x, 0, std::max(0.0, r.width() - x), r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   dm.elidedText(details, Qt::ElideRight, std::max(0.0, r.width() - x)));
    }
};

// Three discs with their labels, the pill's colours.
class NextTrackLegend : public PaintedWidget {
public:
    // The size is fixed once from the measured labels, so naturalWidth() must add up the same
    // steps that paintControl() takes.
    explicit NextTrackLegend(QWidget* parent) : PaintedWidget(parent) {
        setObjectName(QStringLiteral("pillLegend"));
        setToolTip(LibraryToolsTexts::legendHelp());
        setFixedSize(naturalWidth(), 30);
    }
    // A function-local static is built on first use, by when the application object exists; a font
    // made at namespace scope would be built before it.
    static const QFont& font() {
        static const QFont f = Theme::font(9, Theme::Weight::regular);
        return f;
    }
    struct Entry {
        QString label;
        QColor color;
    };
    // The colours run in the order that TempoChangePill::look() gives to easy, moderate and hard,
    // so a change to either place needs the same change in the other.
    static std::array<Entry, 3> entries() {
        return {{{QStringLiteral("\u22642%"), Theme::play()},
                 {QStringLiteral("\u22646%"), Theme::warning},
                 {QStringLiteral(">6%"), Theme::systemRed}}};
    }
    // Each entry takes a disc of 6, a gap of 3, its label and a gap of 6; the last gap is taken
    // off again. Labels of 20, 20 and 18 give 35 + 35 + 33 - 6 = 97.
    int naturalWidth() const {
        double w = 0;
        for (const Entry& e : entries()) w += 6 + 3 + std::ceil(QFontMetricsF(font()).horizontalAdvance(e.label)) + 6;
        return int(std::ceil(w - 6));
    }
    void paintControl(QPainter& p, QSizeF size) const override {
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        const double cy = size.height() / 2;
        for (const Entry& e : entries()) {
            p.setPen(Qt::NoPen);
            p.setBrush(e.color);
            p.drawEllipse(QRectF(x, cy - 3, 6, 6));
            x += 6 + 3;
            const double w = std::ceil(QFontMetricsF(font()).horizontalAdvance(e.label));
            p.setFont(font());
            p.setPen(Theme::dimText());
            p.drawText(QRectF(x, 0, w, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, e.label);
            x += w + 6;
        }
    }
};

} // namespace

// ---------------------------------------------------------------- score bar

void ScoreBar::paint(QPainter& p, const QRectF& frame, double score) {
    // The bar is centred in the frame, whatever the frame's height: in a row 32 high it runs from
    // 13.5 to 18.5.
    const QRectF bar(frame.left(), frame.center().y() - height / 2, frame.width(), height);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::white, 0.08));
    p.drawRoundedRect(bar, height / 2, height / 2);
    // A score that is NaN or infinite counts as 0, and others are held to 0..100 before scaling. A
    // score of 50 fills 17 of the 34 points.
    const double fill = std::clamp(std::isfinite(score) ? score : 0.0, 0.0, 100.0) / 100 * bar.width();
    if (fill > 0) {
        p.setBrush(Theme::deckA());
        // A fill narrower than the bar's height gets a smaller horizontal radius, so the two round
        // ends never overlap: a score of 5 fills 1.7 and uses 0.85 instead of 2.5.
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), fill, bar.height()), std::min(height / 2, fill / 2), height / 2);
    }
    p.restore();
}

// ---------------------------------------------------------------- delegate

NextTrackDelegate::NextTrackDelegate(NextTrackModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Gives the rectangles that paint() draws into and helpEvent() tests against; both must pass the
// row without its bottom gap. In a row from 0 to 800 the score takes 8 to 42 and the compact row
// 48 to 800. The pill, key and phrase columns then share the trailing area, 64 + 6 + 96 + 6 + 84 =
// 256 wide, which CompactTrackRow sets aside.
NextTrackDelegate::RowLayout NextTrackDelegate::layout(const QRect& rect, const NextTrackSuggestion& s) const {
    RowLayout l;
    const QRectF r(rect);
    l.score = QRectF(r.left() + leading, r.top(), ScoreBar::width, r.height());
    l.compact = QRectF(l.score.right() + gap, r.top(), std::max(0.0, r.right() - l.score.right() - gap), r.height());
    const QRectF trailing = CompactTrackRow::layout(l.compact, trailingWidth).trailing;
    l.pill = QRectF(trailing.left(), r.top(), pillSlot, r.height());
    const double w = TempoChangePill::width(TempoChangePill::look(s.rating));
    // The capsule's width follows its text, so it is centred in the fixed slot to keep the key
    // column aligned between rows: a capsule of 50 starts 7 into the slot of 64.
    l.capsule = QRectF(l.pill.left() + (pillSlot - w) / 2, r.center().y() - TempoChangePill::height / 2, w,
                       TempoChangePill::height);
    l.key = QRectF(l.pill.right() + gap, r.top(), keyWidth, r.height());
    l.phrase = QRectF(l.key.right() + gap, r.top(), phraseWidth, r.height());
    return l;
}

// Each row is followed by its 1-point gap, in the item.
QSize NextTrackDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The same height of 33 for every index, which the list's setUniformItemSizes(true) depends
    // on.
    return {200, rowHeight + spacing};
}

// Draws the background and the score, then lets CompactTrackRow draw the track and call back for
// the trailing columns. The callback ignores the rectangle it is handed and uses the layout
// computed here, so the drawn columns match the ones helpEvent() tests.
void NextTrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const NextTrackSuggestion* s = model_.suggestion(index.row());
    if (!s) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect.adjusted(0, 0, 0, -spacing);
    p.fillRect(rect, withAlpha(Qt::black, 0.15));
    const RowLayout l = layout(rect, *s);
    ScoreBar::paint(p, l.score, s->score);
    // The set is mutable because paint() is const. It holds ids, so repainting a row does not
    // raise the count.
    asked_.insert(s->track.id);
    // Asked for here, so only rows that get painted request a structure. Until there is one, the
    // phrase column stays blank.
    const auto structure = model_.library().structure(s->track);
    CompactTrackRow::paint(
        p, l.compact, s->track, model_.library(), trailingWidth,
        [&](QPainter& q, const QRectF&) {
            const auto look = TempoChangePill::look(s->rating);
            TempoChangePill::paint(q, QPointF(l.capsule.left(), l.capsule.center().y()), look);
            const KeyRelation& relation = s->rating.keyRelation();
            q.setFont(Theme::font(10, Theme::Weight::regular));
            q.setPen(LibraryToolsTexts::keyRelationTone(relation));
            const QString keyText = LibraryToolsTexts::keyRelationText(relation);
            // The text is elided with the painter's own metrics, so the font has to be set before
            // this call.
            q.drawText(l.key, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       q.fontMetrics().elidedText(keyText, Qt::ElideRight, int(l.key.width())));
            if (!structure) return;
            q.setFont(Theme::font(9, Theme::Weight::semibold));
            q.setPen(Theme::dimText());
            const QString phrase = LibraryToolsTexts::phraseLabel(*structure);
            q.drawText(l.phrase, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       q.fontMetrics().elidedText(phrase, Qt::ElideRight, int(l.phrase.width())));
        },
        CellPaint::SpinnerClock::shared().phase);
    p.restore();
}

// Tests the regions from the most specific to the least: score, capsule, phrase when a structure
// exists, then the compact row for everything else. Only the capsule itself answers for the pill;
// the rest of its slot, like the key column, falls through to the compact row.
bool NextTrackDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    const NextTrackSuggestion* s = model_.suggestion(index.row());
    if (!event || !s) return false;
    const RowLayout l = layout(option.rect.adjusted(0, 0, 0, -spacing), *s);
    const QPointF at = event->pos();
    QString tip;
    if (l.score.contains(at)) tip = LibraryToolsTexts::scoreHelp(s->score);
    else if (l.capsule.contains(at)) tip = TempoChangePill::look(s->rating).tooltip;
    else if (l.phrase.contains(at) && model_.library().structure(s->track)) tip = LibraryToolsTexts::phraseHelp;
    else tip = CompactTrackRow::tooltipAt(at, l.compact, s->track, model_.library(), trailingWidth);
    // An empty tip hides the one still showing, which would otherwise stay up from the previous
    // region.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---------------------------------------------------------------- list

NextTrackList::NextTrackList(NextTrackModel& model, TrackActions::LoadFn onLoad, QWidget* parent)
    : QListView(parent), model_(model), onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("nextTrackList"));
    delegate_ = new NextTrackDelegate(model_, this);
    setModel(&model_);
    setItemDelegate(delegate_);
    ToolLists::style(*this);
    setUniformItemSizes(true);
    setSpacing(0);
    setMovement(Static);
    setFocusPolicy(Qt::NoFocus);
    // Artwork that arrives later repaints the visible rows. The viewport is the receiver, so the
    // connection ends with it.
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, viewport(), qOverload<>(&QWidget::update));
}

void NextTrackList::paintEvent(QPaintEvent* event) {
    {
        // The shared style makes the list transparent, so the panel colour is laid down here. The
        // inner scope ends this painter before the base class opens its own on the same viewport,
        // as only one may be active there.
        QPainter p(viewport());
        p.fillRect(event->rect(), Theme::panel());
    }
    QListView::paintEvent(event);
}

void NextTrackList::mousePressEvent(QMouseEvent* event) {
    // Remembers the row and the point for dragOnMove(), since there is no selection to say which
    // row is meant. A press off the rows stores an invalid index, which starts no drag.
    pressed_ = indexAt(event->position().toPoint());
    pressedAt_ = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void NextTrackList::mouseMoveEvent(QMouseEvent* event) {
    // Once a drag has run, the move is used up and the base class does not see it.
    if (ToolLists::dragOnMove(*this, pressed_, pressedAt_, *event)) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

// Loads with no deck named, unlike the menu's entries, which pass 0 or 1. The event is accepted
// even when there was nothing to load.
void NextTrackList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        if (const NextTrackSuggestion* s = model_.suggestion(indexAt(event->position().toPoint()).row()))
            if (onLoad_) onLoad_(s->track, std::nullopt);
    event->accept();
}

// Returns null when there is no suggestion at the point. The menu deletes itself on closing, so
// the returned pointer must not be kept beyond that.
QMenu* NextTrackList::openMenuAt(QPoint viewportPoint) {
    const NextTrackSuggestion* s = model_.suggestion(indexAt(viewportPoint).row());
    if (!s) return nullptr;
    return ToolLists::popupTrackActions(this, s->track, model_.library(), onLoad_,
                                        viewport()->mapToGlobal(viewportPoint));
}

void NextTrackList::contextMenuEvent(QContextMenuEvent* event) {
    openMenuAt(viewport()->mapFrom(this, event->pos()));
    event->accept();
}

// Replaces the base class's drag of the selection, which is empty here, with the pressed row. The
// member is cleared first because the drag runs its own event loop, in which further mouse events
// may arrive.
void NextTrackList::startDrag(Qt::DropActions) {
    const QModelIndex index = pressed_;
    pressed_ = QModelIndex();
    ToolLists::dragRow(*this, index);
}

// ---------------------------------------------------------------- the tab

namespace {

NextTrackView::Decks nextTrackAppDecks(AppModel& app) {
    NextTrackView::Decks d;
    for (const auto& deck : app.decks()) d.decks.push_back(deck.get());
    // The callback may be asked at a time when the model is gone; the QPointer then reads null and
    // the index falls back to 0.
    QPointer<AppModel> model(&app);
    d.activeDeckIndex = [model] { return model ? model->activeDeckIndex() : 0; };
    d.activeSource = &app;
    return d;
}

} // namespace

NextTrackView::NextTrackView(AppModel& app, LibraryViewModel& library, TrackActions::LoadFn onLoad, QWidget* parent)
    : NextTrackView(nextTrackAppDecks(app), library, std::move(onLoad), DisplaySettings::shared(), parent) {}

// Everything is created before the closing updateNow(), which touches the chips, the now-playing
// text, the model and the list.
NextTrackView::NextTrackView(Decks decks, LibraryViewModel& library, TrackActions::LoadFn onLoad,
                             DisplaySettings& display, QWidget* parent)
    : QWidget(parent), decks_(std::move(decks)), library_(library), onLoad_(std::move(onLoad)), display_(display) {
    setObjectName(QStringLiteral("nextTrackView"));
    model_ = new NextTrackModel(library_, this);

    toolbar_ = new QWidget(this);
    auto* h = new QHBoxLayout(toolbar_);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(8);
    auto* nextFor = new PaintedText(QStringLiteral("NEXT FOR"), Theme::font(9, Theme::Weight::bold),
                                    [] { return Theme::dimText(); }, Qt::AlignLeft | Qt::AlignVCenter, toolbar_);
    // toSize() can round the width down, and the 2 extra pixels make up for it.
    nextFor->setFixedSize(nextFor->naturalSize().toSize() + QSize(2, 0));
    h->addWidget(nextFor);
    active_ = new ChipButton(QStringLiteral("ACTIVE"), ThemeColor::labelText(), false, toolbar_);
    active_->setToolTip(LibraryToolsTexts::activeHelp);
    active_->setFixedSize(active_->sizeHint());
    connect(active_, &QAbstractButton::clicked, this, [this] { setPinnedDeck(std::nullopt); });
    h->addWidget(active_);
    for (std::size_t i = 0; i < decks_.decks.size(); ++i) {
        DeckViewModel* deck = decks_.decks[i];
        auto* chip = new ChipButton(QStringLiteral("DECK ") + deck->label, ThemeColor::deckAccent(deck->id), false,
                                    toolbar_);
        chip->setFixedSize(chip->sizeHint());
        // The chip keeps its position in the deck vector, which is also the pin value;
        // refreshToolbar() relies on deckChips_ and the decks having the same order.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { setPinnedDeck(int(i)); });
        h->addWidget(chip);
        deckChips_.push_back(chip);
        connect(deck, &ObservableObject::changed, this, &NextTrackView::schedule);
    }
    nowPlaying_ = new NextTrackNowPlaying(toolbar_);
    // The only item with a stretch, so it takes the spare width and pushes the legend to the right
    // edge.
    h->addWidget(nowPlaying_, 1);
    legend_ = new NextTrackLegend(toolbar_);
    h->addWidget(legend_);

    list_ = new NextTrackList(*model_, onLoad_, this);
    connect(&library_, &ObservableObject::changed, this, &NextTrackView::schedule);
    // The source is optional. Without one, a change of active deck shows only when something else
    // triggers an update.
    if (decks_.activeSource) connect(decks_.activeSource, &ObservableObject::changed, this, &NextTrackView::schedule);
    // The notation changes only texts.
    connect(&display_, &ObservableObject::changed, this, [this] {
        refreshToolbar();
        list_->viewport()->update();
    });
    // Set by hand instead of through schedule(), so the first ranking happens inside the
    // constructor and the view is never shown unfilled.
    pending_ = true;
    updateNow();
}

// Without a callback the active index counts as 0. Nothing is cached, so two calls can differ if
// the active deck changes in between.
std::optional<std::size_t> NextTrackView::followedDeck() const {
    const int active = decks_.activeDeckIndex ? decks_.activeDeckIndex() : 0;
    return LibraryToolsTexts::followedDeck(pinned_, active, decks_.decks.size());
}

// No value means following the active deck. A repeated choice only sets the chips again, with no
// new ranking. A new one updates the toolbar at once, while the rows follow on the next event-loop
// turn.
void NextTrackView::setPinnedDeck(std::optional<int> deck) {
    if (deck == pinned_) {
        refreshToolbar();
        return;
    }
    pinned_ = deck;
    schedule();
    refreshToolbar();
}

// The flag merges a burst of signals: the first queues a run and later ones return until it has
// started. The queued call is dropped if the view is destroyed first.
void NextTrackView::schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &NextTrackView::updateNow, Qt::QueuedConnection);
}

// A direct call clears the flag, so the queued call that comes later finds nothing to do.
void NextTrackView::updateNow() {
    if (!pending_) return;
    // Cleared before the work, so a change announced during the ranking queues another run instead
    // of being lost.
    pending_ = false;
    // Stays empty unless a deck is followed, it holds a track and that track has a usable BPM. The
    // model is updated in either case, and must be before showBody() reads its suggestions.
    std::optional<NextTrackModel::Inputs> inputs;
    const LibraryTrack* current = nullptr;
    if (const auto index = followedDeck()) {
        DeckViewModel& deck = *decks_.decks[*index];
        if (deck.track())
            if (const auto bpm = LibraryToolsTexts::usableBPM(deck.trackBPM())) {
                inputs = NextTrackModel::Inputs{*index, deck.track()->id, *bpm, deck.tempoPercent()};
                current = &*deck.track();
            }
    }
    model_->update(inputs, library_.filteredTracks(), current);
    refreshToolbar();
    showBody();
}

// The member is a plain QWidget pointer because the real class is local to this source file; the
// constructor assigns nothing else to it, which is what the cast relies on.
QString NextTrackView::shownTitle() const { return static_cast<NextTrackNowPlaying*>(nowPlaying_)->title; }
QString NextTrackView::shownDetails() const { return static_cast<NextTrackNowPlaying*>(nowPlaying_)->details; }

// Works from the deck's current state and not from the model, so it can run without a ranking. A
// track with no usable BPM still shows its title and details, with no effective tempo passed on.
void NextTrackView::refreshToolbar() {
    const auto shown = LibraryToolsTexts::shownPin(pinned_, decks_.decks.size());
    active_->setOn(!pinned_);
    for (std::size_t i = 0; i < deckChips_.size(); ++i) deckChips_[i]->setOn(shown == int(i));
    QString title, details;
    if (const auto index = followedDeck()) {
        const DeckViewModel& deck = *decks_.decks[*index];
        if (const auto& track = deck.track()) {
            title = QString::fromStdString(track->title);
            // The title is painted on a single line, so line breaks become spaces.
            title.replace(u'\n', u' ');
            std::optional<double> effective;
            if (const auto bpm = LibraryToolsTexts::usableBPM(deck.trackBPM()))
                effective = LibraryToolsTexts::effectiveBPM(*bpm, deck.tempoPercent());
            details = LibraryToolsTexts::details(*track, effective, display_.keyNotation());
        }
    }
    static_cast<NextTrackNowPlaying*>(nowPlaying_)->set(title, details);
}

void NextTrackView::showBody() {
    std::optional<EmptyState> state;
    const auto index = followedDeck();
    // With suggestions the state stays unset, which means the list is shown.
    if (!model_->suggestions().empty()) {
    } else if (!index) {
        // No deck is followed, so there is no label to take and the prompt names deck A.
        state = LibraryToolsTexts::loadPrompt(QStringLiteral("A"));
    } else {
        const DeckViewModel& deck = *decks_.decks[*index];
        if (!deck.track() || !LibraryToolsTexts::usableBPM(deck.trackBPM()))
            state = LibraryToolsTexts::loadPrompt(deck.label);
        else
            state = LibraryToolsTexts::noSuggestions();
    }
    if (state) {
        // The same title keeps the existing view, so repeated updates do not rebuild it.
        if (!empty_ || empty_->title() != state->title) {
            delete empty_;
            empty_ = new EmptyStateView(*state, this);
        }
        // A child created after its parent is visible stays hidden until it is shown explicitly.
        empty_->show();
        list_->hide();
    } else {
        delete empty_;
        // placeChildren() and the next showBody() test this pointer, so it must not outlive the
        // widget.
        empty_ = nullptr;
        list_->show();
    }
    // A newly made empty view has no geometry until this call.
    placeChildren();
}

// The view has no layout of its own, so the children are placed here on each resize and after each
// body swap. At a height of 400 the body takes 370 from y = 30; below 30 its height is held at 0.
void NextTrackView::placeChildren() {
    toolbar_->setGeometry(0, 0, width(), toolbarHeight);
    const QRect body(0, toolbarHeight, width(), std::max(0, height() - toolbarHeight));
    list_->setGeometry(body);
    if (empty_) empty_->setGeometry(body);
}

void NextTrackView::resizeEvent(QResizeEvent*) { placeChildren(); }

} // namespace qf
