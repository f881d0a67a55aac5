/*
 * Loads tracks, crates and sets into published values and keeps the lists derived from them in
 * step as single tracks change. A reload reads the store, rebuilds the id index, repairs the
 * selections and then refreshes the lists. A changed track takes the cheapest route that works:
 * patched where it stands, moved alone, or a full rebuild. The index, the sort keys and the
 * position tables all count by a track's row in the library list, so they have to change together
 * with it. Deferred changes are gathered into one posted flush.
 */
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Tasks/Clock.h"
#include "Tasks/Tasks.h"

#include <algorithm>

namespace qf {

// Half the processors, with a floor of 1 and a ceiling of 4: 6 processors give 3, 3 give 1, and 8
// or more give 4.
int LibraryViewModel::maxConcurrentAnalysesFor(int processors) {
    if (processors >= 8) return 4;
    return processors > 1 ? processors / 2 : 1;
}

LibraryViewModel::LibraryViewModel(std::unique_ptr<LibraryRepository> repository)
    : LibraryViewModel(std::move(repository), UserDefaults::standard()) {}

std::optional<QString> LibraryViewModel::artworkURL(const LibraryTrack& track) const {
    if (!track.hasArtwork || !artwork_) return std::nullopt;
    return QString::fromStdString(artwork_->url(track.id));
}

// The fallback reads keep a reference to the repository, so it must be in place before they are
// built and must live as long as they do.
LibraryViewModel::LibraryViewModel(std::unique_ptr<LibraryRepository> repository, UserDefaults& defaults,
                                   std::unique_ptr<LibraryReads> reads, QObject* parent,
                                   std::unique_ptr<ArtworkStore> artwork,
                                   std::shared_ptr<LibraryFileWork> fileWork)
    : LibraryLink(parent),
      maxConcurrentAnalyses(maxConcurrentAnalysesFor(Tasks::processorCount())),
      fileWork_(fileWork ? std::move(fileWork) : LibraryFileWork::system()),
      repository_(std::move(repository)),
      artwork_(std::move(artwork)),
      reads_(reads ? std::move(reads) : std::make_unique<RepositoryReads>(*repository_)),
      defaults_(defaults) {
    // A stored bound that is missing, not positive or not a number reads 0 or
    // fails the test, and the default window stays.
    double lower = defaults_.doubleValue(bpmRangeKey);
    // The lower bound alone is stored, by saveBPMRange, and the range is rebuilt from it.
    if (lower > 0) bpmRange.initialize(BPMRange(lower));

    // A layout that decodes as it stands is assigned, and so written back
    // once; one that needed mending is taken without writing; data that does
    // not decode leaves the defaults.
    if (auto data = defaults_.data(columnsKey)) {
        if (auto decoded = ColumnLayout::fromJson(*data)) {
            if (decoded->mended)
                columns.initialize(decoded->layout);
            else
                columns = decoded->layout;
        }
    }

    // The analysis queue below is picked from the tracks this call loads, so it has to come first.
    reload();
    reloadHistory();

    std::vector<TrackID> queued;
    for (const auto& t : tracks())
        if (t.needsAnalysis()) queued.push_back(t.id);
    enqueueAnalysis(queued, false);
    enqueueFeatureCatchUp();
}

LibraryViewModel::~LibraryViewModel() = default;

void LibraryViewModel::reload() {
    // Each step assigns as soon as its read succeeds; the first failure
    // skips the rest, which keep their old values.
    auto fail = [this](const LibraryRepository::Error& error) {
        log::error(log::Category::LibraryUI, "Reload failed: " + error.description());
        message = QStringLiteral("Couldn’t read the library: ") + QString::fromStdString(error.description());
    };
    // The reads sit in a lambda so that a failure leaves just this block. The index, the
    // selections and the lists below are still brought in line with whatever was assigned before
    // the failure.
    [&] {
        auto all = reads_->allTracks();
        if (!all) return fail(all.error());
        tracks = std::move(*all);
        // The keys are reset directly after the tracks, so both agree on row numbers even if a
        // later read fails.
        keys_.reset(tracks());

        auto allCrates = reads_->allCrates();
        if (!allCrates) return fail(allCrates.error());
        crates = std::move(*allCrates);

        auto allSets = reads_->allSets();
        if (!allSets) return fail(allSets.error());
        sets = std::move(*allSets);

        // Collected aside and swapped in whole: if the third crate can't be read, the old
        // membership of all crates stays.
        std::unordered_map<CrateID, std::vector<TrackID>> members;
        for (const auto& crate : crates()) {
            auto ids = reads_->trackIDsInCrate(crate.id);
            if (!ids) return fail(ids.error());
            members[crate.id] = std::move(*ids);
        }
        crateTrackIDs_ = std::move(members);
    }();

    rebuildIndex();

    const auto& all = sets();
    auto hasSet = [&](SetID id) { return std::any_of(all.begin(), all.end(), [&](const DJSet& s) { return s.id == id; }); };
    // A selected set that is gone is cleared first, and the next test then picks the first set. A
    // selection that survives keeps its id, so its tracks are reloaded explicitly.
    if (selectedSetID() && !hasSet(*selectedSetID())) selectedSetID = std::nullopt;
    if (!selectedSetID())
        selectedSetID = all.empty() ? OptionalID() : OptionalID(all.front().id);
    else
        loadSelectedSet();

    if (sidebar().kind == SidebarItem::Kind::crate) {
        const auto& list = crates();
        CrateID id = sidebar().crateID;
        if (std::none_of(list.begin(), list.end(), [&](const Crate& c) { return c.id == id; }))
            sidebar = SidebarItem::allTracks();
    }

    refreshVisible();
}

void LibraryViewModel::reloadHistory() {
    // A failed read shows as an empty history and, unlike reload, sets no message.
    auto records = reads_->history();
    historySessions = PlaySession::group(records ? std::move(*records) : std::vector<PlayRecord>());
}

// Must run whenever the track list is replaced, since a stale row number would return another
// track. The smart counts go too, as they were counted over the old list.
void LibraryViewModel::rebuildIndex() {
    smartCounts_.clear();
    indexByID_.clear();
    const auto& list = tracks();
    indexByID_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) indexByID_[list[i].id] = i;
}

std::optional<LibraryTrack> LibraryViewModel::track(TrackID id) const {
    auto it = indexByID_.find(id);
    if (it == indexByID_.end()) return std::nullopt;
    return tracks()[it->second];
}

std::vector<HotCue> LibraryViewModel::cues(TrackID id) {
    auto list = reads_->cues(id);
    return list ? std::move(*list) : std::vector<HotCue>();
}

// An id not in the index is ignored without a signal. Otherwise the lists are updated before the
// signals, so a listener already reads the new record.
void LibraryViewModel::replace(const LibraryTrack& track) {
    if (!indexByID_.count(track.id)) return;
    switch (replaceRow(track)) {
    case RowChange::inPlace: break;
    case RowChange::moved: emit visibleListRebuilt(); break;
    case RowChange::rebuild: refreshLists(true); break;
    }
    emit tracksChanged({track.id});
    if (onTrackChanged) onTrackChanged(track);
}

LibraryViewModel::RowChange LibraryViewModel::replaceRow(const LibraryTrack& track) {
    const std::size_t row = indexByID_.at(track.id);
    // Held by value because the old record is still needed for the counts and the sort comparison
    // after its row is overwritten.
    const TrackList::Row old = tracks().row(row);
    // Where the row stands in the lists, read before its keys change.
    const LibraryDate now = dateFromSecondsSince1970(WallClock::secondsSinceEpoch());
    const auto inSidebar = sidebarTest(now);
    const TrackFilter f = effectiveFilter();
    const bool filtering = f.isActive();
    // The search text comes from the keys by row, not from the argument. The old record must
    // therefore be tested before the keys are replaced, and the new one after.
    auto passes = [&](const LibraryTrack& t) { return !filtering || f.matches(t, keys_.searchText(row, f.field, tracks())); };
    const bool wasInSidebar = inSidebar(*old), wasPassing = passes(*old);

    tracks.modify([&](Tracks& list) { list.set(row, track); });
    keys_.replace(row, track);
    // Each cached smart count follows the one row (out with the old, in with
    // the new) rather than recounting the library: analysis results arrive
    // one by one and the sidebar reads every count on each.
    for (auto it = smartCounts_.begin(); it != smartCounts_.end();) {
        const Crate* smart = nullptr;
        if (!isSmart(it->first, &smart)) {
            it = smartCounts_.erase(it);
            continue;
        }
        // With a count of 12, an old record that matched and a new one that doesn't add 0 - 1,
        // giving 11. Both are tested at the same instant, so passing time can't skew the
        // difference.
        it->second += std::int64_t(smart->rules->matches(track, now)) - std::int64_t(smart->rules->matches(*old, now));
        ++it;
    }

    const auto& order = setTracks();
    if (std::any_of(order.begin(), order.end(), [&](const LibraryTrack& t) { return t.id == track.id; })) {
        Tracks copy = order;
        for (std::size_t i = 0; i < copy.size(); ++i)
            if (copy[i].id == track.id) copy.set(i, tracks().row(row));
        setTracks = std::move(copy);
    }

    const bool isPassing = passes(track);
    // Equal sort values are enough to keep the place, because ties follow library order and the
    // row number hasn't changed.
    bool keepsPlace = wasInSidebar == inSidebar(track) && wasPassing == isPassing;
    for (const auto& key : sortOrder())
        keepsPlace = keepsPlace && TrackListKeys::sameSortValue(*old, track, key.column);
    if (keepsPlace && patchLists(row)) return RowChange::inPlace;
    // The filtered list ignores the sidebar, while the visible one needs both tests passed. An
    // empty answer means the row couldn't be moved alone.
    if (auto moved = moveRow(row, isPassing, isPassing && inSidebar(track)))
        return *moved ? RowChange::moved : RowChange::inPlace;
    return RowChange::rebuild;
}

bool LibraryViewModel::patchLists(std::size_t row) {
    const TrackList::Row& r = tracks().row(row);
    auto put = [&](Published<Tracks>& list, const std::vector<std::int32_t>& positions) {
        if (row >= positions.size()) return false;
        const std::int32_t p = positions[row];
        if (p == -1) return true; // not in this list
        if (p < 0) return false;  // in it more than once
        // The id check catches a list that changed since its positions were numbered; writing
        // there would overwrite another track.
        if (std::size_t(p) >= list().size() || list()[std::size_t(p)].id != r->id) return false;
        list.modify([&](Tracks& l) { l.set(std::size_t(p), r); });
        return true;
    };
    return put(visibleTracks, visiblePositions_) && put(filteredTracks, filteredPositions_);
}

namespace {
// Renumbers the places of the rows from `from` on.
void renumber(const std::vector<std::uint32_t>& rows, std::vector<std::int32_t>& positions, std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) positions[rows[i]] = std::int32_t(i);
}
} // namespace

// Returns nothing when a rebuild is needed, false when the visible order stays as it was, and true
// when it changed. The tests that return nothing come before the first edit, so a refusal leaves
// the lists untouched.
std::optional<bool> LibraryViewModel::moveRow(std::size_t row, bool inFiltered, bool inVisible) {
    // Only where the sidebar's rows stand in index order and the lists are
    // those of the last rebuild; a plain crate keeps its members' order.
    const Crate* crate = nullptr;
    if (listsStale_ || (sidebar().kind == SidebarItem::Kind::crate && !isSmart(sidebar().crateID, &crate)))
        return std::nullopt;
    const std::size_t n = tracks().size();
    if (visiblePositions_.size() != n || filteredPositions_.size() != n || visibleRows_.size() != visibleTracks().size() ||
        filteredRows_.size() != filteredTracks().size() || visiblePositions_[row] < -1)
        return std::nullopt;
    const TrackList::Row& r = tracks().row(row);
    const auto index = std::uint32_t(row);
    // Lists written from outside since the rebuild: their places say nothing.
    const std::int32_t f = filteredPositions_[row], v = visiblePositions_[row];
    if ((f >= 0 && filteredTracks()[std::size_t(f)].id != r->id) || (v >= 0 && visibleTracks()[std::size_t(v)].id != r->id))
        return std::nullopt;

    // The filtered list: library order.
    if (const std::int32_t at = filteredPositions_[row]; at >= 0 && inFiltered) {
        filteredTracks.modify([&](Tracks& l) { l.set(std::size_t(at), r); });
    } else if (at >= 0) {
        // Rows, tracks and positions are parallel and shrink together. Taking place 2 out of rows
        // 0, 3, 5, 8 leaves 0, 3, 8, and renumbering from 2 gives row 8 its new place 2.
        filteredRows_.erase(filteredRows_.begin() + at);
        filteredTracks.modify([&](Tracks& l) { l.erase(std::size_t(at)); });
        filteredPositions_[row] = -1;
        renumber(filteredRows_, filteredPositions_, std::size_t(at));
    } else if (inFiltered) {
        // The rows ascend, so a binary search finds the gap: row 4 goes to place 2 in 0, 3, 5, 8.
        const auto place = std::size_t(std::lower_bound(filteredRows_.begin(), filteredRows_.end(), index) - filteredRows_.begin());
        filteredRows_.insert(filteredRows_.begin() + std::ptrdiff_t(place), index);
        filteredTracks.modify([&](Tracks& l) { l.insert(place, r); });
        renumber(filteredRows_, filteredPositions_, place);
    }

    // The visible list: the sort's order, ties in library order.
    const std::int32_t was = visiblePositions_[row];
    if (was < 0 && !inVisible) return false;
    std::size_t from = visibleRows_.size();
    if (was >= 0) {
        // The row leaves before its new place is sought, so it isn't compared with itself and the
        // place counts in the shortened list.
        visibleRows_.erase(visibleRows_.begin() + was);
        visibleIDs_.erase(visibleIDs_.begin() + was);
        visiblePositions_[row] = -1;
        from = std::size_t(was);
    }
    std::optional<std::size_t> place;
    if (inVisible) {
        place = keys_.sortedPlace(visibleRows_, index, sortOrder(), tracks());
        visibleRows_.insert(visibleRows_.begin() + std::ptrdiff_t(*place), index);
        visibleIDs_.insert(visibleIDs_.begin() + std::ptrdiff_t(*place), r->id);
        // Places before the lower of the two keep their numbers; a move from 5 to 2 renumbers from
        // 2.
        from = std::min(from, *place);
    }
    if (place && was >= 0 && std::size_t(was) == *place) {
        visiblePositions_[row] = was;
        visibleTracks.modify([&](Tracks& l) { l.set(*place, r); });
        return false; // back where it was
    }
    // Erase comes before insert because the place was found without the row. Doing both in one
    // modify keeps the half-moved list from being published.
    visibleTracks.modify([&](Tracks& l) {
        if (was >= 0) l.erase(std::size_t(was));
        if (place) l.insert(*place, r);
    });
    renumber(visibleRows_, visiblePositions_, from);
    return true;
}

void LibraryViewModel::scheduleListRefresh(TrackID id, bool rebuild) {
    (rebuild ? listsStale_ : visibleMoved_) = true;
    deferredIDs_.push_back(id);
    // Posted once per turn; a post dropped by a reset of the queue (tests) is made again.
    if (listRefreshPosted_ && listRefreshSince_ == MainQueue::resetCount()) return;
    listRefreshPosted_ = true;
    listRefreshSince_ = MainQueue::resetCount();
    // The guarded pointer turns the posted call into nothing if the model is destroyed before the
    // queue reaches it.
    MainQueue::post([self = QPointer<LibraryViewModel>(this)] {
        if (self) self->flushListRefresh();
    });
}

void LibraryViewModel::flushListRefresh() {
    // The posted flag, the ids and the move flag are cleared before any signal, so a change
    // scheduled by a listener posts a new flush instead of being lost.
    listRefreshPosted_ = false;
    std::vector<qint64> ids(deferredIDs_.begin(), deferredIDs_.end());
    deferredIDs_.clear();
    const bool moved = visibleMoved_;
    visibleMoved_ = false;
    // A rebuild takes in any pending move, so one of the two suffices. The changed ids follow
    // last, once the lists are current.
    if (listsStale_)
        refreshLists(true);
    else if (moved)
        emit visibleListRebuilt();
    if (!ids.empty()) emit tracksChanged(ids);
}

void LibraryViewModel::saveBPMRange() { defaults_.setDouble(bpmRangeKey, bpmRange().lower); }

} // namespace qf
