/*
 * Puts the tracks of a set into a running order and rates the steps between neighbours. The two
 * jobs are separate and share no state: ordering returns a new list of copies, and rating takes a
 * list as it stands and never reorders it. Whether a step needs a bridge is worked out on request
 * from its stored rating.
 */
#include "Library/SetPlanner.h"
#include "Core/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

namespace {

// Indexed by the enum's value, so the entries must keep the order in which SetOrder declares them.
constexpr std::array<std::string_view, 3> orderRawValues = {"BPM \u2191", "BPM \u2193", "Gentle Wave"};

// A NaN tempo (no writer makes one) sorts first instead of breaking the ordering.
double tempoKey(const LibraryTrack& t) {
    // Needs a track with a tempo; order() passes in only those from its timed list.
    const double v = *t.displayBPM();
    return std::isnan(v) ? -INFINITY : v;
}

} // namespace

std::string_view SetOrders::rawValue(SetOrder order) { return orderRawValues[std::size_t(order)]; }

std::optional<SetOrder> SetOrders::fromRawValue(std::string_view raw) {
    for (SetOrder o : allCases)
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

std::string SetTransition::id() const { return decimal(from.id) + "-" + decimal(to.id); }

// A step without a rating never asks for a bridge.
bool SetTransition::needsBridge() const {
    return !from.isBridge() && !to.isBridge() && rating && rating->level() == TransitionRating::Level::hard;
}

std::vector<LibraryTrack> SetPlanner::order(const std::vector<LibraryTrack>& tracks, SetOrder by) {
    // Pointers into the caller's list, so sorting moves no whole tracks; copies are made once, at
    // the end.
    std::vector<const LibraryTrack*> timed, untimed;
    for (const LibraryTrack& t : tracks) {
        if (t.isBridge()) continue;
        (t.displayBPM() ? timed : untimed).push_back(&t);
    }
    std::stable_sort(timed.begin(), timed.end(), [](const LibraryTrack* a, const LibraryTrack* b) {
        const double ta = tempoKey(*a), tb = tempoKey(*b);
        if (ta != tb) return ta < tb;
        return a->energy.value_or(0) < b->energy.value_or(0);
    });

    std::vector<const LibraryTrack*> arranged;
    arranged.reserve(timed.size() + untimed.size());
    switch (by) {
    case SetOrder::bpmAscending: arranged = timed; break;
    // Reversing the sorted list reverses ties as well: at equal tempo the higher energy comes
    // first.
    case SetOrder::bpmDescending: arranged.assign(timed.rbegin(), timed.rend()); break;
    case SetOrder::gentleWave: {
        std::vector<const LibraryTrack*> down;
        // Every third track is kept back for the way down. Tempos 90, 92, 94, 96, 98, 100 climb as
        // 90, 92, 96, 98 and return as 100, 94.
        for (std::size_t i = 0; i < timed.size(); ++i) (i % 3 == 2 ? down : arranged).push_back(timed[i]);
        arranged.insert(arranged.end(), down.rbegin(), down.rend());
        break;
    }
    }
    arranged.insert(arranged.end(), untimed.begin(), untimed.end());

    std::vector<LibraryTrack> out;
    out.reserve(arranged.size());
    for (const LibraryTrack* t : arranged) out.push_back(*t);
    return out;
}

std::vector<SetTransition> SetPlanner::transitions(const std::vector<LibraryTrack>& tracks) {
    std::vector<SetTransition> out;
    // Comparing i + 1 with the size avoids subtracting from an unsigned zero, so an empty or
    // single-track list gives no steps.
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
        const LibraryTrack& a = tracks[i];
        const LibraryTrack& b = tracks[i + 1];
        SetTransition step{.from = a, .to = b};
        const auto fromBPM = a.exitBPM(), toBPM = b.entryBPM();
        if (fromBPM && toBPM) step.rating = TransitionRating::rate(*fromBPM, *toBPM, a.displayKey(), b.displayKey());
        out.push_back(std::move(step));
    }
    return out;
}

} // namespace qf
