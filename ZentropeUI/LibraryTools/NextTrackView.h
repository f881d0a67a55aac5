#pragma once
// The library panel's "Next Track" tab: a toolbar (follow the active deck
// or pin one, the followed track's title and details, the pill legend) over
// the filtered library ranked against the followed deck's track at the tempo
// it plays, at most 100 rows: score bar, compact track row, tempo-change
// pill, key relation and phrase lengths. Changes that arrive together rank
// once, on the next event-loop turn. Made afresh each time the tab is shown;
// the decks, the library and the notifier must outlive it. Main thread.
#include "ZentropeUI/LibraryTools/NextTrackModel.h"
#include "ZentropeUI/LibraryTools/TrackActions.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace qf {

class AppModel;
class ChipButton;
class DeckViewModel;
class DisplaySettings;
class EmptyStateView;
class ObservableObject;
class PaintedText;

// The match score as a thin bar: the track (white at 8 %) and the fill.
namespace ScoreBar {
inline constexpr double width = 34, height = 5;
void paint(QPainter& p, const QRectF& frame, double score);
} // namespace ScoreBar

class NextTrackDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 32, spacing = 1, leading = 8, gap = 6;
    static constexpr double pillSlot = 64, keyWidth = 96, phraseWidth = 84;
    static constexpr double trailingWidth = pillSlot + gap + keyWidth + gap + phraseWidth;

    struct RowLayout {
        QRectF score, compact, pill, capsule, key, phrase;
    };

    NextTrackDelegate(NextTrackModel& model, QObject* parent = nullptr);
    RowLayout layout(const QRect& rect, const NextTrackSuggestion& s) const;
    // How many tracks the painter asked for a structure (a test hook).
    std::size_t structureAsks() const { return asked_.size(); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    NextTrackModel& model_;
    mutable std::set<std::int64_t> asked_;
};

class NextTrackList : public QListView {
    Q_OBJECT
public:
    NextTrackList(NextTrackModel& model, TrackActions::LoadFn onLoad, QWidget* parent = nullptr);
    NextTrackDelegate* nextDelegate() const { return delegate_; }
    QMenu* openMenuAt(QPoint viewportPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    NextTrackModel& model_;
    TrackActions::LoadFn onLoad_;
    NextTrackDelegate* delegate_;
    QModelIndex pressed_;
    QPoint pressedAt_;
};

class NextTrackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolbarHeight = 30;

    // What the tab follows: the decks in order, the active deck's index, and
    // whoever announces a change of it (the app model).
    struct Decks {
        std::vector<DeckViewModel*> decks;
        std::function<int()> activeDeckIndex;
        ObservableObject* activeSource = nullptr;
    };

    NextTrackView(AppModel& app, LibraryViewModel& library, TrackActions::LoadFn onLoad, QWidget* parent = nullptr);
    NextTrackView(Decks decks, LibraryViewModel& library, TrackActions::LoadFn onLoad, DisplaySettings& display,
                  QWidget* parent = nullptr);

    std::optional<int> pinnedDeck() const { return pinned_; }
    void setPinnedDeck(std::optional<int> deck);
    // The deck followed now; none without decks.
    std::optional<std::size_t> followedDeck() const;

    NextTrackModel& suggestions() const { return *model_; }
    ChipButton* activeChip() const { return active_; }
    const std::vector<ChipButton*>& deckChips() const { return deckChips_; }
    QString shownTitle() const;
    QString shownDetails() const;
    QWidget* legend() const { return legend_; }
    QWidget* toolbar() const { return toolbar_; }
    // Present while there are suggestions.
    NextTrackList* list() const { return list_; }
    // Present otherwise.
    EmptyStateView* emptyState() const { return empty_; }

    // Ranks now if a change is waiting (what the next event-loop turn does).
    void updateNow();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void schedule();
    void refreshToolbar();
    void showBody();
    void placeChildren();

    Decks decks_;
    LibraryViewModel& library_;
    TrackActions::LoadFn onLoad_;
    DisplaySettings& display_;
    std::optional<int> pinned_;
    NextTrackModel* model_;
    QWidget* toolbar_;
    ChipButton* active_;
    std::vector<ChipButton*> deckChips_;
    QWidget* nowPlaying_;
    QWidget* legend_;
    NextTrackList* list_;
    EmptyStateView* empty_ = nullptr;
    QString emptyTitle_;
    bool pending_ = false;
};

} // namespace qf
