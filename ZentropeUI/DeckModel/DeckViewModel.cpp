/*
 * Carries settings to one engine deck by two routes. Writing a published field runs its action,
 * which sends the value on or saves it, while FX slot changes are pushed by hand after the list is
 * edited. The other direction is a repeating pass that reads the engine deck and updates the
 * mirrored fields, feeds the FX the current tempo and grid, and lets an idle jog wheel go. FX
 * types and the loop length live in user defaults under per-deck keys and are read back during
 * construction.
 */
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <algorithm>
#include <cmath>

namespace qf {

std::optional<TempoRange> TempoRanges::fromRawValue(double raw) {
    for (TempoRange r : allCases)
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

QString TempoRanges::label(TempoRange r) {
    return QStringLiteral("±") + QString::number(static_cast<int>(r)) + QStringLiteral("%");
}

namespace {

// Indexed by the enum's integer value, so the order must match PadMode; the reverse lookup
// searches the same strings.
constexpr std::array<std::string_view, 6> padModeRaw = {"HOT CUE", "LOOP", "ROLL", "SLICER", "JUMP", "FX"};
constexpr std::array<std::string_view, 2> jogModeRaw = {"VINYL", "CDJ"};

QString deckLabel(int id) {
    static const char* const letters[] = {"A", "B", "C", "D"};
    // The second modulo keeps the index in 0 to 3 for negative ids too: -1 gives -1, then 3, so D;
    // 5 gives B.
    return QString::fromLatin1(letters[((id % 4) + 4) % 4]);
}

} // namespace

std::string_view DeckViewModel::rawValue(PadMode mode) { return padModeRaw[static_cast<std::size_t>(mode)]; }

std::optional<DeckViewModel::PadMode> DeckViewModel::padModeFromRawValue(std::string_view raw) {
    for (PadMode m : allPadModes)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

std::string_view DeckViewModel::rawValue(JogMode mode) { return jogModeRaw[static_cast<std::size_t>(mode)]; }

std::optional<DeckViewModel::JogMode> DeckViewModel::jogModeFromRawValue(std::string_view raw) {
    for (JogMode m : {JogMode::vinyl, JogMode::cdj})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

DeckViewModel::DeckViewModel(std::shared_ptr<DeckControl> engineDeck, QObject* parent)
    : DeckViewModel(std::move(engineDeck), Services(), parent) {}

// The id is read from engineDeck before the pointer is moved, which holds because id is declared
// ahead of deck in the class. The engine deck must not be null.
DeckViewModel::DeckViewModel(std::shared_ptr<DeckControl> engineDeck, Services services, QObject* parent)
    : ObservableObject(parent), id(engineDeck->index()), deck(std::move(engineDeck)), label(deckLabel(id)),
      defaults_(services.defaults), frameClock_(services.frameClock) {
    pollTask = std::make_unique<RepeatingPass>(
        pollInterval, [this] { pollOnce(); }, std::move(services.pollTimer));
    startPolling();
    work_ = withDefaults(std::move(services.work));
    restoreFX();
    restoreLoopLength();
}

DeckViewModel::~DeckViewModel() {
    // The pass calls back through a raw this, so it is stopped before the members go.
    if (pollTask) pollTask->stop();
    if (loadTask) loadTask->cancel();
    // A separation still running stops at its next check instead of finishing for no one.
    if (stemCancel) stemCancel->cancel();
}

UserDefaults& DeckViewModel::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standard(); }

FrameClock& DeckViewModel::frameClock() const { return frameClock_ ? *frameClock_ : FrameClock::shared(); }

// Loop lengths already saved are found only under this exact form, for example deck0.loopLength.
QString DeckViewModel::loopLengthKey() const {
    return QStringLiteral("deck") + QString::number(id) + QStringLiteral(".loopLength");
}

QString DeckViewModel::fxTypesKey() const {
    return QStringLiteral("fx.deck") + QString::number(id) + QStringLiteral(".types");
}

// ---- settable properties ----

void DeckViewModel::setAutomixEchoOut(bool on) {
    automixEchoOut_ = on;
    // Goes straight to the engine and not through fxSlots, so isFXActive, clearFX and saveFX take
    // no account of it.
    deck->setFX(3, FXType::echoOut, automixEchoOut_);
}

// Runs after each assignment to track. Without a track or a library the fresh value stays empty,
// which clears the structure of the previous track.
void DeckViewModel::refreshStructure() {
    OptionalStructure fresh;
    if (track->has_value() && library) fresh = library->structure(*track());
    if (fresh != structure()) structure = std::move(fresh);
}

void DeckViewModel::mixChanged() {
    if (onMixChange) onMixChange();
}

void DeckViewModel::cueChanged() {
    if (onCueChange) onCueChange(cueEnabled());
}

void DeckViewModel::saveLoopLength() { defaults().setDouble(loopLengthKey(), loopLength()); }

void DeckViewModel::restoreLoopLength() {
    const double saved = defaults().doubleValue(loopLengthKey());
    // Only an exact entry of loopLengths is taken; these are powers of two, so doubles hold them
    // exactly. Anything else, such as 0, leaves the default of 4 beats.
    if (std::find(loopLengths.begin(), loopLengths.end(), saved) != loopLengths.end()) loopLength = saved;
}

void DeckViewModel::applyTrim() { deck->setTrim(float(trim() * 12)); }

void DeckViewModel::applyEQ() {
    // All three bands go out together, whichever changed. A kill leaves the knob value alone, so
    // releasing it brings the old gain back: a knob at -0.5 returns to -13 dB.
    deck->setEQ(eqGainDb(eqLow(), killLow()), eqGainDb(eqMid(), killMid()), eqGainDb(eqHigh(), killHigh()));
}

void DeckViewModel::applyFilter() { deck->setFilter(filter()); }
void DeckViewModel::applyFXAmount() { deck->setFXAmount(fxAmount()); }
void DeckViewModel::applyFXBeats() { deck->setFXBeats(fxBeats()); }

// ---- derived values ----

double DeckViewModel::currentTime() const { return deck->currentTime(); }

std::optional<BeatGrid> DeckViewModel::beatGrid() const {
    if (!track->has_value()) return std::nullopt;
    const LibraryTrack& t = *track();
    if (t.tempoMap) return t.tempoMap->localGrid(currentTime());
    return t.beatGrid();
}

// A tempo map wins over the analysed BPM, which wins over the tag's BPM.
std::optional<double> DeckViewModel::trackBPM() const {
    if (!track->has_value()) return std::nullopt;
    const LibraryTrack& t = *track();
    if (t.tempoMap) return t.tempoMap->bpm(currentTime());
    if (t.bpm) return t.bpm;
    return t.tagBPM;
}

std::optional<double> DeckViewModel::effectiveBPM() const {
    const auto bpm = trackBPM();
    if (!bpm) return std::nullopt;
    return *bpm * tempoRatio();
}

std::optional<double> DeckViewModel::loopBeats() const {
    const auto& range = loopRange();
    if (!range) return std::nullopt;
    const auto grid = beatGrid();
    if (!grid) return std::nullopt;
    // The range and the beat period are both in track time, so the tempo fader does not matter: 2
    // s at a period of 0.5 s is 4 beats.
    return (range->upper - range->lower) / grid->beatPeriod();
}

bool DeckViewModel::isTrackAnalyzing() const {
    return track->has_value() && library && library->isAnalyzing(track()->id);
}

bool DeckViewModel::isFXActive() const {
    return std::any_of(fxSlots->begin(), fxSlots->end(), [](const FXSlot& s) { return s.enabled; });
}

QColor DeckViewModel::accent() const { return Theme::deckAccent(id); }

// ---- tempo ----

void DeckViewModel::setTempo(double percent) {
    // A NaN would otherwise land on the top of the range; ±∞ clamp to its ends.
    if (std::isnan(percent)) return;
    // With a range of 8, a request for 12 becomes 8 and the engine gets 1.08. Narrowing the range
    // comes through here as well, so a tempo outside the new range is pulled in.
    const double r = TempoRanges::rawValue(tempoRange());
    const double clamped = percent <= -r ? -r : std::min(r, percent);
    tempoPercent = clamped;
    deck->setTempo(1 + clamped / 100);
}

// ---- FX list ----

namespace {
bool isUserSlot(int slot) { return slot >= 0 && slot < 3; }
} // namespace

// Does no range check; callers pass 0 to 2. It reads the published list, so the list must be
// changed first.
void DeckViewModel::applyFX(int slot) {
    const FXSlot& s = fxSlots()[std::size_t(slot)];
    deck->setFX(slot, s.type, s.enabled);
}

void DeckViewModel::toggleFX(int slot) {
    if (!isUserSlot(slot)) return;
    const auto i = std::size_t(slot);
    fxSlots.modify([i](FXSlots& list) { list[i].enabled = !list[i].enabled; });
    applyFX(slot);
}

void DeckViewModel::setFX(int slot, bool enabled) {
    if (!isUserSlot(slot) || fxSlots()[std::size_t(slot)].enabled == enabled) return;
    const auto i = std::size_t(slot);
    fxSlots.modify([i, enabled](FXSlots& list) { list[i].enabled = enabled; });
    applyFX(slot);
}

// Only the types are saved, not the enabled flags, so a new deck model starts with its user slots
// off.
void DeckViewModel::setFXType(int slot, FXType type) {
    if (!isUserSlot(slot) || fxSlots()[std::size_t(slot)].type == type) return;
    const auto i = std::size_t(slot);
    fxSlots.modify([i, type](FXSlots& list) { list[i].type = type; });
    applyFX(slot);
    saveFX();
}

void DeckViewModel::cycleFXType(int slot) {
    if (!isUserSlot(slot)) return;
    const auto& all = FXTypes::allCases;
    const auto at = std::find(all.begin(), all.end(), fxSlots()[std::size_t(slot)].type);
    // A type missing from the list counts as the first entry, so the step lands on the second. The
    // last entry wraps to the first.
    const std::size_t j = at == all.end() ? 0 : std::size_t(at - all.begin());
    setFXType(slot, all[(j + 1) % all.size()]);
}

void DeckViewModel::stepFXBeats(int steps) {
    const auto& choices = FXTypes::beatChoices;
    long j = 4; // one beat
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (std::abs(double(choices[i]) - fxBeats()) <= 1e-6) {
            j = long(i);
            break;
        }
    // Stops at either end instead of wrapping.
    const long next = std::clamp(j + long(steps), 0L, long(choices.size()) - 1);
    fxBeats = double(choices[std::size_t(next)]); // its action sends the beats
}

void DeckViewModel::clearFX() {
    for (int i = 0; i < 3; ++i) {
        if (!fxSlots()[std::size_t(i)].enabled) continue;
        fxSlots.modify([at = std::size_t(i)](FXSlots& list) { list[at].enabled = false; });
        applyFX(i);
    }
}

void DeckViewModel::saveFX() {
    std::vector<std::int64_t> raw;
    for (const FXSlot& s : fxSlots()) raw.push_back(FXTypes::rawValue(s.type));
    defaults().setIntArray(fxTypesKey(), raw);
}

void DeckViewModel::restoreFX() {
    // A saved list of another length is ignored whole; an unknown type in a list of the right
    // length only leaves that slot at its default.
    if (const auto saved = defaults().intArray(fxTypesKey()); saved && saved->size() == fxSlots->size()) {
        FXSlots list = fxSlots();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (const auto type = FXTypes::fromRawValue((*saved)[i])) list[i].type = *type;
        fxSlots.initialize(list);
    }
    // Sent even when nothing was saved, so the engine starts from the model's values.
    for (int i = 0; i < 3; ++i) applyFX(i);
    deck->setFXAmount(fxAmount());
    deck->setFXBeats(fxBeats());
}

// ---- polling ----

void DeckViewModel::startPolling() { pollTask->start(); }

void DeckViewModel::updateCurrentSlice() {
    OptionalInt slice;
    if (padMode() == PadMode::slicer && track->has_value()) {
        const double t = deck->currentTime();
        if (const auto window = slicerWindow(t)) {
            const double sliceLength = (window->upper - window->lower) / slicesPerWindow;
            // A 4 s window has slices of 0.5 s, so 1.7 s into it gives 3.4 and slice 3. The
            // window's upper end would give 8 and is clamped to 7; a non-finite result, as from a
            // window of zero length, counts as slice 0.
            const double index = std::trunc((t - window->lower) / sliceLength);
            slice = int(std::clamp(std::isfinite(index) ? index : 0.0, 0.0, double(slicesPerWindow - 1)));
        }
    }
    if (slice != currentSlice()) currentSlice = slice;
}

void DeckViewModel::pollOnce() {
    // Refreshed first because the standstill check below reads isPlaying.
    const bool playing = deck->isPlaying();
    if (playing != isPlaying()) isPlaying = playing;

    if (!frameClock().isRunning()) meter.ingest(deck->takePeakLevel(), false);

    const auto grid = beatGrid();
    const auto bpm = trackBPM();
    // The tempo includes the fader, so 100 BPM at +4 % is sent as 104, while the anchor and beat
    // period stay in track time. A track with only a tag BPM can have a tempo but no grid.
    deck->setFXGrid(bpm ? *bpm * tempoRatio() : defaultFXTempo, grid ? std::optional(grid->anchor) : std::nullopt,
                    grid ? std::optional(grid->beatPeriod()) : std::nullopt);

    updateCurrentSlice();

    if (isPlaying() || isScratching()) {
        // Makes the first poll after a stop count as a move for any playhead time from 0 up.
        lastStillTime = -1;
    } else {
        const double t = deck->currentTime();
        // Compared with the last time reported, not with the previous poll, so slow drift adds up:
        // two steps of 0.0003 s pass the threshold together. The engine's time is not published,
        // so the counter is what tells observers of the move.
        if (std::abs(t - lastStillTime) > stillThreshold) {
            lastStillTime = t;
            playheadVersion = playheadVersion() + 1;
        }
    }

    if (track->has_value() && track()->tempoMap) {
        // Rounding to a tenth keeps a gliding tempo from publishing on every poll: 124.01 and
        // 124.04 are both 124.0.
        const double v = std::round(track()->tempoMap->bpm(deck->currentTime()) * 10) / 10;
        if (rampBPM() != v) rampBPM = v;
    }

    if (Uptime::now() - lastJogEvent > jogIdleSeconds) {
        // Holds the platter still at rate 0 without ending the scratch; isScratching stays true.
        if (isScratching()) deck->setScratch(true, 0);
        if (jogBend != 0) {
            jogBend = 0;
            // Falls back to the sync bend rather than 0, so a follower keeps its phase correction
            // after a nudge.
            deck->setBend(syncBend);
        }
    }
}

} // namespace qf
