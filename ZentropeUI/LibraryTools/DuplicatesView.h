#pragma once
// The duplicates sheet: a window-modal dialog, fixed 860 × 560, listing the
// songs held more than once as cards of their copies, the keeper chosen by a
// click on its row, and "Merge" per song or "Merge All", optionally moving the
// extra files to the Trash. Cards are built as they come within a viewport of
// the visible area, each over a placeholder of its exact height. Found once,
// when shown; later library changes wait for the next opening. "Done",
// Escape and the window's close run `onClose`; the presenter closes the sheet
// with dismiss(). Main thread.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/LibraryTools/DuplicatesSheetModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace qf {

class EmptyStateView;
class PaintedText;

using TrackID = LibraryViewModel::TrackID;

// Heights shared by the placeholders and the cards, so nothing jumps.
namespace DuplicatesLayout {
inline constexpr int cardInset = 10, cardSpacing = 4, headingHeight = 24, rowHeight = 20;
inline constexpr int columnInset = 16, columnSpacing = 10;
int cardHeight(std::size_t copies);
} // namespace DuplicatesLayout

// One copy: its fields at fixed widths, the keeper tinted; a click anywhere
// makes it the keeper.
class DuplicateCopyRow : public QWidget {
    Q_OBJECT
public:
    DuplicateCopyRow(const LibraryTrack& track, std::int64_t cues, bool keeper, std::function<void()> onChoose,
                     QWidget* parent = nullptr);
    // The shown fields after the ring, in order.
    QStringList fields() const;
    QString folderTip() const { return QString::fromStdString(track_.path); }
    bool isKeeper() const { return keeper_; }
    void setKeeper(bool keeper);
    const LibraryTrack& track() const { return track_; }
    std::int64_t cueCount() const { return cues_; }
    QRect folderRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    LibraryTrack track_;
    std::int64_t cues_;
    bool keeper_;
    std::function<void()> onChoose_;
};

class DuplicateCard : public QWidget {
    Q_OBJECT
public:
    DuplicateCard(const DuplicateGroup& group, TrackID keeper, const std::vector<std::int64_t>& cues,
                  std::function<void(TrackID)> onChoose, std::function<void()> onMerge, QWidget* parent = nullptr);
    QString heading() const { return heading_; }
    QPushButton* mergeButton() const { return merge_; }
    QList<DuplicateCopyRow*> rows() const { return rows_; }
    void setKeeper(TrackID keeper);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString heading_;
    QPushButton* merge_ = nullptr;
    QList<DuplicateCopyRow*> rows_;
};

class DuplicatesView : public QDialog {
    Q_OBJECT
public:
    DuplicatesView(LibraryViewModel& library, std::function<void()> onClose, QWidget* parent = nullptr);
    void dismiss();

    DuplicatesSheetModel& model() { return model_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* mergeAllButton() const { return mergeAll_; }
    QCheckBox* trashToggle() const { return trash_; }
    QScrollArea* scrollArea() const { return scroll_; }
    EmptyStateView* emptyState() const { return empty_; }
    // The cards built so far, by group id.
    const std::map<std::int64_t, QPointer<DuplicateCard>>& cards() const { return cards_; }
    DuplicateCard* card(std::int64_t groupID) const;
    // How many copies' cues were read so far.
    int cueReads() const { return cueReads_; }
    // The column's height from the placeholders alone.
    int columnHeight() const;

protected:
    void showEvent(QShowEvent*) override;
    void reject() override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildBody();
    void placeCards();
    void buildVisibleCards();
    void sync();
    void askTrash();
    void askMergeAll();

    LibraryViewModel& library_;
    std::function<void()> onClose_;
    DuplicatesSheetModel model_;
    bool refreshed_ = false;
    bool dismissing_ = false;
    QLabel* subtitle_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* mergeAll_ = nullptr;
    QCheckBox* trash_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    std::map<std::int64_t, QPointer<DuplicateCard>> cards_;
    int cueReads_ = 0;
};

} // namespace qf
