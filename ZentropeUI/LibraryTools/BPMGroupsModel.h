#pragma once
// The BPM Groups tab's two-level item model: one section per tempo band in
// ascending order, then "No BPM yet" while it has tracks, each with its
// tracks as children. The bands are positions into the library's filtered
// list of shared rows (kept here, so the rows live while shown); regrouped
// only when the band width or those rows change. `collapsed` is the tab's
// own state and lives as long as the model. Main thread.
#include "Library/BPMGrouping.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QAbstractItemModel>

#include <optional>
#include <set>
#include <vector>

namespace qf {

class BPMGroupsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Section {
        double key = 0; // the band's lower bound, or -1 for "No BPM yet"
        const std::vector<std::size_t>* rows = nullptr;
        QString title;
        std::optional<QString> energy; // "avg energy 6.2"
    };

    explicit BPMGroupsModel(LibraryViewModel& library, QObject* parent = nullptr);

    // Regroups when the width or the filtered rows changed; true when it did.
    bool refresh();
    // How many times the tracks were grouped (a test and bench hook).
    int groupingCount() const { return groupings_; }

    LibraryViewModel& library() const { return library_; }
    double width() const { return width_; }
    const BPMGrouping::Indices& bands() const { return bands_; }
    const std::vector<Section>& sections() const { return sections_; }
    std::size_t trackCount() const { return filtered_.size(); }

    std::set<double> collapsed;
    bool isCollapsed(int section) const;

    // The section an index is or belongs to; none for an invalid index.
    std::optional<int> sectionOf(const QModelIndex& index) const;
    bool isSection(const QModelIndex& index) const { return index.isValid() && !index.internalId(); }
    // The track of a row; null for a section.
    const LibraryTrack* track(const QModelIndex& index) const;
    QModelIndex sectionIndex(int section) const { return index(section, 0); }
    // "124–127 BPM, 2 tracks, expanded".
    QString accessibleText(int section) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    void regroup();

    LibraryViewModel& library_;
    TrackList filtered_;
    double width_ = 0;
    bool grouped_ = false;
    int groupings_ = 0;
    BPMGrouping::Indices bands_;
    std::vector<Section> sections_;
};

} // namespace qf
