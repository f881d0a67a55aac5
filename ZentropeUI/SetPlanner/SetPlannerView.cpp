/*
 * Runs a tab of three columns: the sets, the running order of the selected one, and its chart.
 * SetPlannerView listens for library changes, compares them with what it last showed, and refills
 * the set rows, the SetOrderModel and the chart where something differs. Edits go the other way:
 * clicks, menus, drags and renames call the library, and the new state comes back through
 * libraryChanged. SetOrderList shows the model through SetOrderDelegate, which paints and
 * hit-tests from the same layout helpers. Pointers into the model hold until its next setTracks,
 * so anything that outlives a call keeps a copy.
 */
#include "ZentropeUI/SetPlanner/SetPlannerView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "Library/DJSet.h"
#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Bridges/BridgesView.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/CompactTrackRow.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/SetPlanner/SetChartView.h"
#include "ZentropeUI/SetPlanner/SetPlannerText.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainterPath>
#include <QStyleHints>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {


// The two titles also serve as the identity of the state: showBody compares them to decide whether
// the empty view on screen can stay.
EmptyState emptyOrderState(bool noSets) {
    return {QStringLiteral("tab.setPlanner"),
            noSets ? QStringLiteral("Plan your first set") : QStringLiteral("This set is empty"),
            QStringLiteral("Drag tracks here from the library, BPM Groups or Next Track \u2014 or right-click a track "
                           "\u25b8 Add to Current Set.")};
}

QWidget* rule(QWidget* parent) {
    auto* r = new QWidget(parent);
    r->setFixedWidth(1);
    r->setAutoFillBackground(false);
    r->setAttribute(Qt::WA_StyledBackground);
    // The colour is written with its alpha channel, so a translucent stroke stays translucent in
    // the style sheet.
    r->setStyleSheet(QStringLiteral("background: %1").arg(QColor(Theme::stroke).name(QColor::HexArgb)));
    return r;
}

// Makes an own copy, which libraryChanged can compare with the previous order and then move into
// seenTracks_.
std::vector<LibraryTrack> orderOf(const LibraryViewModel& library) {
    const auto& t = library.setTracks();
    return std::vector<LibraryTrack>(t.begin(), t.end());
}

} // namespace

// ---------------------------------------------------------------- model

SetOrderModel::SetOrderModel(QObject* parent) : QAbstractListModel(parent) {}

// Tracks and transitions are replaced inside one model reset, so a view never pairs new tracks
// with old transitions. Every pointer handed out by track() or transitionInto() is invalid
// afterwards.
void SetOrderModel::setTracks(std::vector<LibraryTrack> tracks) {
    beginResetModel();
    tracks_ = std::move(tracks);
    transitions_ = SetPlanner::transitions(tracks_);
    endResetModel();
}

// Returns null for a row out of range, negative ones included, so callers can pass the row of an
// invalid index unchecked. The pointer refers into tracks_ and must not be kept across setTracks.
const LibraryTrack* SetOrderModel::track(int row) const {
    return row >= 0 && std::size_t(row) < tracks_.size() ? &tracks_[std::size_t(row)] : nullptr;
}

// The transition at index k leads into row k + 1, so row 3 reads transitions_[2]. Row 0 has
// nothing before it and gets null, which is also what removes the strip above the first row.
const SetTransition* SetOrderModel::transitionInto(int row) const {
    return row >= 1 && std::size_t(row - 1) < transitions_.size() ? &transitions_[std::size_t(row - 1)] : nullptr;
}

// The list is flat, so a valid parent, meaning an actual row, has no children.
int SetOrderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(tracks_.size()); }

QVariant SetOrderModel::data(const QModelIndex& index, int role) const {
    const LibraryTrack* t = track(index.row());
    if (!t) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return CellPaint::oneLine(t->title);
    return {};
}

Qt::ItemFlags SetOrderModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between and below the rows. Drops are allowed there
    // and not on a row itself, so a drag lands between two tracks instead of on top of one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList SetOrderModel::mimeTypes() const { return {QString::fromLatin1(mimeType), QStringLiteral("text/uri-list")}; }

// Packs the selection twice: as file URLs that other drop targets can read, and as row numbers for
// a move inside this list. Selecting rows 4 and 1 yields the text "1\n4\n".
QMimeData* SetOrderModel::mimeData(const QModelIndexList& indexes) const {
    // The ordered set sorts the rows and drops duplicates, so files leave in set order whatever
    // order the rows were selected in.
    std::set<int> rows;
    for (const auto& i : indexes)
        if (track(i.row())) rows.insert(i.row());
    QByteArray positions;
    QList<QUrl> urls;
    for (int r : rows) {
        positions += QByteArray::number(r) + '\n';
        urls << QUrl::fromLocalFile(QString::fromStdString(tracks_[std::size_t(r)].path));
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(QString::fromLatin1(mimeType), positions);
    return mime;
}

// Accepts nothing but the list's own row format. Plain files dragged onto the list are taken
// earlier, by SetPlannerView::eventFilter, and appended to the set.
bool SetOrderModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return data && data->hasFormat(QString::fromLatin1(mimeType));
}

bool SetOrderModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType))) return false;
    // Qt passes row -1 when the drop is not between two rows. Over a row that row's position is
    // used; over the empty space below, the end, so with 5 tracks the destination is 5.
    if (row < 0) row = parent.isValid() ? parent.row() : rowCount();
    std::set<std::size_t> positions;
    // The text ends in a line break, so splitting "1\n4\n" also gives an empty last piece; it
    // fails to parse and is skipped like any other piece that is not a number.
    for (const QByteArray& raw : data->data(QString::fromLatin1(mimeType)).split('\n')) {
        bool ok = false;
        const qlonglong p = raw.toLongLong(&ok);
        if (ok && p >= 0) positions.insert(std::size_t(p));
    }
    // The model moves (and ignores positions gone meanwhile); the order comes back through setTracks.
    if (!positions.empty() && onMove) onMove(positions, row);
    return true;
}

// ---------------------------------------------------------------- delegate

SetOrderDelegate::SetOrderDelegate(SetOrderModel& model, LibraryViewModel& library, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), library_(library) {}

namespace {

using SetPlannerText::LineLayout;
using SetPlannerText::RowLayout;

// Painting, clicks and tooltips get their row geometry here, so a change to the layout reaches all
// three together. A missing track counts as not being a bridge.
SetPlannerText::RowLayout rowLayout(const SetOrderModel& model, const QRect& rect, int row) {
    const LibraryTrack* t = model.track(row);
    return RowLayout::of(QRectF(rect), model.transitionInto(row) != nullptr, t && t->isBridge());
}

LineLayout lineLayout(const QRectF& r, const SetTransition& step) {
    // The width comes from the same look that paint() draws, so the key text starts just after the
    // pill. Without a rating no pill is placed and the width is not used.
    const double pill = step.rating ? TempoChangePill::width(TempoChangePill::look(*step.rating)) : 0;
    return LineLayout::of(r, step, pill);
}

void drawText(QPainter& p, const QRectF& r, const QFont& font, const QColor& ink, const QString& text) {
    p.setFont(font);
    p.setPen(ink);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace

// Gives the button's rectangle in view coordinates. It is empty for the first row, for a step
// without a rating and for one that needs no bridge, so callers test isEmpty() before hitting.
QRectF SetOrderDelegate::addBridgeRect(const QRect& rect, int row) const {
    const SetTransition* step = model_.transitionInto(row);
    if (!step) return {};
    return lineLayout(rowLayout(model_, rect, row).line, *step).addBridge;
}

// A row with a transition strip is 18 + 2 + 32 = 52 high, the first row 32. The height has to
// follow the same condition as rowLayout, or the compact row would be cut off or leave a gap.
QSize SetOrderDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {200, int(RowLayout::height(model_.transitionInto(index.row()) != nullptr))};
}

void SetOrderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LibraryTrack* t = model_.track(index.row());
    if (!t) return;
    QPainter& p = *painter;
    // The painter is shared by all rows the view draws, so pen, font and render hints are put back
    // by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) p.fillRect(option.rect, withAlpha(Theme::systemBlue, 0.35));
    const RowLayout l = rowLayout(model_, option.rect, index.row());
    // The first row has no step and skips this block; its layout then starts directly with the
    // number.
    if (const SetTransition* step = model_.transitionInto(index.row())) {
        const LineLayout line = lineLayout(l.line, *step);
        drawIcon(p, u"arrow.down", line.arrow, Theme::dimText());
        if (step->rating) {
            // The pill is anchored at its left edge and vertical centre, unlike the texts, which
            // fill a rectangle as high as the strip.
            TempoChangePill::paint(p, QPointF(line.pill.left(), line.pill.center().y()),
                                   TempoChangePill::look(*step->rating));
            const KeyRelation& key = step->rating->keyRelation();
            drawText(p, line.key, SetPlannerText::keyFont(), key.isCompatible() ? Theme::play() : Theme::dimText(),
                     QString::fromStdString(key.label()));
            if (step->needsBridge()) {
                drawText(p, line.needsBridge, SetPlannerText::needsBridgeFont(), Theme::systemRed,
                         QString::fromLatin1(SetPlannerText::needsBridgeText));
                drawText(p, line.addBridge, SetPlannerText::addBridgeFont(), Theme::bridge,
                         QString::fromLatin1(SetPlannerText::addBridgeText));
            }
        } else {
            drawText(p, line.unknown, SetPlannerText::keyFont(), Theme::dimText(),
                     QString::fromLatin1(SetPlannerText::unknownText));
        }
    }
    p.setFont(SetPlannerText::numberFont());
    p.setPen(Theme::dimText());
    // Rows count from 0 but are shown from 1. Right alignment keeps the digits of 9 and 10 in one
    // column next to the track.
    p.drawText(l.number, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(index.row() + 1));
    if (!l.marker.isEmpty()) drawIcon(p, u"metronome.fill", l.marker, Theme::bridge);
    CompactTrackRow::paint(p, l.compact, *t, library_, 0, {}, CellPaint::SpinnerClock::shared().phase);
    p.restore();
}

// Handles left-button events on the "Add Bridge" text. Returning false leaves the event to the
// view, which then selects, drags or loads as usual; returning true marks it as used up.
bool SetOrderDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QRectF hit = addBridgeRect(option.rect, index.row());
    // The empty check has to come first: widening an empty rectangle by 2 on each side would make
    // a 4 by 4 area at the origin that could be hit. The 2 pixel margin is the same in
    // SetOrderList::mouseDoubleClickEvent, so both agree on what counts as the button.
    if (hit.isEmpty() || !hit.adjusted(-2, -2, 2, 2).contains(mouse->position())) return false;
    // The button acts on release and nothing else happens: no selection, no drag, no load.
    if (event->type() == QEvent::MouseButtonRelease && onInsertBridge) {
        // A non-empty hit rectangle proves that the step exists, so the pointer can be followed
        // here. It is copied because the callback may change the set, and the reset that follows
        // replaces the model's transitions.
        const SetTransition step = *model_.transitionInto(index.row());
        onInsertBridge(step, index.row());
    }
    return true;
}

// Picks the tooltip by region: first the bridge glyph, then the transition strip, and otherwise
// the compact row, which supplies its own texts.
bool SetOrderDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    const LibraryTrack* t = model_.track(index.row());
    if (!event || !t) return false;
    const RowLayout l = rowLayout(model_, option.rect, index.row());
    const QPointF at = event->pos();
    QString tip;
    if (!l.marker.isEmpty() && l.marker.adjusted(-2, -2, 2, 2).contains(at)) {
        tip = QString::fromLatin1(SetPlannerText::bridgeTrackHelp);
    } else if (const SetTransition* step = model_.transitionInto(index.row()); step && l.line.contains(at)) {
        const LineLayout line = lineLayout(l.line, *step);
        if (step->rating && line.pill.contains(at)) tip = TempoChangePill::look(*step->rating).tooltip;
        else if (line.addBridge.adjusted(-2, -2, 2, 2).contains(at)) tip = SetPlannerText::addBridgeHelp(*step);
    } else {
        tip = CompactTrackRow::tooltipAt(at, l.compact, *t, library_, 0);
    }
    // A spot without help also hides the tooltip still showing from another region, and reports
    // the event as handled so the default item tooltip stays away.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---------------------------------------------------------------- list

SetOrderList::SetOrderList(SetOrderModel& model, LibraryViewModel& library, LoadFn onLoad, QWidget* parent)
    : PanelListView(parent), model_(model), library_(library), onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("setOrder"));
    delegate_ = new SetOrderDelegate(model_, library_, this);
    setModel(&model_);
    setItemDelegate(delegate_);
    // Covers arrive after the rows were first painted, so each arrival repaints the viewport. The
    // model is not told, as its data did not change.
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, viewport(), qOverload<>(&QWidget::update));
}

// Collects rows as positions in the set. Positions rather than track ids identify entries, so a
// track that occurs twice can be removed in one place and kept in the other.
std::set<std::size_t> SetOrderList::selectedPositions() const {
    std::set<std::size_t> out;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        if (i.row() >= 0) out.insert(std::size_t(i.row()));
    return out;
}

void SetOrderList::removeSelected() {
    // The positions go to the library in a single call. Removing them one at a time would shift
    // the later ones: after taking out 1, the entry at 4 sits at 3.
    const auto positions = selectedPositions();
    if (!positions.empty()) library_.removeFromSet(positions);
}

// Builds the menu without showing it and returns null when the row does not exist. The menu
// deletes itself on closing, so a caller must not keep the pointer beyond that.
QMenu* SetOrderList::makeRowMenu(int row) {
    const LibraryTrack* t = model_.track(row);
    if (!t) return nullptr;
    // The menu stays open after this method returns, and a change to the set in that time replaces
    // the model's tracks. The actions therefore hold a copy of the track instead of the model's
    // pointer.
    const LibraryTrack track = *t;
    // Becomes null if the library goes away while the menu is open, and the remove action then
    // does nothing.
    QPointer<LibraryViewModel> library(&library_);
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const LoadFn load = onLoad_;
    menu->addAction(QStringLiteral("Load to Deck A"), this, [load, track] {
        if (load) load(track, 0);
    });
    menu->addAction(QStringLiteral("Load to Deck B"), this, [load, track] {
        if (load) load(track, 1);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove from Set"), this, [library, row] {
        if (library) library->removeFromSet({std::size_t(row)});
    });
    remove->setProperty("destructive", true);
    return menu;
}

void SetOrderList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // A double click on "Add Bridge" is the button's, not a load.
        const QRectF hit = delegate_->addBridgeRect(visualRect(index), index.row());
        if (hit.isEmpty() || !hit.adjusted(-2, -2, 2, 2).contains(event->position())) {
            if (const LibraryTrack* t = model_.track(index.row()); t && onLoad_) {
                // Copied before the call, because loading may lead to a change of the set that
                // invalidates the model's pointer. Passing no deck number sets this apart from the
                // menu, which names 0 or 1.
                const LibraryTrack track = *t;
                onLoad_(track, std::nullopt);
            }
            event->accept();
            return;
        }
    }
    QListView::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------- set rows

SetRow::SetRow(std::int64_t id, const QString& name, bool selected, QWidget* parent)
    : QWidget(parent), id_(id), name_(name), selected_(selected) {
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(height);
    setAccessibleName(name);
    // One timer covers both gestures: the press starts it, a second click stops it, and if it runs
    // out the click counts as a selection.
    click_.setSingleShot(true);
    connect(&click_, &QTimer::timeout, this, [this] {
        if (onSelect) onSelect();
    });
}

QRectF SetRow::backRect() const { return QRectF(outside, 0, std::max(0, width() - 2 * outside), height); }

// The name starts after the inset, the 14 pixel icon and a gap of 6, thus 20 pixels past the
// inset. The rename field takes this same rectangle, so the text hardly moves when editing starts;
// a very narrow row gives width 0.
QRectF SetRow::textRect() const {
    const QRectF back = backRect();
    const double x = back.left() + inset + 14 + 6;
    return QRectF(x, 0, std::max(0.0, back.right() - inset - x), height);
}

// Creates the field on first use and reuses it afterwards, with new text, focus and the whole name
// selected. Its font matches the painted name, semibold for the selected set.
QLineEdit* SetRow::openField(const QString& text) {
    if (!field_) {
        field_ = new QLineEdit(this);
        field_->setFrame(false);
        field_->setPlaceholderText(QStringLiteral("Set name"));
        field_->setFont(Theme::font(12, selected_ ? Theme::Weight::semibold : Theme::Weight::regular));
        field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        applyPanelPalette(field_);
    }
    field_->setText(text);
    field_->setGeometry(textRect().toAlignedRect());
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
    update();
    return field_;
}

void SetRow::resizeEvent(QResizeEvent*) {
    // The field is not in a layout, so it has to be moved by hand whenever the row changes its
    // width.
    if (field_) field_->setGeometry(textRect().toAlignedRect());
}

void SetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF back = backRect();
    if (selected_) {
        QPainterPath path;
        path.addRoundedRect(back, 6, 6);
        p.fillPath(path, Theme::panelRaised());
    }
    const QColor ink = selected_ ? Theme::text() : Theme::labelText();
    drawIcon(p, u"tab.setPlanner", QRectF(back.left() + inset, (height - 14) / 2.0, 14, 14), ink);
    // While the field is open it shows the name; painting it as well would let it show through the
    // transparent field.
    if (field_) return;
    const QFont font = Theme::font(12, selected_ ? Theme::Weight::semibold : Theme::Weight::regular);
    p.setFont(font);
    p.setPen(ink);
    const QRectF r = textRect();
    // One line: a line break shows as a space, "&" as typed.
    QString shown = name_;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(shown, Qt::ElideRight, r.width()));
}

void SetRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Select only once no second click can come, so a double click never also selects.
    click_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void SetRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The first press of the double click already started the timer. Without this stop the row
    // would be selected shortly after the rename began.
    click_.stop();
    if (onRename) onRename();
}

// The actions use the row as their context object, so they are disconnected if the row is deleted
// by a rebuild while the menu is still open.
QMenu* SetRow::makeMenu() {
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Rename"), this, [this] {
        if (onRename) onRename();
    });
    QAction* del = menu->addAction(QStringLiteral("Delete Set"), this, [this] {
        if (onDelete) onDelete();
    });
    del->setProperty("destructive", true);
    return menu;
}

// popup() returns at once, where exec() would run a nested event loop in which a rebuild could
// delete this row.
void SetRow::contextMenuEvent(QContextMenuEvent* event) { makeMenu()->popup(event->globalPos()); }

// ---------------------------------------------------------------- the tab

SetPlannerView::SetPlannerView(LibraryViewModel& library, LoadFn onLoad, InsertBridgeFn onInsertBridge,
                               std::function<void()> onInsertAllBridges, std::function<void()> onAutomix,
                               QWidget* parent)
    : QWidget(parent), library_(library), onLoad_(std::move(onLoad)), onInsertBridge_(std::move(onInsertBridge)),
      onInsertAllBridges_(std::move(onInsertAllBridges)), onAutomix_(std::move(onAutomix)) {
    setObjectName(QStringLiteral("setPlannerView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sets column.
    auto* sets = new QWidget(this);
    sets->setFixedWidth(setsWidth);
    auto* sv = new QVBoxLayout(sets);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(2);
    auto* header = new QWidget(sets);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(10, 6, 10, 6);
    hh->setSpacing(6);
    auto* title = new PaintedText(QStringLiteral("SETS"), Theme::font(10, Theme::Weight::bold),
                                  [] { return Theme::dimText(); }, Qt::AlignLeft | Qt::AlignVCenter, header);
    title->setFixedSize(title->naturalSize().toSize() + QSize(2, 0));
    hh->addWidget(title);
    hh->addStretch(1);
    plus_ = new GlyphButton(QStringLiteral("plus"), 12, Theme::labelText(), header);
    plus_->setToolTip(QStringLiteral("New set"));
    plus_->setAccessibleName(QStringLiteral("New set"));
    plus_->setFixedSize(plus_->sizeHint());
    connect(plus_, &QAbstractButton::clicked, this, &SetPlannerView::newSet);
    hh->addWidget(plus_);
    sv->addWidget(header);
    setsContent_ = new QWidget;
    setsBox_ = new QVBoxLayout(setsContent_);
    setsBox_->setContentsMargins(0, 0, 0, 0);
    setsBox_->setSpacing(2);
    // The stretch stays last and pushes the rows to the top; rebuildSets inserts in front of it.
    setsBox_->addStretch(1);
    sv->addWidget(new PanelScroll(setsContent_, sets), 1);
    row->addWidget(sets);
    row->addWidget(rule(this));

    // Running order column.
    orderColumn_ = new QWidget(this);
    // Column, body and list viewport share one event filter, so files can be dropped on the header
    // and on empty space as well as on the rows.
    orderColumn_->setAcceptDrops(true);
    orderColumn_->installEventFilter(this);
    auto* ov = new QVBoxLayout(orderColumn_);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(0);
    auto* orderHeader = new QWidget(orderColumn_);
    orderHeader->setFixedHeight(headerHeight);
    auto* oh = new QHBoxLayout(orderHeader);
    oh->setContentsMargins(10, 0, 10, 0);
    oh->setSpacing(6);
    auto* orderTitle = new PaintedText(QStringLiteral("ORDER"), Theme::font(9, Theme::Weight::bold),
                                       [] { return Theme::dimText(); }, Qt::AlignLeft | Qt::AlignVCenter, orderHeader);
    orderTitle->setFixedSize(orderTitle->naturalSize().toSize() + QSize(2, 0));
    oh->addWidget(orderTitle);
    for (std::size_t k = 0; k < SetOrders::allCases.size(); ++k) {
        const SetOrder order = SetOrders::allCases[k];
        auto* chip = new ChipButton(SetPlannerText::orderTitle(order), ThemeColor::of(ThemePalette::Role::deckA), false,
                                    orderHeader);
        chip->setToolTip(SetPlannerText::orderHelp(order));
        chip->setFixedSize(chip->sizeHint());
        // The order is captured by value, since the loop variable is gone by the time a chip is
        // clicked. Sorting is left to the library, and the list follows when the change comes
        // back.
        connect(chip, &QAbstractButton::clicked, this, [this, order] { library_.sortSet(order); });
        oh->addWidget(chip);
        sortChips_[k] = chip;
    }
    oh->addStretch(1);
    summary_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); },
                               Qt::AlignRight | Qt::AlignVCenter, orderHeader);
    oh->addWidget(summary_);
    bridgeChip_ = new ChipButton(QString(), Theme::bridge, false, orderHeader);
    bridgeChip_->setGlyph(QStringLiteral("metronome.fill"));
    bridgeChip_->setOn(true);
    connect(bridgeChip_, &QAbstractButton::clicked, this, [this] {
        if (onInsertAllBridges_) onInsertAllBridges_();
    });
    oh->addWidget(bridgeChip_);
    automixChip_ = new ChipButton(QStringLiteral("Automix Set"), Theme::automix, false, orderHeader);
    automixChip_->setGlyph(QStringLiteral("infinity"));
    automixChip_->setToolTip(QStringLiteral("Load this set into the Automix queue"));
    automixChip_->setFixedSize(automixChip_->sizeHint());
    connect(automixChip_, &QAbstractButton::clicked, this, [this] {
        // The callback may switch the tab, which retires this view later, not now.
        if (onAutomix_) onAutomix_();
    });
    oh->addWidget(automixChip_);
    ov->addWidget(orderHeader);
    body_ = new QWidget(orderColumn_);
    body_->setAcceptDrops(true);
    body_->installEventFilter(this);
    bodyBox_ = new QVBoxLayout(body_);
    bodyBox_->setContentsMargins(0, 0, 0, 0);
    ov->addWidget(body_, 1);
    row->addWidget(orderColumn_, 1);
    row->addWidget(rule(this));

    // Chart column.
    chartColumn_ = new QWidget(this);
    // The margins are added on both sides, so the chart itself gets exactly chartWidth.
    chartColumn_->setFixedWidth(chartWidth + 2 * chartInset);
    auto* cv = new QVBoxLayout(chartColumn_);
    cv->setContentsMargins(chartInset, chartInset, chartInset, chartInset);
    chart_ = new SetChartView(chartColumn_);
    cv->addWidget(chart_);
    row->addWidget(chartColumn_);

    model_ = new SetOrderModel(this);
    // A drop in the list only asks the library to move the tracks. The model keeps its old order
    // until the library reports the change and refreshOrder hands it the new one.
    model_->onMove = [this](const std::set<std::size_t>& positions, std::int64_t destination) {
        library_.moveInSet(positions, destination);
    };
    connect(&library_, &ObservableObject::changed, this, &SetPlannerView::libraryChanged);
    // Rows read from the library while painting, so a change to its tracks needs a repaint even
    // when the set's order is the same. There is no list while the empty state shows.
    connect(&library_, &LibraryViewModel::tracksChanged, this, [this] {
        if (list_) list_->viewport()->update();
    });
    // Fills the tab for the first time. It comes last because it uses the chips, the body, the
    // chart and the model created above; built_ is still false, so everything counts as changed.
    libraryChanged();
}

SetPlannerView::~SetPlannerView() = default;

std::vector<SetRow*> SetPlannerView::setRows() const { return rows_; }

SetRow* SetPlannerView::setRow(std::int64_t id) const {
    for (SetRow* r : rows_)
        if (r->id() == id) return r;
    return nullptr;
}

// Runs on every library change, so it first works out what differs from the last look and leaves
// the rest alone. An unrelated change then costs two comparisons and neither resets the list nor
// rebuilds the rows.
void SetPlannerView::libraryChanged() {
    const auto& sets = library_.sets();
    const bool setsChanged = !built_ || sets != seenSets_ || library_.selectedSetID() != seenSelected_;
    auto tracks = orderOf(library_);
    const bool orderChanged = !built_ || tracks != seenTracks_;
    built_ = true;
    if (setsChanged) {
        seenSets_ = sets;
        seenSelected_ = library_.selectedSetID();
        // A set deleted meanwhile closes its field.
        if (renaming_ && std::none_of(sets.begin(), sets.end(), [&](const DJSet& s) { return s.id == *renaming_; }))
            renaming_.reset();
        rebuildSets();
    }
    // The model has to be refilled before showBody and refreshHeader run, as both read its tracks
    // to choose between list and empty state and to set the chips.
    if (orderChanged) {
        seenTracks_ = std::move(tracks);
        refreshOrder();
    }
    if (setsChanged || orderChanged) {
        showBody();
        refreshHeader();
    }
}

// Recreates all set rows from the library, reopening the rename field on the row in renaming_. The
// text typed so far lives in renameText_, so it survives when the rows are replaced.
void SetPlannerView::rebuildSets() {
    // A rebuild can start inside a call from one of these rows, such as a click that selects it or
    // Return in its field. Deleting it at once would pull the object from under that call, so it
    // is hidden now and deleted later.
    for (SetRow* r : rows_) {
        r->hide();
        r->deleteLater();
    }
    rows_.clear();
    int at = 0;
    for (const DJSet& set : library_.sets()) {
        const std::int64_t id = set.id;
        auto* r = new SetRow(id, QString::fromStdString(set.name), library_.selectedSetID() == id, setsContent_);
        r->onSelect = [this, id] { library_.selectedSetID = id; };
        r->onRename = [this, id] { startRename(id); };
        r->onDelete = [this, id] { library_.deleteSet(id); };
        // Counting up from 0 puts the new rows in library order, ahead of the trailing stretch and
        // of old rows still waiting for deletion.
        setsBox_->insertWidget(at++, r);
        rows_.push_back(r);
        if (renaming_ == id) {
            QLineEdit* field = r->openField(renameText_);
            // Until something is typed the whole name stays selected, across rebuilds too.
            if (renameEdited_) field->deselect();
            // textEdited reports typing but not setText, so filling the field from code does not
            // mark the name as edited.
            connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
                renameText_ = text;
                renameEdited_ = true;
            });
            connect(field, &QLineEdit::returnPressed, this, [this, id] { submitRename(id); });
        }
    }
}

// Opens the name field for a set by recording it in renaming_ and rebuilding. An id that is no
// longer in the library returns early and leaves a rename in progress as it is.
void SetPlannerView::startRename(std::int64_t id) {
    const auto& sets = library_.sets();
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const DJSet& s) { return s.id == id; });
    if (it == sets.end()) return;
    // Another set's field closes, dropping what was typed there.
    if (renaming_ && *renaming_ != id)
        if (SetRow* old = setRow(*renaming_); old && old->field()) {
            old->field()->hide();
            old->field()->deleteLater();
        }
    // These three belong together and must be set before rebuildSets, which reads them to decide
    // which row gets a field, with what text, and whether it stays selected.
    renaming_ = id;
    renameText_ = QString::fromStdString(it->name);
    renameEdited_ = false;
    rebuildSets();
    if (SetRow* r = setRow(id); r && r->field()) r->field()->selectAll();
}

void SetPlannerView::submitRename(std::int64_t id) {
    // The text is copied and the rename state cleared before the library is called. renameSet may
    // report a change that rebuilds the rows at once, and with renaming_ still set that would open
    // the field again.
    const QString text = renameText_;
    renaming_.reset();
    renameText_.clear();
    library_.renameSet(id, text);
    // A rename that changes nothing publishes nothing: close the field here.
    rebuildSets();
}

// Creates a set and goes straight into renaming it, so the placeholder name can be typed over.
// When the library returns no set, nothing opens.
void SetPlannerView::newSet() {
    const auto set = library_.createSet(QStringLiteral("New Set"));
    if (!set) return;
    startRename(set->id);
}

// Gives list and chart the same tracks in one step, so a row and its point in the chart refer to
// the same position.
void SetPlannerView::refreshOrder() {
    model_->setTracks(seenTracks_);
    chart_->setTracks(seenTracks_);
    chartColumn_->setAccessibleName(chart_->accessibleName());
}

void SetPlannerView::refreshHeader() {
    const auto& tracks = model_->tracks();
    for (ChipButton* chip : sortChips_) {
        // Sorting needs at least two tracks; with fewer the chips stay visible but are disabled
        // and dimmed.
        const bool on = tracks.size() >= 2;
        chip->setEnabled(on);
        chip->setDrawOpacity(on ? 1.0 : disabledOpacity);
    }
    const bool any = !tracks.empty();
    summary_->setText(any ? SetPlannerText::summary(tracks) : QString());
    // The label sits in a layout beside the chips, so its width is set to the text: a natural
    // width of 80.3 becomes 81 + 2 = 83. An empty set gives 0.
    summary_->setFixedWidth(any ? int(std::ceil(summary_->naturalSize().width())) + 2 : 0);
    summary_->setVisible(any);
    const auto count = SetPlannerText::bridgeCount(model_->transitions());
    bridgeChip_->setText(SetPlannerText::bridgeChipTitle(count));
    bridgeChip_->setToolTip(SetPlannerText::bridgeChipHelp(count));
    // The size hint depends on the text, so it is read after setText; going from 9 to 10 bridges
    // widens the chip.
    bridgeChip_->setFixedSize(bridgeChip_->sizeHint());
    bridgeChip_->setVisible(any && count >= 1);
    automixChip_->setVisible(any);
}

// Switches the body between the running order and the empty state, keeping the view already there
// when it still fits. The list needs both a selected set and at least one track.
void SetPlannerView::showBody() {
    const bool showList = library_.selectedSetID().has_value() && !model_->tracks().empty();
    if (showList) {
        if (empty_) {
            empty_->hide();
            // The switch can begin in this view's own "New Set" button, whose library change leads
            // back here, so it must not be deleted while its click is still running.
            empty_->deleteLater();
            empty_ = nullptr;
        }
        if (!list_) {
            list_ = new SetOrderList(*model_, library_, onLoad_, body_);
            list_->orderDelegate()->onInsertBridge = [this](const SetTransition& t, std::int64_t i) {
                if (onInsertBridge_) onInsertBridge_(t, i);
            };
            // The viewport is what receives drags over the rows, so the filter goes there and not
            // on the list. Each new list needs it again.
            list_->viewport()->installEventFilter(this);
            bodyBox_->addWidget(list_);
            list_->show();
        }
        return;
    }
    // Dropping the pointer along with the list lets the tracksChanged handler and eventFilter see
    // that there is none.
    if (list_) {
        list_->hide();
        list_->deleteLater();
        list_ = nullptr;
    }
    const bool noSets = library_.sets().empty();
    if (empty_ && empty_->title() == emptyOrderState(noSets).title) return;
    if (empty_) {
        empty_->hide();
        empty_->deleteLater();
    }
    empty_ = new EmptyStateView(emptyOrderState(noSets), body_);
    // With drops off, Qt offers a drag to the nearest parent that accepts them, here body_, where
    // the event filter is waiting.
    empty_->setAcceptDrops(false);
    if (noSets)
        empty_->addAction(QStringLiteral("New Set"), [this] { library_.createSet(QStringLiteral("New Set")); });
    bodyBox_->addWidget(empty_);
    empty_->show();
}

// Called on every drag move, so an unchanged value returns before any repaint. Both widgets are
// repainted because the tint is drawn by this view while the empty view lies on top of it.
void SetPlannerView::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    update();
    if (empty_) empty_->update();
}

// Takes file drags for the running-order column and appends the dropped files to the set. Other
// events pass through to the base class, and the list's own row drags go on to the list.
bool SetPlannerView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    const bool onList = list_ && watched == list_->viewport();
    if (type == QEvent::DragLeave) {
        setTargeted(false);
        // The list still needs the leave event to clear its own drop indicator, so it is passed on
        // there and consumed elsewhere.
        return !onList;
    }
    // Enter and move events derive from QDropEvent in Qt, so this one cast covers the three types
    // left at this point.
    auto* drag = static_cast<QDropEvent*>(event);
    // The list's own rows move in the list.
    if (onList && drag->mimeData() && drag->mimeData()->hasFormat(QString::fromLatin1(SetOrderModel::mimeType)))
        return false;
    const QList<QUrl> urls = localFileUrls(drag->mimeData());
    // A drag without local files is refused but still consumed, so the watched widget cannot
    // accept it after all.
    if (urls.isEmpty()) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (type == QEvent::Drop) {
        // Qt sends no leave after a drop.
        setTargeted(false);
        QStringList paths;
        for (const QUrl& url : urls) paths << url.toLocalFile();
        library_.appendFilesToSet(paths);
    } else {
        setTargeted(true);
    }
    return true;
}

void SetPlannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The empty view's corner is mapped into this widget's coordinates, because it sits several
    // parents deep. With the list showing there is no empty view and no tint.
    if (targeted_ && empty_) p.fillRect(QRect(empty_->mapTo(this, QPoint(0, 0)), empty_->size()), withAlpha(Theme::deckA(), 0.08));
}

} // namespace qf
