#pragma once
// How automix mixes one track into the next: where the outgoing track is
// audible, where the transition starts and how long it runs, which concrete
// style it takes, whether the decks sync, and the mixer state at each moment
// of it. Pure functions on values: no state, no clock, no logging; nothing
// fails, missing information has a fallback.
#include "Analysis/BeatGrid.h"
#include "Analysis/ClosedRange.h"
#include "Analysis/TempoMap.h"
#include "Analysis/TrackStructure.h"
#include "Library/AutomixSettings.h"
#include "Library/LibraryTrack.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qf {

// One planned transition.
struct AutomixPlan {
    AutomixStyle style = AutomixStyle::fade; // concrete, never automatic
    double mixOut = 0;                       // seconds into the outgoing track where it starts
    double mixIn = 0;                        // seconds into the incoming track heard first
    std::int64_t bars = 1;
    // Beats into the transition at which the incoming track reaches mixIn:
    // 0 for the blends, the whole transition for the two cuts.
    double leadBeats = 0;
    bool sync = false; // the incoming deck follows the outgoing tempo

    // Always four beats a bar, whatever the grid's bar.
    double beats() const { return double(bars) * 4.0; }

    bool operator==(const AutomixPlan&) const = default;
};

// The mixer state at one moment of a transition. EQ bands: 0 unchanged,
// −1 removed. Filters: positive high-pass, negative low-pass, within −1…1.
// Crossfader: −1 only the outgoing track, +1 only the incoming one.
struct AutomixFrame {
    double crossfader = 0;
    double outgoingLow = 0;
    double incomingLow = 0;
    double outgoingMid = 0;
    double incomingMid = 0;
    double outgoingHigh = 0;
    double incomingHigh = 0;
    double outgoingFilter = 0;
    double incomingFilter = 0;
    bool outgoingEchoOut = false;

    bool operator==(const AutomixFrame&) const = default;
};

struct AutomixPlanner {
    // The start of a transition and the bar count it actually gets.
    struct MixOut {
        double start = 0;
        std::int64_t bars = 1;

        bool operator==(const MixOut&) const = default;
    };

    // Everything plan() reads, one field per argument so call sites name them.
    struct PlanInput {
        LibraryTrack outgoing{};
        std::optional<BeatGrid> outgoingGrid{}; // the outgoing deck's grid
        ClosedRange<double> outgoingAudible{};  // seconds
        std::optional<double> outgoingEffectiveBPM{}; // the deck's playing tempo, when known
        LibraryTrack incoming{};
        double incomingAudibleStart = 0;
        AutomixSettings settings{};
        double now = 0; // the earliest the transition may start
        std::optional<TrackStructure> outgoingStructure{};
        std::optional<TrackStructure> incomingStructure{};
    };

    // From the first to the end of the last bin whose peak reaches the
    // threshold; nothing for no peaks, a bin rate not above 0 (or not a
    // number), or no bin loud enough. A peak that is not a number is quiet.
    static std::optional<ClosedRange<double>> audibleRange(std::span<const float> peaks, double binsPerSecond,
                                                           float threshold);

    // Where the incoming track is first heard: a bridge's first beat, else
    // the first downbeat from just before the audible start, else the
    // audible start (not below 0).
    static double mixIn(const std::optional<BeatGrid>& grid, const std::optional<TempoMap>& tempoMap,
                        double audibleStart);

    // Where the transition starts, not before `after`, and with how many
    // bars: a bridge's steady outro, else a phrase of the structure or the
    // grid that lets the mix end in time, else ten seconds before the end.
    static MixOut mixOut(const std::optional<BeatGrid>& grid, const std::optional<TempoMap>& tempoMap,
                         double audibleStart, double audibleEnd, std::int64_t bars, double after,
                         const std::optional<TrackStructure>& structure);

    // A tempo change (percent) the decks may sync across: within the limit,
    // with the rating's slack; a negative limit never syncs. Automix asks
    // for a bridge exactly where this is false.
    static bool withinSyncLimit(double changePercent, double maxSyncChange);

    // The concrete style: bridges always blend, an unknown tempo fades, a
    // syncable change blends (Bass Swap when easy), anything else cuts.
    static AutomixStyle resolvedStyle(AutomixStyle chosen, std::optional<double> tempoChangePercent,
                                      bool involvesBridge, bool canSync, double maxSyncChange);

    static AutomixPlan plan(const PlanInput& input);

    // The mixer state at a progress 0…1 (clamped; not a number counts as 0).
    // Called 120 times a second: no allocation, at most one cosine.
    static AutomixFrame frame(AutomixStyle style, double progress) noexcept;
};

} // namespace qf
