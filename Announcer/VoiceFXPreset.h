#pragma once
// The nine voice-effect presets and the parameter record each sets on the
// effect chain. The raw value is the display name and the only thing stored.
#include "Analysis/Json.h"
#include "Announcer/VoiceFXSettings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qf::announcer {

class VoiceFXPreset {
public:
    enum Case { bigAnnouncer, stadium, radio, dubEcho, deep, megaphone, robot, monster, clean };

    constexpr VoiceFXPreset(Case c = bigAnnouncer) : case_(c) {}

    static const std::array<VoiceFXPreset, 9> allCases;
    // Exactly one of the nine raw values, letter case included.
    static std::optional<VoiceFXPreset> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    // "Big Announcer", "Stadium", "Radio", "Dub Echo", "Deep Voice", …
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view summary() const;
    const VoiceFXSettings& settings() const;

    json::Value toJson() const;
    // A string holding one of the raw values; anything else gives nothing.
    static std::optional<VoiceFXPreset> fromJson(const json::Value& value);

    bool operator==(const VoiceFXPreset&) const = default;

private:
    Case case_;
};

} // namespace qf::announcer
