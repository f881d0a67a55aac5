/*
 * Maps each stinger to its stored name and its icon id through one table, and back from a name by
 * comparing it with each case in turn. JSON goes through the same names, and render takes the
 * samples from StingerSynth and packs them into a buffer.
 */
#include "Announcer/StingerSound.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/StingerSynth.h"

namespace qf::announcer {

namespace {

struct Names {
    std::string_view raw, symbol;
};

// Indexed by the enum's value, so the rows must keep the order of Case.
constexpr std::array<Names, 6> kNames{{
    {"Air Horn", "stinger-air-horn"},
    {"Siren", "stinger-siren"},
    {"Laser Zap", "stinger-laser"},
    {"Riser", "stinger-riser"},
    {"Impact Boom", "stinger-impact"},
    {"Reverse Swell", "stinger-reverse-swell"},
}};

} // namespace

const std::array<StingerSound, 6> StingerSound::allCases{airHorn, siren, laser, riser, impact, reverseSwell};

std::optional<StingerSound> StingerSound::fromRawValue(std::string_view raw) {
    for (StingerSound s : allCases)
        if (s.rawValue() == raw) return s;
    return std::nullopt;
}

std::string_view StingerSound::rawValue() const { return kNames[std::size_t(case_)].raw; }
std::string_view StingerSound::symbol() const { return kNames[std::size_t(case_)].symbol; }

json::Value StingerSound::toJson() const { return json::Value(std::string(rawValue())); }

std::optional<StingerSound> StingerSound::fromJson(const json::Value& value) {
    const std::string* raw = value.string();
    return raw ? fromRawValue(*raw) : std::nullopt;
}

Result<Buffer> StingerSound::render() const {
    const auto [left, right] = StingerSynth::samples(*this);
    auto buffer = AudioBuffers::make(left, std::span<const float>(right));
    if (!buffer) return buffer;
    // Levels the recipes, whose raw peaks differ; a failed buffer has already been returned above.
    AudioBuffers::normalize(**buffer, 0.8f);
    return buffer;
}

} // namespace qf::announcer
