/*
 * Turns deck audio and loop files into stored clips, and clips plus tempo settings into rendered
 * bridge tracks in the library. Captures run synchronously, while loop imports and renders go to a
 * worker pool as jobs made of copied values and come back through continuations tied to the model.
 * Finished bridges are looked up by target path and tempo map, and calls for settings already
 * rendering join that render. Audition and preview share one player, so starting either clears the
 * other's flag. The clip store is the source of truth: the published list is refreshed from it
 * before the selection moves.
 */
#include "ZentropeUI/Bridges/BridgeViewModel.h"

#include "Analysis/TrackAnalyzer.h"
#include "AudioEngine/AudioFileDecoder.h"
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Bridge/ClipCapture.h"
#include "Core/Log.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace qf {

namespace {

constexpr double kSeamCrossfade = 0.008;
// Seconds a point may lie ahead of a downbeat and still count as being on it; capture() adds this
// before rounding down to a bar.
constexpr double kDownbeatTolerance = 0.02;
// Passed to ClipCapture for captures and imports alike, and used to turn an imported loop's bar
// count into beats.
constexpr std::int64_t kBeatsPerBar = 4;

// Spaces and tabs only: a typed line break is part of the name.
bool isBlank(const QString& name) {
    // An empty name is blank too, since all_of over nothing is true, so an untouched field also
    // gets the generated name in capture().
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

QString loopFileName(const QUrl& url) { return url.fileName(); }

} // namespace

// ---- the maker the hub and Automix use ----

class BridgeViewModel::Maker final : public BridgeMaker {
public:
    // The maker is handed out as a shared pointer and can outlive the model, hence the guarded
    // pointer and a fallback in each method.
    explicit Maker(BridgeViewModel* model) : model_(model) {}

    std::optional<Uuid> selectedClipID() const override {
        return model_ ? model_->selectedClipID() : std::nullopt;
    }
    bool hasClip(std::optional<Uuid> id) const override { return model_ && model_->clipStore_.clip(id); }
    std::optional<QString> clipName(std::optional<Uuid> id) const override {
        if (!model_) return std::nullopt;
        const auto clip = model_->clipStore_.clip(id);
        if (!clip) return std::nullopt;
        return QString::fromStdString(clip->name);
    }
    // With the model gone, the three bar counts fall back to 4, 8 and 4, the same values the model
    // starts with.
    std::int64_t introBars() const override { return model_ ? model_->introBars() : 4; }
    std::int64_t rampBars() const override { return model_ ? model_->rampBars() : 8; }
    std::int64_t outroBars() const override { return model_ ? model_->outroBars() : 4; }
    Future<LibraryTrack> generate(const BridgeSettings& settings) override {
        if (model_) return model_->generate(settings);
        // Callers still get a future that ends, here with an error, so nothing waits on a model
        // that has been destroyed.
        Promise<LibraryTrack> gone;
        gone.finish(makeError(bridge::fileWriteUnknown, "The Bridges workspace has closed."));
        return gone.future();
    }

private:
    QPointer<BridgeViewModel> model_;
};

// ---- the background jobs ----

Result<BridgeViewModel::Rendered> BridgeViewModel::renderBridge(const RenderJob& job) {
    // Runs on a worker, so everything it needs comes from the job and none of it from the model.
    // The first step that fails ends the job with its own error.
    auto audio = BridgeClipStore::readAudio(job.clipFolder, job.clip);
    if (!audio) return std::unexpected(audio.error());
    auto bridge = BridgeRenderer::render(*audio, job.settings, job.stop);
    if (!bridge) return std::unexpected(bridge.error());
    // The target is written only after the whole bridge has rendered, so a failed render leaves no
    // new file there.
    if (auto written = AudioWriter::write(bridge->left, bridge->right, bridge->sampleRate, job.target); !written)
        return std::unexpected(written.error());
    // The tempo map handed back is the one the renderer used. It is stored with the library row,
    // where generate() later compares it.
    return Rendered{std::int64_t(bridge->left.size()), bridge->duration(), bridge->tempoMap};
}

Result<ClipAudio> BridgeViewModel::loadLoop(const LoopJob& job) {
    // A failed decode and a length with no usable tempo give the same error. importNext() shows
    // only the file's name for either.
    const auto unusable = [&] {
        return makeError(bridge::fileReadCorruptFile,
                         bridge::inQuotes(job.file.filename().string()) + " isn\u2019t a usable loop.");
    };
    auto decoded = AudioFileDecoder::decode(job.file);
    // Two checks: the decode may fail, or succeed without yielding a track.
    if (!decoded || !*decoded) return unusable();
    const DecodedTrack& track = **decoded;
    const double duration = track.duration();
    // The analysed tempo is only a hint. If analysis fails, loopTempo() gets no estimate and the
    // import goes on from the duration alone.
    std::optional<double> estimate;
    if (auto analysis = TrackAnalyzer::analyze(job.file.string(), BPMRange::defaultRange(), TempoStyle::automatic,
                                               job.cancelled))
        estimate = analysis->bpm();
    const auto tempo = ClipCapture::loopTempo(duration, estimate, kBeatsPerBar);
    if (!tempo) return unusable();
    ClipAudio clip;
    clip.left.assign(track.leftSamples().begin(), track.leftSamples().end());
    clip.right.assign(track.rightSamples().begin(), track.rightSamples().end());
    clip.sampleRate = track.sampleRate();
    clip.bpm = tempo->first;
    // The second value is a bar count, so a loop taken as 4 bars is stored as 16 beats.
    clip.beats = tempo->second * kBeatsPerBar;
    return clip;
}

// ---- start-up ----

BridgeViewModel::BridgeViewModel(std::filesystem::path directory, LibraryViewModel& library, PreviewPlayer& player,
                                 UserDefaults& defaults, Services services, QObject* parent)
    : ObservableObject(parent), directory_(std::move(directory)), clipStore_(directory_ / "Clips"),
      library_(library), player_(player), defaults_(defaults), work_(std::move(services.work)),
      maker_(std::make_shared<Maker>(this)) {
    // Replaces only the jobs the caller left empty, so one can be substituted while the other
    // stays real. This must be done before any job starts, because the function is copied into
    // each task.
    if (!work_.render) work_.render = &BridgeViewModel::renderBridge;
    if (!work_.loop) work_.loop = &BridgeViewModel::loadLoop;
    removeWriteLeftovers(directory_.string(), log::Category::Bridge);
    clips.initialize(clipStore_.clips());

    OptionalID remembered;
    if (auto stored = defaults_.string(QString::fromLatin1(selectedClipKey)))
        remembered = Uuid::parse(stored->toStdString());
    OptionalID selection;
    // The remembered id may name a clip that has since been deleted, so it counts only if the
    // store still holds it. Otherwise the first clip in the list is taken, or none when the list
    // is empty.
    if (clipStore_.clip(remembered))
        selection = remembered;
    else if (!clips().empty())
        selection = clips().front().id;
    // Assigned, not initialised: the rule rewrites (or removes) the stored key.
    selectedClipID = selection;
}

// Running jobs carry their own copy of the token, so they can still see the cancellation after the
// model is gone.
BridgeViewModel::~BridgeViewModel() { stop_.cancel(); }

// Runs as the rule attached to selectedClipID, so code that assigns the selection need not save
// it. With no selection the key is removed, leaving no old id to be restored at the next start.
void BridgeViewModel::persistSelection() {
    const QString key = QString::fromLatin1(selectedClipKey);
    if (const auto& id = selectedClipID())
        defaults_.setString(key, QString::fromStdString(id->toString()));
    else
        defaults_.remove(key);
}

// ---- clips ----

void BridgeViewModel::capture(DeckViewModel& deck, double seconds, std::optional<std::int64_t> bars) {
    // The library row supplies the grid and the names, the decoded track supplies the samples.
    // Both are needed before anything can be cut.
    const auto& track = deck.track();
    const auto& decoded = deck.deck->track();
    if (!track || !decoded) {
        errorMessage = QStringLiteral("Load a track on Deck ") + deck.label + QStringLiteral(" first.");
        return;
    }
    const auto grid = track->beatGrid();
    // Bridges are refused as a source even when they have a grid, with the same message as a track
    // without one.
    if (track->isBridge() || !grid) {
        errorMessage = QString::fromStdString(bridge::inQuotes(track->title)) +
                       QStringLiteral(" needs a beat grid (BPM) before a clip can be cut from it.");
        return;
    }
    // An explicit count, such as the one captureLoop() works out, wins over the captureBars
    // setting.
    const std::int64_t n = bars.value_or(captureBars());
    const auto notEnough = [&] {
        errorMessage = QStringLiteral("Not enough music after that point for ") + QString::number(n) +
                       QStringLiteral(" bars.");
    };
    // Must come before the rounding below: a NaN would pass the start < 0 test and reach the slice
    // as a position.
    if (!std::isfinite(seconds)) return notEnough();
    const double bar = 60 / grid->bpm * double(grid->beatsPerBar);
    // Rounds down to the downbeat of the bar holding the point. At 120 BPM in 4/4 a bar is 2 s;
    // with the anchor at 0.5 s, a point at 10.49 s gives (9.99 + 0.02) / 2 = 5.005, so bar 5 and a
    // start of 10.5 s. Without the tolerance it would fall back to 8.5 s.
    double start = grid->anchor + bar * std::floor((seconds - grid->anchor + kDownbeatTolerance) / bar);
    // A point before the first downbeat can round to a bar that begins before the audio. With a 2
    // s bar and the anchor at 0.5 s, a point at 0.2 s gives -1.5 s, which becomes 0.
    if (start < 0) start = 0;
    const auto audio = ClipCapture::slice(decoded->leftSamples().data(), decoded->rightSamples().data(),
                                          decoded->frameCount(), decoded->sampleRate(), start, n, grid->bpm,
                                          kBeatsPerBar, kSeamCrossfade);
    if (!audio) return notEnough();

    const double firstDownbeat = grid->nextDownbeat(0);
    // Bars are numbered from 1 at the first downbeat. If that is at 0.5 s and bars last 2 s, a
    // start of 10.5 s is bar 6. Rounding absorbs small floating-point errors and a start that was
    // moved to 0.
    const auto barNumber = std::int64_t(std::round((start - firstDownbeat) / bar)) + 1;
    const QString name = isBlank(clipName())
                             ? QString::fromStdString(track->title) + QStringLiteral(" \u00B7 bar ") + QString::number(barNumber)
                             : clipName();
    QString source;
    // Joins title and artist with a dash, and skips an empty one so that no dash is left dangling.
    for (const auto& part : {track->title, track->artist}) {
        if (part.empty()) continue;
        if (!source.isEmpty()) source += QStringLiteral(" \u2014 ");
        source += QString::fromStdString(part);
    }
    save(*audio, name, source);
}

void BridgeViewModel::captureLoop(DeckViewModel& deck) {
    const auto& range = deck.loopRange();
    const auto& track = deck.track();
    const auto grid = track ? track->beatGrid() : std::nullopt;
    // Both ends must be finite, because their difference is rounded and converted to an integer
    // below.
    if (!range || !track || !grid || !std::isfinite(range->lower) || !std::isfinite(range->upper)) {
        errorMessage = QStringLiteral("Set a loop on Deck ") + deck.label +
                       QStringLiteral(" first (LOOP pads or LOOP IN / OUT).");
        return;
    }
    const double bar = 60 / grid->bpm * double(grid->beatsPerBar);
    // With 2 s bars, a 7.9 s loop is 3.95 bars and counts as 4, while a 0.5 s loop rounds to 0 and
    // is raised to 1. The upper bound keeps the conversion to an integer within range.
    const double counted = std::clamp(std::round((range->upper - range->lower) / bar), 1.0, 2147483648.0);
    // Only the loop's start is passed on, and capture() moves it to a downbeat. It also makes the
    // remaining checks, such as refusing bridges.
    capture(deck, range->lower, std::int64_t(counted));
}

// Shared by captures and imports. The list is brought up to date even on failure, but the
// selection, the typed name and the status change only on success.
bool BridgeViewModel::save(const ClipAudio& audio, const QString& name, const QString& source) {
    auto added = clipStore_.add(audio, name.toStdString(), source.toStdString());
    // A clip whose index save failed is still in the store: list it.
    if (clips() != clipStore_.clips()) clips = clipStore_.clips();
    if (!added) {
        errorMessage = QStringLiteral("Couldn\u2019t save the clip: ") + QString::fromStdString(added.error().description());
        return false;
    }
    // Comes after the list update, so the selected clip is already in the list when the selection
    // changes.
    selectedClipID = added->id;
    // A typed name serves for one clip; the next capture gets a generated name unless another is
    // typed.
    clipName = QString();
    status = QStringLiteral("Saved clip ") + QString::fromStdString(bridge::inQuotes(added->name)) + QStringLiteral(" \u2014 ") +
             QString::number(added->bars) + QStringLiteral(" bars at ") + QString::fromStdString(bridge::fixed(added->bpm, 1)) +
             QStringLiteral(" BPM");
    return true;
}

void BridgeViewModel::importLoops(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // The progress lives in a shared object held by each continuation in turn, so a second import
    // started meanwhile has its own position and its own list of failures.
    auto run = std::make_shared<ImportRun>();
    run->urls = urls;
    importNext(run);
}

void BridgeViewModel::importNext(const std::shared_ptr<ImportRun>& run) {
    // Anything but a local file is never opened.
    while (run->next < run->urls.size() && !run->urls[run->next].isLocalFile())
        run->failed.push_back(loopFileName(run->urls[run->next++]));
    // The end of the run. Failures are gathered and reported in one message here, so a bad file
    // doesn't stop the ones after it.
    if (run->next == run->urls.size()) {
        if (!run->failed.isEmpty())
            errorMessage = QStringLiteral("Couldn\u2019t use ") + run->failed.join(QStringLiteral(", ")) +
                           QStringLiteral(" as a loop. Use a WAV, AIFF, MP3, M4A or FLAC cut to whole bars "
                                          "(2\u201316 seconds works well).");
        return;
    }
    const QUrl url = run->urls[run->next++];
    LoopJob job{std::filesystem::path(url.toLocalFile().toStdString()), stopCheck()};
    // One file at a time: the next starts only from this one's continuation. The worker gets
    // copies of the function and the job, and so never touches the model.
    Tasks::run(TaskPool::UserInitiated, [loop = work_.loop, job] { return loop(job); })
        .then(this, [this, run, url](TaskResult<Result<ClipAudio>> done) {
            const QFileInfo file(url.toLocalFile());
            if (done && *done)
                save(**done, file.completeBaseName(), file.fileName());
            else
                run->failed.push_back(loopFileName(url));
            importNext(run);
        });
}

void BridgeViewModel::deleteClip(const Uuid& id) {
    // Settled before the deletion. The id may refer to an entry of the list that is replaced
    // below, so it is not read after that.
    const bool wasSelected = selectedClipID() == id;
    (void)clipStore_.deleteClip(id); // silent; the list says what the store holds
    if (clips() != clipStore_.clips()) clips = clipStore_.clips();
    if (wasSelected) selectedClipID = clips().empty() ? OptionalID() : OptionalID(clips().front().id);
}

void BridgeViewModel::toggleAudition(const BridgeClip& clip) {
    // A second call for the clip that is playing stops it; a call for another clip goes straight
    // on to play that one.
    if (auditioningClipID() == clip.id) {
        player_.stop();
        auditioningClipID = std::nullopt;
        return;
    }
    // The player outlives the model, so its end-of-playback callback must not hold a plain pointer
    // to it.
    const QPointer<BridgeViewModel> weak(this);
    auto played = player_.play(clipStore_.url(clip), [weak] {
        if (weak) weak->auditioningClipID = std::nullopt;
    });
    if (!played) {
        errorMessage = QString::fromStdString(played.error().description());
        return;
    }
    // The player is shared with the bridge preview, so a preview can't still be playing once the
    // clip has started.
    isPreviewing = false;
    auditioningClipID = clip.id;
}

void BridgeViewModel::refreshSuggestions(DeckViewModel& deck) {
    const auto& track = deck.track();
    const auto grid = track ? track->beatGrid() : std::nullopt;
    const auto& waveform = deck.waveform();
    // When something needed is absent the list is emptied, so suggestions for a previous track
    // don't stay on show.
    if (!track || track->isBridge() || !grid || !waveform) {
        suggestions = Suggestions();
        return;
    }
    suggestions = BreakFinder::suggest(*waveform, *grid, deck.duration(), captureBars(), 3);
}

void BridgeViewModel::useDecks(DeckViewModel& outgoing, DeckViewModel& incoming) {
    const auto from = outgoing.trackBPM();
    const auto to = incoming.trackBPM();
    if (!from || !to) {
        errorMessage = QStringLiteral("Load analyzed tracks on both decks first.");
        return;
    }
    // The tempo heard, rounded to one decimal: 128 BPM at +2.5 % gives 131.2.
    const auto playing = [](double bpm, double percent) { return std::round(bpm * (1 + percent / 100) * 10) / 10; };
    // The clip id is only a placeholder. The two tempos are copied out and the rest of these
    // settings is dropped, so the selection and the bar counts stay as they are.
    const BridgeSettings s = BridgeSettings::between(playing(*from, outgoing.tempoPercent()),
                                                     playing(*to, incoming.tempoPercent()), Uuid());
    startBPM = s.startBPM;
    endBPM = s.endBPM;
}

// ---- bridges ----

std::optional<BridgeSettings> BridgeViewModel::currentSettings() const {
    const auto& id = selectedClipID();
    if (!id) return std::nullopt;
    return BridgeSettings{*id, startBPM(), endBPM(), introBars(), rampBars(), outroBars()};
}

std::optional<BridgeSettings> BridgeViewModel::settings(const LibraryTrack& from, const LibraryTrack& to) const {
    // Goes through the maker so that callers here get the same settings as those who hold the
    // maker.
    return maker_->settings(from, to);
}

std::string BridgeViewModel::targetPath(const BridgeSettings& settings) const {
    // Depends only on the folder and the settings, so equal settings give the same path.
    // generate() compares this exact text with library paths; a change in its form would stop
    // finished bridges from being found.
    return directory_.string() + "/" + settings.fileName();
}

BridgeRenderer::StopCheck BridgeViewModel::stopCheck() const {
    // Copies the token instead of capturing the model, because the check is called on workers and
    // may run after the model is gone.
    return [token = stop_] { return token.isCancelled() || Tasks::isStopping(); };
}

Future<Result<BridgeViewModel::Rendered>> BridgeViewModel::startRender(RenderJob job) const {
    return Tasks::run(TaskPool::UserInitiated, [render = work_.render, job = std::move(job)] { return render(job); });
}

Future<LibraryTrack> BridgeViewModel::generate(const BridgeSettings& settings) {
    Promise<LibraryTrack> promise;
    // Looked up before anything else, so a finished bridge whose clip has been deleted is not
    // reused through this call.
    const auto clip = clipStore_.clip(settings.clipID);
    if (!clip) {
        promise.finish(std::unexpected(Error{bridge::clipGone, "That bridge clip no longer exists.", "Bridge"}));
        return promise.future();
    }
    // Bar counts come from stored settings too: bound them before the tempo
    // map multiplies them.
    for (auto bars : {settings.introBars, settings.rampBars, settings.outroBars})
        if (bars > BridgeRenderer::kMaxBars) {
            promise.finish(makeError(bridge::fileReadCorruptFile, "The bridge would last longer than 20 minutes."));
            return promise.future();
        }
    // A running render of these settings first: its file may already be on
    // disk while its row is not yet in, and an older row at that path would
    // be replaced by it.
    if (auto running = inFlight_.find(settings); running != inFlight_.end()) {
        // Joins the running render: renderEnded() finishes this promise with the others, and no
        // second job writes the same file.
        running->second.waiting.push_back(promise);
        return promise.future();
    }
    const std::string target = targetPath(settings);
    // A tempo map is built only from positive, finite tempos. Other settings skip the search for a
    // finished bridge and go on to the render.
    const bool validTempos = settings.startBPM > 0 && std::isfinite(settings.startBPM) && settings.endBPM > 0 &&
                             std::isfinite(settings.endBPM);
    if (validTempos) {
        const TempoMap map = settings.tempoMap();
        for (const auto& track : library_.tracks()) {
            // The path alone is not enough: the row's tempo map must match too, or a track made
            // with another ramp could be returned.
            if (track.path != target || !track.tempoMap || !(*track.tempoMap == map)) continue;
            std::error_code ec;
            // A row whose file has gone is not reused; the search ends and the bridge is rendered
            // again. The error-code overload reports a failed lookup as false instead of throwing.
            if (std::filesystem::is_regular_file(target, ec)) {
                promise.finish(track);
                return promise.future();
            }
            break;
        }
    }
    // Registered before the job starts, so a later call with the same settings finds it and joins.
    inFlight_[settings].waiting.push_back(promise);
    isRendering = true;
    startRender(RenderJob{*clip, clipStore_.directory(), settings, target, stopCheck()})
        .then(this, [this, settings, name = clip->name, target](TaskResult<Result<Rendered>> done) {
            renderEnded(settings, name, target, std::move(done));
        });
    return promise.future();
}

void BridgeViewModel::renderEnded(const BridgeSettings& settings, const std::string& clipName,
                                  const std::string& target, TaskResult<Result<Rendered>> done) {
    // A starting value only; each branch below replaces it with the track or a more exact error.
    Result<LibraryTrack> result = makeError(bridge::fileWriteUnknown, "The bridge couldn\u2019t be made.");
    if (!done) {
        // The outer result says whether the task itself completed, the inner one whether the
        // render succeeded.
        result = std::unexpected(done.error());
    } else if (!*done) {
        result = std::unexpected(done->error());
    } else {
        const Rendered& rendered = **done;
        ImportedMetadata record(settings.title(clipName));
        record.artist = "Quillfen Pro";
        record.album = "Mix Transitions";
        record.genre = "Bridge";
        record.comment = settings.comment(clipName);
        record.duration = rendered.duration;
        std::error_code ec;
        const auto size = std::filesystem::file_size(target, ec);
        // An unreadable size is recorded as 0 and does not fail the bridge.
        record.fileSize = ec ? 0 : std::int64_t(size);
        if (auto track = library_.addGeneratedTrack(target, record, rendered.tempoMap, bridgeEnergy)) {
            log::info(log::Category::Bridge, "Bridge ready: " + track->title);
            result = *track;
        } else {
            result = makeError(bridge::fileWriteUnknown, "The bridge couldn\u2019t be added to the library.");
        }
    }
    // The entry goes before any caller hears, so one asking again from its
    // continuation finds the library's track.
    auto entry = inFlight_.extract(settings);
    // The flag is shared by library renders and previews, so it clears only when neither kind is
    // left.
    isRendering = !inFlight_.empty() || previewsInFlight_ > 0;
    if (entry.empty()) return;
    // Everyone who joined gets the same result, in the order they asked, failures included.
    for (const auto& promise : entry.mapped().waiting) promise.finish(result);
}

Future<BridgeViewModel::OptionalTrack> BridgeViewModel::saveCurrent() {
    Promise<OptionalTrack> saved;
    const auto current = currentSettings();
    if (!current) {
        errorMessage = QStringLiteral("Capture or import a Bridge Clip first.");
        saved.finish(OptionalTrack());
        return saved.future();
    }
    // The message is published before the promise finishes, so whoever waits on it can already
    // read the outcome. A failure arrives there as an empty track, not as an error.
    generate(*current).then(this, [this, saved](TaskResult<LibraryTrack> made) {
        if (made) {
            status = QStringLiteral("Added ") + QString::fromStdString(bridge::inQuotes(made->title)) + QStringLiteral(" to the library");
            saved.finish(OptionalTrack(*made));
        } else {
            errorMessage = QStringLiteral("Couldn\u2019t make the bridge: ") + QString::fromStdString(made.error().description());
            saved.finish(OptionalTrack());
        }
    });
    return saved.future();
}

void BridgeViewModel::togglePreview() {
    // True only once playback has begun, so a click during the render starts another render
    // instead of stopping anything.
    if (isPreviewing()) {
        player_.stop();
        isPreviewing = false;
        return;
    }
    const auto current = currentSettings();
    const auto clip = selectedClip();
    if (!current || !clip) {
        errorMessage = QStringLiteral("Capture or import a Bridge Clip first.");
        return;
    }
    // Previews share one fixed file name and are never added to the library.
    const std::filesystem::path file = directory_ / previewFileName;
    // Each click renders afresh; the spinner stays until the last one ends.
    ++previewsInFlight_;
    isRendering = true;
    startRender(RenderJob{*clip, clipStore_.directory(), *current, file.string(), stopCheck()})
        .then(this, [this, file](TaskResult<Result<Rendered>> done) {
            // Counted down before any return below, so a failed preview also releases the spinner.
            --previewsInFlight_;
            isRendering = !inFlight_.empty() || previewsInFlight_ > 0;
            const auto failed = [this](const Error& e) {
                errorMessage = QStringLiteral("Couldn\u2019t preview the bridge: ") + QString::fromStdString(e.description());
            };
            if (!done) return failed(done.error());
            if (!*done) return failed(done->error());
            const QPointer<BridgeViewModel> weak(this);
            auto played = player_.play(file, [weak] {
                if (weak) weak->isPreviewing = false;
            });
            if (!played) return failed(played.error());
            // Set only after the player has accepted the file, which also means it is no longer
            // playing a clip.
            auditioningClipID = std::nullopt;
            isPreviewing = true;
        });
}

std::vector<LibraryTrack> BridgeViewModel::legacyBridges() const {
    std::vector<LibraryTrack> out;
    for (const auto& track : library_.tracks())
        if (track.isBridge() && (track.comment.find("clave") != std::string::npos ||
                                 std::string_view(track.title).starts_with("Salsa Bridge")))
            out.push_back(track);
    return out;
}

void BridgeViewModel::removeLegacyBridges() {
    LibraryViewModel::Selection ids;
    // The ids are collected from copies first, so the removal can change the library's list
    // without disturbing this loop.
    for (const auto& track : legacyBridges()) ids.insert(track.id);
    if (!ids.empty()) library_.removeFromLibrary(ids);
}

} // namespace qf
