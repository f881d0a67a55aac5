// The import pipeline: files, folders and the exported music library.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Library/LibraryImporter.h"
#include "Tasks/Tasks.h"

#include <string_view>

namespace qf {

// The working values of one importFiles call; nothing of it outlives the call.
struct LibraryViewModel::ImportRun {
    bool quiet = false;
    // May be empty. It gets an empty list when the paths hold no audio files.
    ImportDone done;
    // The audio files after folders were expanded. Their order is the order of the tracks handed
    // to done.
    std::vector<std::string> expanded;
    bool reloaded = false;
};

namespace {

// The limit on importOne jobs that BoundedGroup runs together.
constexpr int kReadsAtOnce = 4;

QString importLine(std::size_t processed, std::size_t total) {
    return QStringLiteral("Importing ") + QString::number(processed) + QStringLiteral(" of ") +
           QString::number(total) + QStringLiteral("\u2026");
}

// One new file, off the main thread: tags, row, thumbnail.
std::optional<LibraryTrack> importOne(const std::string& path, LibraryRepository& repository,
                                      const ArtworkStore* artwork, LibraryFileWork& work) {
    auto metadata = work.readMetadata(path);
    // An unreadable file and a failed insert both give an empty result, which the import counts as
    // a skipped file.
    if (!metadata) return std::nullopt;
    auto inserted = repository.insert(path, *metadata, libraryNow());
    if (!inserted) return std::nullopt;
    LibraryTrack track = std::move(*inserted);
    // The picture is stored under the row's id, so the insert has to come first. The flag is set
    // only after the save succeeded; a picture that can't be saved leaves the track imported
    // without one.
    if (metadata->artwork && !track.hasArtwork && artwork && artwork->save(*metadata->artwork, track.id)) {
        (void)repository.setHasArtwork(true, track.id);
        track.hasArtwork = true;
    }
    return track;
}

} // namespace

void LibraryViewModel::importFiles(const std::vector<std::string>& paths, bool quiet, ImportDone done) {
    // Shared, because the callbacks below run after this call has returned and hand the same
    // values from stage to stage: expanding the paths, importing the new files, then finishImport.
    auto run = std::make_shared<ImportRun>();
    run->quiet = quiet;
    run->done = std::move(done);
    // Lets the later stage tell an empty request, which stays silent, from paths that held no
    // usable audio, which earn a message.
    const bool givenAny = !paths.empty();
    Tasks::run(TaskPool::UserInitiated, [paths] { return LibraryImporter::audioFiles(paths); })
        .then(this, [this, run, givenAny](TaskResult<std::vector<std::string>> expanded) {
            // A failed expansion leaves the list empty and is then handled like a request without
            // audio files.
            if (expanded) run->expanded = std::move(*expanded);
            if (run->expanded.empty()) {
                if (givenAny && !run->quiet)
                    message = QStringLiteral("No supported audio files found. Quillfen Pro imports MP3, AAC/M4A, "
                                             "WAV, AIFF and FLAC.");
                if (run->done) run->done({});
                return;
            }

            // Paths are compared exactly: on Linux two spellings of a name
            // are two files, as the store's unique path says.
            auto stored = repository_->allPaths();
            // If the stored paths can't be read, this set is empty and each file is tried as a new
            // one.
            const std::unordered_set<std::string> known = stored ? std::move(*stored) : std::unordered_set<std::string>();
            std::vector<std::string> fresh;
            for (const auto& path : run->expanded)
                if (!known.count(path)) fresh.push_back(path);
            // Nothing was added, so no reload is needed. The caller still gets the tracks, since
            // finishImport looks up the rows already in the library.
            if (fresh.empty()) return finishImport(run);

            const std::size_t total = fresh.size();
            importStatus = importLine(0, total);
            // Shared by the progress and completion callbacks, which both outlive this function's
            // locals.
            auto counts = std::make_shared<std::pair<std::size_t, std::size_t>>(0, 0); // processed, failed
            BoundedGroup<std::optional<LibraryTrack>> group(TaskPool::Import, kReadsAtOnce);
            for (auto& path : fresh)
                group.add([path = std::move(path), repository = repository_, artwork = artwork_, work = fileWork_] {
                    return importOne(path, *repository, artwork.get(), *work);
                });
            group.start(
                this,
                [this, counts, total](std::size_t, TaskResult<std::optional<LibraryTrack>> result) {
                    auto& [processed, failed] = *counts;
                    ++processed;
                    // A task that failed and an importOne that returned nothing count alike.
                    if (!result || !*result) ++failed;
                    // The line changes at every fifth file and at the last one, so 12 files show
                    // 0, 5, 10 and 12.
                    if (processed == total || processed % 5 == 0) importStatus = importLine(processed, total);
                },
                [this, run, counts] {
                    importStatus = std::nullopt;
                    // Has to precede finishImport, which searches the model's rows and would
                    // otherwise not find the new tracks.
                    reload();
                    run->reloaded = true;
                    const std::size_t failed = counts->second;
                    if (failed > 0 && !run->quiet)
                        message = failed == 1 ? QStringLiteral("1 file couldn\u2019t be read and was skipped.")
                                              : QString::number(failed) +
                                                    QStringLiteral(" files couldn\u2019t be read and were skipped.");
                    finishImport(run);
                });
        });
}

// The answer is built from the library's rows and not from the job results, so files that were
// already known are included and the order follows the request.
void LibraryViewModel::finishImport(const std::shared_ptr<ImportRun>& run) {
    // The first track in library order at each path asked for.
    std::unordered_map<std::string_view, const LibraryTrack*> byPath;
    byPath.reserve(run->expanded.size());
    // The keys are views into run->expanded, so its strings must stay unchanged while the map is
    // in use.
    for (const auto& path : run->expanded) byPath.emplace(path, nullptr);
    for (const auto& t : tracks()) {
        auto it = byPath.find(t.path);
        if (it != byPath.end() && !it->second) it->second = &t;
    }
    std::vector<LibraryTrack> result;
    std::vector<TrackID> queued;
    for (const auto& path : run->expanded) {
        const LibraryTrack* t = byPath.at(path);
        // A path without a row, such as a file whose import failed, is left out of the answer.
        if (!t) continue;
        result.push_back(*t);
        // A known track that is already analysed is returned to the caller but not queued again.
        if (t->needsAnalysis()) queued.push_back(t->id);
    }
    enqueueAnalysis(queued, false);
    if (run->done) run->done(std::move(result));
}

void LibraryViewModel::importFromMusicApp() {
    Tasks::run(TaskPool::UserInitiated, [work = fileWork_] { return work->musicLibraryFiles(); })
        .then(this, [this](auto listed) {
            // Failure comes in two layers: first the task itself, then the result that
            // musicLibraryFiles returned inside it. Only past both checks does the list of paths
            // exist.
            if (!listed) {
                message = QString::fromStdString(listed.error().description());
                return;
            }
            if (!*listed) {
                message = QString::fromStdString(listed->error().description());
                return;
            }
            if ((*listed)->empty()) {
                message = QStringLiteral("The exported music library has no songs on this computer to import.");
                return;
            }
            // Taking the ordinary import path means that songs already in the library are not
            // inserted again, and that skipped files are reported.
            importFiles(**listed, false);
        });
}

std::optional<LibraryTrack> LibraryViewModel::addGeneratedTrack(const std::string& path,
                                                                const ImportedMetadata& metadata,
                                                                const TempoMap& tempoMap, std::int64_t energy) {
    auto row = repository_->insertGenerated(path, metadata, tempoMap, energy, libraryNow());
    if (!row) {
        message = QStringLiteral("Couldn\u2019t add the bridge to the library: ") +
                  QString::fromStdString(row.error().description());
        return std::nullopt;
    }
    reload();
    // The row as the reloaded model lists it is preferred. The inserted row serves when the model
    // doesn't list it.
    if (auto listed = track(row->id)) return listed;
    return *row;
}

std::vector<LibraryTrack> LibraryViewModel::bridgeTracks() const {
    std::vector<LibraryTrack> out;
    for (const auto& t : tracks())
        if (t.isBridge()) out.push_back(t);
    return out;
}

} // namespace qf
