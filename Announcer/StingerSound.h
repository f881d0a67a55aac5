#pragma once
// The names of the built-in stingers. The raw value is the display name and
// the only thing stored (recipes, the drop index).
#include "Analysis/Json.h"
#include "Announcer/AnnouncerError.h"
#include "Announcer/PcmBuffer.h"

#include <array>
#include <optional>
#include <string_view>

namespace qf::announcer {

class StingerSound {
public:
    enum Case { airHorn, siren, laser, riser, impact, reverseSwell };

    constexpr StingerSound(Case c = airHorn) : case_(c) {}

    static const std::array<StingerSound, 6> allCases;
    // Exactly one of the six raw values, letter case included.
    static std::optional<StingerSound> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    // "Air Horn", "Siren", "Laser Zap", "Riser", "Impact Boom", "Reverse Swell".
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // Our own icon id ("stinger-air-horn" …), drawn by the Announcer panel.
    std::string_view symbol() const;

    json::Value toJson() const;
    // A string holding one of the raw values; anything else gives nothing.
    static std::optional<StingerSound> fromJson(const json::Value& value);

    // The samples as a standard buffer normalised to a peak of 0.8.
    Result<Buffer> render() const;

    bool operator==(const StingerSound&) const = default;

private:
    Case case_;
};

} // namespace qf::announcer
