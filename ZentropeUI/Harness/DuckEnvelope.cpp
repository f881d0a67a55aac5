/*
 * Turns narration placements into a list of linear ramps, and reads the volume at a given time
 * from that list. make() sorts the clips, merges their speech windows and emits a dip and a
 * recovery for each window until the closing fade takes over. gain() walks the ramps and relies on
 * their time order.
 */
#include "ZentropeUI/Harness/DuckEnvelope.h"

#include <algorithm>
#include <cmath>

namespace qf::tutorial {

DuckEnvelope DuckEnvelope::make(const std::vector<VoicePlacement>& voices, double duration) {
    std::vector<VoicePlacement> sorted;
    for (const auto& v : voices)
        if (std::isfinite(v.at) && std::isfinite(v.seconds)) sorted.push_back(v);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.at < b.at; });

    struct Window {
        double start, end;
    };
    std::vector<Window> windows;
    for (const auto& v : sorted) {
        // A clip at 10 s lasting 3 s gives the window 9.65 to 13.4; a next clip placed before
        // 14.75 starts its window less than 1 s later and joins it.
        const double s = v.at - kLead, e = v.at + v.seconds + kTail;
        if (!windows.empty() && s - windows.back().end < kMerge)
            windows.back().end = e;
        else
            windows.push_back({s, e});
    }

    DuckEnvelope env;
    const double T = duration, F = T - kFade;
    auto ramp = [&](double from, double to, double a, double b) { env.ramps.push_back({from, to, a, b}); };
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto [s, e] = windows[i];
        if (s - kLead >= F) break;
        ramp(kPicture, kSpeech, std::max(s - kLead, 0.0), std::max(s, 0.0));
        // Also taken when the fade would begin before the music had recovered: the volume then
        // goes from the speech level straight to 0.
        if (i + 1 == windows.size() || F < e + kLead) {
            ramp(kSpeech, 0, std::max({e, F, 0.0}), std::max(T, 0.0));
            return env;
        }
        ramp(kSpeech, kPicture, std::max(e, 0.0), std::max(e + kLead, 0.0));
    }
    ramp(kPicture, 0, std::max(F, 0.0), std::max(T, 0.0));
    return env;
}

double DuckEnvelope::gain(double t) const {
    double g = startVolume;
    for (const auto& r : ramps) {
        if (t < r.start) break;
        // Catches a ramp of zero length as well, so the division below never has a zero divisor.
        if (t >= r.end) {
            g = r.to;
            continue;
        }
        return r.from + (r.to - r.from) * (t - r.start) / (r.end - r.start);
    }
    return g;
}

} // namespace qf::tutorial
