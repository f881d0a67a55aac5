#include "Analysis/BeatGrid.h"

#include <cmath>

#include "Analysis/Numeric.h"

namespace qf {

BeatGrid::BeatGrid(double bpm_, double anchor_, std::int64_t beatsPerBar_)
    : bpm(bpm_), anchor(anchor_), beatsPerBar(beatsPerBar_ > 1 ? beatsPerBar_ : 1) {
    const double bar = (60 / bpm) * double(beatsPerBar);
    if (!(bar > 0) || !std::isfinite(bar) || !std::isfinite(anchor)) return;
    double r = std::fmod(anchor, bar); // keeps the anchor's sign
    if (r < 0) {
        r = r + bar;
        // A tiny negative remainder can round up to the whole bar; it is the
        // downbeat at 0.
        if (r >= bar) r = 0;
    }
    anchor = r;
}

BeatGrid BeatGrid::unnormalized(double bpm, double anchor, std::int64_t beatsPerBar) {
    BeatGrid g(1, 0, 1);
    g.bpm = bpm;
    g.anchor = anchor;
    g.beatsPerBar = beatsPerBar;
    return g;
}

double BeatGrid::beatPhase(double t) const {
    const double x = beatPosition(t);
    return x - std::floor(x);
}

std::int64_t BeatGrid::nearestBeat(double t) const {
    return numeric::saturatingInt64(numeric::roundHalfAway(beatPosition(t)));
}

double BeatGrid::nextDownbeat(double t) const {
    const double bar = barLength();
    return anchor + bar * std::ceil((t - anchor) / bar);
}

bool BeatGrid::isDownbeat(std::int64_t beat) const {
    const std::int64_t m = beatsPerBar > 1 ? beatsPerBar : 1;
    // Same as ((beat mod m) + m) mod m == 0, without the overflow for huge m.
    return beat % m == 0;
}

std::optional<ClosedRange<std::int64_t>> BeatGrid::beats(ClosedRange<double> range) const {
    const double p = beatPeriod();
    const std::int64_t first = numeric::saturatingInt64(std::ceil((range.lower - anchor) / p));
    const std::int64_t last = numeric::saturatingInt64(std::floor((range.upper - anchor) / p));
    if (last < first) return std::nullopt;
    return ClosedRange<std::int64_t>{first, last};
}

BeatGrid BeatGrid::withBPM(double newBPM, std::optional<double> pivot) const {
    if (!(newBPM > 0) || !std::isfinite(newBPM)) return *this;
    if (!pivot) return BeatGrid(newBPM, anchor, beatsPerBar);
    // The stored bar count, not clamped: the downbeat is found on the grid as it is.
    const double oldBar = (60 / bpm) * double(beatsPerBar);
    const double d = anchor + oldBar * std::floor((*pivot - anchor) / oldBar);
    // A bar of 0 or a pivot that is not finite has no downbeat to keep.
    return BeatGrid(newBPM, std::isfinite(d) ? d : anchor, beatsPerBar);
}

json::Value BeatGrid::toJson() const {
    return json::Object{{"bpm", bpm}, {"anchor", anchor}, {"beatsPerBar", beatsPerBar}};
}

std::optional<BeatGrid> BeatGrid::fromJson(const json::Value& value) {
    auto bpm = json::getNumber(value, "bpm");
    auto anchor = json::getNumber(value, "anchor");
    auto beatsPerBar = json::getInteger(value, "beatsPerBar");
    if (!bpm || !anchor || !beatsPerBar) return std::nullopt;
    return unnormalized(*bpm, *anchor, *beatsPerBar);
}

std::optional<std::string> BeatGrid::encoded() const { return json::write(toJson()); }

std::optional<BeatGrid> BeatGrid::decode(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto doc = json::parse(*text);
    if (!doc) return std::nullopt;
    return fromJson(*doc);
}

} // namespace qf
