/*
 * A preset is just an enumerator, and its text and effect settings come from a constant table
 * indexed by that enumerator. Saving writes the raw name as a JSON string, and loading searches
 * the presets for the same name, so changing a name in the table makes values saved under the old
 * one unreadable.
 */
#include "Announcer/VoiceFXPreset.h"

namespace qf::announcer {

namespace {

using S = VoiceFXSettings;

struct Entry {
    std::string_view raw, summary;
    VoiceFXSettings settings;
};

// Rows must stay in the order of the Case enumerators, because case_ is used as the index.
// Settings are filled by position, in the order VoiceFXSettings declares its fields: the "Radio"
// row reads as no pitch shift, high pass at 320 Hz, low pass at 3600 Hz, no low shelf, 4 dB of
// presence, then distortion, with no reverb or delay.
constexpr std::array<Entry, 9> kPresets{{
    {"Big Announcer", "Deeper, punchy, polished hall \u2014 the classic hype voice",
     {-2, 80, std::nullopt, 4, 3, std::nullopt, S::Reverb{4, 16}, std::nullopt, true}},
    {"Stadium", "Huge arena reverb with slap echo",
     {-1, 80, std::nullopt, 3, 2, std::nullopt, S::Reverb{8, 38}, S::Delay{0.28, 30, 18}, true}},
    {"Radio", "Narrow, crunchy, broadcast feel",
     {0, 320, 3600.0f, 0, 4, S::Distortion{20, 22}, std::nullopt, std::nullopt, true}},
    {"Dub Echo", "Tempo echoes that trail off",
     {-1, 80, std::nullopt, 2, 2, std::nullopt, S::Reverb{3, 14}, S::Delay{0.375, 55, 40}, true}},
    {"Deep Voice", "Pitched way down, warm and heavy",
     {-4, 80, std::nullopt, 5, 2, std::nullopt, S::Reverb{2, 12}, std::nullopt, true}},
    {"Megaphone", "Bullhorn: thin and distorted",
     {0, 600, 3000.0f, 0, 6, S::Distortion{3, 55}, std::nullopt, std::nullopt, true}},
    {"Robot", "Metallic, synthetic",
     {-1, 80, std::nullopt, 0, 2, S::Distortion{19, 60}, S::Reverb{5, 12}, std::nullopt, true}},
    {"Monster", "Very low and gritty",
     {-8, 80, std::nullopt, 4, 0, S::Distortion{6, 18}, S::Reverb{4, 20}, std::nullopt, true}},
    {"Clean", "Just compression \u2014 natural voice",
     {0, 80, std::nullopt, 0, 0, std::nullopt, std::nullopt, std::nullopt, true}},
}};

} // namespace

const std::array<VoiceFXPreset, 9> VoiceFXPreset::allCases{bigAnnouncer, stadium, radio,  dubEcho, deep,
                                                           megaphone,    robot,   monster, clean};

std::optional<VoiceFXPreset> VoiceFXPreset::fromRawValue(std::string_view raw) {
    for (VoiceFXPreset p : allCases)
        if (p.rawValue() == raw) return p;
    return std::nullopt;
}

// The views and the reference returned here point into the static table, so they stay valid after
// the preset object is gone.
std::string_view VoiceFXPreset::rawValue() const { return kPresets[std::size_t(case_)].raw; }
std::string_view VoiceFXPreset::summary() const { return kPresets[std::size_t(case_)].summary; }
const VoiceFXSettings& VoiceFXPreset::settings() const { return kPresets[std::size_t(case_)].settings; }

json::Value VoiceFXPreset::toJson() const { return json::Value(std::string(rawValue())); }

std::optional<VoiceFXPreset> VoiceFXPreset::fromJson(const json::Value& value) {
    const std::string* raw = value.string();
    return raw ? fromRawValue(*raw) : std::nullopt;
}

} // namespace qf::announcer
