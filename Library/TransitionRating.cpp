/*
 * Judges the step from one track to the next by tempo and by key. rate() computes the tempo change
 * as a signed percentage, grades its size, and pairs it with a KeyRelation built from the two
 * optional keys. The two judgements stay separate: a key clash does not alter the level.
 */
#include "Library/TransitionRating.h"

#include "Analysis/BeatMatch.h"

#include <charconv>
#include <cmath>

namespace qf {

KeyRelation::KeyRelation(const std::optional<MusicalKey>& from, const std::optional<MusicalKey>& to)
    : kind_(Kind::unknown), distance_(0) {
    if (!from || !to) return;
    const int a = from->camelotNumber(), b = to->camelotNumber();
    const bool sameMode = from->isMinor() == to->isMinor();
    if (*from == *to) kind_ = Kind::same;
    else if (a == b) kind_ = Kind::relative;
    else if (sameMode && b == a % 12 + 1) kind_ = Kind::up;
    else if (sameMode && a == b % 12 + 1) kind_ = Kind::down;
    else {
        kind_ = Kind::clash;
        distance_ = from->wheelDistance(*to);
    }
}

std::string KeyRelation::label() const {
    switch (kind_) {
    case Kind::same: return "Same key";
    case Kind::relative: return "Relative key";
    case Kind::up: return "+1 (energy up)";
    case Kind::down: return "\u22121 (calmer)";
    case Kind::unknown: return "Key unknown";
    case Kind::clash: break;
    }
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, distance_);
    return "Key clash (" + std::string(buf, r.ptr) + (distance_ == 1 ? " step)" : " steps)");
}

bool KeyRelation::isCompatible() const {
    return kind_ == Kind::same || kind_ == Kind::relative || kind_ == Kind::up || kind_ == Kind::down;
}

TransitionRating::Level TransitionRating::level(double changePercent) {
    // The sign is dropped, so slowing by 3 percent grades like speeding up by 3. Limits are
    // inclusive, and a change over one by no more than the tolerance keeps the lower level.
    const double size = std::abs(changePercent);
    if (size <= easyLimit + tolerance) return Level::easy;
    if (size <= moderateLimit + tolerance) return Level::moderate;
    return Level::hard;
}

double TransitionRating::tempoChange(double fromBPM, double toBPM) {
    // The incoming track is the source brought to the outgoing one.
    return (BeatMatch::tempoRatio(toBPM, fromBPM) - 1) * 100;
}

TransitionRating TransitionRating::rate(double fromBPM, double toBPM, const std::optional<MusicalKey>& fromKey,
                                        const std::optional<MusicalKey>& toKey) {
    const double change = tempoChange(fromBPM, toBPM);
    return TransitionRating(change, KeyRelation(fromKey, toKey), level(change));
}

} // namespace qf
