/*
 * Measures the time between steps and feeds it, with each deck's audibility, to the decks'
 * counters, collecting the plays they report.
 */
#include "ZentropeUI/AppModel/PlayHistory.h"

namespace qf::playHistory {

double advanceClock(double& lastHistoryTick, double uptime) {
    const double step = uptime - lastHistoryTick;
    lastHistoryTick = uptime;
    return step;
}

// Volume counts squared: at gain 1, volume 0.3 gives 0.09 and is silent, 0.4 gives 0.16 and is
// heard.
bool isAudible(bool playing, double gain, double volume, double masterVolume) {
    return playing && gain * volume * volume > 0.1 && masterVolume > 0.05;
}

std::vector<Play> countStep(std::span<const Deck> decks, std::pair<double, double> gains, double masterVolume,
                            double step, LibraryDate now) {
    std::vector<Play> plays;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        const Deck& d = decks[i];
        if (!d.hasTrack || d.isBridge || !d.onAir) continue;
        const double gain = i % 2 == 0 ? gains.first : gains.second;
        // The counter is advanced for inaudible decks too, so it also learns of silent time.
        if (auto started = d.onAir->advance(step, isAudible(d.isPlaying, gain, d.volume, masterVolume), now))
            plays.push_back({i, *started});
    }
    return plays;
}

} // namespace qf::playHistory
