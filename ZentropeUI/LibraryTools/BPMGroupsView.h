#pragma once
// The library panel's "BPM Groups" tab: a toolbar (the band-width chips,
// Collapse/Expand All, the summary) over the filtered library in tempo
// bands, each a collapsible section of compact track rows, with the header
// of the section under the top edge pinned there. Rows load on a double
// click, drag their file and open the track actions menu. Made afresh each
// time the tab is shown; the library must outlive it. Main thread.
#include "ZentropeUI/LibraryTools/BPMGroupsModel.h"
#include "ZentropeUI/LibraryTools/TrackActions.h"

#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <array>

class QToolButton;

namespace qf {

class ChipButton;
class EmptyStateView;
class PaintedText;

class BPMGroupsDelegate : public QStyledItemDelegate {
public:
    static constexpr int headerHeight = 26, rowHeight = 32, padding = 10, durationWidth = 40;

    explicit BPMGroupsDelegate(BPMGroupsModel& model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // A section's header in `rect`.
    void paintHeader(QPainter& p, const QRectF& rect, int section) const;

private:
    BPMGroupsModel& model_;
};

class BPMGroupsTree;

// The header of the section whose rows cross the list's top edge.
class PinnedSectionHeader : public QWidget {
public:
    explicit PinnedSectionHeader(BPMGroupsTree& tree);
    std::optional<int> section() const { return section_; }
    void showSection(std::optional<int> section);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    BPMGroupsTree& tree_;
    std::optional<int> section_;
};

class BPMGroupsTree : public QTreeView {
    Q_OBJECT
public:
    BPMGroupsTree(BPMGroupsModel& model, LibraryViewModel& library, TrackActions::LoadFn onLoad,
                  QWidget* parent = nullptr);
    BPMGroupsModel& groups() const { return model_; }
    BPMGroupsDelegate* groupsDelegate() const { return delegate_; }
    PinnedSectionHeader* pinnedHeader() const { return pinned_; }
    // Expands and collapses every section as `collapsed` says.
    void applyCollapsed();
    // Toggles a section's key and applies it.
    void toggleSection(int section);
    // The menu for the row at a viewport point; none on a header.
    QMenu* openMenuAt(QPoint viewportPoint);
    // Places and fills the pinned header for the current scroll position.
    void updatePinned();

    std::function<void()> onCollapsedChanged;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BPMGroupsModel& model_;
    LibraryViewModel& library_;
    TrackActions::LoadFn onLoad_;
    BPMGroupsDelegate* delegate_;
    PinnedSectionHeader* pinned_;
    QModelIndex pressed_;
    QPoint pressedAt_;
};

class BPMGroupsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolbarHeight = 30;

    BPMGroupsView(LibraryViewModel& library, TrackActions::LoadFn onLoad, QWidget* parent = nullptr);

    BPMGroupsModel& groups() const { return *model_; }
    const std::array<ChipButton*, 3>& chips() const { return chips_; }
    QToolButton* collapseButton() const { return collapse_; }
    PaintedText* summaryLabel() const { return summary_; }
    QWidget* toolbar() const { return toolbar_; }
    // Present while there are sections.
    BPMGroupsTree* tree() const { return tree_; }
    // Present otherwise.
    EmptyStateView* emptyState() const { return empty_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void libraryChanged();
    void refreshToolbar();
    void showBody();
    void placeChildren();

    LibraryViewModel& library_;
    TrackActions::LoadFn onLoad_;
    BPMGroupsModel* model_;
    QWidget* toolbar_;
    std::array<ChipButton*, 3> chips_{};
    QToolButton* collapse_;
    PaintedText* summary_;
    BPMGroupsTree* tree_;
    EmptyStateView* empty_ = nullptr;
    bool libraryWasEmpty_ = false;
};

} // namespace qf
