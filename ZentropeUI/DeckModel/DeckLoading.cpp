// Loading a library track onto the deck, and the deck's half of the session
// file.
//
// A load decodes on the user-initiated pool, then (back on the main thread)
// swaps the engine deck's track and resets the per-track state, then
// computes the waveform and loudness on the utility pool and starts the
// stems. Each load has its own token; a newer load cancels it. Superseded
// work runs to its end and its result is dropped on arrival (so its buffers
// are freed then), checked against the token and, for the waveform, against
// the decoded track the engine deck holds.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Analysis/Loudness.h"
#include "Core/Log.h"

#include <cmath>
#include <utility>

namespace qf {

DeckViewModel::BackgroundWork DeckViewModel::withDefaults(BackgroundWork work) {
    if (!work.decode) work.decode = [](const std::filesystem::path& path) { return AudioFileDecoder::decode(path); };
    if (!work.sketch)
        work.sketch = [](const DecodedTrack& t) {
            TrackSketch s;
            s.waveform = WaveformAnalyzer::analyze(t.leftSamples().data(), t.rightSamples().data(), t.frameCount(),
                                                   t.sampleRate(), waveformBinsPerSecond);
            s.loudness =
                Loudness::measure(t.leftSamples().data(), t.rightSamples().data(), t.frameCount(), t.sampleRate());
            return s;
        };
    if (!work.separate)
        work.separate = [](const std::shared_ptr<const DecodedTrack>& t, const StemSeparator::Progress& progress,
                           const StemSeparator::Cancelled& cancelled) {
            return StemSeparator::separate(t, progress, cancelled);
        };
    return work;
}

void DeckViewModel::load(const LibraryTrack& record) {
    if (loadTask) loadTask->cancel();
    // A saved state waits only for a load of its own track.
    if (pendingRestore && pendingRestore->trackID != record.id && pendingRestore->path != record.path)
        pendingRestore = nullptr;
    isLoading = true;
    errorMessage = std::nullopt;
    const std::filesystem::path file(record.path);
    const CancellationToken token;
    loadTask = token;
    Tasks::run(TaskPool::UserInitiated, [decode = work_.decode, file] { return decode(file); })
        .then(this, [this, token, record](TaskResult<DecodeResult> result) {
            finishDecode(token, record, std::move(result));
        });
}

void DeckViewModel::finishDecode(const CancellationToken& token, const LibraryTrack& record,
                                 TaskResult<DecodeResult> result) {
    // Superseded: the decoded audio is released on return, nothing shown.
    if (token.isCancelled()) return;

    std::shared_ptr<const DecodedTrack> decoded;
    std::string failure;
    if (!result)
        failure = result.error().description();
    else if (!*result)
        failure = result->error().description();
    else if (!(decoded = **result))
        failure = AudioDecodingError::empty(std::filesystem::path(record.path).filename().string()).description();
    if (!decoded) {
        // The previous track stays on the deck as it was; a saved state for
        // the failed track waits for its next load, but no longer stands in
        // the session for this deck.
        isLoading = false;
        isAnalyzingWaveform = false;
        errorMessage = QString::fromStdString(failure);
        return;
    }

    deck->load(decoded);
    resetStems();

    std::optional<LibraryTrack> fresh;
    if (library) fresh = library->track(record.id);
    track = fresh ? std::move(*fresh) : record;
    onAir = OnAirCounter();
    duration = double(decoded->frameCount()) / decoded->sampleRate();

    cuePoint = 0.0;
    waveform = std::nullopt;
    overview = std::nullopt;
    loudness.reset();
    isPlaying = false;
    isLoading = false;
    isAnalyzingWaveform = true;
    tapTempo.reset();
    tapCount = 0;

    HotCueMap cues;
    if (library)
        for (const HotCue& cue : library->cues(record.id)) cues.insert_or_assign(cue.slot, cue);
    hotCues = std::move(cues);

    loopRange = std::nullopt;
    loopActive = false;
    pendingLoopIn = std::nullopt;
    activeRoll = std::nullopt;
    deck->clearLoop();

    // A saved state waits for its own track; any other load discards it.
    if (const auto state = std::exchange(pendingRestore, nullptr); state && state->trackID == record.id)
        restore(*state);

    if (library && track()->needsAnalysis()) library->enqueueAnalysis({track()->id}, true);

    log::info(log::Category::DeckUI, QStringLiteral("Loaded ") + QString::fromStdString(record.title) +
                                         QStringLiteral(" on deck ") + label);

    Tasks::run(TaskPool::Utility, [sketch = work_.sketch, decoded] { return sketch(*decoded); })
        .then(this, [this, token, decoded](TaskResult<TrackSketch> sketched) {
            finishSketch(token, decoded, std::move(sketched));
        });
}

void DeckViewModel::finishSketch(const CancellationToken& token, const std::shared_ptr<const DecodedTrack>& decoded,
                                 TaskResult<TrackSketch> result) {
    if (token.isCancelled() || deck->track() != decoded) return;
    if (result) {
        loudness = result->loudness;
        overview = result->waveform.downsampled(overviewBins);
        waveform = std::move(result->waveform);
    }
    isAnalyzingWaveform = false;
    separateStems(decoded);
}

// ---- session state ----

std::optional<SessionDeckState> DeckViewModel::sessionState() const {
    // A restore still decoding counts as its saved entry: the autosave must
    // not write it away before the deck can show it.
    if (isLoading() && pendingRestore) {
        SessionDeckState s = *pendingRestore;
        s.deck = id;
        return s;
    }
    if (!track->has_value() || isLoading()) return std::nullopt;
    const LibraryTrack& t = *track();
    SessionDeckState s;
    s.deck = id;
    s.trackID = t.id;
    s.path = t.path;
    s.title = t.title;
    s.position = std::round(deck->currentTime() * 10) / 10; // halves away from zero
    s.cuePoint = cuePoint();
    s.tempoPercent = tempoPercent();
    s.tempoRange = TempoRanges::rawValue(tempoRange());
    s.keyLock = keyLock();
    if (const auto& range = loopRange()) {
        s.loopStart = range->lower;
        s.loopEnd = range->upper;
    }
    s.loopActive = loopActive();
    s.volume = volume();
    s.trim = trim();
    s.eqLow = eqLow();
    s.eqMid = eqMid();
    s.eqHigh = eqHigh();
    s.filter = filter();
    return s;
}

void DeckViewModel::restore(const SessionDeckState& state) {
    if (const auto range = TempoRanges::fromRawValue(state.tempoRange)) tempoRange = *range;
    setTempo(state.tempoPercent);
    if (keyLock() != state.keyLock) {
        keyLock = state.keyLock;
        deck->setKeyLock(keyLock());
    }
    // The model shows the cue point the engine keeps (a negative one is 0).
    deck->setCuePoint(state.cuePoint);
    cuePoint = deck->cuePoint();
    if (state.loopStart && state.loopEnd && *state.loopStart < *state.loopEnd) {
        const ClosedRange<double> range{*state.loopStart, *state.loopEnd};
        loopRange = range;
        loopActive = state.loopActive;
        deck->setLoop(range, loopActive());
    }
    volume = state.volume;
    trim = state.trim;
    eqLow = state.eqLow;
    eqMid = state.eqMid;
    eqHigh = state.eqHigh;
    filter = state.filter;
    deck->seek(state.position);
}

} // namespace qf
