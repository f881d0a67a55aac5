/*
 * Shows the library's visible tracks in a QTableView and writes the user's edits back to the
 * library. TrackTableModel answers from the library's own list and resets when that is rebuilt;
 * TrackCellDelegate paints the cells and turns clicks on stars into rate(). Columns, sort order
 * and selection flow both ways: appliedLayout_, appliedSort_ and appliedSelection_ hold what the
 * view last took over, so modelChanged applies only differences, and syncing_ marks the view's own
 * changes so its signal handlers don't write them back. Right clicks, double clicks and ratings go
 * through actedOn(), which turns a row into track ids.
 */
#include "ZentropeUI/Browser/TrackTable.h"

#include "Library/TrackColor.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Browser/TrackDates.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStaticText>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr int columnTotal = int(TrackTable::columnCount);
// Stops the build if a column is added in one place only. columnCount sizes the arrays that are
// indexed by column, so the two must agree.
static_assert(TrackTable::columnCount == std::tuple_size_v<std::remove_cvref_t<decltype(TrackColumns::all())>>);

// A section's logical number is the enum's value. The cast checks nothing, so the number must lie
// between 0 and columnTotal - 1.
TrackColumn columnOf(int section) { return TrackColumn(section); }

using CellPaint::oneLine;

// Qt renders a tooltip as rich text if it looks like markup, so the text is escaped first, which
// also lets long lines wrap. Empty text stays empty, because the conversion would wrap it in tags
// and it would no longer count as no tooltip.
QString plainTip(const QString& text) { return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

using CellPaint::SpinnerClock;

} // namespace

// ---------------------------------------------------------------- model

TrackTableModel::TrackTableModel(LibraryViewModel& library, QObject* parent)
    : QAbstractTableModel(parent), library_(library), rows_(int(library.visibleTracks().size())) {
    // A rebuild resets the model, while changed tracks only repaint their rows, which leaves the
    // selection and scroll position alone.
    connect(&library_, &LibraryViewModel::visibleListRebuilt, this, &TrackTableModel::rebuilt);
    connect(&library_, &LibraryViewModel::tracksChanged, this, &TrackTableModel::rowsChanged);
}

// rows_ is what rowCount reports, and it changes only inside the reset bracket, as Qt's views
// require. Between the library's rebuild and this slot, rows_ and the list may differ in length,
// so track() and rowOf() check against both.
void TrackTableModel::rebuilt() {
    beginResetModel();
    rows_ = int(library_.visibleTracks().size());
    // Dropped here and built again by the next rowOf(), so several rebuilds in a row cost no
    // indexing.
    rowOf_.reset();
    endResetModel();
}

// Ids that aren't showing are skipped. The whole row is reported, since the signal doesn't say
// which fields changed.
void TrackTableModel::rowsChanged(const std::vector<qint64>& ids) {
    for (qint64 id : ids)
        if (auto row = rowOf(id)) emit dataChanged(index(*row, 0), index(*row, columnTotal - 1));
}

// The first call after a reset indexes the list in one pass; later calls are hash lookups. This is
// what keeps applySelection() and rowsChanged() quick for many ids. An id outside the visible list
// gives nullopt.
std::optional<int> TrackTableModel::rowOf(qint64 id) const {
    if (!rowOf_) {
        rowOf_.emplace();
        const auto& list = library_.visibleTracks();
        const int n = std::min<int>(rows_, int(list.size()));
        rowOf_->reserve(std::size_t(n));
        for (int r = 0; r < n; ++r) rowOf_->emplace(list[std::size_t(r)].id, r);
    }
    auto it = rowOf_->find(id);
    return it == rowOf_->end() ? std::nullopt : std::optional<int>(it->second);
}

// A valid parent means a cell, and cells in a table have no children, so both counts are 0 for it.
int TrackTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TrackTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

// The pointer leads into the library's list and holds only until that list changes, so use it at
// once and don't store it. A row outside rows_ or the list gives null, which callers must test.
const LibraryTrack* TrackTableModel::track(int row) const {
    const auto& list = library_.visibleTracks();
    if (row < 0 || row >= rows_ || std::size_t(row) >= list.size()) return nullptr;
    return &list[std::size_t(row)];
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(TrackColumns::info(columnOf(section)).title.data(),
                                                         int(TrackColumns::info(columnOf(section)).title.size()));
    return {};
}

Qt::ItemFlags TrackTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // No editable flag: ratings are changed through the delegate's editorEvent, which opens no
    // editor.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

// paint() draws from the track and not from these values, so a change to a column's text has to be
// made in both places.
QVariant TrackTableModel::data(const QModelIndex& index, int role) const {
    const LibraryTrack* t = index.isValid() ? track(index.row()) : nullptr;
    if (!t || index.column() >= columnTotal) return {};
    const TrackColumn column = columnOf(index.column());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (column) {
        case TrackColumn::title: return oneLine(t->title);
        case TrackColumn::artist: return oneLine(t->artist);
        case TrackColumn::genre: return oneLine(t->genre);
        case TrackColumn::album: return oneLine(t->album);
        case TrackColumn::bpm: {
            auto look = TrackCells::bpm(*t, analyzing(*t));
            // In the analyzing state the look's tooltip stands in for the cell's text.
            return look.kind == BPMCellLook::Kind::analyzing ? look.tooltip : look.text;
        }
        case TrackColumn::key: {
            auto [key, fromTag] = TrackCells::tableKey(*t);
            auto look = TrackCells::keyBadge(key, fromTag, DisplaySettings::shared().keyNotation());
            if (!look) return TrackCells::missing;
            // The accessible role gets the longer wording, the display role the short badge text.
            // A track without a key gives the same placeholder for both.
            return role == Qt::AccessibleTextRole ? look->accessibility : look->text;
        }
        case TrackColumn::energy: {
            auto look = TrackCells::energyBar(t->energy);
            if (!look) return TrackCells::missing;
            return role == Qt::AccessibleTextRole ? look->accessibility : look->number;
        }
        case TrackColumn::time: return TimeFormat::minutes(t->duration);
        case TrackColumn::added: return TrackDates::added(t->dateAdded);
        // The cell is painted as stars, so even the display role returns the wording meant for
        // accessibility.
        case TrackColumn::rating: return TrackCells::ratingAccessibility(t->rating);
        case TrackColumn::color:
            return t->colorTag ? QString::fromUtf8(TrackColor::name(*t->colorTag).data()) : QString();
        case TrackColumn::plays: return TrackCells::playsText(t->playCount);
        case TrackColumn::lastPlayed: return TrackDates::lastPlayed(t->lastPlayed, now());
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case TrackColumn::title:
            // The error's wording is arbitrary text, hence plainTip; without an error the cell has
            // no tooltip.
            return t->analysisError ? plainTip(QString::fromStdString(*t->analysisError)) : QVariant();
        case TrackColumn::bpm: return TrackCells::bpm(*t, analyzing(*t)).tooltip;
        case TrackColumn::key: {
            auto [key, fromTag] = TrackCells::tableKey(*t);
            auto look = TrackCells::keyBadge(key, fromTag, DisplaySettings::shared().keyNotation());
            return look ? look->tooltip : QVariant();
        }
        case TrackColumn::color:
            if (!t->colorTag) return {};
            return QString::fromUtf8(TrackColor::name(*t->colorTag).data());
        case TrackColumn::plays: return TrackDates::playsTooltip(t->lastPlayed);
        default: return {};
        }
    }
    return {};
}

QStringList TrackTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// A drag hands over an index for each selected cell, so a row arrives once per column. Sorting and
// dropping repeats turns rows 4, 4, 2, 2 into 2, 4: one file per row, in table order. The caller
// takes ownership of the returned object.
QMimeData* TrackTableModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    rows.reserve(std::size_t(indexes.size()));
    for (const auto& i : indexes)
        if (i.isValid()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<QUrl> urls;
    for (int r : rows)
        if (const LibraryTrack* t = track(r)) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(t->path)));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// ---------------------------------------------------------------- painting

namespace {

using CellPaint::fillRounded;
using CellPaint::piece;
using CellPaint::tableFont;

// Ten corners 36 degrees apart, alternating between the full radius and 0.45 of it. The first
// angle is -90 degrees, which points up because y grows downwards. An unfilled star is only its
// outline.
void drawStar(QPainter& p, QPointF centre, double radius, bool filled, const QColor& color) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? radius * 0.45 : radius;
        star << centre + QPointF(std::cos(a) * r, std::sin(a) * r);
    }
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.setPen(filled ? Qt::NoPen : QPen(color, 1));
    p.drawPolygon(star);
}

void drawWarning(QPainter& p, const QRectF& r) {
    QPolygonF tri;
    tri << QPointF(r.center().x(), r.top()) << r.bottomRight() << r.bottomLeft();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::warning);
    p.drawPolygon(tri);
    p.setPen(QPen(QColor(0, 0, 0, 220), 1.4));
    const double x = r.center().x();
    // The bar runs from 35 to 68 percent of the height and the dot sits at 84. In the 11-high mark
    // of the title cell that is 3.85 to 7.48, and 9.24.
    p.drawLine(QPointF(x, r.top() + r.height() * 0.35), QPointF(x, r.top() + r.height() * 0.68));
    p.drawPoint(QPointF(x, r.top() + r.height() * 0.84));
}

constexpr int pad = 6;

} // namespace

TrackCellDelegate::TrackCellDelegate(TrackTable& table) : QStyledItemDelegate(&table), table_(table) {}

// Ignores the content, so no row is measured. The height equals the vertical header's section
// size, and the real widths come from the column layout.
QSize TrackCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {60, TrackTable::rowHeight};
}

// Gives the star from 1 to 5 under the point, or 0 for none. With the cell's left edge at 100, a
// click at 130 is 26 into the stars: 26 / 12 + 1 = 3. A click at 115 is 11 in, which is the gap
// after the first star, and gives 0. The offset of 4 and step of 12 must match the stars drawn in
// paint().
int TrackCellDelegate::starAt(const QRect& cell, QPoint at) {
    const int x = at.x() - (cell.left() + 4);
    if (x < 0 || at.y() < cell.top() || at.y() > cell.bottom()) return 0;
    const int star = x / 12 + 1; // 11-point frames, 1 apart
    return star >= 1 && star <= 5 && x % 12 < 11 ? star : 0;
}

bool TrackCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Only a left release in the rating column is handled. Returning false leaves other events to
    // the view's normal handling.
    if (event->type() != QEvent::MouseButtonRelease || columnOf(index.column()) != TrackColumn::rating) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const int star = starAt(option.rect, mouse->position().toPoint());
    const LibraryTrack* t = table_.tableModel().track(index.row());
    if (!star || !t) return false;
    // The new rating is worked out from the clicked row alone, but rate() gives it to the whole
    // selection when that row is part of it.
    table_.rate(index.row(), TrackCells::ratingAfterClick(t->rating, star));
    return true;
}

void TrackCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const TrackTableModel& model = table_.tableModel();
    const LibraryTrack* t = model.track(index.row());
    if (!t) return;
    QPainter& p = *painter;
    const QRect cell = option.rect;
    const QRectF inner = QRectF(cell).adjusted(pad, 0, -pad, 0);
    // The painter is shared by all cells of a paint pass, so its pen, brush, font and hints are
    // put back by the restore at the end. The early return for a missing track comes before the
    // save, which keeps the pair balanced.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Both fills are translucent and lie on the panel colour that paintEvent has already laid
    // down. A selected odd row gets only the selection tint, not the stripe.
    if (option.state & QStyle::State_Selected) {
        QColor c = Theme::systemBlue;
        c.setAlphaF(0.35f);
        p.fillRect(cell, c);
    } else if (index.row() % 2) {
        p.fillRect(cell, QColor::fromRgbF(1, 1, 1, 0.025f));
    }
    p.setFont(tableFont());
    const QFontMetrics fm(tableFont());
    // Worked out once from the font's height, so the text in every column of a row sits on the
    // same line.
    const double textTop = cell.top() + (cell.height() - fm.height()) / 2.0;
    auto text = [&](const QRectF& r, const QString& s, CellInk ink) { CellPaint::drawCellText(p, r, textTop, s, ink); };

    switch (columnOf(index.column())) {
    case TrackColumn::title: {
        const QRectF thumb(inner.left(), cell.center().y() - TrackTable::thumbnailSize / 2.0 + 0.5,
                           TrackTable::thumbnailSize, TrackTable::thumbnailSize);
        const double dpr = CellPaint::devicePixelRatio(p);
        CellPaint::drawThumbnail(p, thumb, *t, model.library());
        QRectF r = inner.adjusted(TrackTable::thumbnailSize + 8, 0, 0, 0);
        if (t->analysisError) {
            // The 18 taken from the title are a gap of 6 plus the mark's 12, so the mark ends
            // exactly at the cell's inner edge.
            r.setRight(r.right() - 18);
            p.drawPixmap(QPointF(r.right() + 6, cell.center().y() - 5.5),
                         piece(QStringLiteral("warning"), {12, 11}, dpr,
                               [](QPainter& q) { drawWarning(q, QRectF(0, 0, 12, 11)); }));
        }
        text(r, oneLine(t->title), CellInk::primary);
        break;
    }
    case TrackColumn::artist: text(inner, oneLine(t->artist), CellInk::primary); break;
    case TrackColumn::genre: text(inner, oneLine(t->genre), CellInk::primary); break;
    case TrackColumn::album: text(inner, oneLine(t->album), CellInk::primary); break;
    case TrackColumn::bpm:
        CellPaint::drawBPMCell(p, inner, cell.center().y(), textTop, TrackCells::bpm(*t, model.analyzing(*t)),
                               table_.spinnerPhase());
        break;
    case TrackColumn::key: CellPaint::drawKeyCell(p, inner, cell.center().y(), textTop, *t); break;
    case TrackColumn::energy: CellPaint::drawEnergyCell(p, inner, cell.center().y(), textTop, *t); break;
    case TrackColumn::time: text(inner, TimeFormat::minutes(t->duration), CellInk::secondary); break;
    case TrackColumn::added: text(inner, TrackDates::added(t->dateAdded), CellInk::tertiary); break;
    case TrackColumn::rating: {
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const std::int64_t rating = t->rating;
        // Star i is centred at (i - 1) * 12 + 5.5. Star 3 thus lies at 29.5, the middle of the 24
        // to 35 span in which starAt() answers 3. The left offset of 4 is the same in both.
        p.drawPixmap(QPointF(cell.left() + 4, cell.center().y() - 8 + 0.5),
                     piece(QStringLiteral("stars/") + QString::number(rating), {60, 16}, dpr, [&](QPainter& q) {
                         QColor empty = Theme::dimText();
                         empty.setAlphaF(empty.alphaF() * 0.5f);
                         for (int i = 1; i <= 5; ++i)
                             drawStar(q, QPointF((i - 1) * 12 + 5.5, 8), 4.5, i <= rating,
                                      i <= rating ? Theme::warning : empty);
                     }));
        break;
    }
    case TrackColumn::color:
        if (t->colorTag) {
            p.setPen(Qt::NoPen);
            // The mask keeps the index within 0 to 7 whatever number is stored; a tag of 9 would
            // take entry 1.
            p.setBrush(Theme::tagColors()[std::size_t(*t->colorTag & 7)]);
            p.drawEllipse(QRectF(cell.center().x() - 4, cell.center().y() - 4, 9, 9));
        }
        break;
    case TrackColumn::plays:
        // Anything below 1 takes the placeholder and the fainter ink, so unplayed tracks recede.
        if (t->playCount >= 1)
            text(inner, TrackCells::playsText(t->playCount), CellInk::secondary);
        else
            text(inner, TrackCells::zeroCount, CellInk::tertiary);
        break;
    case TrackColumn::lastPlayed:
        text(inner, TrackDates::lastPlayed(t->lastPlayed, model.now()), CellInk::tertiary);
        break;
    }
    p.restore();
}

// ---------------------------------------------------------------- view

TrackTable::TrackTable(LibraryViewModel& library, LoadFn onLoad, QWidget* parent)
    : QTableView(parent), library_(library), onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("trackTable"));
    model_ = new TrackTableModel(library_, this);
    delegate_ = new TrackCellDelegate(*this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFont(tableFont());

    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setWordWrap(false);
    // The rows are filled with the panel's own colour, so the viewport is
    // opaque and a scroll moves pixels and paints only the rows it exposes.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    // A drag into another program offers the files as a copy, not a move.
    setDefaultDropAction(Qt::CopyAction);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setCornerButtonEnabled(false);
    setMouseTracking(false);
    // Right presses come to mousePressEvent, which opens the track menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The viewport is a widget with its own policy and receives the presses, so setting the
    // table's alone isn't enough.
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Lowers the style's own minimum, which could otherwise make the rows taller than rowHeight.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowHeight);
    verticalScrollBar()->setSingleStep(rowHeight);
    const QString bar = thinScrollBarStyle();
    verticalScrollBar()->setStyleSheet(bar);
    horizontalScrollBar()->setStyleSheet(bar);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    // fillWidth() shares out the spare room itself; a stretched last section would compete with
    // it.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(16);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(26);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    applyTheme();
    connect(header, &QHeaderView::sectionClicked, this, &TrackTable::headerClicked);
    connect(header, &QHeaderView::sectionResized, this, &TrackTable::sectionResized);
    connect(header, &QHeaderView::sectionMoved, this, &TrackTable::sectionMoved);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        // Built afresh each time, so the ticks match the current columns. exec() returns only once
        // the menu is closed, so a local menu is enough.
        QMenu menu(this);
        fillHeaderMenu(menu);
        menu.exec(header->mapToGlobal(at));
    });

    // Tab moves focus out of the table, never along its cells: Qt's cell
    // step also runs when the focused table is hidden (another tab chosen),
    // and would replace the DJ's selection with one row.
    setTabKeyNavigation(false);
    // Has to come after setModel(), which creates the selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TrackTable::selectionEdited);
    // Qt drops its selection on a reset. The library keeps the selection as ids, so the same
    // tracks are selected again on their new rows.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        appliedSelection_.clear();
        applySelection();
    });
    connect(&library_, &ObservableObject::changed, this, &TrackTable::modelChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) primaryAction(actedOn(index.row()));
    });
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, this, &TrackTable::thumbnailReady);
    // The key badges follow the notation.
    connect(&DisplaySettings::shared(), &ObservableObject::changed, viewport(), qOverload<>(&QWidget::update));

    SpinnerClock& clock = SpinnerClock::shared();
    // All tables share one clock, so their spinners turn in step, and only the first table has to
    // start it.
    connect(&clock.timer, &QTimer::timeout, this, &TrackTable::spinnerTick);
    if (!clock.timer.isActive()) clock.timer.start();

    // The first sync with the library. The signal handlers are already connected, so these calls
    // rely on syncing_ to keep the initial state from being written back.
    applyLayout();
    applySortIndicator();
    applySelection();
}

TrackTable::~TrackTable() = default;

void TrackTable::applyTheme() {
    // Remembers the colour that was applied. paintEvent compares against it, so without this every
    // paint would set the theme again.
    themedPanel_ = Theme::panel();
    applyTableTheme(*this);
}

// Touches nothing but the table passed in, so it suits any QTableView. The viewport gets the
// palette too, because it is the widget that the rows are painted on.
void TrackTable::applyTableTheme(QTableView& table) {
    const QColor panel = Theme::panel();
    QPalette fill = table.palette();
    fill.setColor(QPalette::Base, panel);
    fill.setColor(QPalette::Window, panel);
    table.setPalette(fill);
    table.viewport()->setPalette(fill);
    const QColor ink = Theme::labelText(), line = Theme::panelIsLight() ? QColor(0, 0, 0, 30) : QColor(255, 255, 255, 20);
    auto rgba = [](const QColor& c) {
        // Style sheets accept alpha as 0 to 255, so the line colour for a light panel becomes
        // "rgba(0,0,0,30)".
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    table.horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView { background: transparent; border: none; }"
                       "QHeaderView::section { background: transparent; color: %1; border: none;"
                       " border-bottom: 1px solid %2; border-right: 1px solid %2;"
                       " padding-left: 6px; font-family: 'Noto Sans'; font-size: 11px; font-weight: 600; }")
            .arg(rgba(ink), rgba(line)));
}

void TrackTable::paintEvent(QPaintEvent* event) {
    // A theme applied since the last paint: the rows' fill and the header follow.
    if (Theme::panel() != themedPanel_) applyTheme();
    {
        // The viewport is marked opaque, so Qt doesn't clear it and this fill must cover the whole
        // exposed area, including below the last row. The inner block ends this painter before
        // QTableView opens its own, since a widget can have only one active painter.
        QPainter p(viewport());
        p.fillRect(event->rect(), themedPanel_);
    }
    QTableView::paintEvent(event);
}

int TrackTable::spinnerPhase() const { return SpinnerClock::shared().phase; }

// The signal doesn't say what changed, so each part is compared with its applied copy. Handlers
// that write to the library set that copy first, and so find nothing to redo here.
void TrackTable::modelChanged() {
    if (library_.columns() != appliedLayout_) applyLayout();
    if (library_.sortOrder() != appliedSort_) applySortIndicator();
    if (library_.selection() != appliedSelection_) applySelection();
}

// Lays the columns out from left to right. The places before i are already final and a move from
// further right doesn't disturb them: to get C A B from A B C, the first step moves C to the front
// and the others need none. Hidden columns take part too, so visual positions match those in the
// layout.
void TrackTable::applyLayout() {
    syncing_ = true;
    const ColumnLayout layout = library_.columns();
    QHeaderView* header = horizontalHeader();
    const auto& columns = layout.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int logical = int(columns[i].column);
        const int from = header->visualIndex(logical);
        if (from != int(i)) header->moveSection(from, int(i));
        header->setSectionHidden(logical, !layout.isShown(columns[i].column));
        header->resizeSection(logical,
                              int(std::lround(TrackColumns::clampedWidth(columns[i].column, columns[i].width))));
        // The section is back at its plain width, so the extra must read 0. Otherwise fillWidth()
        // could find its result unchanged and never add the room again.
        extra_[std::size_t(logical)] = 0;
    }
    appliedLayout_ = layout;
    syncing_ = false;
    // Runs last because it reads appliedLayout_ and sets and clears syncing_ itself.
    fillWidth();
}

bool TrackTable::viewportEvent(QEvent* event) {
    // The viewport's own resize also covers a scroll bar appearing or going, which changes the
    // room without resizing the table.
    if (event->type() == QEvent::Resize) fillWidth();
    return QTableView::viewportEvent(event);
}

void TrackTable::fillWidth() {
    // The room the stored widths leave goes to the columns without a
    // maximum, in proportion to their widths (the rest to the first), as a
    // table on the desktop fills its width. Shown widths only: the stored
    // layout keeps the user's widths.
    const auto& columns = appliedLayout_.columns();
    // For example, a viewport of 800 with 600 stored leaves 200 spare. Flexible columns of 100 and
    // 200 get 66 and 133, and the 1 left over goes to the first, making it 67.
    int stored = 0, flexible = 0;
    for (const auto& c : columns) {
        if (!appliedLayout_.isShown(c.column)) continue;
        const int w = int(std::lround(TrackColumns::clampedWidth(c.column, c.width)));
        stored += w;
        if (!TrackColumns::info(c.column).maxWidth) flexible += w;
    }
    // Columns wider than the viewport leave nothing to share, and the table scrolls sideways. The
    // same holds when each shown column has a maximum: the table then ends before the edge.
    const int spare = flexible > 0 ? std::max(0, viewport()->width() - stored) : 0;
    std::array<int, TrackTable::columnCount> extra{};
    int given = 0, first = -1;
    for (const auto& c : columns) {
        if (!appliedLayout_.isShown(c.column) || TrackColumns::info(c.column).maxWidth) continue;
        const int w = int(std::lround(TrackColumns::clampedWidth(c.column, c.width)));
        // Widened to 64 bits before multiplying, so the product can't overflow. The division
        // rounds down, so the shares never add up to more than spare.
        const int share = int(std::int64_t(spare) * w / flexible);
        extra[std::size_t(c.column)] = share;
        given += share;
        if (first < 0) first = int(c.column);
    }
    if (first >= 0) extra[std::size_t(first)] += spare - given;
    if (extra == extra_) return;
    syncing_ = true;
    QHeaderView* header = horizontalHeader();
    for (const auto& c : columns) {
        const auto i = std::size_t(c.column);
        // Skipping unchanged extras relies on the header already showing the current stored
        // widths, which applyLayout() or the user's own drag has seen to.
        if (extra[i] == extra_[i]) continue;
        header->resizeSection(int(c.column), int(std::lround(TrackColumns::clampedWidth(c.column, c.width))) + extra[i]);
    }
    extra_ = extra;
    syncing_ = false;
}

void TrackTable::applySortIndicator() {
    const auto& order = library_.sortOrder();
    appliedSort_ = order;
    // Section -1 hides the arrow. With several sort keys only the first one shows.
    if (order.empty())
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    else
        horizontalHeader()->setSortIndicator(int(order.front().column),
                                             order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Ids that aren't showing have no row and are skipped, yet they stay in the library's selection
// and in appliedSelection_, so they don't count as a difference later.
void TrackTable::applySelection() {
    const auto& ids = library_.selection();
    appliedSelection_ = ids;
    std::vector<int> rows;
    rows.reserve(ids.size());
    for (qint64 id : ids)
        if (auto r = model_->rowOf(id)) rows.push_back(*r);
    std::sort(rows.begin(), rows.end());
    // Runs of neighbouring rows become one range: select-all is one.
    QItemSelection selection;
    // Rows 2, 3, 4 and 8 become the ranges 2 to 4 and 8 to 8.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.append(QItemSelectionRange(model_->index(rows[i], 0), model_->index(rows[j], columnTotal - 1)));
        i = j + 1;
    }
    // Without the flag selectionEdited() would run and write back only the rows showing, losing
    // selected tracks that the list currently leaves out.
    syncing_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// Takes over a selection the user made. It is built from visible rows only, so an edit here drops
// any selected ids that aren't showing.
void TrackTable::selectionEdited() {
    if (syncing_) return;
    std::vector<qint64> ids;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (const LibraryTrack* t = model_->track(r)) ids.push_back(t->id);
    std::sort(ids.begin(), ids.end());
    LibraryViewModel::Selection set(ids.begin(), ids.end()); // sorted input: linear
    // Set before the library is, so that the change signal which follows finds the view up to
    // date.
    appliedSelection_ = set;
    if (set != library_.selection()) library_.selection = std::move(set);
}

// A click on the leading column turns its direction; any other column goes to the front,
// ascending, and the earlier keys break ties. From artist, a click on bpm gives bpm then artist,
// and a second click makes bpm descending.
void TrackTable::headerClicked(int logical) {
    if (logical < 0 || logical >= columnTotal) return;
    auto order = library_.sortOrder();
    const TrackColumn c = columnOf(logical);
    if (!order.empty() && order.front().column == c) {
        order.front().ascending = !order.front().ascending;
    } else {
        // Removes the column's older key, so none appears twice. The cap of three below then drops
        // the key used longest ago.
        std::erase_if(order, [&](const TrackSortKey& k) { return k.column == c; });
        order.insert(order.begin(), TrackSortKey{c, true});
        if (order.size() > 3) order.resize(3);
    }
    library_.sortOrder = std::move(order);
    // The header can move its arrow on a click by itself, so it is set again from the actual
    // order.
    applySortIndicator();
}

void TrackTable::sectionResized(int logical, int, int newSize) {
    // A new size of 0 comes from hiding a section, not from a drag, and must not be stored as a
    // width.
    if (syncing_ || logical < 0 || logical >= columnTotal || newSize == 0) return;
    const TrackColumn c = columnOf(logical);
    // The user's width is the shown one less the room this column was given.
    const int extra = extra_[std::size_t(logical)];
    // A column stored at 100 with 66 extra shows 166. Dragged to 186, it stores 120 if its limits
    // allow that. Beyond a limit, the section is set back to the limit plus its extra.
    const int clamped = int(std::lround(TrackColumns::clampedWidth(c, newSize - extra)));
    if (clamped + extra != newSize) {
        syncing_ = true;
        horizontalHeader()->resizeSection(logical, clamped + extra);
        syncing_ = false;
    }
    ColumnLayout layout = library_.columns();
    layout.setWidth(c, clamped);
    appliedLayout_ = layout;
    // A drag that ends at the stored width writes nothing. fillWidth() then shares out the room
    // again, as the drag has changed what is spare.
    if (layout != library_.columns()) library_.columns = std::move(layout);
    fillWidth();
}

void TrackTable::sectionMoved(int logical, int, int newVisual) {
    if (syncing_ || logical < 0 || logical >= columnTotal) return;
    ColumnLayout layout = library_.columns();
    // newVisual counts hidden sections as well, and so does the layout's order, so the position
    // carries over unchanged.
    layout.move(columnOf(logical), std::size_t(std::max(0, newVisual)));
    appliedLayout_ = layout;
    library_.columns = std::move(layout);
}

void TrackTable::fillHeaderMenu(QMenu& menu) {
    for (const auto& info : TrackColumns::all()) {
        QString title = QString::fromUtf8(info.title.data(), int(info.title.size()));
        // A single ampersand would mark the next letter as a shortcut; doubled, it is shown as
        // itself.
        QAction* action = menu.addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(library_.columns().isShown(info.column));
        action->setEnabled(info.canHide);
        const std::string id(info.id);
        // Connected after setChecked(), so that setting the initial tick doesn't count as a choice
        // by the user.
        connect(action, &QAction::toggled, this, [this, id](bool on) {
            ColumnLayout layout = library_.columns();
            if (layout.setVisibility(id, on ? ColumnLayout::Visibility::visible : ColumnLayout::Visibility::hidden))
                library_.columns = std::move(layout);
            // Runs even when setVisibility() reports nothing to store, so the header ends up
            // matching the library either way.
            applyLayout();
        });
    }
}

namespace {
// The table's interface uses std::set while TrackMenu takes the library's own selection type, so
// the ids are copied across.
TrackMenu::Ids menuIds(const std::set<qint64>& ids) { return {ids.begin(), ids.end()}; }
} // namespace

std::vector<LibraryTrack> TrackTable::selectedTracks(const std::set<qint64>& ids) const {
    return TrackMenu::tracksInTableOrder(menuIds(ids), library_);
}

std::vector<TrackMenuItem> TrackTable::menu(const std::set<qint64>& ids) const {
    // automix is handed over as it is now; data() gives null if the controller is gone, which the
    // menu's entries allow for.
    return TrackMenu::items(menuIds(ids), library_, automix.data(), onLoad_);
}

void TrackTable::styleMenu(QMenu& menu) {
    QPalette pal = menu.palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, Theme::panel());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(role, Theme::text());
        // Must follow the line above, which sets the colour for every state including disabled.
        pal.setColor(QPalette::Disabled, role, Theme::dimText());
    }
    pal.setColor(QPalette::Highlight, Theme::deckA());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    menu.setPalette(pal);
}

// Calls itself for submenus, so each level gets the same palette and the nesting can go to any
// depth. The parent menu owns the submenus that addMenu() creates.
void TrackTable::fillMenu(QMenu& menu, const std::vector<TrackMenuItem>& items) {
    styleMenu(menu);
    for (const TrackMenuItem& item : items) {
        QString text = item.text;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        switch (item.kind) {
        case TrackMenuItem::Kind::divider: menu.addSeparator(); break;
        case TrackMenuItem::Kind::submenu: fillMenu(*menu.addMenu(text), item.children); break;
        case TrackMenuItem::Kind::action: {
            // After a tab Qt draws the hint right-aligned and binds nothing.
            QAction* action = menu.addAction(item.hint.isEmpty() ? text : text + u'\t' + item.hint);
            if (item.destructive) action->setProperty("destructive", true);
            // The call is copied into the connection. openMenuAt() returns while the menu is still
            // open and its item list is gone by then, so a reference would dangle.
            QObject::connect(action, &QAction::triggered, &menu, [call = item.call] {
                if (call) call();
            });
            break;
        }
        }
    }
}

// Empty below the last row and right of the last column. TrackMenu has no items for an empty set,
// so a right click there opens nothing.
std::set<qint64> TrackTable::actedOnAt(QPoint viewportPoint) const {
    const int row = rowAt(viewportPoint.y());
    if (row < 0 || columnAt(viewportPoint.x()) < 0) return {};
    const auto ids = actedOn(row);
    return {ids.begin(), ids.end()};
}

// popup() returns at once, unlike exec(), so the menu lives on the heap and is deleted when it
// closes. The returned pointer is good only until then, and is null when there was nothing to
// show.
QMenu* TrackTable::openMenuAt(QPoint viewportPoint) {
    const auto items = menu(actedOnAt(viewportPoint));
    if (items.empty()) return nullptr;
    auto* popup = new DestructiveMenu(this);
    popup->setObjectName(QStringLiteral("trackMenu"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*popup, items);
    popup->popup(viewport()->mapToGlobal(viewportPoint));
    return popup;
}

// A right press never reaches QTableView, so right-clicking an unselected row acts on that row
// while the selection stays.
void TrackTable::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    // Qt would move the selection here; the menu acts on it as it is.
    setFocus(Qt::MouseFocusReason);
    openMenuAt(event->position().toPoint());
    event->accept();
}

void TrackTable::keyPressEvent(QKeyEvent* event) {
    // Shift is let through, so it deletes as well. With Ctrl, Alt or Meta the key goes on to Qt's
    // own handling.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        TrackMenu::deleteSelection(library_);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// With 3, 7 and 9 selected, a click on 7 gives 7, 3, 9 and a click on 5 gives just 5.
// primaryAction() relies on the clicked track coming first. A row that no longer exists gives
// nothing.
std::vector<qint64> TrackTable::actedOn(int row) const {
    const LibraryTrack* t = model_->track(row);
    if (!t) return {};
    const auto& selection = library_.selection();
    if (!selection.count(t->id)) return {t->id};
    // The clicked row first, then the rest of the selection.
    std::vector<qint64> ids{t->id};
    for (qint64 id : selection)
        if (id != t->id) ids.push_back(id);
    return ids;
}

void TrackTable::rate(int row, std::int64_t rating) {
    auto ids = actedOn(row);
    // Without an onRate handler the click changes nothing; the table doesn't write ratings itself.
    if (ids.empty() || !onRate) return;
    onRate(ids, rating);
}

// Loads only the first id, even when several rows are selected. nullopt leaves the choice of deck
// to the callback.
void TrackTable::primaryAction(const std::vector<qint64>& ids) {
    if (ids.empty() || !onLoad_) return;
    auto track = library_.track(ids.front());
    if (!track) return;
    onLoad_(*track, std::nullopt);
}

QRect TrackTable::cellRect(int row, TrackColumn column) const {
    // An empty rectangle makes the updates below do nothing when the column is hidden.
    if (isColumnHidden(int(column))) return {};
    return visualRect(model_->index(row, int(column)));
}

std::pair<int, int> TrackTable::visibleRows() const {
    const int first = rowAt(0);
    // With no rows the pair is {0, -1}, so a loop from first to last doesn't run.
    if (first < 0) return {0, -1};
    int last = rowAt(viewport()->height() - 1);
    // The list ends above the viewport's bottom edge, so the last row is the last one visible.
    if (last < 0) last = model_->rowCount() - 1;
    return {first, last};
}

// Goes through all the visible rows without stopping at a match, because several tracks can share
// one artwork file. Rows out of sight need nothing, as they are painted when scrolled in.
void TrackTable::thumbnailReady(const QString& path) {
    auto [first, last] = visibleRows();
    for (int r = first; r <= last; ++r)
        if (const LibraryTrack* t = model_->track(r))
            if (t->hasArtwork && library_.artworkURL(*t) == path) viewport()->update(cellRect(r, TrackColumn::title));
}

// Repaints only the BPM cells whose track is being analysed, since a tick comes often. A hidden
// table or column costs nothing beyond the first test.
void TrackTable::spinnerTick() {
    if (!isVisible() || isColumnHidden(int(TrackColumn::bpm))) return;
    auto [first, last] = visibleRows();
    for (int r = first; r <= last; ++r)
        if (const LibraryTrack* t = model_->track(r))
            if (TrackCells::bpm(*t, model_->analyzing(*t)).kind == BPMCellLook::Kind::analyzing)
                viewport()->update(cellRect(r, TrackColumn::bpm));
}

} // namespace qf
