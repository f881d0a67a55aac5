#pragma once
// What a drop recipe keeps for the local voice model (voice, language, speed,
// denoising steps), the model's ten voices, and the languages it speaks.
#include "Analysis/Json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::announcer {

struct SupertonicSettings {
    std::string voiceID = "M1";
    std::string language = "es";
    double speed = 1.05; // the engine holds it to 0.5…2
    int steps = 8;       // the engine holds it to 1…32

    bool operator==(const SupertonicSettings&) const = default;

    // {"voiceID","language","speed","steps"}; reading needs all four, of
    // their kinds ("steps" a whole number).
    json::Value toJson() const;
    static std::optional<SupertonicSettings> fromJson(const json::Value& value);
};

struct SupertonicVoice {
    std::string id; // "M1"…"M5", "F1"…"F5"

    bool operator==(const SupertonicVoice& other) const { return id == other.id; }

    bool isMale() const { return !id.empty() && id.front() == 'M'; }
    // "Male 1", "Female 4": any id not starting with "M" is female.
    std::string name() const;

    json::Value toJson() const;
    static std::optional<SupertonicVoice> fromJson(const json::Value& value);
};

struct SupertonicLanguage {
    std::string_view code;
    std::string_view name;
};


} // namespace qf::announcer

template <>
struct std::hash<qf::announcer::SupertonicSettings> {
    std::size_t operator()(const qf::announcer::SupertonicSettings& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.voiceID);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(s.language));
        mix(std::hash<double>{}(s.speed));
        mix(std::hash<int>{}(s.steps));
        return h;
    }
};

template <>
struct std::hash<qf::announcer::SupertonicVoice> {
    std::size_t operator()(const qf::announcer::SupertonicVoice& v) const noexcept {
        return std::hash<std::string>{}(v.id);
    }
};
