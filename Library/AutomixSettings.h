#pragma once
// The automix preferences: the transition style and the settings value, with
// the compact JSON document they persist as. Plain values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

class AutomixStyle {
public:
    // `automatic` is the style shown and stored as "Auto" ("auto" is a C++
    // keyword); the planner resolves it per transition.
    enum Case { automatic, fade, bassSwap, filter, cut, echoOut };

    constexpr AutomixStyle(Case c = automatic) : case_(c) {}

    static const std::array<AutomixStyle, 6> allCases; // picker order
    // Exactly one of the six raw values, letter case included.
    static std::optional<AutomixStyle> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    // "Auto", "Smooth Fade", "Bass Swap", "Filter Sweep", "Power Cut", "Echo Out".
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view help() const;
    // Our own icon id ("automix-fade" …), mapped to a bundled icon by the views.
    std::string_view icon() const;

    bool operator==(const AutomixStyle&) const = default;

private:
    Case case_;
};

struct AutomixSettings {
    AutomixStyle style = AutomixStyle::automatic;
    std::int64_t bars = 8;           // transition length
    bool matchTempo = true;          // synced mixes allowed
    bool glideBack = true;           // back to the track's own tempo after a synced mix
    bool useBridges = true;
    std::int64_t bridgeRampBars = 8;
    double maxSyncChange = 8.0;      // percent
    bool matchLoudness = true;

    // The transition lengths offered, in bars.
    static constexpr std::array<std::int64_t, 4> barChoices = {4, 8, 16, 32};

    // The compact document, all eight keys in field order; nothing when
    // maxSyncChange is not finite (the caller keeps its previous document).
    std::optional<std::string> toJson() const;
    // Absent or null keys take their defaults, other keys are ignored; a
    // present key of the wrong type, an unknown style or a text that is not
    // a JSON object gives nothing. No range checks.
    static std::optional<AutomixSettings> fromJson(std::string_view text);

    bool operator==(const AutomixSettings&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::AutomixStyle> {
    std::size_t operator()(const qf::AutomixStyle& s) const noexcept { return std::hash<std::string_view>{}(s.rawValue()); }
};
