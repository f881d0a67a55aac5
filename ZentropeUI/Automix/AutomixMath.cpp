#include "ZentropeUI/Automix/AutomixMath.h"

#include "Analysis/Loudness.h"
#include "Library/AutomixPlanner.h"
#include "Library/TransitionRating.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

double AutomixMath::secondsToMix(double untilMix, double tempoPercent) {
    const double rate = std::max(0.01, 1 + tempoPercent / 100);
    const double seconds = untilMix / rate;
    return seconds > 0 ? seconds : 0; // NaN counts as 0 too
}

double AutomixMath::mixNowPoint(double now, const std::optional<BeatGrid>& grid, const std::optional<TempoMap>& map) {
    double point = grid ? grid->nextDownbeat(now + lookAhead) : now;
    if (map) {
        const double beat = map->beatPosition(now + lookAhead);
        const double bar = double(map->beatsPerBar > 1 ? map->beatsPerBar : 1);
        point = map->time(std::ceil(beat / bar) * bar);
    }
    return point;
}

std::optional<double> AutomixMath::matchedTrim(std::optional<double> outgoingLoudness, double outgoingTrim,
                                               std::optional<double> incomingLoudness) {
    if (!outgoingLoudness || !incomingLoudness || !std::isfinite(*outgoingLoudness) ||
        !std::isfinite(*incomingLoudness))
        return std::nullopt;
    const double db = Loudness::matchingTrim(*incomingLoudness, *outgoingLoudness, outgoingTrim * 12, trimLimitDb);
    return std::round(db / 12 * 100) / 100;
}

double AutomixMath::progress(double beatNow, double mixStartBeat, std::int64_t bars) {
    const double p = (beatNow - mixStartBeat) / (double(bars) * 4);
    if (std::isnan(p)) return 0;
    return std::clamp(p, 0.0, 1.0);
}

std::optional<double> AutomixMath::glideRate(double tempoPercent, std::optional<double> trackBPM) {
    if (!trackBPM || !std::isfinite(*trackBPM) || *trackBPM <= 0) return std::nullopt;
    if (!(std::abs(tempoPercent) > glideThreshold)) return std::nullopt;
    return std::abs(tempoPercent) / (glideBeats * 60 / *trackBPM);
}

double AutomixMath::glided(double tempoPercent, double step) {
    if (step >= std::abs(tempoPercent)) return 0;
    return tempoPercent > 0 ? tempoPercent - step : tempoPercent + step;
}

bool AutomixMath::needsBridge(const LibraryTrack& outgoing, const LibraryTrack& incoming,
                              const AutomixSettings& settings) {
    if (!settings.useBridges || outgoing.isBridge() || incoming.isBridge()) return false;
    const auto from = outgoing.exitBPM();
    const auto to = incoming.entryBPM();
    if (!from || !to) return false;
    return !AutomixPlanner::withinSyncLimit(TransitionRating::tempoChange(*from, *to), settings.maxSyncChange);
}

QString AutomixMath::bridgeKey(std::int64_t outgoingID, std::int64_t incomingID) {
    return QString::number(outgoingID) + QLatin1Char('-') + QString::number(incomingID);
}

QString AutomixMath::wholeBPM(double bpm) {
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, bpm, std::chars_format::fixed, 0);
    if (error != std::errc()) return QString();
    return QString::fromLatin1(text, int(end - text));
}

QString AutomixMath::bridgeAddedMessage(double startBPM, double endBPM, const QString& clipName,
                                        const QString& title) {
    return QStringLiteral("Added a Bridge (") + wholeBPM(startBPM) + QStringLiteral(" → ") + wholeBPM(endBPM) +
           QStringLiteral(" BPM, clip “") + clipName + QStringLiteral("”) before “") + title + QStringLiteral("”.");
}

} // namespace qf
