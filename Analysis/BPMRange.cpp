#include "Analysis/BPMRange.h"

#include <charconv>
#include <cmath>

namespace qf {

namespace {

bool positiveFinite(double x) { return x > 0 && std::isfinite(x); }

// The whole part of x as plain decimal digits (exact for any finite double).
std::string wholeDigits(double x) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::trunc(x), std::chars_format::fixed, 0);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

} // namespace

double BPMRange::fold(double bpm) const {
    // A window whose lower bound is not positive would never let the loops end.
    if (!positiveFinite(bpm) || !positiveFinite(lower)) return bpm;
    while (bpm >= 2 * lower) bpm = bpm * 0.5;
    while (bpm < lower) bpm = bpm * 2;
    return bpm;
}

std::string BPMRange::label() const {
    return wholeDigits(lower) + "\u2013" + wholeDigits(2 * lower);
}

json::Value BPMRange::toJson() const { return json::Object{{"lower", lower}}; }

std::optional<BPMRange> BPMRange::fromJson(const json::Value& value) {
    auto lower = json::getNumber(value, "lower");
    if (!lower) return std::nullopt;
    return BPMRange(*lower);
}

} // namespace qf
