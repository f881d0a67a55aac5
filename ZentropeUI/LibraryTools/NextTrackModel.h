#pragma once
// The Next Track tab's list model: the ranked suggestions for the followed
// deck's track at the tempo it plays. Ranks only when its inputs changed
// (the deck, its track, tempo and fader, the filtered rows by pointer), so
// the deck's polls rank nothing. Main thread.
#include "Library/NextTrackRanker.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QAbstractListModel>

#include <optional>

namespace qf {

class NextTrackModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr std::int64_t limit = 100;

    struct Inputs {
        std::size_t deck = 0;
        std::int64_t trackID = 0;
        double trackBPM = 0;
        double tempoPercent = 0;
        bool operator==(const Inputs&) const = default;
    };

    explicit NextTrackModel(LibraryViewModel& library, QObject* parent = nullptr);

    // Ranks `current` against `filtered` when the inputs or the rows (by
    // pointer: a row replaced in place is a change) changed; none empties
    // the list. True when it ranked or emptied.
    bool update(const std::optional<Inputs>& inputs, const TrackList& filtered, const LibraryTrack* current);
    // How many times it ranked (a test and bench hook).
    int rankCount() const { return ranks_; }

    LibraryViewModel& library() const { return library_; }
    const std::vector<NextTrackSuggestion>& suggestions() const { return suggestions_; }
    const NextTrackSuggestion* suggestion(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    LibraryViewModel& library_;
    std::optional<Inputs> inputs_;
    TrackList filtered_;
    bool ranked_ = false;
    int ranks_ = 0;
    std::vector<NextTrackSuggestion> suggestions_;
};

} // namespace qf
