/*
 * Shows the Automix queue as a list, with the coming transition drawn above each queued track, a
 * header for filling and clearing the queue, and the controls at the right. The model keeps its
 * own copy of the queue and the current entry, and the delegate paints from that copy. Edits go to
 * the controller, whose change signal brings them back: AutomixView compares its state with what
 * it last saw, then reloads the rows or only refreshes the transition lines. While a track is
 * current it takes row 0, so rows and queue positions differ by one, and offset() converts between
 * them.
 */
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/CompactTrackRow.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainterPath>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// A string_view need not end in a null character, so its length is passed along.
QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }


// The setting alone is not enough: without a bridges object the forecast must not promise one.
bool bridgesPossible(const AutomixController& automix) {
    return automix.settings().useBridges && automix.bridges != nullptr;
}

EmptyState emptyQueueState() {
    return {QStringLiteral("infinity"), QStringLiteral("Build an Automix queue"),
            QStringLiteral("Drag tracks here, right-click tracks \u25b8 Add to Automix, or load a planned set. Automix "
                           "beat-matches each transition, and adds a Bridge track when tempos are too far apart.")};
}

// Built once on first use, since the delegate needs it for every row it paints.
const QFont& numberFont() {
    static const QFont f = Theme::font(11, Theme::Weight::bold);
    return f;
}
const QFont& deckTagFont() {
    static const QFont f = Theme::font(9, Theme::Weight::heavy);
    return f;
}

} // namespace

// ---------------------------------------------------------------- model

AutomixQueueModel::AutomixQueueModel(AutomixController& automix, LibraryViewModel& library, QObject* parent)
    : QAbstractListModel(parent), automix_(automix), library_(library) {
    // Filled without reset signals, as no view is attached yet. The lines come last because they
    // are worked out from the two copies above.
    items_ = automix_.queue();
    current_ = automix_.current();
    lines_ = workLines();
}

// Gives one element per queued entry, in queue order. Each compares an entry with the one before
// it; the first is compared with the current track, or with nothing when no track is current.
std::vector<std::optional<TransitionLine>> AutomixQueueModel::workLines() const {
    std::vector<std::optional<TransitionLine>> out;
    out.reserve(items_.size());
    const AutomixSettings& settings = automix_.settings();
    const bool bridges = bridgesPossible(automix_);
    const auto& plan = automix_.plan();
    for (std::size_t k = 0; k < items_.size(); ++k) {
        std::optional<LibraryTrack> previous;
        if (k > 0) previous = items_[k - 1].track;
        else if (current_) previous = current_->track;
        // The controller's plan describes the transition into the head of the queue, so the first
        // entry is marked with k == 0.
        out.push_back(AutomixForecast::line(previous, items_[k].track, k == 0, plan, settings, bridges));
    }
    return out;
}

// For a change of rows. The reset makes the view drop its selection, which is why a mere change of
// plan goes through refreshLines instead.
void AutomixQueueModel::reload() {
    beginResetModel();
    items_ = automix_.queue();
    current_ = automix_.current();
    lines_ = workLines();
    endResetModel();
}

// The controller renews its plan often while a track plays, so nothing is announced unless a line
// really differs. The rows must be the same as at the last reload.
void AutomixQueueModel::refreshLines() {
    auto lines = workLines();
    if (lines == lines_) return;
    lines_ = std::move(lines);
    // An empty model has no first or last index to announce.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

// With a current track, row 0 gives none and row 3 gives queue position 2; without one, row 3
// gives 3. A result of none therefore means the current track's row or a row out of range.
std::optional<int> AutomixQueueModel::offset(int row) const {
    const int k = row - (current_ ? 1 : 0);
    if (row < 0 || k < 0 || k >= int(items_.size())) return std::nullopt;
    return k;
}

// Points into the model's own copies, so the pointer holds only until the next reload.
const AutomixController::Item* AutomixQueueModel::item(int row) const {
    if (current_ && row == 0) return &*current_;
    const auto k = offset(row);
    return k ? &items_[std::size_t(*k)] : nullptr;
}

const std::optional<TransitionLine>& AutomixQueueModel::line(int row) const {
    // The function returns a reference, so rows without a line need an object that outlives the
    // call.
    static const std::optional<TransitionLine> none;
    const auto k = offset(row);
    return k && std::size_t(*k) < lines_.size() ? lines_[std::size_t(*k)] : none;
}

int AutomixQueueModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(items_.size()) + (current_ ? 1 : 0);
}

QVariant AutomixQueueModel::data(const QModelIndex& index, int role) const {
    const AutomixController::Item* i = item(index.row());
    if (!i) return {};
    // The delegate paints the rows itself; the title is given here for accessibility and for
    // whatever else asks for the text.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return CellPaint::oneLine(i->track.title);
    return {};
}

Qt::ItemFlags AutomixQueueModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the rows. Since rows themselves do not accept
    // drops, an entry lands between rows and never on one. The current track's row can be neither
    // selected nor dragged.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    if (!offset(index.row())) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList AutomixQueueModel::mimeTypes() const { return {QString::fromLatin1(mimeType)}; }

// Carries entry ids, not row numbers, because the queue may move on while the drag is under way.
QMimeData* AutomixQueueModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const auto& i : indexes)
        if (i.isValid() && offset(i.row())) rows.push_back(i.row());
    // Indexes arrive in selection order and may repeat a row; sorted and made unique, the ids
    // follow the queue's order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray ids;
    for (int r : rows) {
        ids += item(r)->id.toByteArray(QUuid::WithoutBraces);
        ids += '\n';
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType), ids);
    return mime;
}

bool AutomixQueueModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return data && data->hasFormat(QString::fromLatin1(mimeType));
}

bool AutomixQueueModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType))) return false;
    // Qt passes row −1 for a drop that is not between two rows: it then goes before the row it
    // fell on, or to the end of the list.
    if (row < 0) row = parent.isValid() ? parent.row() : rowCount();
    // The ids as they stand in the queue now: entries gone meanwhile are skipped.
    const auto& queue = automix_.queue();
    AutomixController::Positions offsets;
    for (const QByteArray& raw : data->data(QString::fromLatin1(mimeType)).split('\n')) {
        const QUuid id = QUuid::fromString(QLatin1StringView(raw));
        // The text ends in a newline, so the split yields an empty last piece, which parses to a
        // null id and is skipped here.
        if (id.isNull()) continue;
        for (std::size_t k = 0; k < queue.size(); ++k)
            if (queue[k].id == id) offsets.insert(int(k));
    }
    if (offsets.empty()) return true;
    // With a current track, a drop at row 3 means queue position 2. A drop above the current track
    // would give −1 and is held at 0.
    const int destination = std::max(0, row - (current_ ? 1 : 0));
    automix_.move(offsets, destination);
    return true;
}

// ---------------------------------------------------------------- delegate

AutomixQueueDelegate::AutomixQueueDelegate(AutomixQueueModel& model, std::vector<DeckViewModel*> decks, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), decks_(std::move(decks)) {}

// Empty when no deck is current or its index does not match a deck; layout then reserves no width
// for the tag.
QString AutomixQueueDelegate::deckTag() const {
    const auto deck = model_.automix().currentDeck();
    if (!deck || *deck < 0 || std::size_t(*deck) >= decks_.size() || !decks_[std::size_t(*deck)]) return {};
    return QStringLiteral("DECK ") + decks_[std::size_t(*deck)]->label;
}

// The single source of a row's geometry: paint draws into these rectangles and helpEvent tests the
// pointer against them, so tooltips match what is on screen. Parts a row does not have stay empty.
AutomixQueueDelegate::RowLayout AutomixQueueDelegate::layout(const QRect& rect, int row) const {
    RowLayout l;
    const QRectF r(rect);
    if (!model_.offset(row)) {
        const QRectF inner = r.adjusted(4, 2, -4, -2);
        l.play = QRectF(inner.left(), inner.top(), slot, inner.height());
        l.compact = QRectF(l.play.right() + gap, inner.top(), std::max(0.0, inner.right() - l.play.right() - gap),
                           inner.height());
        const QString tag = deckTag();
        l.trailingWidth = tag.isEmpty() ? 0 : std::ceil(QFontMetricsF(deckTagFont()).horizontalAdvance(tag));
        return l;
    }
    const QRectF inner = r.adjusted(4, 0, -4, 0);
    double top = inner.top();
    // A transition line pushes the track down by lineHeight + lineGap. sizeHint must add the same
    // amount, or the track would be cut off.
    if (model_.line(row)) {
        l.line = QRectF(inner.left() + 34, top, std::max(0.0, inner.width() - 34), lineHeight);
        top += lineHeight + lineGap;
    }
    l.number = QRectF(inner.left(), top, slot, rowHeight);
    double x = l.number.right() + gap;
    const AutomixController::Item* item = model_.item(row);
    // A bridge gets a 12-pixel marker between the number and the track, and the track gives up
    // that width plus a gap.
    if (item && item->track.isBridge()) {
        l.marker = QRectF(x, top + (rowHeight - 12) / 2, 12, 12);
        x = l.marker.right() + gap;
    }
    l.compact = QRectF(x, top, std::max(0.0, inner.right() - x), rowHeight);
    return l;
}

QSize AutomixQueueDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (!model_.offset(index.row())) return {200, nowPlayingHeight};
    return {200, model_.line(index.row()) ? lineHeight + lineGap + rowHeight : rowHeight};
}

// Draws from left to right, with x moving past each part. Without a rating only the arrow is
// drawn; with no label, the pill is the last part.
void AutomixQueueDelegate::paintLine(QPainter& p, const QRectF& r, const TransitionLine& line) const {
    const double cy = r.center().y();
    double x = r.left();
    drawIcon(p, u"arrow.down", QRectF(x, cy - 4.5, 9, 9), Theme::dimText());
    x += 9 + gap;
    if (!line.rating) return;
    x += TempoChangePill::paint(p, QPointF(x, cy), TempoChangePill::look(*line.rating)) + gap;
    if (line.label == TransitionLine::Label::none) return;
    const QColor ink = AutomixForecast::labelColor(line.label);
    if (line.label == TransitionLine::Label::plan) {
        drawIcon(p, fromView(line.planIcon), QRectF(x, cy - 5.5, 11, 11), ink);
        x += 11 + 4;
        p.setFont(Theme::font(10, Theme::Weight::semibold));
    } else {
        p.setFont(Theme::font(9, Theme::Weight::heavy));
    }
    p.setPen(ink);
    // The text is shortened with the metrics of the painter's current font, so the font must be
    // set before this point.
    p.drawText(QRectF(x, r.top(), std::max(0.0, r.right() - x), r.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(line.labelText, Qt::ElideRight, int(std::max(0.0, r.right() - x))));
}

void AutomixQueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AutomixController::Item* item = model_.item(index.row());
    if (!item) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const RowLayout l = layout(option.rect, index.row());
    // One phase for all rows keeps their spinners turning in step.
    const int phase = CellPaint::SpinnerClock::shared().phase;
    const auto k = model_.offset(index.row());
    // No queue position means the current track: it gets a tinted back, a play symbol and the deck
    // tag in place of a number and a line.
    if (!k) {
        QPainterPath back;
        back.addRoundedRect(QRectF(option.rect).adjusted(4, 2, -4, -2), 6, 6);
        p.fillPath(back, withAlpha(Theme::play(), 0.08));
        drawIcon(p, u"play.fill", QRectF(l.play.right() - 12, l.play.center().y() - 6, 12, 12), Theme::play());
        const QString tag = deckTag();
        const auto deck = model_.automix().currentDeck();
        CompactTrackRow::paint(
            p, l.compact, item->track, model_.library(), l.trailingWidth,
            [&](QPainter& q, const QRectF& r) {
                q.setFont(deckTagFont());
                q.setPen(Theme::deckAccent(decks_[std::size_t(*deck)]->id));
                q.drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, tag);
            },
            phase);
        p.restore();
        return;
    }
    // The selection colour replaces the faint tint that marks the next track in the queue.
    if (option.state & QStyle::State_Selected) p.fillRect(option.rect, withAlpha(Theme::systemBlue, 0.35));
    else if (*k == 0) p.fillRect(option.rect, withAlpha(Theme::automix, 0.07));
    if (const auto& line = model_.line(index.row())) paintLine(p, l.line, *line);
    p.setFont(numberFont());
    p.setPen(Theme::dimText());
    // Counts from 1 and leaves out the current track, so the next track is number 1.
    p.drawText(l.number, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(*k + 1));
    if (!l.marker.isEmpty()) drawIcon(p, u"metronome.fill", l.marker, Theme::bridge);
    CompactTrackRow::paint(p, l.compact, item->track, model_.library(), 0, {}, phase);
    p.restore();
}

bool AutomixQueueDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    const AutomixController::Item* item = model_.item(index.row());
    if (!event || !item) return false;
    const RowLayout l = layout(option.rect, index.row());
    const QPointF at = event->pos();
    QString tip;
    // The 12-pixel marker reacts within 2 pixels around it, which makes it easier to hit.
    if (!l.marker.isEmpty() && l.marker.adjusted(-2, -2, 2, 2).contains(at))
        tip = item->isAutoBridge ? QStringLiteral("Bridge added by Automix") : QStringLiteral("Bridge track");
    else if (const auto& line = model_.line(index.row()); line && line->rating && l.line.contains(at))
        tip = TempoChangePill::look(*line->rating).tooltip;
    else
        tip = CompactTrackRow::tooltipAt(at, l.compact, item->track, model_.library(), l.trailingWidth);
    // Without a tip the old one is hidden, and true is still returned so that no default tooltip
    // takes its place.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---------------------------------------------------------------- list

AutomixQueueList::AutomixQueueList(AutomixQueueModel& model, std::vector<DeckViewModel*> decks, QWidget* parent)
    : PanelListView(parent), model_(model) {
    setObjectName(QStringLiteral("automixQueue"));
    // Given the list as parent because setItemDelegate does not take ownership.
    delegate_ = new AutomixQueueDelegate(model_, std::move(decks), this);
    setModel(&model_);
    setItemDelegate(delegate_);
    // The clock is shared, so it is started only when nobody has done so yet.
    connect(&CellPaint::SpinnerClock::shared().timer, &QTimer::timeout, this, &AutomixQueueList::spinnerTick);
    if (!CellPaint::SpinnerClock::shared().timer.isActive()) CellPaint::SpinnerClock::shared().timer.start();
    // Artwork arrives after the rows were painted, so the whole viewport is drawn again when some
    // is ready.
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, viewport(), qOverload<>(&QWidget::update));
}

// Returns queue positions, as the controller expects, not rows.
AutomixController::Positions AutomixQueueList::selectedOffsets() const {
    AutomixController::Positions out;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        if (auto k = model_.offset(i.row())) out.insert(*k);
    return out;
}

// Repaints only the rows on screen whose track is being analysed, which keeps the frequent ticks
// cheap.
void AutomixQueueList::spinnerTick() {
    if (!isVisible()) return;
    const int first = indexAt(QPoint(1, 1)).row();
    // An empty list has no row at the top corner, and the row is then −1.
    if (first < 0) return;
    for (int r = first; r < model_.rowCount(); ++r) {
        const QRect rect = visualRect(model_.index(r));
        if (rect.top() > viewport()->height()) break;
        if (const auto* item = model_.item(r); item && model_.library().isAnalyzing(item->track.id))
            viewport()->update(rect);
    }
}

void AutomixQueueList::removeSelected() {
    const auto offsets = selectedOffsets();
    if (!offsets.empty()) model_.automix().remove(offsets);
}

// Gives no menu for the current track's row. The actions keep the entry's id, not its row, since
// the queue may shift while the menu is open, and the QPointer covers a controller that goes away
// meanwhile.
QMenu* AutomixQueueList::makeRowMenu(int row) {
    const auto k = model_.offset(row);
    if (!k) return nullptr;
    const QUuid id = model_.item(row)->id;
    QPointer<AutomixController> automix(&model_.automix());
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Play Next"), this, [automix, id] {
        if (automix) automix->moveToTop(id);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove from Queue"), this, [automix, id] {
        if (automix) automix->remove(id);
    });
    remove->setProperty("destructive", true);
    return menu;
}

// ---------------------------------------------------------------- the tab

AutomixView::AutomixView(AutomixController& automix, LibraryViewModel& library, std::vector<DeckViewModel*> decks,
                         QWidget* parent)
    : QWidget(parent), automix_(&automix), library_(library), decks_(std::move(decks)) {
    setObjectName(QStringLiteral("automixView"));
    model_ = new AutomixQueueModel(automix, library, this);
    controls_ = new AutomixControls(automix, this);

    header_ = new QWidget(this);
    header_->setAcceptDrops(true);
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(6);
    auto* title = new PaintedText(QStringLiteral("QUEUE"), Theme::font(9, Theme::Weight::bold),
                                  [] { return Theme::dimText(); }, Qt::AlignLeft | Qt::AlignVCenter, header_);
    title->setFixedSize(title->naturalSize().toSize() + QSize(2, 0));
    h->addWidget(title);
    addSelected_ = new ChipButton(QStringLiteral("Add Selected"), Theme::automix, false, header_);
    addSelected_->setToolTip(QStringLiteral("Add the tracks selected in the Library tab"));
    addSelected_->setFixedSize(addSelected_->sizeHint());
    connect(addSelected_, &QAbstractButton::clicked, this, &AutomixView::addSelected);
    h->addWidget(addSelected_);
    loadSet_ = new QToolButton(header_);
    loadSet_->setText(QStringLiteral("Load Set"));
    loadSet_->setFont(Theme::font(11, Theme::Weight::bold));
    loadSet_->setAutoRaise(true);
    loadSet_->setFocusPolicy(Qt::NoFocus);
    loadSet_->setPopupMode(QToolButton::InstantPopup);
    loadSet_->setToolTip(QStringLiteral("Replace the queue with a set from Set Planner (bridges included)"));
    loadSet_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                           "QToolButton::menu-indicator { image: none; width: 0; }"));
    applyPanelPalette(loadSet_);
    loadSetMenu_ = new QMenu(loadSet_);
    loadSet_->setMenu(loadSetMenu_);
    // Filled each time it opens, so it lists the sets as they are at that moment.
    connect(loadSetMenu_, &QMenu::aboutToShow, this, &AutomixView::fillLoadSetMenu);
    h->addWidget(loadSet_);
    h->addStretch(1);
    summary_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); },
                               Qt::AlignRight | Qt::AlignVCenter, header_);
    h->addWidget(summary_);
    clear_ = new ChipButton(QStringLiteral("Clear"), Theme::automix, false, header_);
    clear_->setFixedSize(clear_->sizeHint());
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (automix_) automix_->clearQueue();
    });
    h->addWidget(clear_);

    body_ = new QWidget(this);
    body_->setAcceptDrops(true);
    // Drags over the header and the body are handled in eventFilter. The list's viewport gets the
    // same filter in showBody, whenever a list is made.
    header_->installEventFilter(this);
    body_->installEventFilter(this);

    // The same state the model was just built from, so the first change signal is compared with
    // what is on screen.
    seenQueue_ = automix.queue();
    seenCurrent_ = automix.current();
    seenDeck_ = automix.currentDeck();
    seenPlan_ = automix.plan();
    seenSettings_ = automix.settings();
    connect(&automix, &ObservableObject::changed, this, &AutomixView::controllerChanged);
    connect(&library_, &ObservableObject::changed, this, &AutomixView::libraryChanged);
    connect(&library_, &LibraryViewModel::tracksChanged, this, [this] {
        if (list_) list_->viewport()->update();
    });
    connect(&DisplaySettings::shared(), &ObservableObject::changed, this, [this] {
        if (list_) list_->viewport()->update();
    });
    // Comes last: showBody places the header, the body and the controls, which must all exist by
    // then.
    showBody();
    refreshHeader();
}

AutomixView::~AutomixView() = default;

// The controller has one signal for all its changes, so the parts are compared here. A changed
// queue or current track reloads the rows; a changed deck, plan or setting affects only the lines
// and the deck tag.
void AutomixView::controllerChanged() {
    if (!automix_) return;
    const AutomixController& a = *automix_;
    const bool rows = a.queue() != seenQueue_ || a.current() != seenCurrent_;
    const bool lines = a.currentDeck() != seenDeck_ || a.plan() != seenPlan_ || a.settings() != seenSettings_;
    if (rows) {
        seenQueue_ = a.queue();
        seenCurrent_ = a.current();
        model_->reload();
        showBody();
        refreshHeader();
    }
    if (lines) {
        seenDeck_ = a.currentDeck();
        seenPlan_ = a.plan();
        seenSettings_ = a.settings();
        // A reload has already worked out the lines anew.
        if (!rows) model_->refreshLines();
        if (list_) list_->viewport()->update();
    }
    controls_->refresh();
}

void AutomixView::libraryChanged() {
    // The rows show the library's analysis state: repaint when it moved.
    const AnalysisMark mark{library_.pendingAnalyses().size(), library_.analysesInFlight().size(),
                            library_.analysisDone()};
    if (mark != seenAnalysis_) {
        seenAnalysis_ = mark;
        if (list_) list_->viewport()->update();
    }
    // Always refreshed, because the library selection decides whether Add Selected is enabled.
    refreshHeader();
}

void AutomixView::refreshHeader() {
    const bool selected = !library_.selection().empty();
    if (addSelected_->isEnabled() != selected) {
        addSelected_->setEnabled(selected);
        addSelected_->setDrawOpacity(selected ? 1.0 : disabledOpacity);
    }
    const bool queued = automix_ && !automix_->queue().empty();
    summary_->setText(queued ? AutomixForecast::summary(automix_->queue()) : QString());
    // Rounded up with 2 pixels to spare, so a fractional text width is not cut off.
    summary_->setFixedWidth(queued ? int(std::ceil(summary_->naturalSize().width())) + 2 : 0);
    summary_->setVisible(queued);
    clear_->setVisible(queued);
}

// Swaps the empty state and the list when the need changes. A current track keeps the list even
// with an empty queue, since it has a row of its own.
void AutomixView::showBody() {
    const bool empty = !automix_ || (automix_->queue().empty() && !automix_->current());
    // Returns when the right child is already there. The test for list_ matters on the first call:
    // with entries waiting, neither child exists yet and the list still has to be made.
    if (empty == (empty_ != nullptr) && (empty || list_)) return;
    if (empty) {
        if (list_) {
            list_->hide();
            // Deleted later, not at once, because the change may come from an event the list is
            // still handling, such as a removal from its own menu.
            list_->deleteLater();
            list_ = nullptr;
        }
        empty_ = new EmptyStateView(emptyQueueState(), body_);
        // With drops off here, a drag over the empty state reaches body_, whose events the filter
        // sees.
        empty_->setAcceptDrops(false);
        empty_->show();
    } else {
        if (empty_) {
            empty_->hide();
            empty_->deleteLater();
            empty_ = nullptr;
        }
        list_ = new AutomixQueueList(*model_, decks_, body_);
        list_->viewport()->installEventFilter(this);
        list_->show();
    }
    placeChildren();
    body_->update();
}

void AutomixView::fillLoadSetMenu() {
    loadSetMenu_->clear();
    const auto& sets = library_.sets();
    if (sets.empty()) {
        loadSetMenu_->addAction(QStringLiteral("No sets yet \u2014 make one in Set Planner"))->setEnabled(false);
        return;
    }
    QPointer<AutomixController> automix = automix_;
    for (const DJSet& set : sets) {
        QString name = QString::fromStdString(set.name);
        // A single & in a menu text marks a shortcut letter and is not shown, so “Drum & Bass” is
        // passed as “Drum && Bass”.
        name.replace(u'&', QStringLiteral("&&"));
        const std::int64_t id = set.id;
        loadSetMenu_->addAction(name, this, [this, automix, id] {
            // Selected first, since setTracks() takes no set of its own; the tracks are read after
            // that.
            library_.selectedSetID = id;
            const auto& order = library_.setTracks();
            if (automix) automix->load(AutomixController::Tracks(order.begin(), order.end()));
        });
    }
}

void AutomixView::addSelected() {
    if (!automix_) return;
    const auto& selection = library_.selection();
    AutomixController::Tracks kept;
    // Walks the visible tracks, not the selection, so they are added in the order shown, and
    // selected tracks that are not visible are left out.
    for (const LibraryTrack& t : library_.visibleTracks())
        if (selection.count(t.id)) kept.push_back(t);
    if (!kept.empty()) automix_->add(kept);
}

void AutomixView::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    body_->update();
    update();
}

bool AutomixView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    const bool onList = list_ && watched == list_->viewport();
    if (type == QEvent::DragLeave) {
        setTargeted(false);
        // The list must see the leave event too, so that it can end its own drag state; for the
        // header and the body it stops here.
        return onList ? false : true;
    }
    // Only enter, move and drop events remain here, and in Qt the first two derive from
    // QDropEvent, so one cast serves all three.
    auto* drag = static_cast<QDropEvent*>(event);
    // The list's own reorder drags are the list's.
    if (onList && drag->mimeData() && drag->mimeData()->hasFormat(QString::fromLatin1(AutomixQueueModel::mimeType)))
        return false;
    const QList<QUrl> urls = localFileUrls(drag->mimeData());
    // A drag without local files is refused and kept from going any further.
    if (urls.isEmpty()) {
        drag->ignore();
        return true;
    }
    // Copy, so that the program the files come from does not treat them as moved.
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (type == QEvent::Drop) {
        setTargeted(false);
        dropFiles(urls);
    } else {
        setTargeted(true);
    }
    return true;
}

void AutomixView::dropFiles(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    // Plain path strings go to the import, and its tracks reach the queue through the callback
    // once it is done. An import that yields no tracks adds nothing.
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile().toStdString());
    // The tab may be left before the import returns: the tracks still go to the controller.
    QPointer<AutomixController> automix = automix_;
    library_.importFiles(paths, false, [automix](std::vector<LibraryTrack> tracks) {
        if (automix && !tracks.empty()) automix->add(tracks);
    });
}

// With a width of 900 and a panel of 300, left is 599: the header and body fill 0 to 598, column
// 599 is the dividing line that paintEvent draws, and the controls begin at 600. A window narrower
// than the panel leaves them a width of 0, not a negative one.
void AutomixView::placeChildren() {
    const int w = width(), h = height();
    const int left = std::max(0, w - AutomixControls::panelWidth - 1);
    header_->setGeometry(0, 0, left, headerHeight);
    body_->setGeometry(0, headerHeight, left, std::max(0, h - headerHeight));
    const QRect inside(0, 0, body_->width(), body_->height());
    if (empty_) empty_->setGeometry(inside);
    if (list_) list_->setGeometry(inside);
    controls_->setGeometry(left + 1, 0, AutomixControls::panelWidth, h);
}

void AutomixView::resizeEvent(QResizeEvent*) { placeChildren(); }

void AutomixView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Must stay the same calculation as in placeChildren, or the line would end up beneath a
    // child.
    const int left = std::max(0, width() - AutomixControls::panelWidth - 1);
    p.fillRect(QRect(left, 0, 1, height()), Theme::stroke);
    if (targeted_ && empty_) p.fillRect(body_->geometry(), withAlpha(Theme::automix, 0.08));
}

} // namespace qf
