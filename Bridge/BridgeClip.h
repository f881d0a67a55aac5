#pragma once
// One clip as the clip index lists it.
#include <cstdint>
#include <optional>
#include <string>

#include "Analysis/Json.h"
#include "Bridge/Uuid.h"

namespace qf {

struct BridgeClip {
    Uuid id;
    std::string name;
    std::string fileName; // id in upper case + ".wav", inside the store's folder
    double bpm = 0;
    std::int64_t bars = 0;
    std::int64_t beatsPerBar = 4;
    std::string source;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC

    std::int64_t beats() const { return bars * beatsPerBar; }
    double duration() const { return double(beats()) * 60 / bpm; }

    // The index element: the eight keys in sorted order.
    json::Value toJson() const;

    bool operator==(const BridgeClip&) const = default;
};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978'307'200;

} // namespace qf
