#pragma once
// The Set Planner tab: the sets column (new, select, rename, delete), the
// running order (sort chips, bridges, Automix, a list of positions with the
// transition into each row) and the set's charts. Owns no data: every change
// goes through the library model, whose setTracks comes back. Made afresh
// each time the tab is shown; the library must outlive it. Main thread.
#include "Library/LibraryTrack.h"
#include "Library/SetPlanner.h"
#include "ZentropeUI/Foundation/PanelListView.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace qf {

class ChipButton;
class DJSetRowsHost;
class EmptyStateView;
class GlyphButton;
class LibraryViewModel;
class PaintedText;
class SetChartView;
struct DJSet;

// The running order's rows, by position (a set may hold a track twice).
class SetOrderModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* mimeType = "application/x-quillfen-set-positions";

    explicit SetOrderModel(QObject* parent = nullptr);
    void setTracks(std::vector<LibraryTrack> tracks);
    const std::vector<LibraryTrack>& tracks() const { return tracks_; }
    const std::vector<SetTransition>& transitions() const { return transitions_; }
    const LibraryTrack* track(int row) const;
    // The step into row `row`; none for the first.
    const SetTransition* transitionInto(int row) const;

    // Set by the view: a move of positions before a row of the list as it was.
    std::function<void(const std::set<std::size_t>&, std::int64_t)> onMove;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The positions, and the tracks' files beside them.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    std::vector<LibraryTrack> tracks_;
    std::vector<SetTransition> transitions_;
};

class SetOrderDelegate : public QStyledItemDelegate {
public:
    SetOrderDelegate(SetOrderModel& model, LibraryViewModel& library, QObject* parent = nullptr);

    std::function<void(const SetTransition&, std::int64_t)> onInsertBridge;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The "Add Bridge" rectangle of a row drawn in `rect`; empty when it has none.
    QRectF addBridgeRect(const QRect& rect, int row) const;

private:
    SetOrderModel& model_;
    LibraryViewModel& library_;
};

class SetOrderList : public PanelListView {
    Q_OBJECT
public:
    using LoadFn = std::function<void(const LibraryTrack&, std::optional<int>)>;
    SetOrderList(SetOrderModel& model, LibraryViewModel& library, LoadFn onLoad, QWidget* parent = nullptr);
    SetOrderDelegate* orderDelegate() const { return delegate_; }
    std::set<std::size_t> selectedPositions() const;
    QMenu* makeRowMenu(int row) override;

protected:
    void removeSelected() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SetOrderModel& model_;
    LibraryViewModel& library_;
    LoadFn onLoad_;
    SetOrderDelegate* delegate_;
};

// One set in the sets column: painted, no focus; a single click selects
// after the double-click interval, a double click renames.
class SetRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 26, inset = 10, outside = 6;
    SetRow(std::int64_t id, const QString& name, bool selected, QWidget* parent = nullptr);
    std::int64_t id() const { return id_; }
    QString name() const { return name_; }
    bool isSelected() const { return selected_; }
    // The field while renaming; null otherwise.
    QLineEdit* field() const { return field_; }
    QLineEdit* openField(const QString& text);
    // The rounded rectangle, in this widget's coordinates.
    QRectF backRect() const;

    std::function<void()> onSelect, onRename, onDelete;
    QMenu* makeMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF textRect() const;
    std::int64_t id_;
    QString name_;
    bool selected_;
    QLineEdit* field_ = nullptr;
    QTimer click_;
};

class SetPlannerView : public QWidget {
    Q_OBJECT
public:
    using LoadFn = SetOrderList::LoadFn;
    using InsertBridgeFn = std::function<void(const SetTransition&, std::int64_t)>;
    static constexpr int setsWidth = 170, chartWidth = 330, chartInset = 8, headerHeight = 30;

    SetPlannerView(LibraryViewModel& library, LoadFn onLoad, InsertBridgeFn onInsertBridge,
                   std::function<void()> onInsertAllBridges, std::function<void()> onAutomix,
                   QWidget* parent = nullptr);
    ~SetPlannerView() override;

    // View state.
    std::optional<std::int64_t> renaming() const { return renaming_; }
    QString renameText() const { return renameText_; }
    bool isTargeted() const { return targeted_; }

    GlyphButton* newSetButton() const { return plus_; }
    std::vector<SetRow*> setRows() const;
    SetRow* setRow(std::int64_t id) const;
    const std::array<ChipButton*, 3>& sortChips() const { return sortChips_; }
    PaintedText* summaryLabel() const { return summary_; }
    ChipButton* bridgeChip() const { return bridgeChip_; }
    ChipButton* automixChip() const { return automixChip_; }
    QWidget* orderColumn() const { return orderColumn_; }
    // Present while a set with tracks is shown.
    SetOrderList* list() const { return list_; }
    SetOrderModel* orderModel() const { return model_; }
    // Present otherwise.
    EmptyStateView* emptyState() const { return empty_; }
    SetChartView* chart() const { return chart_; }
    QWidget* chartColumn() const { return chartColumn_; }

    // The plus button's flow: a new set whose row opens in the field.
    void newSet();
    void startRename(std::int64_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void libraryChanged();
    void rebuildSets();
    void refreshOrder();
    void refreshHeader();
    void showBody();
    void submitRename(std::int64_t id);
    void setTargeted(bool targeted);

    LibraryViewModel& library_;
    LoadFn onLoad_;
    InsertBridgeFn onInsertBridge_;
    std::function<void()> onInsertAllBridges_, onAutomix_;
    std::optional<std::int64_t> renaming_;
    QString renameText_;
    bool renameEdited_ = false;
    bool targeted_ = false;

    GlyphButton* plus_ = nullptr;
    QWidget* setsContent_ = nullptr;
    QVBoxLayout* setsBox_ = nullptr;
    std::vector<SetRow*> rows_;
    QWidget* orderColumn_ = nullptr;
    std::array<ChipButton*, 3> sortChips_{};
    PaintedText* summary_ = nullptr;
    ChipButton* bridgeChip_ = nullptr;
    ChipButton* automixChip_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyBox_ = nullptr;
    SetOrderModel* model_ = nullptr;
    SetOrderList* list_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    QWidget* chartColumn_ = nullptr;
    SetChartView* chart_ = nullptr;

    // What was last shown, to tell what a coalesced change touched.
    std::vector<DJSet> seenSets_;
    std::optional<std::int64_t> seenSelected_;
    std::vector<LibraryTrack> seenTracks_;
    bool built_ = false;
};

} // namespace qf
