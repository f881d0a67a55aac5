#pragma once
// The library screen's model: the whole library in memory (tracks, crates
// and their members, sets, the play history by night), the browser's state
// (sidebar, search, filter, sort, columns, selection) and the lists the
// table shows. It owns the store and is the one way the screen reaches it.
//
// Edits that change one row go through replace() (one row in place, the
// lists rebuilt, onTrackChanged told); edits that add, remove or regroup
// rows call reload(). Views repaint on changed(); the track table also hears
// visibleListRebuilt() (reset the rows) or tracksChanged(ids) (redraw those
// rows only), so a 100,000-row table need not reset for one edit.
//
// Files: LibraryViewModel.cpp (creation, reload, rows, look-ups),
// LibraryViewModelBrowse.cpp (sidebar lists, search, filter, sort, counts,
// genres, columns), LibraryViewModelSets.cpp (sets and the running order),
// LibraryViewModelCrates.cpp, LibraryViewModelHistory.cpp, LibraryViewModelMerge.cpp,
// LibraryViewModelAnalysis.cpp (the analysis queue, song structure and
// automatic cues), LibraryViewModelImport.cpp (the import pipeline),
// LibraryViewModelWatch.cpp (the watched folder), LibraryViewModelEdits.cpp
// (tempo, grid and hot-cue edits with undo; the decks' cue edits),
// LibraryViewModelTags.cpp (tags, ratings, colours, removal and showing
// files).
//
// Main thread only.
#include "Analysis/BPMRange.h"
#include "Analysis/TrackStructure.h"
#include "Library/ArtworkStore.h"
#include "Library/BPMGrouping.h"
#include "Library/Crate.h"
#include "Library/DJSet.h"
#include "Library/DuplicateFinder.h"
#include "Library/FolderWatcher.h"
#include "Library/HotCue.h"
#include "Library/LibraryRepository.h"
#include "Library/LibraryTrack.h"
#include "Library/PlaySession.h"
#include "Library/RemovedTracksSnapshot.h"
#include "Library/SetPlanner.h"
#include "Library/TagEdit.h"
#include "Library/TrackFilter.h"
#include "Model/Published.h"
#include "Model/UndoManager.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/LibraryModel/LibraryFileWork.h"
#include "ZentropeUI/LibraryModel/LibraryLink.h"
#include "ZentropeUI/LibraryModel/LibraryReads.h"
#include "ZentropeUI/LibraryModel/TrackColumns.h"
#include "ZentropeUI/LibraryModel/TrackList.h"
#include "ZentropeUI/LibraryModel/TrackListKeys.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qf {

class LibraryViewModel : public LibraryLink {
    Q_OBJECT
    Q_PROPERTY(Tracks tracks READ tracks WRITE tracks NOTIFY changed)
    Q_PROPERTY(Crates crates READ crates WRITE crates NOTIFY changed)
    Q_PROPERTY(Tracks visibleTracks READ visibleTracks WRITE visibleTracks NOTIFY changed)
    Q_PROPERTY(SidebarItem sidebar READ sidebar WRITE sidebar NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE searchText NOTIFY changed)
    Q_PROPERTY(qf::TrackFilter filter READ filter WRITE filter NOTIFY changed)
    Q_PROPERTY(double groupWidth READ groupWidth WRITE groupWidth NOTIFY changed)
    Q_PROPERTY(qf::ColumnLayout columns READ columns WRITE columns NOTIFY changed)
    Q_PROPERTY(Tracks filteredTracks READ filteredTracks WRITE filteredTracks NOTIFY changed)
    Q_PROPERTY(Sets sets READ sets WRITE sets NOTIFY changed)
    Q_PROPERTY(OptionalID selectedSetID READ selectedSetID WRITE selectedSetID NOTIFY changed)
    Q_PROPERTY(Tracks setTracks READ setTracks WRITE setTracks NOTIFY changed)
    Q_PROPERTY(SortOrder sortOrder READ sortOrder WRITE sortOrder NOTIFY changed)
    Q_PROPERTY(Selection selection READ selection WRITE selection NOTIFY changed)
    Q_PROPERTY(OptionalText importStatus READ importStatus WRITE importStatus NOTIFY changed)
    Q_PROPERTY(OptionalProgress analysisProgress READ analysisProgress WRITE analysisProgress NOTIFY changed)
    Q_PROPERTY(OptionalText message READ message WRITE message NOTIFY changed)
    Q_PROPERTY(bool showDuplicates READ showDuplicates WRITE showDuplicates NOTIFY changed)
    Q_PROPERTY(OptionalIDs tagEditorIDs READ tagEditorIDs WRITE tagEditorIDs NOTIFY changed)
    Q_PROPERTY(Sessions historySessions READ historySessions WRITE historySessions NOTIFY changed)
    Q_PROPERTY(OptionalText watchedFolder READ watchedFolder WRITE watchedFolder NOTIFY changed)
    Q_PROPERTY(OptionalText watchNotice READ watchNotice WRITE watchNotice NOTIFY changed)
    Q_PROPERTY(qf::BPMRange bpmRange READ bpmRange WRITE bpmRange NOTIFY changed)
public:
    using TrackID = LibraryRepository::TrackID;
    using CrateID = LibraryRepository::CrateID;
    using SetID = LibraryRepository::SetID;

    // What the sidebar has selected.
    struct SidebarItem {
        enum class Kind { allTracks, recentlyAdded, needsAttention, history, crate };
        Kind kind = Kind::allTracks;
        CrateID crateID = 0; // for `crate` only

        static SidebarItem allTracks() { return {}; }
        static SidebarItem recentlyAdded() { return {Kind::recentlyAdded}; }
        static SidebarItem needsAttention() { return {Kind::needsAttention}; }
        static SidebarItem history() { return {Kind::history}; }
        static SidebarItem crate(CrateID id) { return {Kind::crate, id}; }
        bool operator==(const SidebarItem& o) const {
            return kind == o.kind && (kind != Kind::crate || crateID == o.crateID);
        }
    };

    // Progress of the background analysis queue.
    struct AnalysisProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        // done / total, 0 when total is 0 or less; not clamped.
        double fraction() const { return total > 0 ? double(done) / double(total) : 0; }
        bool operator==(const AnalysisProgress&) const = default;
    };

    using Tracks = TrackList; // rows shared between the lists
    using Crates = std::vector<Crate>;
    using Sets = std::vector<DJSet>;
    using SortOrder = std::vector<TrackSortKey>;
    using Selection = std::set<TrackID>;
    using OptionalID = std::optional<SetID>;
    using OptionalText = std::optional<QString>;
    using OptionalIDs = std::optional<std::vector<TrackID>>;
    using OptionalProgress = std::optional<AnalysisProgress>;
    using Sessions = std::vector<PlaySession>;

    // The store's lower bound of the detection window.
    static constexpr const char* bpmRangeKey = "analysis.bpmRangeLower";
    static constexpr const char* columnsKey = "library.tableColumns";
    // How far back "Recently added" reaches, inclusive: 14 days.
    static constexpr double recentWindow = 1209600;

    // Runs the creation steps over an open store; never fails (an unreadable
    // store leaves a notice in `message`). `reads` defaults to the store's
    // own; `defaults` to the standard user defaults. Without an artwork
    // store no track has an artwork URL. `fileWork` (analysis, tag reads)
    // defaults to the system's.
    explicit LibraryViewModel(std::unique_ptr<LibraryRepository> repository, UserDefaults& defaults,
                              std::unique_ptr<LibraryReads> reads = nullptr, QObject* parent = nullptr,
                              std::unique_ptr<ArtworkStore> artwork = nullptr,
                              std::shared_ptr<LibraryFileWork> fileWork = nullptr);
    explicit LibraryViewModel(std::unique_ptr<LibraryRepository> repository);
    ~LibraryViewModel() override;

    LibraryRepository& repository() const { return *repository_; }
    const ArtworkStore* artwork() const { return artwork_.get(); }
    // The thumbnail's path when the track has artwork, whether or not the
    // file is there; nothing otherwise.
    std::optional<QString> artworkURL(const LibraryTrack& track) const;
    std::optional<QString> artworkPath(const LibraryTrack& track) const override { return artworkURL(track); }

    // ---- published state (every assignment announced; rules as noted) ----
    Published<Tracks> tracks{this};   // reload() (store order) and replace() only
    Published<Crates> crates{this};   // reload(): position, then id
    Published<Tracks> visibleTracks{this}; // the table's rows
    Published<SidebarItem> sidebar{this, SidebarItem::allTracks(), &LibraryViewModel::refreshVisible};
    Published<QString> searchText{this, QString(), &LibraryViewModel::refreshVisible};
    Published<TrackFilter> filter{this, TrackFilter(), &LibraryViewModel::refreshVisible};
    Published<double> groupWidth{this, 4.0}; // the BPM Groups tab's band width
    Published<ColumnLayout> columns{this, ColumnLayout(), &LibraryViewModel::saveColumns};
    Published<Tracks> filteredTracks{this}; // the whole library through search and filter
    Published<Sets> sets{this};             // reload(): creation time, then id
    Published<OptionalID> selectedSetID{this, std::nullopt, &LibraryViewModel::loadSelectedSet};
    Published<Tracks> setTracks{this};      // the selected set's running order
    Published<SortOrder> sortOrder{this, SortOrder(), &LibraryViewModel::refreshVisible};
    Published<Selection> selection{this};
    Published<OptionalText> importStatus{this};
    Published<OptionalProgress> analysisProgress{this}; // absent: the queue is idle
    Published<OptionalText> message{this};              // the one-line notice
    Published<bool> showDuplicates{this, false};
    Published<OptionalIDs> tagEditorIDs{this};          // absent: the tag editor is closed
    Published<Sessions> historySessions{this};          // newest night first
    Published<OptionalText> watchedFolder{this};        // the folder's path
    Published<OptionalText> watchNotice{this};
    Published<BPMRange> bpmRange{this, BPMRange::defaultRange(), &LibraryViewModel::saveBPMRange};

    // ---- plain fields ----
    QPointer<UndoManager> undoManager; // the window's; never owned
    std::function<void(const LibraryTrack&)> onTrackChanged; // after replace() changed a row
    std::function<void(TrackID, const std::vector<HotCue>&)> onCuesChanged; // after a track's cues were written
    // The most analysis jobs at once, from the processor count.
    const int maxConcurrentAnalyses;
    static int maxConcurrentAnalysesFor(int processors);

    // ---- the library ----
    // Re-reads tracks, crates, sets and memberships and brings the selected
    // set, the sidebar and the lists in line.
    void reload();
    // The nights of every stored play; none when the store fails.
    void reloadHistory();
    // Constant time; absent when the id is not in the library.
    std::optional<LibraryTrack> track(TrackID id) const override;
    // Ordered by slot; empty when the store fails.
    std::vector<HotCue> cues(TrackID id) override;
    // One row re-read from the store by the caller: overwritten in place,
    // mirrored into the running order, the lists rebuilt, then
    // onTrackChanged. An id not in the library changes nothing.
    void replace(const LibraryTrack& track);

    const std::unordered_map<TrackID, std::size_t>& indexByID() const { return indexByID_; }
    const std::unordered_map<CrateID, std::vector<TrackID>>& crateTrackIDs() const { return crateTrackIDs_; }
    const std::unordered_map<CrateID, std::int64_t>& smartCounts() const { return smartCounts_; }

    // ---- the analysis queue ----
    // Queues full analyses, at the front when urgent; ids whose job runs now
    // are left out, ids already queued move. Every call is also recorded.
    void enqueueAnalysis(const std::vector<TrackID>& ids, bool urgent) override;
    struct AnalysisRequest {
        std::vector<TrackID> ids;
        bool urgent;
        bool operator==(const AnalysisRequest&) const = default;
    };
    const std::vector<AnalysisRequest>& analysisRequests() const { return analysisRequests_; }
    int featureCatchUpRequests() const { return featureCatchUpRequests_; }

    // ---- analysis jobs, song structure, automatic cues (LibraryViewModelAnalysis.cpp) ----
    // Jobs run on the utility pool, at most maxConcurrentAnalyses at once,
    // and write their result to the store; on the main thread the analysis's
    // own columns go onto the row as it is then (so an edit made while the
    // result waited stays), which is put in place and handed on, then the
    // automatic cues. Results that move rows
    // rebuild the lists once per turn of the main queue. A job that ends
    // after the model is gone leaves its result in the store only.
    static constexpr const char* autoCuesKey = "analysis.autoCues";
    // Clears the stored analysis of the ids and queues them again, not urgent.
    void reanalyze(const std::vector<TrackID>& ids);
    void reanalyzeAll();
    // Drops every queued job; running ones finish and still save.
    void cancelAnalysis();
    // In flight or queued for a full analysis.
    bool isAnalyzing(TrackID id) const override;
    // Queued ids of removed tracks leave both queues; the total shrinks by
    // the jobs dropped.
    void dropQueuedAnalyses(const std::vector<TrackID>& ids);
    // From the stored features, the grid and the duration; cached per grid
    // and duration. Nothing for a bridge track or one without a grid.
    std::optional<TrackStructure> structure(const LibraryTrack& track) override;
    // The setting: absent or not a Boolean reads as on.
    bool autoCues() const;
    void setAutoCues(bool on);
    // "Start", "Mix In", "Drop", "Mix Out" on pads 1-4, each when the
    // structure allows it; empty without a structure.
    std::vector<HotCue> autoCuePoints(const LibraryTrack& track);
    // Fills the free pads 1-4 of the tracks with their automatic cues,
    // whatever the setting; a notice when no track got one.
    void applyAutoCues(const std::vector<TrackID>& ids);

    const std::deque<TrackID>& pendingAnalyses() const { return pending_; }
    const std::deque<TrackID>& pendingFeatureJobs() const { return pendingFeatures_; }
    const std::unordered_set<TrackID>& analysesInFlight() const { return inFlight_; }
    std::int64_t analysisDone() const { return analysisDone_; }
    std::int64_t analysisTotal() const { return analysisTotal_; }

    // ---- importing (LibraryViewModelImport.cpp) ----
    using ImportDone = std::function<void(std::vector<LibraryTrack>)>;
    // Expands folders, reads and inserts the files not yet stored (four at
    // a time), reloads once and queues what needs analysis. `done` gets the
    // tracks of every given file in expanded order, known ones included; it
    // is not called once the model is gone. Quiet: no notice in `message`.
    void importFiles(const std::vector<std::string>& paths, bool quiet, ImportDone done = {});
    // Imports the files of the exported music library; returns at once.
    void importFromMusicApp();
    // Tracks with a tempo map, in library order.
    std::vector<LibraryTrack> bridgeTracks() const;
    // Stores a rendered bridge file as a generated track (replacing any track
    // at that path, in one transaction), reloads and returns the library's
    // copy (the inserted row when the reload lists none). A store error goes
    // to `message` and gives none.
    std::optional<LibraryTrack> addGeneratedTrack(const std::string& path, const ImportedMetadata& metadata,
                                                  const TempoMap& tempoMap, std::int64_t energy);

    // ---- the watched folder (LibraryViewModelWatch.cpp) ----
    // The folder's path, and its checkpoint in seconds since 2001-01-01
    // UTC (0 or absent: not set); written together, removed together.
    static constexpr const char* watchFolderKey = "library.watchFolder";
    static constexpr const char* watchCheckpointKey = "library.watchFolder.checkpoint";
    // Makes the folder the watched one from `newSince` (stored even when
    // earlier than the checkpoint) and starts watching.
    void watchFolder(const QString& folder, LibraryDate newSince);
    // At start-up: the stored folder from the stored checkpoint, unless a
    // watcher runs.
    void resumeWatching();
    void stopWatching();
    // The audio files of the watched folder not in the library; 0 (at once)
    // when none is watched. `done` is dropped once the model is gone.
    void unimportedFilesInWatchedFolder(std::function<void(std::int64_t)> done);
    // Imports, quietly, every file of the watched folder not yet in the library.
    void importWatchedFolderNow();
    // Shows a folder and a notice without watching or storing anything.
    void previewWatching(const QString& folder, const QString& notice);
    // Stores the date only when it is later than the stored checkpoint, and
    // only while a folder is watched.
    void saveCheckpoint(LibraryDate date);
    const FolderWatcher* watcher() const { return watcher_.get(); }
    // Testing: the watcher's event streams; empty gives the system's.
    FolderWatcher::StreamFactory watchStreams;

    // ---- browsing (LibraryViewModelBrowse.cpp) ----
    // `filter` with its text replaced by `searchText`.
    TrackFilter effectiveFilter() const;
    std::int64_t needsAttentionCount() const;
    // The sidebar's number beside a crate; a smart crate's is cached until a track changes.
    std::int64_t count(CrateID crate);
    // Trimmed of spaces and tabs, each text once (exact), in the text columns' order (TrackListKeys::textCollator).
    std::vector<std::string> allGenres() const;
    // Empties the filter, then the search text (two rebuilds).
    void clearFilters();
    BPMGrouping::Result bpmGroups() const;

    // The column chooser: visible unless the layout holds it hidden.
    bool isColumnVisible(std::string_view id) const;
    // Shows or hides one column and assigns the whole layout back (which saves it).
    void setColumn(std::string_view id, bool visible);
    static const std::array<std::pair<std::string_view, std::string_view>, 8>& optionalColumns();

    // ======== sets, crates, history and merging (LibraryViewModelSets.cpp,
    // LibraryViewModelCrates.cpp, LibraryViewModelHistory.cpp,
    // LibraryViewModelMerge.cpp) =
    // Every edit is one undo step on `undoManager` (none without one). Store
    // errors are dropped and the lists re-read, except where a message is
    // noted. Writes that name tracks pass the store only ids still in the
    // library (indexByID), keeping their order and repeats, so one track
    // gone never fails a whole write.

    // ---- sets ----
    // The name as given. Reloads and selects the new set; nothing on failure.
    std::optional<DJSet> createSet(const QString& name);
    // Trimmed; an empty name does nothing. No undo.
    void renameSet(SetID id, const QString& name);
    // Undo restores it (listed last) and selects it; that undo cannot be redone.
    void deleteSet(SetID id);
    // The one writer of the selected set's running order: an equal list
    // writes nothing and registers nothing; undo and redo alternate.
    void setRunningOrder(const std::vector<TrackID>& ids, const QString& actionName);
    // Creates "New Set" first when no set is selected.
    void appendToSet(const std::vector<TrackID>& ids);
    // The index clamped to 0 … rows.
    void insertIntoSet(TrackID id, std::int64_t index, const QString& actionName);
    // Offsets out of range are ignored.
    void removeFromSet(const std::set<std::size_t>& offsets);
    // The moved rows as a block before row `destination` of the list as it was.
    void moveInSet(const std::set<std::size_t>& offsets, std::int64_t destination);
    // Bridge tracks leave the running order.
    void sortSet(SetOrder order);
    // Imports the files, then appends what came in (also nothing, which
    // still creates "New Set" when none is selected). Returns at once.
    void appendFilesToSet(const QStringList& paths);

    // ---- crates ----
    // The name as given; a failure sets "Couldn’t create crate: " + why.
    std::optional<Crate> createCrate(const QString& name);
    // Trimmed; empty, unchanged or unknown does nothing.
    void renameCrate(CrateID id, const QString& name);
    // Undo restores the crate with its id, position and members; not redoable.
    void deleteCrate(CrateID id);
    // Smart crates refuse with a message; undo removes exactly the added ids.
    void addTracks(const std::vector<TrackID>& ids, CrateID crate);
    void removeTracks(const std::vector<TrackID>& ids, CrateID crate);
    // A failure sets "Couldn’t create the smart crate: " + why.
    std::optional<Crate> createSmartCrate(const QString& name, const SmartRules& rules);
    // Plain crates are left alone; an empty (trimmed) name keeps the old one.
    void updateSmartCrate(CrateID id, const QString& name, const SmartRules& rules);
    // Tracks the rules match now; never cached.
    std::int64_t matchCount(const SmartRules& rules) const;
    // Once per library file (the flag is set first): the starter smart
    // crates, unless a crate already has rules. No undo, no message.
    void addStarterSmartCratesIfNew();
    QString smartStartersKey() const;
    // Imports the files, then adds what came in to the crate. Returns at once.
    void addFiles(const QStringList& paths, CrateID crate);

    // ---- play history ----
    // Stores the play, regroups the nights and replaces the re-read row. A
    // failure is logged ("LibraryUI") and shown nowhere.
    void logPlay(const LibraryTrack& track, std::int64_t deck, LibraryDate playedAt);
    // No undo; play counts fall back.
    void deleteHistory(const PlaySession& session);
    // The night as CSV or a plain tracklist, through the save panel.
    void exportSession(const PlaySession& session, bool csv);
    void copyTracklist(const PlaySession& session);

    // ---- duplicates ----
    std::vector<DuplicateGroup> findDuplicates() const;
    // Merges the copies into `keep`; with `trashFiles` their files go to the
    // Trash (never the keeper's own file, whatever path reaches it). Undo
    // brings the rows back; trashed files stay in the Trash. A failure sets
    // `message`; when every copy had already left the library nothing is
    // merged and no undo step is made.
    enum class MergeOutcome { merged, nothingToMerge, failed };
    MergeOutcome mergeDuplicates(TrackID keep, const std::vector<TrackID>& remove, bool trashFiles);
    // ======== end of sets, crates, history and merging ========
    // ======== library edits with undo ========
    // Each edit is one undoable step named as given (or built from the
    // edit); store failures leave the row as it was and set `message`.

    // ---- tempo, beat grid and hot cues (LibraryViewModelEdits.cpp) ----
    // The user's grid, stored as edited. Edits with the same key less than
    // 4 s apart (uptime) stay one step.
    void setGrid(const std::optional<BeatGrid>& grid, TrackID id, const QString& actionName,
                 const std::optional<QString>& coalescingKey = std::nullopt);
    // The deck's grid tools.
    void setGrid(const BeatGrid& grid, std::int64_t trackID, const QString& actionName,
                 const std::optional<QString>& coalescingKey) override {
        setGrid(std::optional<BeatGrid>(grid), trackID, actionName, coalescingKey);
    }
    // Multiplies grid and live tempos; grids leaving 20-400 BPM and bridge
    // tracks are skipped. One step per track, under one name.
    void scaleBPM(const std::vector<TrackID>& ids, double factor, const QString& actionName) override;
    // A live tempo (no anchor), stored as edited; its undo cannot be redone.
    void setLiveBPM(double bpm, std::optional<double> low, std::optional<double> high, TrackID id,
                    const QString& actionName);
    // Re-reads the rows (unreadable ids skipped), rebuilds the lists once,
    // then onTrackChanged per changed row in order.
    void refreshTracks(const std::vector<TrackID>& ids);
    void saveCue(const HotCue& cue, TrackID id, const QString& actionName) override;
    // "Delete Hot Cue"; an empty slot changes and records nothing.
    void deleteCue(int slot, TrackID id) override;
    struct UndoKey {
        QString key;
        double time = 0; // uptime seconds of the last coalesced edit
    };
    const std::optional<UndoKey>& lastUndoKey() const { return lastUndoKey_; }

    // ---- tags, ratings, colours, removal (LibraryViewModelTags.cpp) ----
    void editTags(const TagEdit& edit, const std::vector<TrackID>& ids);
    // Exact genre texts (the empty one left out), most used first, then in
    // byte order.
    std::vector<std::string> knownGenres() const;
    void setRating(std::int64_t rating, const std::vector<TrackID>& ids);
    void setColor(std::optional<std::int64_t> color, const std::vector<TrackID>& ids);
    // Deletes the tracks (their queued analyses and selection go too); the
    // undo brings them back under their ids with crates and cues.
    void removeFromLibrary(const Selection& ids);
    // The files of the ids in the library, selected in the file manager.
    void revealInFileManager(const Selection& ids);

signals:
    // The visible rows were rebuilt: a table resets its rows.
    void visibleListRebuilt();
    // These rows changed in place and the visible order did not: a table
    // redraws them.
    void tracksChanged(const std::vector<qint64>& ids);
    // The running order of the selected set was loaded anew.
    void setTracksRebuilt();

private:
    void enqueueFeatureCatchUp();
    // ---- the analysis queue (LibraryViewModelAnalysis.cpp) ----
    void pumpAnalysis();
    // `ended`: the job ran to its end (not cancelled); `analysed`: a full
    // job's row as its write left it; `features`: what the job stored.
    void analysisFinished(TrackID id, bool ended, std::optional<LibraryTrack> analysed,
                          std::optional<StructureFeatures> features);
    void applyAnalysisResult(TrackID id, const std::optional<LibraryTrack>& analysed,
                             const std::optional<StructureFeatures>& features);
    static std::optional<TrackStructure> structureFrom(const StructureFeatures& features, const BeatGrid& grid,
                                                       double duration);
    // The columns an analysis writes (tempo and grid unless edited, key,
    // energy, duration, version, error) taken from `analysed`, the rest kept.
    static LibraryTrack withAnalysisColumns(LibraryTrack current, const LibraryTrack& analysed);
    void addAutoCues(const LibraryTrack& track);
    void resetAnalysisCounters();
    struct StructureEntry {
        std::optional<BeatGrid> grid;
        double duration = 0;
        std::optional<TrackStructure> structure;
    };
    std::unordered_map<TrackID, StructureEntry> structureCache_;
    std::shared_ptr<LibraryFileWork> fileWork_;
    // ---- importing (LibraryViewModelImport.cpp) ----
    struct ImportRun;
    void finishImport(const std::shared_ptr<ImportRun>& run);
    // ---- the watched folder (LibraryViewModelWatch.cpp) ----
    void startWatching(const QString& folder, LibraryDate since);
    void catchUp(const QString& folder, LibraryDate since, std::function<void()> done = {});
    void importWatched(const QStringList& files, std::function<void()> done = {});
    std::unique_ptr<FolderWatcher> watcher_;

    void rebuildIndex();
    void loadSelectedSet();
    // Rebuilds filteredTracks and visibleTracks. From replace() the visible
    // order may stay, and then no rebuild is signalled.
    void refreshVisible();
    void refreshLists(bool rowChange);
    void saveColumns();
    void saveBPMRange();
    std::vector<std::uint32_t> baseRows(LibraryDate now) const;
    bool isSmart(CrateID crate, const Crate** found) const;

    // ---- helpers of the edits, sets, crates, history and merging ----
    // Registers `body(model)` as one undo handler named `name`; the handler
    // does nothing once the model is gone.
    template <class Body>
    void registerStep(const QString& name, Body body) {
        if (!undoManager) return;
        QPointer<LibraryViewModel> self(this);
        undoManager->registerUndo([self, body = std::move(body)]() mutable {
            if (self) body(*self);
        });
        undoManager->setActionName(name);
    }
    // The ids still in the library, in order, repeats kept.
    std::vector<TrackID> inLibrary(const std::vector<TrackID>& ids) const;
    std::vector<TrackID> setTrackIDs() const;
    // reload() for edits that change crates or their members only: re-reads
    // the crates and memberships (falling back to reload() when a read
    // fails), and rebuilds the lists only when the sidebar shows a crate.
    void reloadCrates();
    // Imports the dropped files (not quietly), then hands their track ids, in
    // the order of the files, to `then`; nothing once the model is gone.
    void importDropped(const QStringList& paths, std::function<void(LibraryViewModel&, std::vector<TrackID>)> then);


    // A row's whole tempo, so a restore gives back a grid or a live range.
    struct TempoState {
        std::optional<double> bpm;
        std::optional<double> anchor;
        std::optional<double> low;
        std::optional<double> high;
        bool edited = false;
    };
    static TempoState tempoState(const LibraryTrack& track);
    LibraryRepository::Result<void> writeTempo(const TempoState& state, TrackID id);
    void applyGrid(const std::optional<BeatGrid>& grid, bool edited, TrackID id);
    void replaceAfterGridWrite(const LibraryRepository::Result<void>& saved, TrackID id);
    void registerGridUndo(TrackID id, const QString& actionName);
    void restoreGrid(const TempoState& state, TrackID id, const QString& actionName);
    void registerLiveBPMUndo(const TempoState& previous, TrackID id, const QString& actionName);
    void writeCue(const std::optional<HotCue>& cue, int slot, TrackID id);
    std::optional<HotCue> cueInSlot(int slot, TrackID id);
    void registerCueUndo(const std::optional<HotCue>& restoring, int slot, TrackID id, const QString& actionName);
    void restoreRemoved(const RemovedTracksSnapshot& snapshot);
    // Steps 1-4 of replace(): the row in place, its keys, the running order,
    // then the lists: a row that kept its place (same sidebar and filter
    // verdicts, same sort values) is put into them in place; one that
    // entered, left or moved is moved there alone where the sidebar's rows
    // stand in library order; otherwise the lists need a rebuild.
    enum class RowChange { inPlace, moved, rebuild };
    RowChange replaceRow(const LibraryTrack& track);
    bool patchLists(std::size_t row);
    // The row taken out of the lists and put back where the filter and the
    // sort place it now; whether the visible rows changed, or nothing when
    // only a rebuild can tell.
    std::optional<bool> moveRow(std::size_t row, bool inFiltered, bool inVisible);
    // Analysis results: the one rebuild (or, for moved rows, the one
    // visibleListRebuilt) of this turn of the main queue, then one
    // tracksChanged for them.
    void scheduleListRefresh(TrackID id, bool rebuild);
    void flushListRefresh();
    // The sidebar's verdict on a row from its values (plain crates and All
    // Tracks take any row: their rows go by id).
    std::function<bool(const LibraryTrack&)> sidebarTest(LibraryDate now) const;
    std::optional<UndoKey> lastUndoKey_;

    // Shared with background jobs, which may outlive the model.
    std::shared_ptr<LibraryRepository> repository_;
    std::shared_ptr<ArtworkStore> artwork_;
    std::unique_ptr<LibraryReads> reads_;
    UserDefaults& defaults_;

    std::unordered_map<CrateID, std::vector<TrackID>> crateTrackIDs_;
    std::unordered_map<TrackID, std::size_t> indexByID_;
    std::deque<TrackID> pending_;         // queued for full analysis, next first
    std::deque<TrackID> pendingFeatures_; // queued for a features-only job
    std::unordered_set<TrackID> inFlight_;
    std::int64_t analysisDone_ = 0;
    std::int64_t analysisTotal_ = 0;
    std::unordered_map<CrateID, std::int64_t> smartCounts_;

    std::vector<AnalysisRequest> analysisRequests_;
    int featureCatchUpRequests_ = 0;

    TrackListKeys keys_;                 // prepared per row of `tracks`
    std::vector<TrackID> visibleIDs_;    // the ids of visibleTracks, to tell a reorder from a row change
    // The rows of visibleTracks and filteredTracks, and per row of `tracks`
    // its place in each (-1 none, -2 more than one).
    std::vector<std::uint32_t> visibleRows_;
    std::vector<std::uint32_t> filteredRows_;
    std::vector<std::int32_t> visiblePositions_;
    std::vector<std::int32_t> filteredPositions_;
    bool listsStale_ = false;            // a rebuild is owed to a deferred result
    bool visibleMoved_ = false;          // a deferred result moved a visible row
    bool listRefreshPosted_ = false;
    unsigned listRefreshSince_ = 0;      // the main queue's reset count when posted
    std::vector<TrackID> deferredIDs_;   // rows changed since the last flush
};

} // namespace qf
