// DeckViewModel: hot cues and the slicer. The model never writes hotCues:
// every edit goes to the library link, which reports the track's cues back.
// A quantised jump to a cue is relative (DeckControl::jump), so the beat
// phase survives the engine's seek fade and its output latency.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qf {

namespace {

constexpr double kSameLoop = 0.002; // seconds; a saved loop "is" the active one within this
constexpr std::size_t kDefaultSlicerIndex = 1; // 8 beats

bool isSlot(int slot) { return slot >= 0 && slot < HotCue::slotCount; }

} // namespace

const HotCue* DeckViewModel::editableCue(int slot) const {
    if (!isSlot(slot) || !hasTrack() || !library) return nullptr;
    const auto found = hotCues->find(slot);
    return found == hotCues->end() ? nullptr : &found->second;
}

void DeckViewModel::saveCue(const HotCue& cue, const char* actionName) {
    library->saveCue(cue, track()->id, QString::fromUtf8(actionName));
}

void DeckViewModel::hotCuePressed(int slot) {
    if (!isSlot(slot) || !hasTrack()) return;
    const auto grid = beatGrid();
    const auto found = hotCues->find(slot);

    if (found == hotCues->end()) {
        if (!library) return;
        if (loopActive() && loopRange() && grid) {
            const double beats = std::round((loopRange()->upper - loopRange()->lower) / grid->beatPeriod() * 1000) / 1000;
            saveCue(HotCue(slot, loopRange()->lower, HotCue::defaultColor(slot), {}, beats), "Save Loop");
        } else {
            const double position = std::min(duration(), std::max(0.0, snappedPlayhead()));
            saveCue(HotCue(slot, position, HotCue::defaultColor(slot), {}), "Set Hot Cue");
        }
        return;
    }

    const HotCue cue = found->second; // a copy: the calls below may replace hotCues
    const bool asLoop = cue.loopBeats && grid;
    const double end = asLoop ? cue.position + grid->beatPeriod() * *cue.loopBeats : cue.position;
    if (asLoop && loopActive() && loopRange() && std::abs(loopRange()->lower - cue.position) < kSameLoop &&
        std::abs(loopRange()->upper - end) < kSameLoop) {
        exitLoop();
        return;
    }

    const bool playing = isPlaying();
    const double t = deck->currentTime();
    const bool keepPhase = playing && quantize() && grid;
    const double target = keepPhase ? cue.position + (t - grid->nearestBeatTime(t)) : cue.position;
    // A stopped sync follower starts in phase with its master: its one seek
    // goes to the aligned time of the cue's target.
    const bool follower = !playing && syncEnabled() && !isSyncMaster() && alignedStartTime;
    const auto goTo = [&](double seconds) {
        if (keepPhase)
            deck->jump(seconds - t);
        else
            deck->seek(follower ? alignedStartTime(seconds).value_or(seconds) : seconds);
    };
    if (!asLoop) {
        goTo(target);
    } else {
        if (cue.position <= target && target <= end)
            goTo(target);
        else
            deck->seek(cue.position);
        startLoop({cue.position, end});
        adoptLoopLength(*cue.loopBeats);
    }
    if (!playing) {
        // One seek, then the engine starts from it (it judges the track's end
        // by that seek, not by where the deck stopped).
        deck->play();
        isPlaying = deck->isPlaying();
    }
}

void DeckViewModel::deleteHotCue(int slot) {
    if (editableCue(slot)) library->deleteCue(slot, track()->id);
}

void DeckViewModel::toggleHotCueLoop(int slot) {
    const HotCue* stored = editableCue(slot);
    if (!stored) return;
    HotCue cue = *stored;
    if (cue.loopBeats) {
        cue.loopBeats.reset();
        saveCue(cue, "Make Plain Cue");
    } else if (beatGrid()) {
        cue.loopBeats = HotCue::validLoopBeats(loopLength());
        saveCue(cue, "Make Saved Loop");
    }
}

void DeckViewModel::setHotCueLoopLength(int slot) {
    const HotCue* stored = editableCue(slot);
    if (!stored || !stored->loopBeats || !beatGrid()) return;
    HotCue cue = *stored;
    cue.loopBeats = HotCue::validLoopBeats(loopLength());
    saveCue(cue, "Change Loop Length");
}

void DeckViewModel::renameHotCue(int slot, const QString& text) {
    const HotCue* stored = editableCue(slot);
    if (!stored) return;
    HotCue cue = *stored;
    cue.label = text.trimmed().toStdString();
    saveCue(cue, "Rename Hot Cue");
}

void DeckViewModel::recolorHotCue(int slot, int colorIndex) {
    const HotCue* stored = editableCue(slot);
    if (!stored) return;
    HotCue cue = *stored;
    cue.colorIndex = colorIndex;
    saveCue(cue, "Change Cue Color");
}

// ---- slicer ----

std::optional<ClosedRange<double>> DeckViewModel::slicerWindow(double t) const {
    const auto grid = beatGrid();
    if (!grid) return std::nullopt;
    const double width = grid->beatPeriod() * slicerBeats();
    if (!std::isfinite(width) || !(width > 0)) return std::nullopt;
    const double start = grid->anchor + width * std::floor((t - grid->anchor) / width);
    return ClosedRange<double>{start, start + width};
}

void DeckViewModel::beginSlice(int index) {
    const auto window = slicerWindow(deck->currentTime());
    if (!window || index < 0 || index >= slicesPerWindow) return;
    const double length = (window->upper - window->lower) / slicesPerWindow;
    const double start = window->lower + index * length;
    if (start < 0 || start >= duration()) return;
    if (!isPlaying()) {
        deck->seek(start);
        return;
    }
    // The engine keeps the running shadow through the end and the new begin.
    if (heldSlice() || activeRoll()) deck->endRoll();
    deck->beginSlice({start, start + length});
    heldSlice = index;
}

void DeckViewModel::endSlice() {
    if (!heldSlice()) return;
    deck->endRoll();
    heldSlice = std::nullopt;
}

void DeckViewModel::stepSlicerLength(int steps) {
    const auto exact = std::find(slicerLengths.begin(), slicerLengths.end(), slicerBeats());
    const auto index = exact != slicerLengths.end() ? std::int64_t(exact - slicerLengths.begin())
                                                    : std::int64_t(kDefaultSlicerIndex);
    slicerBeats = slicerLengths[std::size_t(std::clamp<std::int64_t>(index + steps, 0, 3))];
}

} // namespace qf
