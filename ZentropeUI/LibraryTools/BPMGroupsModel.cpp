/*
 * Turns the filtered track list into a two-level tree for Qt's item views. refresh() takes a copy
 * of the list and the band width, and regroup() builds sections whose row lists are positions into
 * that copy, so list, bands and sections are replaced together inside one model reset. The level
 * of an index is carried in its internal id: 0 marks a section, and a section number plus one
 * marks a track under that section. The lookups, the painted text and the parent links decode it
 * from there.
 */
#include "ZentropeUI/LibraryTools/BPMGroupsModel.h"

#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"

#include "ZentropeUI/LibraryTools/TrackActions.h"

namespace qf {

BPMGroupsModel::BPMGroupsModel(LibraryViewModel& library, QObject* parent)
    : QAbstractItemModel(parent), library_(library) {
    refresh();
}

bool BPMGroupsModel::refresh() {
    // NaN never equals itself, so the test below counts two NaN widths as the same; a plain
    // comparison would regroup on every call.
    const double width = library_.groupWidth();
    const TrackList& filtered = library_.filteredTracks();
    // Any other change of the library keeps the bands (and the tree's state).
    if (grouped_ && (width == width_ || (width != width && width_ != width_)) && filtered.sharesRows(filtered_))
        return false;
    beginResetModel();
    filtered_ = filtered;
    width_ = width;
    regroup();
    endResetModel();
    return true;
}

void BPMGroupsModel::regroup() {
    grouped_ = true;
    ++groupings_;
    // The sections hold pointers to the row lists inside bands_, so they are rebuilt right after
    // it is replaced; older ones would dangle.
    bands_ = BPMGrouping::indices(filtered_, width_);
    sections_.clear();
    sections_.reserve(bands_.groups.size() + 1);
    const auto energyOf = [this](const std::vector<std::size_t>& rows) {
        std::vector<std::optional<std::int64_t>> energies;
        energies.reserve(rows.size());
        for (std::size_t i : rows) energies.push_back(filtered_[i].energy);
        return LibraryToolsTexts::averageEnergy(energies);
    };
    for (const auto& band : bands_.groups)
        sections_.push_back({band.lower, &band.rows, LibraryToolsTexts::sectionTitle(band.lower, width_),
                             energyOf(band.rows)});
    if (!bands_.unknown.empty())
        sections_.push_back({LibraryToolsTexts::unknownKey, &bands_.unknown,
                             LibraryToolsTexts::sectionTitle(LibraryToolsTexts::unknownKey, width_),
                             energyOf(bands_.unknown)});
}

bool BPMGroupsModel::isCollapsed(int section) const {
    // Collapse state is keyed by the band's lower bound, not by section number, so a band stays
    // collapsed when a regroup moves it to another position. The range test comes first to guard
    // the lookup.
    return section >= 0 && section < int(sections_.size()) && collapsed.count(sections_[std::size_t(section)].key);
}

std::optional<int> BPMGroupsModel::sectionOf(const QModelIndex& index) const {
    if (!index.isValid()) return std::nullopt;
    // A track with internal id 3 belongs to section 2, whatever its row. A section has id 0, and
    // its own row is the answer.
    return index.internalId() ? int(index.internalId() - 1) : index.row();
}

const LibraryTrack* BPMGroupsModel::track(const QModelIndex& index) const {
    if (!index.isValid() || !index.internalId()) return nullptr;
    const std::size_t s = std::size_t(index.internalId() - 1);
    if (s >= sections_.size()) return nullptr;
    const auto& rows = *sections_[s].rows;
    if (index.row() < 0 || std::size_t(index.row()) >= rows.size()) return nullptr;
    // Two steps: the row picks an entry in the section's list, and that entry is a position in
    // filtered_. With rows {3, 7}, row 1 gives filtered_[7].
    return &filtered_[rows[std::size_t(index.row())]];
}

QString BPMGroupsModel::accessibleText(int section) const {
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& s = sections_[std::size_t(section)];
    return LibraryToolsTexts::sectionAccessible(s.title, s.rows->size(), isCollapsed(section));
}

QModelIndex BPMGroupsModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < int(sections_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // Tracks are leaves, so a parent with a non-zero internal id has no children.
    if (parent.internalId() || parent.row() >= int(sections_.size())) return {};
    if (std::size_t(row) >= sections_[std::size_t(parent.row())].rows->size()) return {};
    // The third track of section 0 gets row 2 and internal id 1; adding one keeps section 0's
    // tracks apart from the sections themselves.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex BPMGroupsModel::parent(const QModelIndex& index) const {
    if (!index.isValid() || !index.internalId()) return {};
    return createIndex(int(index.internalId() - 1), 0, quintptr(0));
}

int BPMGroupsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(sections_.size());
    if (parent.internalId() || parent.row() >= int(sections_.size())) return 0;
    return int(sections_[std::size_t(parent.row())].rows->size());
}

int BPMGroupsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant BPMGroupsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (isSection(index)) {
        if (role == Qt::AccessibleTextRole) return accessibleText(index.row());
        return sections_[std::size_t(index.row())].title;
    }
    if (const LibraryTrack* t = track(index)) {
        QString title = QString::fromStdString(t->title);
        // A line break in a title would spill out of a one-line row.
        title.replace(u'\n', u' ');
        return title;
    }
    return {};
}

Qt::ItemFlags BPMGroupsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Never selectable: a row shows no selection highlight.
    if (isSection(index)) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList BPMGroupsModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* BPMGroupsModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<const LibraryTrack*> tracks;
    for (const QModelIndex& i : indexes) tracks.push_back(track(i));
    return TrackActions::fileMimeData(tracks);
}

} // namespace qf
