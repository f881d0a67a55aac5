#pragma once
// The play history, one night at a time, in the Library tab's content while
// the sidebar shows History: a night picker, the night's count, "Copy
// Tracklist", "Export" (text or CSV), deleting the night, and its plays as a
// table from which a played track loads onto a deck. Follows the library's
// changes (a logged play, a deleted night) and the key notation. Main thread.
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/LibraryTools/HistoryTexts.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace qf {

class EmptyStateView;
class PaintedText;

// The shown night's plays, oldest first.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    HistoryTableModel(DisplaySettings& display, QObject* parent = nullptr);
    void setNight(const PlaySession* night);
    const PlayRecord* play(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    DisplaySettings& display_;
    PlaySession night_;
};

// A borderless header button: an icon of ours, then its title.
class HistoryButton : public QToolButton {
    Q_OBJECT
public:
    HistoryButton(const QString& iconId, const QString& title, QColor ink, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString iconId_;
    QColor ink_;
};

class HistoryView : public QWidget {
    Q_OBJECT
public:
    using LoadFn = std::function<void(const LibraryTrack&, std::optional<int>)>;
    HistoryView(LibraryViewModel& library, LoadFn onLoad, DisplaySettings& display, QWidget* parent = nullptr);

    // The night shown now (null while the history is empty).
    const PlaySession* shownNight() const;
    std::optional<LibraryDate> selectedSession;

    // The delete question for the night shown; accepting deletes it.
    void askToDelete();
    // The track a row's play can load: its track while the library holds it.
    std::optional<LibraryTrack> loadableTrack(int row) const;

    QToolButton* picker() const { return picker_; }
    PaintedText* count() const { return count_; }
    HistoryButton* copyButton() const { return copy_; }
    HistoryButton* exportButton() const { return export_; }
    QToolButton* deleteButton() const { return delete_; }
    QTableView* table() const { return table_; }
    HistoryTableModel& tableModel() { return model_; }
    EmptyStateView* emptyState() const { return empty_; }
    QWidget* header() const { return header_; }

private:
    void refresh();
    void fillPicker();
    void showRowMenu(const QPoint& at);

    LibraryViewModel& library_;
    LoadFn onLoad_;
    DisplaySettings& display_;
    HistoryTableModel model_;
    QWidget* header_;
    QWidget* rule_;
    QToolButton* picker_;
    PaintedText* count_;
    HistoryButton* copy_;
    HistoryButton* export_;
    QToolButton* delete_;
    QTableView* table_;
    EmptyStateView* empty_;
};

} // namespace qf
