// The background analysis queue, song structure and automatic hot cues.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Analysis/StructureAnalyzer.h"
#include "Tasks/Tasks.h"

#include <algorithm>

namespace qf {
namespace {

// What a job that ran to its end hands back: for a full analysis, the row
// as the store held it just after the write.
struct JobEnd {
    // Empty after a features-only job, or when the row could not be read back. applyAnalysisResult
    // then works from the row already in memory.
    std::optional<LibraryTrack> analysed;
    std::optional<StructureFeatures> features; // as written, so the structure needs no store read
};

// One job's fixed inputs, taken from the row when it starts.
struct AnalysisJob {
    // All of this is held by value, because the rows in tracks() belong to the main thread and may
    // change or go while the job runs.
    LibraryRepository::TrackID id;
    std::string path;
    bool full;
    BPMRange range;
    TempoStyle style;
};

// Off the main thread; nothing when cancelled. Store write failures are
// ignored: the job still ends. A full job hands back the row as its write
// left it, for the columns the analysis owns.
std::optional<JobEnd> runJob(const AnalysisJob& job, LibraryRepository& repository, LibraryFileWork& work) {
    // A JobEnd with both members empty still means the job ended. Only the missing JobEnd of a
    // cancelled job makes pumpAnalysis report ended as false.
    JobEnd end;
    if (job.full) {
        auto analysis = work.analyze(job.path, job.range, job.style);
        if (analysis) {
            // Features without frames keep the stored blob: those are not known here.
            if (repository.saveAnalysis(*analysis, job.id) && analysis->features && analysis->features->count() > 0)
                end.features = std::move(analysis->features);
        } else if (analysis.error().code == AnalysisError::Code::cancelled) {
            return std::nullopt; // still unanalysed: queued again on the next run
        } else {
            (void)repository.saveAnalysisFailure(analysis.error().description(), job.id);
        }
        // Read back after a failure as well as after a success, so the main thread also gets what
        // saveAnalysisFailure left in the row.
        auto row = repository.track(job.id);
        if (row && *row) end.analysed = std::move(**row);
        return end;
    }
    // The features-only path writes no failure to the row: when the read or the save fails, the
    // job ends with nothing to hand back.
    if (auto features = work.structureFeatures(job.path); features && repository.saveFeatures(*features, job.id))
        end.features = std::move(*features);
    return end;
}

} // namespace

// Puts ids in the full-analysis queue, at the front when urgent and otherwise at the back, in the
// order given. Ids already running and repeats within the list are left out. An id that was
// waiting is moved rather than added twice, even when the call is not urgent.
void LibraryViewModel::enqueueAnalysis(const std::vector<TrackID>& ids, bool urgent) {
    // Recorded before the early return, so a call that queues nothing still leaves its entry.
    analysisRequests_.push_back({ids, urgent});
    std::vector<TrackID> fresh;
    std::unordered_set<TrackID> freshSet;
    for (TrackID id : ids)
        if (!inFlight_.count(id) && freshSet.insert(id).second) fresh.push_back(id);
    if (fresh.empty()) return;

    // Moved ids are in the total already, so only new ones may raise it. With 3 fresh ids of which
    // 2 were waiting, the total grows by 3 - 2 = 1.
    std::int64_t alreadyPending = 0;
    const auto end = std::remove_if(pending_.begin(), pending_.end(), [&](TrackID id) {
        const bool moved = freshSet.count(id) > 0;
        alreadyPending += moved;
        return moved;
    });
    // The old places must go before the insert below, or a moved id would stand in the queue
    // twice.
    pending_.erase(end, pending_.end());
    if (urgent)
        pending_.insert(pending_.begin(), fresh.begin(), fresh.end());
    else
        pending_.insert(pending_.end(), fresh.begin(), fresh.end());
    analysisTotal_ += std::int64_t(fresh.size()) - alreadyPending;
    pumpAnalysis();
}

// Queues the tracks the store lists as needing features, behind all full analyses, since
// pumpAnalysis takes from this queue only when pending_ is empty. A failed store read leaves the
// queues as they were.
void LibraryViewModel::enqueueFeatureCatchUp() {
    ++featureCatchUpRequests_;
    // Starts with the running and waiting ids of both queues. The insert in the loop then rejects
    // those and any id the store lists twice.
    std::unordered_set<TrackID> known(inFlight_.begin(), inFlight_.end());
    known.insert(pending_.begin(), pending_.end());
    known.insert(pendingFeatures_.begin(), pendingFeatures_.end());
    auto ids = repository_->idsNeedingFeatures();
    if (!ids) return;
    std::int64_t added = 0;
    for (TrackID id : *ids)
        if (known.insert(id).second) {
            pendingFeatures_.push_back(id);
            ++added;
        }
    analysisTotal_ += added;
    if (added > 0) pumpAnalysis();
}

// Fills the free job slots, full analyses first, then publishes the progress. It runs after ids
// are queued and again from analysisFinished, so each finished job draws in the next one without a
// separate scheduler.
void LibraryViewModel::pumpAnalysis() {
    while (std::int64_t(inFlight_.size()) < maxConcurrentAnalyses) {
        TrackID id;
        bool full = !pending_.empty();
        if (full) {
            id = pending_.front();
            pending_.pop_front();
        } else if (!pendingFeatures_.empty()) {
            id = pendingFeatures_.front();
            pendingFeatures_.pop_front();
        } else {
            break;
        }
        // Ids can lose their row while they wait. An id can also stand in both queues, as
        // enqueueAnalysis does not look in pendingFeatures_, and come up while its other job runs.
        // Either way it starts nothing and leaves the total, so the progress can still reach its
        // end.
        const auto row = indexByID_.find(id);
        if (row == indexByID_.end() || inFlight_.count(id)) {
            analysisTotal_ = std::max<std::int64_t>(0, analysisTotal_ - 1);
            continue;
        }
        // Entered before the task starts: the loop condition counts it at once, and a second entry
        // for the same id is caught in this same loop.
        inFlight_.insert(id);
        const LibraryTrack& t = tracks()[row->second];
        AnalysisJob job{id, t.path, full, bpmRange(), TempoStyle(t.genre, t.title + " " + t.fileName())};
        // The worker gets the job, the repository and the file work, and touches nothing of the
        // view model. The result is handled in the then callback, which finds the row again by id
        // because its index may have changed.
        Tasks::run(TaskPool::Utility,
                   [job = std::move(job), repository = repository_, work = fileWork_] {
                       return runJob(job, *repository, *work);
                   })
            .then(this, [this, id](TaskResult<std::optional<JobEnd>> r) {
                // A failed task and a cancelled job both take the second branch: the job is
                // counted as done, but its row and cues are left alone.
                if (r && *r)
                    analysisFinished(id, true, std::move((**r).analysed), std::move((**r).features));
                else
                    analysisFinished(id, false, std::nullopt, std::nullopt);
            });
    }
    // Queued ids that all vanished can leave nothing running: the run ends
    // here, not at (n, n).
    if (inFlight_.empty() && pending_.empty() && pendingFeatures_.empty()) return resetAnalysisCounters();
    analysisProgress = analysisTotal_ >= 1 ? OptionalProgress(AnalysisProgress{analysisDone_, analysisTotal_})
                                           : OptionalProgress();
}

// Closes one job on the main thread and either ends the run or starts the next jobs. The id leaves
// inFlight_ first, since both the empty check and the free slot in pumpAnalysis depend on it.
void LibraryViewModel::analysisFinished(TrackID id, bool ended, std::optional<LibraryTrack> analysed,
                                        std::optional<StructureFeatures> features) {
    inFlight_.erase(id);
    ++analysisDone_;
    // Dropped before the result is applied, because applyAnalysisResult may store a new entry
    // under the same id.
    structureCache_.erase(id);
    if (ended) applyAnalysisResult(id, analysed, features);
    if (pending_.empty() && pendingFeatures_.empty() && inFlight_.empty())
        resetAnalysisCounters();
    else
        pumpAnalysis();
}

// Starts from the row in memory and overwrites only what the analysis measures, so a title or
// genre edited during the job survives.
LibraryTrack LibraryViewModel::withAnalysisColumns(LibraryTrack current, const LibraryTrack& analysed) {
    // The store kept an edited grid; a grid edited since keeps too.
    if (!current.gridEdited && !analysed.gridEdited) {
        // These four go together: taking the tempo from one source and the anchor from another
        // would give a grid that matches neither.
        current.bpm = analysed.bpm;
        current.gridAnchor = analysed.gridAnchor;
        current.bpmLow = analysed.bpmLow;
        current.bpmHigh = analysed.bpmHigh;
    }
    current.key = analysed.key;
    current.keyConfidence = analysed.keyConfidence;
    current.energy = analysed.energy;
    current.duration = analysed.duration;
    current.analysisVersion = analysed.analysisVersion;
    current.analysisError = analysed.analysisError;
    return current;
}

// Brings a finished job into the list, the structure cache, the listeners and the cues, in that
// order. A row removed while the job ran is ignored.
void LibraryViewModel::applyAnalysisResult(TrackID id, const std::optional<LibraryTrack>& analysed,
                                           const std::optional<StructureFeatures>& features) {
    const auto it = indexByID_.find(id);
    if (it == indexByID_.end()) return;
    // Only the analysis's own columns come from the job: the row it read may
    // predate an edit made while the result waited for the main thread.
    const LibraryTrack track = analysed ? withAnalysisColumns(tracks()[it->second], *analysed) : tracks()[it->second];
    // The features the job wrote give the structure without a store read.
    if (const auto grid = track.beatGrid(); features && grid && !track.isBridge())
        structureCache_[id] = StructureEntry{grid, track.duration, structureFrom(*features, *grid, track.duration)};
    // A row that keeps its place needs only a signal. One that moved or needs a rebuild goes
    // through the scheduled list refresh.
    switch (replaceRow(track)) {
    case RowChange::inPlace: emit tracksChanged({id}); break;
    case RowChange::moved: scheduleListRefresh(id, false); break;
    case RowChange::rebuild: scheduleListRefresh(id, true); break;
    }
    if (onTrackChanged) onTrackChanged(track);
    // Comes after the cache entry above, so the structure lookup for the cues can use it instead
    // of reading the store.
    addAutoCues(track);
}

// The counts cover one run, which lasts until both queues and inFlight_ are empty. The next run
// starts again from zero.
void LibraryViewModel::resetAnalysisCounters() {
    analysisDone_ = 0;
    analysisTotal_ = 0;
    analysisProgress = std::nullopt;
}

// The stored results are reset and the rows re-read before queueing, so the list shows the tracks
// as unanalysed while they wait.
void LibraryViewModel::reanalyze(const std::vector<TrackID>& ids) {
    (void)repository_->resetAnalysis(ids);
    refreshTracks(ids); // one rebuild at most, however many rows
    enqueueAnalysis(ids, false);
}

void LibraryViewModel::reanalyzeAll() {
    std::vector<TrackID> ids;
    ids.reserve(tracks().size());
    for (const auto& t : tracks()) ids.push_back(t.id);
    reanalyze(ids);
}

// Only waiting ids are dropped. Running jobs finish and apply their results, and the last of them
// resets the counters through analysisFinished.
void LibraryViewModel::cancelAnalysis() {
    pending_.clear();
    pendingFeatures_.clear();
    if (inFlight_.empty()) resetAnalysisCounters();
}

// Takes ids out of both queues and out of the total. An id waiting in both is counted twice here,
// as it was when queued: a total of 10 with 3 entries dropped becomes 7. Jobs already running are
// not stopped.
void LibraryViewModel::dropQueuedAnalyses(const std::vector<TrackID>& ids) {
    const std::unordered_set<TrackID> gone(ids.begin(), ids.end());
    std::int64_t dropped = 0;
    for (auto* queue : {&pending_, &pendingFeatures_}) {
        const auto end = std::remove_if(queue->begin(), queue->end(), [&](TrackID id) { return gone.count(id) > 0; });
        dropped += std::int64_t(queue->end() - end);
        queue->erase(end, queue->end());
    }
    if (dropped == 0) return;
    analysisTotal_ = std::max<std::int64_t>(0, analysisTotal_ - dropped);
    if (pending_.empty() && pendingFeatures_.empty() && inFlight_.empty())
        resetAnalysisCounters();
    else
        analysisProgress = analysisTotal_ >= 1 ? OptionalProgress(AnalysisProgress{analysisDone_, analysisTotal_})
                                               : OptionalProgress();
}

// A track waiting only for features does not count as analysing until its job starts.
bool LibraryViewModel::isAnalyzing(TrackID id) const {
    return inFlight_.count(id) > 0 || std::find(pending_.begin(), pending_.end(), id) != pending_.end();
}

// Returns the cached structure when grid and duration still match, otherwise computes it from the
// stored features. Bridges and tracks without a grid have none and are not cached.
std::optional<TrackStructure> LibraryViewModel::structure(const LibraryTrack& track) {
    if (track.isBridge()) return std::nullopt;
    const auto grid = track.beatGrid();
    if (!grid) return std::nullopt;
    // The entry is checked by value, so a grid edit needs no explicit clearing: moving the tempo
    // from 128 to 128.5 makes the entry miss and the structure is computed again.
    auto same = [&](const StructureEntry& e) {
        return e.grid && e.grid->bpm == grid->bpm && e.grid->anchor == grid->anchor &&
               e.grid->beatsPerBar == grid->beatsPerBar && e.duration == track.duration;
    };
    if (auto it = structureCache_.find(track.id); it != structureCache_.end() && same(it->second))
        return it->second.structure;

    std::optional<TrackStructure> found;
    if (auto features = repository_->features(track.id); features && *features)
        found = structureFrom(**features, *grid, track.duration);
    // An empty answer is cached too, which spares a store read on each call for a track without
    // features. analysisFinished clears it once a job has run.
    structureCache_[track.id] = StructureEntry{grid, track.duration, found};
    return found;
}

// A duration of zero or less is passed on as unknown rather than as a real length.
std::optional<TrackStructure> LibraryViewModel::structureFrom(const StructureFeatures& features, const BeatGrid& grid,
                                                            double duration) {
    return StructureAnalyzer::analyze(features, grid, duration > 0 ? std::optional<double>(duration) : std::nullopt);
}

// On until the user has stored a choice.
bool LibraryViewModel::autoCues() const { return defaults_.boolValue(autoCuesKey).value_or(true); }

void LibraryViewModel::setAutoCues(bool on) {
    announceWillChange();
    defaults_.setBool(autoCuesKey, on);
}

std::vector<HotCue> LibraryViewModel::autoCuePoints(const LibraryTrack& track) {
    const auto s = structure(track);
    if (!s) return {};
    const double start = s->start(), mixIn = s->mixIn(), mixOut = s->mixOut(), halfBar = 0.5 * s->barLength;
    const std::optional<double> drop = s->drop();
    std::vector<HotCue> cues{HotCue(0, start, 0, "Start")};
    // A mix-in within half a bar of the start would nearly repeat the first cue. With start 0.5
    // and half a bar of 1, a mix-in at 1.0 is left out.
    if (start + halfBar < mixIn) cues.emplace_back(1, mixIn, 1, "Mix In");
    // The small tolerance lets through a drop that falls on the mix-in itself despite rounding.
    if (drop && *drop > mixIn - 0.01) cues.emplace_back(2, *drop, 2, "Drop");
    if (mixOut > std::max(mixIn, drop.value_or(0)) + halfBar) cues.emplace_back(3, mixOut, 3, "Mix Out");
    return cues;
}

// Runs after an analysis and acts only on a track without cues. A single existing cue stops it,
// unlike applyAutoCues, which fills the free slots around it.
void LibraryViewModel::addAutoCues(const LibraryTrack& track) {
    if (!autoCues()) return;
    if (!cues(track.id).empty()) return;
    const auto points = autoCuePoints(track);
    if (points.empty()) return;
    for (const HotCue& cue : points) (void)repository_->saveCue(cue, track.id);
    // The cues are read again, so listeners get what was stored even if a save failed.
    if (onCuesChanged) onCuesChanged(track.id, cues(track.id));
}

// The requested form: it ignores the autoCues setting and keeps cues already set. A track with
// slot 0 taken can still gain slots 1 to 3. Ids without a row are skipped.
void LibraryViewModel::applyAutoCues(const std::vector<TrackID>& ids) {
    int counted = 0;
    for (TrackID id : ids) {
        const auto row = track(id);
        if (!row) continue;
        std::set<int> used;
        for (const HotCue& cue : cues(id)) used.insert(cue.slot);
        std::vector<HotCue> free;
        for (const HotCue& cue : autoCuePoints(*row))
            if (!used.count(cue.slot)) free.push_back(cue);
        if (free.empty()) continue;
        for (const HotCue& cue : free) (void)repository_->saveCue(cue, id);
        if (onCuesChanged) onCuesChanged(id, cues(id));
        ++counted;
    }
    // Shown only when not one track had a cue to add; a partial result gives no message.
    if (counted == 0)
        message = QStringLiteral("No phrases found yet for the selected tracks, or their pads 1\u20134 are already set.");
}

} // namespace qf
