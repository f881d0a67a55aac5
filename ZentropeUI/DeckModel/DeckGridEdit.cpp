// Beat-grid editing and tap tempo. The deck only computes the new grid; the
// library stores it, keeps the undo step and reports the track back, and only
// then do `track` and beatGrid() change.
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include "Tasks/Clock.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Written so that NaN fails it.
bool isEditableBPM(double bpm) {
    return DeckViewModel::minimumEditBPM <= bpm && bpm <= DeckViewModel::maximumEditBPM;
}

bool isPositiveFinite(double x) { return std::isfinite(x) && x > 0; }

QString coalescingKey(const char* prefix, std::int64_t id) {
    return QString::fromLatin1(prefix) + QString::number(qint64(id));
}

} // namespace

void DeckViewModel::retempo(double bpm, const QString& actionName, const std::optional<QString>& key) {
    const LibraryTrack& t = *track();
    const double at = currentTime();
    const BeatGrid from = t.beatGrid().value_or(BeatGrid(bpm, at, 4));
    library->setGrid(from.withBPM(bpm, at), t.id, actionName, key);
}

void DeckViewModel::tap() {
    if (!hasTrack() || !library) return;
    const auto tempo = tapTempo.tap(Uptime::now());
    tapCount = int(tapTempo.taps.size());
    if (!tempo) return;
    const double bpm = std::round(*tempo / tempoRatio() * 100) / 100;
    // A held key or a repeating button taps far faster than any music.
    if (!isEditableBPM(bpm)) return;
    retempo(bpm, QStringLiteral("Tap Tempo"), coalescingKey("tap-", track()->id));
}

void DeckViewModel::setBPM(double bpm) {
    if (!hasTrack() || !library || !isEditableBPM(bpm)) return;
    retempo(bpm, QStringLiteral("Change BPM"), std::nullopt);
}

void DeckViewModel::halveBPM() {
    if (!hasTrack() || !library || !track()->bpm) return;
    library->scaleBPM(std::vector<std::int64_t>{track()->id}, 0.5, QStringLiteral("Halve BPM"));
}

void DeckViewModel::doubleBPM() {
    if (!hasTrack() || !library || !track()->bpm) return;
    library->scaleBPM(std::vector<std::int64_t>{track()->id}, 2, QStringLiteral("Double BPM"));
}

void DeckViewModel::nudgeGrid(double milliseconds) {
    if (!hasTrack() || !library || !std::isfinite(milliseconds)) return;
    const auto grid = track()->beatGrid();
    if (!grid || !isPositiveFinite(grid->bpm)) return;
    const BeatGrid nudged(grid->bpm, grid->anchor + milliseconds / 1000, std::max<std::int64_t>(grid->beatsPerBar, 1));
    library->setGrid(nudged, track()->id, QStringLiteral("Nudge Beat Grid"), coalescingKey("nudge-", track()->id));
}

void DeckViewModel::setDownbeatHere() {
    if (!hasTrack() || !library) return;
    const LibraryTrack& t = *track();
    const auto base = t.bpm ? t.bpm : t.tagBPM;
    if (!base) return;
    const auto grid = t.beatGrid();
    const double bpm = grid ? grid->bpm : *base;
    const std::int64_t beatsPerBar = grid ? grid->beatsPerBar : 4;
    if (!isPositiveFinite(bpm)) return;
    library->setGrid(BeatGrid(bpm, currentTime(), std::max<std::int64_t>(beatsPerBar, 1)), t.id,
                     QStringLiteral("Set Downbeat"), std::nullopt);
}

} // namespace qf
