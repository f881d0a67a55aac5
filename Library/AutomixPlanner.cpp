/*
 * Turns two tracks and the automix settings into one planned transition, then gives the mixer
 * state at any progress through it. plan() settles the style first, because the style decides the
 * bar count, and the bar count decides where the mix can start. mixOut() may change that count, so
 * whatever depends on the length is worked out after it. frame() is separate: it needs only the
 * style and the progress. Positions are seconds into a track, lengths are bars.
 */
#include "Library/AutomixPlanner.h"

#include "Library/TransitionRating.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf {

namespace {

// A decoded map may carry a bar below 1; it counts as 1, as its local grid does.
std::int64_t barBeats(const TempoMap& map) { return map.beatsPerBar > 1 ? map.beatsPerBar : 1; }

// The first downbeat from just before t, never before the file's start.
double firstDownbeat(const BeatGrid& grid, double t) {
    // The 0.05 s of slack keeps a downbeat that lies a hair before t: with t = 10.00, one at 9.97
    // is still found instead of the one a bar later.
    const double d = grid.nextDownbeat(std::max(0.0, t - 0.05));
    return d < 0 ? 0 : d;
}

// The styles that hold the crossfader on the outgoing track until progress reaches 1.
bool isCut(AutomixStyle style) { return style == AutomixStyle::cut || style == AutomixStyle::echoOut; }

// x ≤ 0 gives 0, x > 1 gives 1 (not a number passes through; progress is
// checked before any curve sees it).
double clamp01(double x) {
    if (x <= 0) return 0;
    if (x > 1) return 1;
    return x;
}

double smoothstep(double x) {
    const double c = clamp01(x);
    return c * c * (3 - 2 * c);
}

// The basslines change over along one ramp, so they never sound together.
void swapLows(AutomixFrame& f, double swapped) {
    // The two gains add up to -1 throughout: 0 and -1 before the swap, -0.5 each halfway, -1 and 0
    // after it.
    f.outgoingLow = -swapped;
    f.incomingLow = swapped - 1;
}

// Mids and highs dip by 0.35: the incoming ones open, the outgoing ones close.
void dipMidsAndHighs(AutomixFrame& f, double outgoingClosed, double incomingOpen) {
    f.outgoingMid = f.outgoingHigh = -0.35 * outgoingClosed;
    f.incomingMid = f.incomingHigh = -0.35 * (1 - incomingOpen);
}

} // namespace

std::optional<ClosedRange<double>> AutomixPlanner::audibleRange(std::span<const float> peaks, double binsPerSecond,
                                                                float threshold) {
    // Written as a negation so that a rate that is not a number is turned away too.
    if (!(binsPerSecond > 0) || peaks.empty()) return std::nullopt;
    const auto loud = [threshold](float p) { return p >= threshold; };
    const auto first = std::find_if(peaks.begin(), peaks.end(), loud);
    if (first == peaks.end()) return std::nullopt;
    const auto last = std::find_if(peaks.rbegin(), peaks.rend(), loud);
    const double firstIndex = double(first - peaks.begin());
    // Turns the reverse iterator back into a forward index. The range ends where that bin ends,
    // hence the + 1 below: bins 2 to 5 loud at 10 bins a second give 0.2 to 0.6 s.
    const double lastIndex = double(peaks.rend() - last - 1);
    return ClosedRange<double>{firstIndex / binsPerSecond, (lastIndex + 1) / binsPerSecond};
}

double AutomixPlanner::mixIn(const std::optional<BeatGrid>& grid, const std::optional<TempoMap>& tempoMap,
                             double audibleStart) {
    if (tempoMap) return tempoMap->offset;
    if (!grid) return audibleStart < 0 ? 0 : audibleStart;
    return firstDownbeat(*grid, audibleStart);
}

AutomixPlanner::MixOut AutomixPlanner::mixOut(const std::optional<BeatGrid>& grid,
                                              const std::optional<TempoMap>& tempoMap, double audibleStart,
                                              double audibleEnd, std::int64_t bars, double after,
                                              const std::optional<TrackStructure>& structure) {
    if (tempoMap) {
        // The bridge's steady outro sets the length, whatever was asked.
        return {std::max(after, tempoMap->outroStartTime()), std::max<std::int64_t>(1, tempoMap->outroBeats / barBeats(*tempoMap))};
    }
    // Without a grid there are no bars to measure, so the requested count is handed back
    // unchanged.
    if (!grid) return {std::max(after, audibleEnd - 10), bars};

    const double bar = grid->barLength();
    if (structure && bars >= 2) {
        const double sectionsStart = structure->start();
        double candidate = structure->mixOut();
        // The latest start that lets the mix end by the audible end, and no more than one bar past
        // the last section.
        const double limit = std::min(structure->end() + bar, audibleEnd) - double(bars) * bar;
        if (candidate > limit + 0.01) {
            const double phrase = 4 * bar;
            // Too late a candidate moves back to a four-bar phrase counted from the first section.
            // With 2 s bars, sections from 0 to 200 s, sound until 203 s and 8 bars, the limit is
            // 202 - 16 = 186, and a candidate of 190 becomes 8 * 23 = 184.
            candidate = sectionsStart + phrase * std::floor((limit - sectionsStart) / phrase);
        }
        // A candidate at the very start of the sections, or earlier than `after`, is dropped, and
        // the grid decides below.
        if (candidate > sectionsStart + 0.01 && candidate >= after - 0.01) return {candidate, bars};
    }

    // The bar count is halved until the mix fits with a bar to spare. With 2 s bars, a first
    // downbeat at 0, sound until 203 s and `after` at 170, 16 bars would start at 171, before 172,
    // so 8 are used, starting at 187 at the latest.
    const double first = firstDownbeat(*grid, audibleStart);
    if (bars < 2) {
        bars = 1;
    } else {
        // Halving from 2 or 3 gives 1, which ends the loop untested; a
        // comparison with a value that is not a number ends it at once.
        const double earliest = std::max(first, after);
        while (bars >= 2 && audibleEnd - double(bars) * bar < earliest + bar) bars /= 2;
    }
    // Doubles throughout: the bar counts come from unbounded positions.
    const double n = std::floor((audibleEnd - double(bars) * bar - first) / bar);
    // From four bars on, the start falls on a multiple of four bars after the first downbeat;
    // below that, any whole bar will do. In the example above n is 93, k is 92 and the start is
    // 184 s.
    const double k = n < 0 ? 0 : n < 4 ? n : 4 * std::floor(n / 4);
    double start = first + k * bar;
    if (start < after) start = grid->nextDownbeat(after + 0.05);
    return {start, bars};
}

bool AutomixPlanner::withinSyncLimit(double changePercent, double maxSyncChange) {
    // The sign is tested on its own, since the slack could otherwise let a small change through
    // under a slightly negative limit.
    return maxSyncChange >= 0 && std::abs(changePercent) <= maxSyncChange + TransitionRating::tolerance;
}

AutomixStyle AutomixPlanner::resolvedStyle(AutomixStyle chosen, std::optional<double> tempoChangePercent,
                                           bool involvesBridge, bool canSync, double maxSyncChange) {
    const AutomixStyle::Case c = chosen.value();
    // The order of these tests matters: a bridge rules out both cuts before tempo is looked at,
    // and an unknown tempo leaves an explicit choice alone. Past them, a pair that cannot sync
    // loses its blend, and only Echo Out survives as chosen.
    if (involvesBridge) return (c == AutomixStyle::automatic || isCut(chosen)) ? AutomixStyle::fade : chosen;
    if (!tempoChangePercent) return c == AutomixStyle::automatic ? AutomixStyle::fade : chosen;
    if (canSync && withinSyncLimit(*tempoChangePercent, maxSyncChange)) {
        if (c != AutomixStyle::automatic) return chosen;
        return TransitionRating::level(*tempoChangePercent) == TransitionRating::Level::easy ? AutomixStyle::bassSwap
                                                                                             : AutomixStyle::filter;
    }
    return c == AutomixStyle::echoOut ? AutomixStyle::echoOut : AutomixStyle::cut;
}

AutomixPlan AutomixPlanner::plan(const PlanInput& in) {
    const LibraryTrack& out = in.outgoing;
    const LibraryTrack& inc = in.incoming;
    const bool involvesBridge = out.isBridge() || inc.isBridge();

    // The tempo the deck is playing at wins over the one the library track ends with.
    const std::optional<double> outgoingBPM = in.outgoingEffectiveBPM ? in.outgoingEffectiveBPM : out.exitBPM();
    const std::optional<double> incomingBPM = inc.entryBPM();
    std::optional<double> change;
    if (outgoingBPM && incomingBPM) change = TransitionRating::tempoChange(*outgoingBPM, *incomingBPM);

    const std::optional<BeatGrid> incomingGrid = inc.beatGrid();
    // A tempo map stands in for the incoming grid, but the outgoing deck must have a grid of its
    // own.
    const bool canSync = in.outgoingGrid && in.settings.matchTempo && (incomingGrid || inc.tempoMap);
    const AutomixStyle style =
        resolvedStyle(in.settings.style, change, involvesBridge, canSync, in.settings.maxSyncChange);

    // A stored length of 0 or below would make the controller's progress 0 ÷ 0.
    std::int64_t bars = style == AutomixStyle::cut ? 1
                        : style == AutomixStyle::echoOut ? 2
                                                         : std::max<std::int64_t>(1, in.settings.bars);

    // End the mix before the incoming bridge's ramp, or within the intro.
    if (inc.tempoMap) {
        bars = std::min(bars, std::max<std::int64_t>(1, inc.tempoMap->introBeats / barBeats(*inc.tempoMap)));
    } else if (in.incomingStructure && !isCut(style)) {
        const std::int64_t intro = in.incomingStructure->introBars();
        if (intro >= 4) {
            const auto& choices = AutomixSettings::barChoices;
            // Searched from the back, so the choices must be in ascending order for this to find
            // the longest that fits the intro. One of them must be 4 or less, because the result
            // is read without a test.
            const auto fits = std::find_if(choices.rbegin(), choices.rend(), [intro](std::int64_t b) { return b <= intro; });
            bars = std::min(bars, *fits);
        }
    }

    const MixOut mixOutPoint = mixOut(in.outgoingGrid, out.tempoMap, in.outgoingAudible.lower,
                                      in.outgoingAudible.upper, bars, in.now, in.outgoingStructure);
    // Taken back before the lead is computed: an Echo Out halved from 2 bars to 1 must lead by 4
    // beats, not 8.
    bars = mixOutPoint.bars;

    double mixInPoint = mixIn(incomingGrid, inc.tempoMap, in.incomingAudibleStart);
    if (in.incomingStructure && !inc.isBridge() && incomingGrid) {
        const double sectionsStart = in.incomingStructure->start();
        // The first section replaces the downbeat only when less than eight bars away, which is
        // under 16 s with 2 s bars.
        if (std::abs(sectionsStart - mixInPoint) < 8 * incomingGrid->barLength()) mixInPoint = sectionsStart;
    }

    // Tested apart from the style, so a chosen cut between close tempos syncs as well, while an
    // unknown tempo never does.
    const bool sync = canSync && change && withinSyncLimit(*change, in.settings.maxSyncChange);
    const double leadBeats = isCut(style) ? double(bars) * 4 : 0;
    return AutomixPlan{style, mixOutPoint.start, mixInPoint, bars, leadBeats, sync};
}

AutomixFrame AutomixPlanner::frame(AutomixStyle style, double progress) noexcept {
    const double p = std::isnan(progress) ? 0 : clamp01(progress);
    // 0 up to progress a, 1 from b on, eased between: ramp(0.45, 0.55) is 0.5 at progress 0.5.
    const auto ramp = [p](double a, double b) { return smoothstep((p - a) / (b - a)); };
    AutomixFrame f;
    switch (style.value()) {
    case AutomixStyle::automatic:
    case AutomixStyle::fade:
        f.crossfader = -std::cos(std::numbers::pi * p);
        swapLows(f, ramp(0.45, 0.55));
        dipMidsAndHighs(f, ramp(0.5, 1), ramp(0, 0.5));
        break;
    case AutomixStyle::bassSwap:
        // Rises to the centre in the first quarter, rests there while the basslines swap, and
        // moves on in the last quarter. The swap takes a sixteenth of the transition, one bar of
        // 16.
        f.crossfader = p < 0.25 ? ramp(0, 0.25) - 1 : p < 0.75 ? 0 : ramp(0.75, 1);
        swapLows(f, ramp(0.5, 0.5625));
        dipMidsAndHighs(f, ramp(0.5, 0.875), ramp(0.125, 0.5));
        break;
    case AutomixStyle::filter: {
        f.crossfader = -std::cos(std::numbers::pi * p);
        swapLows(f, ramp(0.4, 0.6));
        const double sweep = smoothstep(p);
        f.outgoingFilter = 0.75 * sweep;
        f.incomingFilter = -0.75 * (1 - sweep);
        break;
    }
    case AutomixStyle::cut: {
        const double sweep = smoothstep(p);
        f.crossfader = p < 1 ? -1 : 1;
        f.outgoingLow = -sweep;
        // The filter opens again at progress 1, when the crossfader has left the outgoing track;
        // its low band stays removed.
        f.outgoingFilter = p < 1 ? 0.6 * sweep : 0;
        break;
    }
    case AutomixStyle::echoOut:
        f.crossfader = p < 1 ? -1 : 1;
        // On for the second half only, which is the last bar of a two-bar transition, and off
        // again at the end.
        f.outgoingEchoOut = p >= 0.5 && p < 1;
        break;
    }
    return f;
}

} // namespace qf
