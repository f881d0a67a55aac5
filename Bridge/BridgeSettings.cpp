/*
 * Derives a bridge's tempo map, display texts and file name from its six stored values, and moves
 * those values to and from JSON. The code assumes four beats to a bar throughout. Nothing here
 * checks ranges; BridgeRenderer does that before it renders.
 */
#include "Bridge/BridgeSettings.h"

#include "Analysis/BeatMatch.h"
#include "Bridge/BridgeErrors.h"

#include <cmath>

namespace qf {

// The end tempo is the start tempo times the matched ratio, not toBPM itself, rounded to
// hundredths: 125.004 becomes 125. Bar counts keep their defaults.
BridgeSettings BridgeSettings::between(double fromBPM, double toBPM, Uuid clipID) {
    const double r = BeatMatch::tempoRatio(fromBPM, toBPM);
    BridgeSettings s;
    s.clipID = clipID;
    s.startBPM = fromBPM;
    s.endBPM = std::round(fromBPM * r * 100) / 100;
    return s;
}

TempoMap BridgeSettings::tempoMap() const {
    // The map counts in beats, so 8 intro bars become 32.
    return TempoMap(startBPM, endBPM, introBars * 4, rampBars * 4, outroBars * 4, 4, 0);
}

// Whole tempos lose the decimal: 128 gives "128", 127.5 gives "127.5".
std::string BridgeSettings::bpmText(double bpm) {
    if (std::isfinite(bpm) && std::trunc(bpm) == bpm) return bridge::fixed(bpm, 0);
    return bridge::fixed(bpm, 1);
}

std::string BridgeSettings::title(std::string_view clipName) const {
    return "Bridge \u00B7 " + std::string(clipName) + " " + bpmText(startBPM) + " \u2192 " + bpmText(endBPM);
}

std::string BridgeSettings::comment(std::string_view clipName) const {
    return "Clip " + bridge::inQuotes(clipName) + " \u00B7 " + bridge::decimal(introBars) + "+" +
           bridge::decimal(rampBars) + "+" + bridge::decimal(outroBars) + " bars";
}

// Uses the first 8 characters of the clip's id, then tempos and bar counts, as in "Bridge 1A2B3C4D
// 120-127.5 4-8-4.wav". The clip's name stays out, so renaming a clip doesn't change the file
// name.
std::string BridgeSettings::fileName() const {
    return "Bridge " + clipID.toString().substr(0, 8) + " " + bpmText(startBPM) + "-" + bpmText(endBPM) + " " +
           bridge::decimal(introBars) + "-" + bridge::decimal(rampBars) + "-" + bridge::decimal(outroBars) + ".wav";
}

json::Value BridgeSettings::toJson() const {
    return json::Object{
        {"clipID", clipID.toString()}, {"startBPM", startBPM},   {"endBPM", endBPM},
        {"introBars", introBars},      {"rampBars", rampBars},   {"outroBars", outroBars},
    };
}

// All six keys must be present with the right type and the id must parse; otherwise nothing is
// returned, never a partly filled value.
std::optional<BridgeSettings> BridgeSettings::fromJson(const json::Value& value) {
    const auto id = json::getString(value, "clipID");
    const auto start = json::getNumber(value, "startBPM");
    const auto end = json::getNumber(value, "endBPM");
    // Whole numbers only: "4" and 4.5 are refused, 4 and 4.0 read.
    const auto intro = json::getInteger(value, "introBars");
    const auto ramp = json::getInteger(value, "rampBars");
    const auto outro = json::getInteger(value, "outroBars");
    if (!id || !start || !end || !intro || !ramp || !outro) return std::nullopt;
    const auto uuid = Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    BridgeSettings s;
    s.clipID = *uuid;
    s.startBPM = *start;
    s.endBPM = *end;
    s.introBars = *intro;
    s.rampBars = *ramp;
    s.outroBars = *outro;
    return s;
}

} // namespace qf
