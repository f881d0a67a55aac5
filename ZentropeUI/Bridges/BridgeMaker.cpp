/*
 * Joins one track's exit tempo to the next one's entry tempo, reading clip and bar counts through
 * the virtual getters.
 */
#include "ZentropeUI/Bridges/BridgeMaker.h"

namespace qf {

std::optional<BridgeSettings> BridgeMaker::settings(const LibraryTrack& from, const LibraryTrack& to) const {
    const auto clip = selectedClipID();
    const auto start = from.exitBPM();
    const auto end = to.entryBPM();
    if (!clip || !start || !end) return std::nullopt;
    BridgeSettings s = BridgeSettings::between(*start, *end, *clip);
    // The bar counts go in after between(), which is given only tempos and clip.
    s.introBars = introBars();
    s.rampBars = rampBars();
    s.outroBars = outroBars();
    return s;
}

} // namespace qf
