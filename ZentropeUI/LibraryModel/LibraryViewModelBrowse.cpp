// The sidebar lists, search, filter, sort, counts, genres and the column layout.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Tasks/Clock.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <unordered_set>

namespace qf {

namespace {
LibraryDate wallNow() { return dateFromSecondsSince1970(WallClock::secondsSinceEpoch()); }

// True for a stored analysis error, or for a finished analysis that found no tempo. A track not
// yet analysed has version 0 and does not count.
bool needsAttention(const LibraryTrack& t) { return t.analysisError || (t.analysisVersion > 0 && !t.bpm); }
} // namespace

// The search text is kept apart from the filter, and here it replaces whatever text the filter
// carries.
TrackFilter LibraryViewModel::effectiveFilter() const {
    TrackFilter f = filter();
    f.text = searchText().toStdString();
    return f;
}

// Sets found in either case: null for an unknown id, otherwise a pointer into the crate list that
// must not be kept once crates is assigned again.
bool LibraryViewModel::isSmart(CrateID crate, const Crate** found) const {
    const auto& list = crates();
    auto it = std::find_if(list.begin(), list.end(), [&](const Crate& c) { return c.id == crate; });
    *found = it == list.end() ? nullptr : &*it;
    return *found && (*found)->isSmart();
}

// Gives the row test for the selected sidebar entry. The returned function owns its copies of the
// rules and the time, so it does not depend on the crate list afterwards, and each row is judged
// against the same moment.
std::function<bool(const LibraryTrack&)> LibraryViewModel::sidebarTest(LibraryDate now) const {
    switch (sidebar().kind) {
    case SidebarItem::Kind::allTracks: break;
    case SidebarItem::Kind::recentlyAdded: {
        const double from = secondsSince1970(now) - recentWindow;
        return [from](const LibraryTrack& t) { return secondsSince1970(t.dateAdded) >= from; };
    }
    case SidebarItem::Kind::needsAttention: return needsAttention;
    // History shows no library rows, so its list is empty.
    case SidebarItem::Kind::history: return [](const LibraryTrack&) { return false; };
    case SidebarItem::Kind::crate: {
        const Crate* crate = nullptr;
        if (isSmart(sidebar().crateID, &crate))
            return [rules = *crate->rules, now](const LibraryTrack& t) { return rules.matches(t, now); };
        break; // a plain crate holds its members by id, whatever their values
    }
    }
    return [](const LibraryTrack&) { return true; };
}

// Returns row indexes into tracks(), before search and filter. A plain crate gives them in the
// order of its member ids, the others in library order.
std::vector<std::uint32_t> LibraryViewModel::baseRows(LibraryDate now) const {
    const auto& list = tracks();
    std::vector<std::uint32_t> rows;
    const auto kind = sidebar().kind;
    const Crate* crate = nullptr;
    if (kind == SidebarItem::Kind::allTracks) {
        rows.resize(list.size());
        for (std::uint32_t r = 0; r < list.size(); ++r) rows[r] = r;
    } else if (kind == SidebarItem::Kind::crate && !isSmart(sidebar().crateID, &crate)) {
        // Members are looked up by id, and those without a row in the library are skipped. A crate
        // with no entry gives an empty list.
        if (auto it = crateTrackIDs_.find(sidebar().crateID); it != crateTrackIDs_.end())
            for (TrackID id : it->second)
                if (auto row = indexByID_.find(id); row != indexByID_.end()) rows.push_back(std::uint32_t(row->second));
    } else {
        const auto test = sidebarTest(now);
        for (std::uint32_t r = 0; r < list.size(); ++r)
            if (test(list[r])) rows.push_back(r);
    }
    return rows;
}

void LibraryViewModel::refreshVisible() { refreshLists(false); }

// Rebuilds two lists from one match pass: filteredTracks covers the whole library whatever the
// sidebar shows, and visibleTracks holds the sidebar's rows, filtered and sorted. Passing true for
// rowChange says that only row values changed, which can spare the rebuild signal.
void LibraryViewModel::refreshLists(bool rowChange) {
    listsStale_ = false;
    const auto& list = tracks();
    std::vector<std::uint32_t> rows = baseRows(wallNow());

    const TrackFilter f = effectiveFilter();
    const bool active = f.isActive();
    std::vector<char> matched;
    if (active) {
        // The words once, then each row's prepared text; the other criteria
        // through the filter itself.
        const std::vector<std::string> words = f.words();
        TrackFilter criteria = f;
        criteria.text.clear();
        // Indexed by library row, not by visible place, so both lists can use it.
        matched.resize(list.size());
        for (std::size_t r = 0; r < list.size(); ++r) {
            // Each word must occur somewhere in the text, in any order. With no words the test
            // passes and the other criteria decide alone.
            const std::string& text = keys_.searchText(r, f.field, list);
            bool ok = std::all_of(words.begin(), words.end(),
                                  [&](const std::string& w) { return text.find(w) != std::string::npos; });
            matched[r] = ok && criteria.matches(list[r], text);
        }
        std::erase_if(rows, [&](std::uint32_t r) { return !matched[r]; });
    }

    // Each row's place in both lists, so a row changed in place is put back
    // without a rebuild.
    Tracks filtered;
    filtered.reserve(active ? rows.size() : 0);
    // -1 marks a row that is not in the list.
    filteredPositions_.assign(list.size(), -1);
    filteredRows_.clear();
    if (active) {
        // With four rows of which 1 and 3 match, filteredPositions_ becomes -1, 0, -1, 1 and
        // filteredRows_ becomes 1, 3. The two arrays are inverses and must be filled together.
        for (std::size_t r = 0; r < list.size(); ++r)
            if (matched[r]) {
                filteredPositions_[r] = std::int32_t(filtered.size());
                filteredRows_.push_back(std::uint32_t(r));
                filtered.push_back(list.row(r));
            }
    } else {
        // Without an active filter the list is the library itself, so each position equals its row
        // number.
        filtered = list;
        filteredRows_.resize(list.size());
        for (std::size_t r = 0; r < list.size(); ++r) {
            filteredPositions_[r] = std::int32_t(r);
            filteredRows_[r] = std::uint32_t(r);
        }
    }
    filteredTracks = std::move(filtered);

    // Sorted after filtering, so only rows that will be shown are compared.
    keys_.sort(rows, sortOrder(), list);
    Tracks visible;
    visible.reserve(rows.size());
    std::vector<TrackID> ids;
    ids.reserve(rows.size());
    visiblePositions_.assign(list.size(), -1);
    for (std::uint32_t r : rows) {
        // A row listed twice has no one place: a change to it rebuilds.
        auto& place = visiblePositions_[r];
        // A row first placed at 2 gets 2; listed again at 5, it turns to -2 and stays there.
        place = place == -1 ? std::int32_t(visible.size()) : -2;
        visible.push_back(list.row(r));
        ids.push_back(list[r].id);
    }
    visibleTracks = std::move(visible);

    // Compared before visibleIDs_ is overwritten, as the old order is needed for the answer.
    const bool reordered = ids != visibleIDs_;
    visibleIDs_ = std::move(ids);
    visibleRows_ = std::move(rows);
    // A pure value change that leaves ids and order alone sends no rebuild signal.
    if (!rowChange || reordered) emit visibleListRebuilt();
}

std::int64_t LibraryViewModel::needsAttentionCount() const {
    const auto& list = tracks();
    return std::count_if(list.begin(), list.end(), needsAttention);
}

// A smart crate is counted over the whole library once and then answered from smartCounts_, which
// reloadCrates clears. A plain crate is simply the number of its member ids, and an unknown crate
// counts 0.
std::int64_t LibraryViewModel::count(CrateID crate) {
    const Crate* found = nullptr;
    if (isSmart(crate, &found)) {
        if (auto it = smartCounts_.find(crate); it != smartCounts_.end()) return it->second;
        const LibraryDate now = wallNow();
        const auto& list = tracks();
        std::int64_t n = std::count_if(list.begin(), list.end(),
                                       [&](const LibraryTrack& t) { return found->rules->matches(t, now); });
        smartCounts_[crate] = n;
        return n;
    }
    auto it = crateTrackIDs_.find(crate);
    return it == crateTrackIDs_.end() ? 0 : std::int64_t(it->second.size());
}

// Collects each distinct genre once. Outer spaces and tabs are cut first, so " House " and "House"
// are one entry, while "house" stays separate because the comparison is exact. Blank genres are
// skipped.
std::vector<std::string> LibraryViewModel::allGenres() const {
    std::vector<std::string> genres;
    std::unordered_set<std::string> seen;
    for (const auto& t : tracks()) {
        const std::string& g = t.genre;
        std::size_t begin = g.find_first_not_of(" \t");
        if (begin == std::string::npos) continue;
        std::size_t end = g.find_last_not_of(" \t");
        std::string trimmed = g.substr(begin, end - begin + 1);
        if (seen.insert(trimmed).second) genres.push_back(std::move(trimmed));
    }
    const QCollator collator = TrackListKeys::textCollator(); // the table's order
    // Stable, so names the collator treats as equal keep the order in which the library first
    // showed them.
    std::stable_sort(genres.begin(), genres.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    return genres;
}

void LibraryViewModel::clearFilters() {
    filter = TrackFilter();
    searchText = QString();
}

// Groups the library-wide filtered list, so the sidebar selection has no effect on the groups.
BPMGrouping::Result LibraryViewModel::bpmGroups() const {
    return BPMGrouping::groups(filteredTracks().toVector(), groupWidth());
}

bool LibraryViewModel::isColumnVisible(std::string_view id) const {
    return columns().visibility(id) != ColumnLayout::Visibility::hidden;
}

// Works on a copy and assigns it only when setVisibility accepts the change; otherwise columns is
// not touched.
void LibraryViewModel::setColumn(std::string_view id, bool visible) {
    ColumnLayout layout = columns();
    if (!layout.setVisibility(id, visible ? ColumnLayout::Visibility::visible : ColumnLayout::Visibility::hidden))
        return;
    columns = std::move(layout);
}

// Pairs of the id used in the layout and the label to show. The array size is part of the type, so
// a new column means changing it here and in the header.
const std::array<std::pair<std::string_view, std::string_view>, 8>& LibraryViewModel::optionalColumns() {
    static const std::array<std::pair<std::string_view, std::string_view>, 8> list = {{{"artist", "Artist"},
                                                                                       {"bpm", "BPM"},
                                                                                       {"key", "Key"},
                                                                                       {"energy", "Energy"},
                                                                                       {"genre", "Genre"},
                                                                                       {"time", "Time"},
                                                                                       {"album", "Album"},
                                                                                       {"added", "Added"}}};
    return list;
}

// An empty result is not written, which keeps the last stored layout.
void LibraryViewModel::saveColumns() {
    QByteArray data = columns().toJson();
    if (!data.isEmpty()) defaults_.setData(columnsKey, data);
}

} // namespace qf
