/*
 * Holds a ranked list of tracks to play next and offers it to a list view for display and
 * dragging. The caller may call update() as often as it likes: the model remembers the last inputs
 * and rows and does work only when they differ. A ranking replaces the whole list within one model
 * reset. The row functions then read from that stored result through suggestion().
 */
#include "ZentropeUI/LibraryTools/NextTrackModel.h"

#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"

#include "ZentropeUI/LibraryTools/TrackActions.h"

namespace qf {

NextTrackModel::NextTrackModel(LibraryViewModel& library, QObject* parent)
    : QAbstractListModel(parent), library_(library) {}

bool NextTrackModel::update(const std::optional<Inputs>& inputs, const TrackList& filtered,
                            const LibraryTrack* current) {
    // ranked_ lets the first call through even when it passes no inputs, which would equal the
    // initial state. Without inputs the rows are not compared, as the list is empty anyway.
    if (ranked_ && inputs == inputs_ && (!inputs || filtered.sharesRows(filtered_))) return false;
    ranked_ = true;
    beginResetModel();
    // Stored even if there is no current track; the list is then empty, and the same call again
    // returns false.
    inputs_ = inputs;
    if (!inputs) filtered_ = TrackList();
    else if (!filtered.sharesRows(filtered_)) filtered_ = filtered;
    suggestions_.clear();
    if (inputs && current) {
        ++ranks_;
        // Ranks at the tempo actually heard: a track of 120 played at +5 percent is matched as
        // 126.
        suggestions_ = NextTrackRanker::rank(*current, LibraryToolsTexts::effectiveBPM(inputs->trackBPM, inputs->tempoPercent),
                                             filtered_, limit);
    }
    endResetModel();
    return true;
}

// Null for a row outside the list. The pointer is into suggestions_, so it is valid only until the
// next ranking.
const NextTrackSuggestion* NextTrackModel::suggestion(int row) const {
    if (row < 0 || std::size_t(row) >= suggestions_.size()) return nullptr;
    return &suggestions_[std::size_t(row)];
}

int NextTrackModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(suggestions_.size());
}

QVariant NextTrackModel::data(const QModelIndex& index, int role) const {
    const NextTrackSuggestion* s = suggestion(index.row());
    if (!s) return {};
    QString title = QString::fromStdString(s->track.title);
    // A line break in a title would break the single-line row.
    title.replace(u'\n', u' ');
    if (role == Qt::DisplayRole) return title;
    if (role == Qt::AccessibleTextRole) return LibraryToolsTexts::scoreAccessible(s->score) + QStringLiteral(", ") + title;
    return {};
}

Qt::ItemFlags NextTrackModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows can be dragged but not selected, as the selectable flag is left out.
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList NextTrackModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Rows without a suggestion are skipped. The collected pointers lead into suggestions_ and are
// used only during this call.
QMimeData* NextTrackModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<const LibraryTrack*> tracks;
    for (const QModelIndex& i : indexes)
        if (const NextTrackSuggestion* s = suggestion(i.row())) tracks.push_back(&s->track);
    return TrackActions::fileMimeData(tracks);
}

} // namespace qf
