#pragma once
// The library's track table: a QTableView over TrackTableModel, which reads
// the library model's visible rows in place (shared rows, never copies) and
// resets only when the visible list is rebuilt; one changed track redraws
// its row. Every cell is painted by TrackCellDelegate at a fixed row height.
// Selection, sort order and the column layout live in the library model and
// are bound both ways; the view never sorts. Main thread.
#include "ZentropeUI/Browser/TrackMenu.h"
#include "ZentropeUI/Foundation/ThinScrollBars.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class QMenu;

namespace qf {

class AutomixController;

class TrackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TrackTableModel(LibraryViewModel& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The file URLs of the rows, once each, in table order.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    LibraryViewModel& library() const { return library_; }
    // Null outside the rows.
    const LibraryTrack* track(int row) const;
    // The row showing a track id, through a map built on first use after a reset.
    std::optional<int> rowOf(qint64 id) const;

    // Whether a track waits for or is in analysis (the integrator connects
    // the library's queue); nothing analyses without it.
    std::function<bool(qint64)> isAnalyzing;
    // The clock of the "Last Played" phrases.
    std::function<LibraryDate()> now = libraryNow;

    bool analyzing(const LibraryTrack& track) const { return isAnalyzing && isAnalyzing(track.id); }

private:
    void rebuilt();
    void rowsChanged(const std::vector<qint64>& ids);

    LibraryViewModel& library_;
    int rows_ = 0; // the visible rows as of the last reset
    mutable std::optional<std::unordered_map<qint64, int>> rowOf_;
};

class TrackTable;

class TrackCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackCellDelegate(TrackTable& table);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The star 1–5 under a point of a rating cell, or 0.
    static int starAt(const QRect& cell, QPoint at);

private:
    TrackTable& table_;
};

class TrackTable : public QTableView {
    Q_OBJECT
public:
    using LoadFn = std::function<void(const LibraryTrack&, std::optional<int>)>;
    static constexpr int rowHeight = 28;
    static constexpr int thumbnailSize = 22;
    static constexpr std::size_t columnCount = 13; // TrackColumns::all()

    TrackTable(LibraryViewModel& library, LoadFn onLoad, QWidget* parent = nullptr);
    ~TrackTable() override;

    TrackTableModel& tableModel() const { return *model_; }
    LibraryViewModel& library() const { return library_; }

    // A new rating for the ids given (the integrator connects setRating).
    std::function<void(const std::vector<qint64>& ids, std::int64_t rating)> onRate;

    // What the menu's Automix items queue into; they do nothing without it.
    QPointer<AutomixController> automix;

    // The visible tracks among `ids`, in table order.
    std::vector<LibraryTrack> selectedTracks(const std::set<qint64>& ids) const;
    // The context menu's items for an acted-on set (none for the empty set).
    std::vector<TrackMenuItem> menu(const std::set<qint64>& ids) const;
    // The items as QActions: text, a tab, then the hint (drawn, never bound);
    // "&" doubled; destructive items carry the property DestructiveMenu reads.
    static void fillMenu(QMenu& menu, const std::vector<TrackMenuItem>& items);
    // The theme's colours on a menu (a menu is a window of its own and
    // inherits none).
    static void styleMenu(QMenu& menu);
    // The menu for the row under a viewport point, opened with popup() so
    // the app's timers keep running; none outside the rows.
    QMenu* openMenuAt(QPoint viewportPoint);
    // The acted-on set of a right-click at a viewport point.
    std::set<qint64> actedOnAt(QPoint viewportPoint) const;
    // The rating write-through: the whole selection when the row is selected, else the row.
    void rate(int row, std::int64_t rating);
    // The primary action on an acted-on set: loads its first track onto a free deck.
    void primaryAction(const std::vector<qint64>& ids);
    // The acted-on set of a row: the selection when the row is selected, else the row.
    std::vector<qint64> actedOn(int row) const;

    // The header's column menu: one check per column, Title fixed.
    void fillHeaderMenu(QMenu& menu);
    // The rectangle of a cell in the viewport; empty for a hidden column.
    QRect cellRect(int row, TrackColumn column) const;
    int spinnerPhase() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // A right press opens the menu and leaves the selection as it is.
    void mousePressEvent(QMouseEvent* event) override;
    // Delete and Backspace: the Delete command on the selection.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyTheme();

public:
    // The panel's fill, the text ink and the header's look of the track
    // table, on any table (the history's too), for the theme in use.
    static void applyTableTheme(QTableView& table);

private:
    void applyLayout();
    void fillWidth();
    void applySortIndicator();
    void applySelection();
    void modelChanged();
    void selectionEdited();
    void headerClicked(int logical);
    void sectionResized(int logical, int oldSize, int newSize);
    void sectionMoved(int logical, int oldVisual, int newVisual);
    void thumbnailReady(const QString& path);
    void spinnerTick();
    std::pair<int, int> visibleRows() const;

    LibraryViewModel& library_;
    LoadFn onLoad_;
    TrackTableModel* model_;
    TrackCellDelegate* delegate_;
    bool syncing_ = false; // a write of ours is under way: no feedback
    ColumnLayout appliedLayout_;
    // Per logical column, the room added to its stored width so the columns
    // fill the table (only columns without a maximum take any).
    std::array<int, columnCount> extra_{};
    LibraryViewModel::SortOrder appliedSort_;
    LibraryViewModel::Selection appliedSelection_;
    QColor themedPanel_;
};

} // namespace qf
