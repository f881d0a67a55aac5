#pragma once
// The six values that make one bridge: which clip, the start and end tempo,
// and the bars held, ramped and held again. Also the bridge's identity (it
// names the rendered file and is hashable). Plain value, any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Analysis/Hash.h"
#include "Analysis/Json.h"
#include "Analysis/TempoMap.h"
#include "Bridge/Uuid.h"

namespace qf {

struct BridgeSettings {
    Uuid clipID;
    double startBPM = 0;
    double endBPM = 0;
    std::int64_t introBars = 4;
    std::int64_t rampBars = 8;
    std::int64_t outroBars = 4;

    static constexpr std::array<std::int64_t, 4> barChoices{2, 4, 8, 16};

    // From a song at fromBPM into one at toBPM: the end is toBPM, its half or
    // its double (whichever is nearest in ratio), to two decimals.
    static BridgeSettings between(double fromBPM, double toBPM, Uuid clipID);

    // Every bridge bar is 4 beats; offset 0. Both tempos must be above 0.
    TempoMap tempoMap() const;
    std::int64_t totalBars() const { return introBars + rampBars + outroBars; }
    std::string title(std::string_view clipName) const;
    std::string comment(std::string_view clipName) const;
    std::string fileName() const;

    // {"clipID","startBPM","endBPM","introBars","rampBars","outroBars"}; reading
    // needs all six with their types (clipID in either case), ignoring others.
    json::Value toJson() const;
    static std::optional<BridgeSettings> fromJson(const json::Value& value);

    // A tempo's text in the titles: whole values as integers, else one decimal.
    static std::string bpmText(double bpm);

    bool operator==(const BridgeSettings&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::BridgeSettings> {
    std::size_t operator()(const qf::BridgeSettings& s) const noexcept {
        std::size_t h = std::hash<qf::Uuid>{}(s.clipID);
        h = qf::hashCombine(h, qf::hashValue(s.startBPM));
        h = qf::hashCombine(h, qf::hashValue(s.endBPM));
        h = qf::hashCombine(h, qf::hashValue(s.introBars));
        h = qf::hashCombine(h, qf::hashValue(s.rampBars));
        return qf::hashCombine(h, qf::hashValue(s.outroBars));
    }
};
