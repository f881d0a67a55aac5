/*
 * Generation runs in two steps: a pool job loads the clip's audio, renders it and writes the file,
 * then a continuation on the library's object stores the row and reloads the library. Both steps
 * share one path and one copy of the settings, and a failure at any step finishes the promise with
 * an error instead of a track.
 */
#include "RenderingBridgeMaker.h"

#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Bridge/BridgeRenderer.h"

#include <system_error>

namespace qf::test {

namespace {

// What the render job hands back to the main thread.
struct Rendered {
    double duration = 0;
    TempoMap tempoMap{1, 1, 0, 0, 0, 4, 0};
};

} // namespace

RenderingBridgeMaker::RenderingBridgeMaker(const BridgeClipStore& store, LibraryViewModel& library,
                                           std::filesystem::path folder)
    : store_(store), library_(&library), folder_(std::move(folder)) {}

Future<LibraryTrack> RenderingBridgeMaker::generate(const BridgeSettings& settings) {
    Promise<LibraryTrack> promise;
    const auto clip = store_.clip(settings.clipID);
    // A missing clip finishes the promise before its future is returned, so the caller gets a
    // failed future and no job starts.
    if (!clip) {
        promise.finish(makeError(bridge::fileReadCorruptFile, "The bridge clip is no longer in the clip library."));
        return promise.future();
    }
    const std::string path = (folder_ / settings.fileName()).string();
    // The job captures the store's address and not the maker itself, so it touches only the store
    // and its own copies.
    const BridgeClipStore* store = &store_;
    Tasks::run(TaskPool::UserInitiated,
               [store, clip = *clip, settings, path]() -> Result<Rendered> {
                   auto audio = store->audio(clip);
                   if (!audio) return std::unexpected(audio.error());
                   auto bridge = BridgeRenderer::render(*audio, settings);
                   if (!bridge) return std::unexpected(bridge.error());
                   if (auto written = AudioWriter::write(bridge->left, bridge->right, bridge->sampleRate, path);
                       !written)
                       return std::unexpected(written.error());
                   return Rendered{bridge->duration(), bridge->tempoMap};
               })
        .then(library_.data(), [library = library_, promise, settings, name = clip->name,
                                path](TaskResult<Result<Rendered>> done) {
            // Two layers can fail: the outer result is the task's own, the inner one is what the
            // job returned.
            if (!done) return promise.finish(std::unexpected(done.error()));
            if (!*done) return promise.finish(std::unexpected(done->error()));
            ImportedMetadata meta(settings.title(name));
            meta.comment = settings.comment(name);
            meta.duration = (*done)->duration;
            // With an error code the size query does not throw; on failure it yields the largest
            // unsigned value, stored here as -1.
            std::error_code ec;
            meta.fileSize = std::int64_t(std::filesystem::file_size(path, ec));
            auto row = library->repository().insertGenerated(path, meta, (*done)->tempoMap, energy, libraryNow());
            if (!row) return promise.finish(makeError(row.error().code, row.error().description()));
            // Reload is called before the promise finishes, so whoever waits on the future runs
            // after it.
            library->reload();
            promise.finish(*row);
        });
    return promise.future();
}

} // namespace qf::test
