/*
 * Converts between beats and seconds for a tempo that holds, ramps linearly per beat, then holds
 * again. time() adds up the three stretches in closed form and beatPosition() inverts it stretch
 * by stretch, so a change to one formula needs the matching change in the other. localGrid()
 * builds on that inverse and on bpmAtBeat(). The JSON half stores the fields as they stand, and
 * its reader rejects tempos the divisions could not bear.
 */
#include "Analysis/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

TempoMap::TempoMap(double startBPM_, double endBPM_, std::int64_t introBeats_, std::int64_t rampBeats_,
                   std::int64_t outroBeats_, std::int64_t beatsPerBar_, double offset_)
    : startBPM(startBPM_), endBPM(endBPM_), introBeats(introBeats_ > 0 ? introBeats_ : 0),
      rampBeats(rampBeats_ > 0 ? rampBeats_ : 0), outroBeats(outroBeats_ > 0 ? outroBeats_ : 0),
      beatsPerBar(beatsPerBar_ > 1 ? beatsPerBar_ : 1), offset(offset_) {}

std::int64_t TempoMap::totalBeats() const {
    std::int64_t sum = 0;
    for (std::int64_t part : {introBeats, rampBeats, outroBeats}) {
        // A sum can only overflow towards the sign of the part being added, which picks the limit;
        // the first overflow ends the sum.
        if (__builtin_add_overflow(sum, part, &sum))
            return part > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// The logarithmic formulas divide by the tempo difference and by the ramp length, so a flat or
// empty ramp takes the constant-tempo branch.
bool TempoMap::curved() const { return std::abs(endBPM - startBPM) >= 1e-9 && rampBeats != 0; }

double TempoMap::time(double beta) const {
    const double s = startBPM, e = endBPM, o = offset;
    const double a = double(introBeats), r = double(rampBeats);
    const double delta = e - s;
    if (beta <= a) return beta * 60 / s + o;
    if (beta <= a + r) {
        // A beat lasts 60 / tempo seconds, and integrating that over a linearly changing tempo
        // gives the logarithm. A 32-beat ramp from 100 to 200 BPM lasts 32 * 60 / 100 * ln 2,
        // about 13.3 s.
        const double g = curved() ? (r * 60 / delta) * std::log((s + (beta - a) * delta / r) / s) : (beta - a) * 60 / s;
        return o + a * 60 / s + g;
    }
    const double whole = curved() ? (r * 60 / delta) * std::log(e / s) : r * 60 / s;
    return o + a * 60 / s + whole + (beta - (a + r)) * 60 / e;
}

double TempoMap::beatPosition(double t) const {
    const double s = startBPM, e = endBPM;
    const double a = double(introBeats), r = double(rampBeats);
    const double delta = e - s;
    const double x = t - offset;
    const double d = a * 60 / s;
    if (x <= d) return x * s / 60;
    double h;
    if (!curved()) {
        h = r * 60 / s;
        if (x <= d + h) return a + s * (x - d) / 60;
    } else {
        h = (r * 60 / delta) * std::log(e / s);
        // The ramp's logarithm solved for the beat: exp() gives the ratio of the tempo reached to
        // startBPM.
        if (x <= d + h) return a + s * (r / delta) * (std::exp((x - d) * delta / (r * 60)) - 1);
    }
    return (a + r) + e * (x - d - h) / 60;
}

double TempoMap::bpmAtBeat(double beta) const {
    const double a = double(introBeats), r = double(rampBeats);
    if (beta <= a) return startBPM;
    if (beta >= a + r) return endBPM;
    return startBPM + (beta - a) / std::max(1.0, r) * (endBPM - startBPM);
}

BeatGrid TempoMap::localGrid(double t) const {
    const double p = beatPosition(t);
    const double c = bpmAtBeat(p);
    // A decoded bar below 1 counts as the constructor would make it.
    const std::int64_t bars = beatsPerBar > 1 ? beatsPerBar : 1;
    const double b = double(bars);
    // floor() rather than truncation keeps k from going negative before beat 0: p = -1 in a 4-beat
    // bar gives k = 3.
    const double k = p - std::floor(p / b) * b;
    return BeatGrid(c, t - k * 60 / c, bars);
}

json::Value TempoMap::toJson() const {
    return json::Object{{"startBPM", startBPM},     {"endBPM", endBPM},         {"introBeats", introBeats},
                        {"rampBeats", rampBeats},   {"outroBeats", outroBeats}, {"beatsPerBar", beatsPerBar},
                        {"offset", offset}};
}

std::optional<TempoMap> TempoMap::fromJson(const json::Value& v) {
    auto startBPM = json::getNumber(v, "startBPM");
    auto endBPM = json::getNumber(v, "endBPM");
    auto introBeats = json::getInteger(v, "introBeats");
    auto rampBeats = json::getInteger(v, "rampBeats");
    auto outroBeats = json::getInteger(v, "outroBeats");
    auto beatsPerBar = json::getInteger(v, "beatsPerBar");
    auto offset = json::getNumber(v, "offset");
    if (!startBPM || !endBPM || !introBeats || !rampBeats || !outroBeats || !beatsPerBar || !offset)
        return std::nullopt;
    // Every time and position divides by the tempos.
    if (!(*startBPM > 0) || !(*endBPM > 0)) return std::nullopt;
    // The constructor would clamp the counts, so it gets neutral ones and the decoded values are
    // assigned afterwards, unchanged.
    TempoMap m(*startBPM, *endBPM, 0, 0, 0, 1, *offset);
    m.introBeats = *introBeats;
    m.rampBeats = *rampBeats;
    m.outroBeats = *outroBeats;
    m.beatsPerBar = *beatsPerBar;
    return m;
}

std::optional<std::string> TempoMap::encoded() const { return json::write(toJson()); }

std::optional<TempoMap> TempoMap::decode(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto doc = json::parse(*text);
    if (!doc) return std::nullopt;
    return fromJson(*doc);
}

} // namespace qf
