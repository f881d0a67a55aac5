#pragma once
// The system voices as the Announcer lists them: one VoiceOption per voice,
// sorted, with the recommended announcer voices marked and a default chosen.
// Synchronous; any thread.
#include "Speech/Synthesizer.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::announcer {

struct VoiceOption {
    // The system's quality numbers; ordered standard < enhanced < premium.
    enum class Quality : int { standard = 1, enhanced = 2, premium = 3 };

    std::string id;
    std::string name;
    std::string language; // BCP-47
    Quality quality = Quality::standard;
    bool isRecommended = false;

    // `name`, or `name (Enhanced)` / `name (Premium)`.
    std::string displayName() const;
    bool operator==(const VoiceOption&) const = default;
};

// A system quality number as a quality; any number but 1, 2, 3 gives none.
std::optional<VoiceOption::Quality> qualityFromRawValue(int raw);
// "" for standard, "Enhanced", "Premium".
std::string_view label(VoiceOption::Quality quality);

struct VoiceCatalog {
    // Voices recommended for announcing, compared as whole texts. Sixteen:
    // no seventeenth name is added.
    static constexpr std::array<std::string_view, 16> announcerNames = {
        "Evan", "Nathan", "Tom",  "Alex",  "Daniel", "Aaron", "Lee",   "Oliver",
        "Arthur", "Jorge", "Juan", "Carlos", "Andr\u00E9s", "Reed", "Zoe", "Ava",
    };
    static bool isAnnouncerName(std::string_view name);

    // The installed voices (novelty voices dropped), sorted: "en-US" first,
    // other English, Spanish, the rest; then language code, quality
    // (highest first), recommended first, name. Codes and names compare as
    // UTF-8 bytes.
    static std::vector<VoiceOption> voices(speech::Synthesizer& synthesizer = speech::systemSynthesizer());
    // The same rules applied to a list the caller has.
    static std::vector<VoiceOption> sorted(const std::vector<speech::Voice>& installed);

    // The best English voice of the list (see the source for the rules), the
    // first voice when none is English, nothing for an empty list.
    static std::optional<VoiceOption> defaultVoice(const std::vector<VoiceOption>& voices);
    static bool hasHighQualityVoice(const std::vector<VoiceOption>& voices);
};

} // namespace qf::announcer
