#pragma once
// The Automix tab: the queue column (a header strip with "Add Selected",
// "Load Set", the summary and "Clear"; under it the empty state or the list
// of the now-playing row and the queued entries, each with the transition
// into it), a 1-point rule and the transport and options (AutomixControls).
// Files dropped on the column are imported and queued. Made afresh each
// time the tab is shown; reads the controller, the library and the decks,
// which must outlive it. Main thread.
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Foundation/PanelListView.h"
#include "ZentropeUI/Automix/AutomixForecast.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <tuple>
#include <vector>

class QToolButton;
class QMenu;

namespace qf {

class AutomixControls;
class ChipButton;
class DeckViewModel;
class EmptyStateView;
class LibraryViewModel;
class PaintedText;

// The list's rows: the now-playing row while `current` is set, then one per
// queue entry, with the transition lines worked out on each change.
class AutomixQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* mimeType = "application/x-quillfen-automix-entries";

    AutomixQueueModel(AutomixController& automix, LibraryViewModel& library, QObject* parent = nullptr);

    // The queue or current item changed: the rows start again.
    void reload();
    // The deck, plan or settings changed: the lines are worked out again.
    void refreshLines();

    bool hasCurrent() const { return current_.has_value(); }
    const std::optional<AutomixController::Item>& current() const { return current_; }
    // The queue offset of a list row; none for the now-playing row.
    std::optional<int> offset(int row) const;
    const AutomixController::Item* item(int row) const;
    const std::optional<TransitionLine>& line(int row) const;
    LibraryViewModel& library() const { return library_; }
    AutomixController& automix() const { return automix_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // One move() of the dragged entries still queued; the controller's change resets the list.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    std::vector<std::optional<TransitionLine>> workLines() const;

    AutomixController& automix_;
    LibraryViewModel& library_;
    AutomixController::Items items_;
    std::optional<AutomixController::Item> current_;
    std::vector<std::optional<TransitionLine>> lines_; // per queue entry
};

class AutomixQueueDelegate : public QStyledItemDelegate {
public:
    static constexpr int nowPlayingHeight = 36, rowHeight = 32, lineHeight = 18, lineGap = 2, slot = 22, gap = 6;

    AutomixQueueDelegate(AutomixQueueModel& model, std::vector<DeckViewModel*> decks, QObject* parent = nullptr);

    struct RowLayout {
        QRectF line;    // empty without a transition line
        QRectF number;  // queue rows
        QRectF marker;  // a bridge's metronome; empty otherwise
        QRectF play;    // the now-playing row's glyph slot
        QRectF compact; // the compact track row
        double trailingWidth = 0;
    };
    RowLayout layout(const QRect& rect, int row) const;
    // "DECK B" while the current deck indexes the decks; else empty.
    QString deckTag() const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintLine(QPainter& p, const QRectF& r, const TransitionLine& line) const;

    AutomixQueueModel& model_;
    std::vector<DeckViewModel*> decks_;
};

class AutomixQueueList : public PanelListView {
    Q_OBJECT
public:
    AutomixQueueList(AutomixQueueModel& model, std::vector<DeckViewModel*> decks, QWidget* parent = nullptr);
    AutomixQueueModel& queueModel() const { return model_; }
    AutomixQueueDelegate* queueDelegate() const { return delegate_; }
    // None for the now-playing row.
    QMenu* makeRowMenu(int row) override;
    // The queue offsets of the selected rows.
    AutomixController::Positions selectedOffsets() const;
    // Repaints the visible rows whose track is analysing.
    void spinnerTick();

protected:
    void removeSelected() override;

private:
    AutomixQueueModel& model_;
    AutomixQueueDelegate* delegate_;
};

class AutomixView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 30;

    AutomixView(AutomixController& automix, LibraryViewModel& library, std::vector<DeckViewModel*> decks,
                QWidget* parent = nullptr);
    ~AutomixView() override;

    AutomixControls* controls() const { return controls_; }
    ChipButton* addSelectedButton() const { return addSelected_; }
    QToolButton* loadSetButton() const { return loadSet_; }
    QMenu* loadSetMenu() const { return loadSetMenu_; }
    PaintedText* summaryLabel() const { return summary_; }
    ChipButton* clearButton() const { return clear_; }
    QWidget* header() const { return header_; }
    QWidget* body() const { return body_; }
    // Present while the queue is empty and nothing plays.
    EmptyStateView* emptyState() const { return empty_; }
    // Present otherwise.
    AutomixQueueList* list() const { return list_; }
    AutomixQueueModel* queueModel() const { return model_; }
    bool isTargeted() const { return targeted_; }

    // The menu's items for the library's sets, built as it opens.
    void fillLoadSetMenu();
    // The tracks selected in the Library tab, in table order.
    void addSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void controllerChanged();
    void libraryChanged();
    void showBody();
    void refreshHeader();
    void placeChildren();
    void setTargeted(bool targeted);
    void dropFiles(const QList<QUrl>& urls);

    QPointer<AutomixController> automix_;
    LibraryViewModel& library_;
    std::vector<DeckViewModel*> decks_;
    AutomixQueueModel* model_ = nullptr;
    AutomixControls* controls_ = nullptr;
    QWidget* header_ = nullptr;
    ChipButton* addSelected_ = nullptr;
    QToolButton* loadSet_ = nullptr;
    QMenu* loadSetMenu_ = nullptr;
    PaintedText* summary_ = nullptr;
    ChipButton* clear_ = nullptr;
    QWidget* body_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    AutomixQueueList* list_ = nullptr;
    bool targeted_ = false;

    // The values last seen, to tell what a coalesced change touched.
    AutomixController::Items seenQueue_;
    AutomixController::OptionalItem seenCurrent_;
    AutomixController::OptionalInt seenDeck_;
    AutomixController::OptionalPlan seenPlan_;
    AutomixSettings seenSettings_;
    // The library's analysis counts last seen (pending, running, done).
    using AnalysisMark = std::tuple<std::size_t, std::size_t, std::int64_t>;
    AnalysisMark seenAnalysis_{};
};

} // namespace qf
