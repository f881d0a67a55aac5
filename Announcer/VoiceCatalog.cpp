/*
 * Installed system voices become a filtered, ordered list of options, from which a default can be
 * picked. The language group is the first sort key, and quality numbers from the system are mapped
 * to the enum before they are compared. The default is chosen from a list passed in, and list
 * order settles its ties, so the list is normally sorted first.
 */
#include "Announcer/VoiceCatalog.h"

#include <algorithm>

namespace qf::announcer {
namespace {

// A lower number sorts earlier: "en-US" gives 0, "en-GB" 1, "es-MX" 2 and "fr-FR" 3. The exact
// test has to come first, since "en-US" also starts with "en".
int languageGroup(std::string_view language) {
    if (language == "en-US") return 0;
    if (language.starts_with("en")) return 1;
    if (language.starts_with("es")) return 2;
    return 3;
}

bool isHighQuality(const VoiceOption& v) {
    return v.quality == VoiceOption::Quality::enhanced || v.quality == VoiceOption::Quality::premium;
}

} // namespace

std::optional<VoiceOption::Quality> qualityFromRawValue(int raw) {
    switch (raw) {
    case 1: return VoiceOption::Quality::standard;
    case 2: return VoiceOption::Quality::enhanced;
    case 3: return VoiceOption::Quality::premium;
    default: return std::nullopt;
    }
}

std::string_view label(VoiceOption::Quality quality) {
    switch (quality) {
    case VoiceOption::Quality::standard: return "";
    case VoiceOption::Quality::enhanced: return "Enhanced";
    case VoiceOption::Quality::premium: return "Premium";
    }
    return "";
}

std::string VoiceOption::displayName() const {
    if (quality == Quality::standard) return name;
    return name + " (" + std::string(label(quality)) + ")";
}

bool VoiceCatalog::isAnnouncerName(std::string_view name) {
    return std::find(announcerNames.begin(), announcerNames.end(), name) != announcerNames.end();
}

std::vector<VoiceOption> VoiceCatalog::sorted(const std::vector<speech::Voice>& installed) {
    std::vector<VoiceOption> out;
    out.reserve(installed.size());
    for (const speech::Voice& v : installed) {
        if (v.isNovelty) continue;
        VoiceOption o;
        o.id = v.identifier;
        o.name = v.name;
        o.language = v.language;
        // A number outside 1 to 3 gives no quality here, and the voice is then listed as standard
        // rather than dropped.
        const auto q = qualityFromRawValue(v.quality);
        o.quality = q && *q == VoiceOption::Quality::premium    ? VoiceOption::Quality::premium
                    : q && *q == VoiceOption::Quality::enhanced ? VoiceOption::Quality::enhanced
                                                                : VoiceOption::Quality::standard;
        o.isRecommended = isAnnouncerName(v.name);
        out.push_back(std::move(o));
    }
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
    std::stable_sort(out.begin(), out.end(), [](const VoiceOption& a, const VoiceOption& b) {
        // Each key counts only when those before it are equal: a standard "en-AU" voice comes
        // before a premium "en-GB" one, because the language code is compared before quality.
        const int ga = languageGroup(a.language), gb = languageGroup(b.language);
        if (ga != gb) return ga < gb;
        if (a.language != b.language) return a.language < b.language;
        if (a.quality != b.quality) return int(a.quality) > int(b.quality);
        if (a.isRecommended != b.isRecommended) return a.isRecommended;
        return a.name < b.name;
    });
    return out;
}

std::vector<VoiceOption> VoiceCatalog::voices(speech::Synthesizer& synthesizer) {
    return sorted(synthesizer.voices());
}

// English voices of enhanced or premium quality are tried first, then four fixed names, then the
// first English voice, then the first of any language. The pointers collected here point into
// `voices`; the result is a copy.
std::optional<VoiceOption> VoiceCatalog::defaultVoice(const std::vector<VoiceOption>& voices) {
    std::vector<const VoiceOption*> english;
    for (const VoiceOption& v : voices)
        if (v.language.starts_with("en")) english.push_back(&v);
    std::vector<const VoiceOption*> good;
    for (const VoiceOption* v : english)
        if (isHighQuality(*v)) good.push_back(v);
    if (!good.empty()) {
        std::vector<const VoiceOption*> pool;
        for (const VoiceOption* v : good)
            if (v->isRecommended) pool.push_back(v);
        // Recommendation outranks quality: with a recommended enhanced voice and an unrecommended
        // premium one, the pool holds only the enhanced voice, and it wins.
        if (pool.empty()) pool = good;
        const VoiceOption* best = pool.front();
        // Only a strictly higher quality replaces the choice, so among equals the earliest in the
        // list stays.
        for (const VoiceOption* v : pool)
            if (int(v->quality) > int(best->quality)) best = v;
        return *best;
    }
    // Names form the outer loop, so their order here decides: "Alex" is taken even when "Samantha"
    // stands earlier in the list.
    for (std::string_view name : {"Alex", "Samantha", "Daniel", "Karen"})
        for (const VoiceOption* v : english)
            if (v->name == name) return *v;
    if (!english.empty()) return *english.front();
    if (!voices.empty()) return voices.front();
    return std::nullopt;
}

bool VoiceCatalog::hasHighQualityVoice(const std::vector<VoiceOption>& voices) {
    return std::any_of(voices.begin(), voices.end(), isHighQuality);
}

} // namespace qf::announcer
