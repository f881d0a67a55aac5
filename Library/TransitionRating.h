#pragma once
// How well one track follows another: the harmonic relation of their keys on
// the Camelot wheel, and the tempo change beat-matching them needs, rated
// easy, moderate or hard. Every planner rates through TransitionRating::level.
#include "Analysis/MusicalKey.h"

#include <optional>
#include <string>

namespace qf {

class KeyRelation {
public:
    enum class Kind { clash, unknown, same, relative, up, down };

    // The relation from the first key to the second; unknown when either is missing.
    KeyRelation(const std::optional<MusicalKey>& from, const std::optional<MusicalKey>& to);
    static KeyRelation clash(int distance) { return KeyRelation(Kind::clash, distance); }
    static KeyRelation of(Kind kind) { return KeyRelation(kind, 0); }

    Kind kind() const { return kind_; }
    // Steps 1–6 around the wheel for a clash; 0 otherwise.
    int distance() const { return distance_; }
    // "Same key", "+1 (energy up)", "Key clash (3 steps)" …
    std::string label() const;
    // Same, relative, one up or one down.
    bool isCompatible() const;

    bool operator==(const KeyRelation&) const = default;

private:
    KeyRelation(Kind kind, int distance) : kind_(kind), distance_(distance) {}
    Kind kind_;
    int distance_;
};

class TransitionRating {
public:
    enum class Level { easy = 0, moderate = 1, hard = 2 }; // ordered

    static constexpr double easyLimit = 2;     // percent
    static constexpr double moderateLimit = 6; // percent
    // Limits are compared with this slack in percentage points, so a change
    // of exactly 2 % or 6 % worked out in binary (2.0000000000000018) stays
    // on the lower level.
    static constexpr double tolerance = 1e-9;

    TransitionRating(double tempoChangePercent, KeyRelation keyRelation, Level level)
        : tempoChangePercent_(tempoChangePercent), keyRelation_(keyRelation), level_(level) {}

    // From the outgoing track to the incoming one. A tempo not above 0 (or not
    // finite) means no change; half and double time count as matching.
    static TransitionRating rate(double fromBPM, double toBPM, const std::optional<MusicalKey>& fromKey,
                                 const std::optional<MusicalKey>& toKey);
    // The level of a tempo change alone: the one rule of every planner.
    static Level level(double changePercent);
    // The change in percent that brings the incoming tempo to the outgoing one.
    static double tempoChange(double fromBPM, double toBPM);

    // The incoming track's speed change; positive is faster.
    double tempoChangePercent() const { return tempoChangePercent_; }
    const KeyRelation& keyRelation() const { return keyRelation_; }
    // From the tempo change alone; the keys never change it.
    Level level() const { return level_; }

    bool operator==(const TransitionRating&) const = default;

private:
    double tempoChangePercent_;
    KeyRelation keyRelation_;
    Level level_;
};

} // namespace qf
