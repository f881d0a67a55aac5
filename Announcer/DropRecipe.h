#pragma once
// What a drop is made of before it is rendered: the engine that speaks the
// line, the intro and outro sounds, and every engine's settings, so a saved
// drop can be rendered again. The JSON form is part of the drop index.
#include "Analysis/Json.h"
#include "Announcer/ElevenLabs.h"
#include "Announcer/StingerSound.h"
#include "Announcer/SupertonicSettings.h"
#include "Announcer/VoiceFXPreset.h"
#include "Core/Error.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qf::announcer {

class VoiceEngine {
public:
    enum Case { elevenLabs, supertonic, system };

    constexpr VoiceEngine(Case c = system) : case_(c) {}

    static const std::array<VoiceEngine, 3> allCases;
    // "ElevenLabs", "Supertonic", "Mac Voices" exactly; anything else is no engine.
    static std::optional<VoiceEngine> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    std::string_view rawValue() const; // stored
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const; // shown: "ElevenLabs", "Supertonic", "System Voices"

    json::Value toJson() const { return json::Value(rawValue()); }

    bool operator==(const VoiceEngine&) const = default;

private:
    Case case_;
};

class SoundRef {
public:
    enum class Kind { builtin, custom };

    static SoundRef builtin(StingerSound sound) { return SoundRef(Kind::builtin, sound, {}); }
    static SoundRef custom(std::string fileName) { return SoundRef(Kind::custom, {}, std::move(fileName)); }

    Kind kind() const { return kind_; }
    bool isBuiltin() const { return kind_ == Kind::builtin; }
    StingerSound stinger() const { return stinger_; }            // builtin only
    const std::string& fileName() const { return fileName_; }    // custom only

    // A stinger's name, or the file name without its extension.
    std::string displayName() const;

    // {"builtin":{"_0":"Air Horn"}} or {"custom":{"_0":"Horn.wav"}}.
    json::Value toJson() const;
    // Exactly one of "builtin" and "custom" (other members ignored).
    // Errors name `path` ("recipe.intro: …").
    static qf::Result<SoundRef> fromJson(const json::Value& value, std::string_view path = "sound");

    bool operator==(const SoundRef& other) const {
        return kind_ == other.kind_ && (kind_ == Kind::builtin ? stinger_ == other.stinger_ : fileName_ == other.fileName_);
    }

private:
    SoundRef(Kind kind, StingerSound stinger, std::string fileName)
        : kind_(kind), stinger_(stinger), fileName_(std::move(fileName)) {}

    Kind kind_;
    StingerSound stinger_;
    std::string fileName_;
};

// The last "." and what follows it removed, unless that "." comes first:
// "Horn.wav" → "Horn", "a.b.wav" → "a.b", ".wav" and "Horn" unchanged.
std::string removingExtension(std::string_view fileName);

struct DropRecipe {
    VoiceEngine engine = VoiceEngine::system;
    std::string elevenVoiceID = ElevenLabsCatalog::zorvik().id;
    ElevenLabsModel elevenModel = ElevenLabsModel::multilingualV2;
    ElevenLabsSettings elevenSettings;
    SupertonicSettings supertonic;
    std::string text;
    std::optional<std::string> voiceIdentifier;
    float rate = 0.47f;
    float pitch = 0.9f;
    VoiceFXPreset preset = VoiceFXPreset::bigAnnouncer;
    bool effectsOn = true;
    std::optional<SoundRef> intro;
    std::optional<SoundRef> outro;

    DropRecipe() = default;
    // A system-voice recipe; the other engines' settings at their defaults.
    DropRecipe(std::string text, std::optional<std::string> voiceIdentifier, float rate, float pitch,
               VoiceFXPreset preset, bool effectsOn, std::optional<SoundRef> intro, std::optional<SoundRef> outro);

    // "Zorvik · Stadium", "Supertonic Male 1 · No FX", "System voice · Radio".
    std::string voiceSummary() const;

    // Members in sorted key order at every level; "voiceIdentifier", "intro"
    // and "outro" left out when empty.
    json::Value toJson() const;
    // "text" is required; every other key takes its default when missing or
    // null, and a value of the wrong kind or an unknown name fails the whole
    // recipe with an error naming the path ("recipe.intro: …").
    static qf::Result<DropRecipe> fromJson(const json::Value& value);

    bool operator==(const DropRecipe&) const = default;
};

} // namespace qf::announcer
