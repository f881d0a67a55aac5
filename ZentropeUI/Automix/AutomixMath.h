#pragma once
// The arithmetic of an Automix run, apart from the controller that applies
// it: the countdown to the mix point, the pre-roll and start of the incoming
// deck, Mix Now's mix point, the loudness match, the progress of a
// transition, the crossfader side of a deck, the tempo glide, and when a
// pair of tracks asks for a bridge. Pure functions on values.
#include "Analysis/BeatGrid.h"
#include "Analysis/TempoMap.h"
#include "Library/AutomixSettings.h"
#include "Library/LibraryTrack.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qf {

struct AutomixMath {
    // The driver's period: 8 ms, since Qt 6.4 timers count whole
    // milliseconds. Each step reads the deck's time afresh, so the rate only
    // sets how finely a transition is sampled.
    static constexpr int driverTicksPerSecond = 125;
    // The pre-roll fixes the plan this many outgoing beats before the mix point.
    static constexpr double prerollBeats = 4;
    // Ticks after the incoming deck starts before its one phase alignment.
    static constexpr int alignCountdown = 3;
    // The crossfader counts as still on the outgoing side within this.
    static constexpr double sideTolerance = 0.02;
    // The model crossfader is rewritten only when it moved more than this.
    static constexpr double crossfaderStep = 0.0005;
    // Mix Now and the planner look this far past the playhead (seconds).
    static constexpr double lookAhead = 0.05;
    // A stopped deck this close to its end (seconds) has run out.
    static constexpr double endMargin = 0.3;
    // The loudness match moves the trim by at most this (dB).
    static constexpr double trimLimitDb = 9;
    // A tempo within this of 0 % needs no glide.
    static constexpr double glideThreshold = 0.01;
    // The glide back to 0 % takes this many beats at the native tempo.
    static constexpr double glideBeats = 64;

    // −1 for an even deck index (side A), +1 for an odd one.
    static double side(int deck) { return deck % 2 == 0 ? -1.0 : 1.0; }
    // A frame's crossfader is written for an outgoing deck on side A.
    static double mappedCrossfader(double frameCrossfader, int outgoingDeck) {
        return outgoingDeck % 2 == 0 ? frameCrossfader : -frameCrossfader;
    }

    // Wall-clock seconds until the mix point, `untilMix` seconds of track
    // ahead at the outgoing tempo; the rate is held at 0.01 or more, so a
    // tempo of −100 % or below never divides by 0 or a negative number.
    static double secondsToMix(double untilMix, double tempoPercent);

    // The pre-roll begins once the mix point is within prerollBeats and
    // still ahead.
    static bool isPrerollDue(double beatAtMix, double beatNow, double mixPoint, double now) {
        return beatAtMix - beatNow <= prerollBeats && mixPoint > now;
    }

    // Where the incoming deck must stand now so that its mix-in point meets
    // the outgoing beat mixStartBeat + leadBeats, converted with the incoming
    // track's native beat period. Negative: not yet.
    static double incomingStart(double mixIn, double incomingBeatPeriod, double beatNow, double mixStartBeat,
                                double leadBeats) {
        return mixIn + incomingBeatPeriod * (beatNow - mixStartBeat - leadBeats);
    }

    // Mix Now's mix point: the grid's next downbeat at least lookAhead after
    // now, else now; on a tempo map the next bar of the map instead.
    static double mixNowPoint(double now, const std::optional<BeatGrid>& grid, const std::optional<TempoMap>& map);

    // The incoming trim (1 = 12 dB) that matches the outgoing deck's
    // loudness, within trimLimitDb, to 0.01 with halves away from 0. None
    // when either loudness is unknown or not finite.
    static std::optional<double> matchedTrim(std::optional<double> outgoingLoudness, double outgoingTrim,
                                             std::optional<double> incomingLoudness);

    // Position inside a transition of `bars` four-beat bars, 0…1; NaN is 0.
    static double progress(double beatNow, double mixStartBeat, std::int64_t bars);

    // The glide rate in percent per second that brings the tempo back to 0
    // in glideBeats of the native tempo; none within glideThreshold of 0 or
    // without a positive, finite native tempo (the glide would never end, or
    // run away).
    static std::optional<double> glideRate(double tempoPercent, std::optional<double> trackBPM);
    // One glide step toward 0; a step reaching |tempo| lands on exactly 0.
    static double glided(double tempoPercent, double step);

    // ---- bridges ----
    // The tempo jump from the outgoing track's exit tempo to the incoming
    // track's entry tempo asks for a bridge: bridges on, neither track a
    // bridge, both tempos known, and a change the planner would not sync.
    static bool needsBridge(const LibraryTrack& outgoing, const LibraryTrack& incoming,
                            const AutomixSettings& settings);
    // "<outgoing id>-<incoming id>", decimal.
    static QString bridgeKey(std::int64_t outgoingID, std::int64_t incomingID);
    // A tempo with no decimals, rounded as printf's "%.0f" does (half to even).
    static QString wholeBPM(double bpm);
    // The notice after a bridge went in ahead of `title`.
    static QString bridgeAddedMessage(double startBPM, double endBPM, const QString& clipName, const QString& title);
};

} // namespace qf
