#pragma once
// Counts a loaded track's audible time and reports the play once, after 30
// audible seconds, with the moment the counting began. A fresh counter per
// load; constant time, no allocation.
#include "Library/LibraryDate.h"

#include <optional>

namespace qf {

class OnAirCounter {
public:
    // Audible seconds that make a play.
    static constexpr double threshold = 30;

    // One tick of playing time. Steps outside 0 < step ≤ 1 s (a stalled or
    // suspended tick, a NaN) are dropped whole. Returns the play's start
    // exactly once, on the step that completes the threshold.
    std::optional<LibraryDate> advance(double step, bool audible, LibraryDate now) {
        if (logged_ || !audible || !(step > 0) || step > 1) return std::nullopt;
        if (!startedAt_) startedAt_ = now - std::chrono::duration<double>(step);
        seconds_ += step;
        if (!(seconds_ >= threshold)) return std::nullopt;
        logged_ = true;
        return startedAt_;
    }

    double seconds() const { return seconds_; }
    std::optional<LibraryDate> startedAt() const { return startedAt_; }
    bool logged() const { return logged_; }

    bool operator==(const OnAirCounter&) const = default;

private:
    double seconds_ = 0;
    std::optional<LibraryDate> startedAt_{};
    bool logged_ = false;
};

} // namespace qf
