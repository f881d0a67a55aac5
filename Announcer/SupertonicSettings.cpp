/*
 * Converts the settings and voices to and from JSON and holds the fixed lists of voices and
 * languages. The engine asks isSupportedLanguage before it synthesizes.
 */
#include "Announcer/Supertonic.h"

#include <algorithm>
#include <limits>

namespace qf::announcer {

// fromJson looks up these same keys, so a renamed key must change in both places.
json::Value SupertonicSettings::toJson() const {
    return json::Object{{"voiceID", voiceID}, {"language", language}, {"speed", speed}, {"steps", steps}};
}

// All four members are required; there are no defaults. Speed and steps are not limited here,
// since infer clamps them on use.
std::optional<SupertonicSettings> SupertonicSettings::fromJson(const json::Value& value) {
    auto voice = json::getString(value, "voiceID");
    auto language = json::getString(value, "language");
    auto speed = json::getNumber(value, "speed");
    auto steps = json::getInteger(value, "steps");
    if (!voice || !language || !speed || !steps) return std::nullopt;
    // Checked before narrowing, so 3000000000 is refused instead of wrapping to another number.
    if (*steps < std::numeric_limits<int>::min() || *steps > std::numeric_limits<int>::max()) return std::nullopt;
    return SupertonicSettings{std::move(*voice), std::move(*language), *speed, int(*steps)};
}

// “M1” reads “Male 1”. The empty case is split off because substr(1) throws on an empty string.
std::string SupertonicVoice::name() const {
    return (isMale() ? "Male " : "Female ") + (id.empty() ? std::string() : id.substr(1));
}

json::Value SupertonicVoice::toJson() const { return json::Object{{"id", id}}; }

// Any id string is accepted, listed in voices() or not.
std::optional<SupertonicVoice> SupertonicVoice::fromJson(const json::Value& value) {
    auto id = json::getString(value, "id");
    if (!id) return std::nullopt;
    return SupertonicVoice{std::move(*id)};
}

const std::vector<SupertonicVoice>& SupertonicCatalog::voices() {
    static const std::vector<SupertonicVoice> list{{"M1"}, {"M2"}, {"M3"}, {"M4"}, {"M5"},
                                                   {"F1"}, {"F2"}, {"F3"}, {"F4"}, {"F5"}};
    return list;
}

// A shorter list with display names; being absent from it does not make a code unsupported.
const std::vector<SupertonicLanguage>& SupertonicCatalog::languages() {
    static const std::vector<SupertonicLanguage> list{{"es", "Español"},  {"en", "English"},
                                                      {"pt", "Português"}, {"fr", "Français"},
                                                      {"it", "Italiano"}, {"na", "Auto / mixed"}};
    return list;
}

const std::vector<std::string_view>& SupertonicCatalog::allLanguageCodes() {
    static const std::vector<std::string_view> list{"en", "ko", "ja", "ar", "bg", "cs", "da", "de",
                                                    "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
                                                    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro",
                                                    "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};
    return list;
}

// Matches exactly and by case: “en” passes, “EN” and “en-US” do not.
bool SupertonicCatalog::isSupportedLanguage(std::string_view code) {
    const auto& all = allLanguageCodes();
    return std::find(all.begin(), all.end(), code) != all.end();
}

} // namespace qf::announcer
