/*
 * Translates drop recipes and their sound references to and from JSON, and supplies the names
 * shown for engines, sounds and voices. Writing turns the members into JSON values, leaves out
 * unset optionals and sorts the keys. Reading starts from a default recipe, requires only the
 * text, and replaces a field when its member is present and not null. The first wrong type or
 * unknown name ends the reading with an error that carries the member's path.
 */
#include "Announcer/DropRecipe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qf::announcer {

namespace {

// Errors of a recipe carry the path of the member that failed.
std::unexpected<qf::Error> fail(std::string_view path, std::string_view why) {
    return makeError(1, std::string(path) + ": " + std::string(why));
}

// The index is written with sorted keys, so every level is sorted here.
json::Value sorted(json::Value value) {
    if (const json::Object* object = value.object()) {
        json::Object members = *object;
        // Nested objects are sorted before their parent, so one call on the outermost value is
        // enough.
        for (auto& m : members) m.value = sorted(std::move(m.value));
        std::stable_sort(members.begin(), members.end(),
                         [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
        return json::Value(std::move(members));
    }
    return value;
}

// The double nearest the float's shortest text, so 0.47f writes "0.47".
json::Value floatNumber(float value) {
    char text[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    // Widening 0.47f directly would put 0.4699999988079071 in the file.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return json::Value(double(value));
    double widened = double(value);
    std::from_chars(text, end, widened);
    return json::Value(widened);
}

// Null counts as absent.
const json::Value* member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v && !v->isNull() ? v : nullptr;
}

} // namespace

const std::array<VoiceEngine, 3> VoiceEngine::allCases{VoiceEngine::elevenLabs, VoiceEngine::supertonic,
                                                        VoiceEngine::system};

std::optional<VoiceEngine> VoiceEngine::fromRawValue(std::string_view raw) {
    // The match is exact, including case. Going through rawValue keeps the stored names in one
    // place, but a new engine must also be added to allCases to be readable.
    for (auto e : allCases)
        if (e.rawValue() == raw) return e;
    return std::nullopt;
}

std::string_view VoiceEngine::rawValue() const {
    switch (case_) {
    case elevenLabs: return "ElevenLabs";
    case supertonic: return "Supertonic";
    case system: break;
    }
    // This is the name stored in recipes and differs from the one shown to the user. Changing it
    // would make saved recipes with this engine fail to load.
    return "Mac Voices";
}

std::string_view VoiceEngine::displayName() const {
    switch (case_) {
    case elevenLabs: return "ElevenLabs";
    case supertonic: return "Supertonic";
    case system: break;
    }
    return "System Voices";
}

std::string removingExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A leading dot is not an extension, so ".wav" stays whole, while "bell.tar.gz" becomes
    // "bell.tar".
    if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

std::string SoundRef::displayName() const {
    return kind_ == Kind::builtin ? std::string(stinger_.rawValue()) : removingExtension(fileName_);
}

json::Value SoundRef::toJson() const {
    // The sound's kind is the key and its name sits one level down under "_0", the shape fromJson
    // expects back.
    if (kind_ == Kind::builtin) return json::Object{{"builtin", json::Object{{"_0", stinger_.rawValue()}}}};
    return json::Object{{"custom", json::Object{{"_0", fileName_}}}};
}

qf::Result<SoundRef> SoundRef::fromJson(const json::Value& value, std::string_view path) {
    if (!value.object()) return fail(path, "Expected an object.");
    const json::Value* builtin = value.find("builtin");
    const json::Value* custom = value.find("custom");
    // True when both keys or neither are there. A key holding null counts as present here, unlike
    // in the recipe's own members.
    if ((builtin != nullptr) == (custom != nullptr)) return fail(path, "Invalid number of keys found, expected one.");
    const json::Value* payload = builtin ? builtin : custom;
    const std::string namePath = std::string(path) + (builtin ? ".builtin._0" : ".custom._0");
    const json::Value* name = payload->find("_0");
    if (!name || !name->string()) return fail(namePath, "Expected a string.");
    // Any string is accepted as a file name, and whether the file exists is not checked; a
    // built-in name has to match a known stinger.
    if (custom) return SoundRef::custom(*name->string());
    const auto stinger = StingerSound::fromRawValue(*name->string());
    if (!stinger) return fail(namePath, "Unknown stinger \u201c" + *name->string() + "\u201d.");
    return SoundRef::builtin(*stinger);
}

// Sets only what is passed in; the engine and the settings of the other two voice engines keep
// their defaults.
DropRecipe::DropRecipe(std::string text, std::optional<std::string> voiceIdentifier, float rate, float pitch,
                       VoiceFXPreset preset, bool effectsOn, std::optional<SoundRef> intro,
                       std::optional<SoundRef> outro)
    : text(std::move(text)), voiceIdentifier(std::move(voiceIdentifier)), rate(rate), pitch(pitch), preset(preset),
      effectsOn(effectsOn), intro(std::move(intro)), outro(std::move(outro)) {}

std::string DropRecipe::voiceSummary() const {
    std::string voice;
    switch (engine.value()) {
    case VoiceEngine::elevenLabs: {
        const auto found = ElevenLabsCatalog::voice(elevenVoiceID);
        // An ID that is not in the catalog still gets a readable summary, under the engine's name.
        voice = found ? found->name : std::string("ElevenLabs");
        break;
    }
    case VoiceEngine::supertonic: voice = "Supertonic " + SupertonicVoice{supertonic.voiceID}.name(); break;
    case VoiceEngine::system: voice = "System voice"; break;
    }
    // Gives, for example, "System voice · No FX" when effects are off, whatever preset is stored.
    return voice + " \u00b7 " + (effectsOn ? std::string(preset.rawValue()) : std::string("No FX"));
}

json::Value DropRecipe::toJson() const {
    // The free toJson for the model needs its namespace in front, since inside this class the
    // plain name finds the member function.
    json::Object members{
        {"effectsOn", effectsOn},
        {"elevenModel", announcer::toJson(elevenModel)},
        {"elevenSettings", elevenSettings.toJson()},
        {"elevenVoiceID", elevenVoiceID},
        {"engine", engine.toJson()},
        {"pitch", floatNumber(pitch)},
        {"preset", preset.toJson()},
        {"rate", floatNumber(rate)},
        {"supertonic", supertonic.toJson()},
        {"text", text},
    };
    // Unset optionals get no key at all, which reads back as unset. They are added after the fixed
    // members, and the final sort puts them in their places.
    if (voiceIdentifier) members.push_back({"voiceIdentifier", *voiceIdentifier});
    if (intro) members.push_back({"intro", intro->toJson()});
    if (outro) members.push_back({"outro", outro->toJson()});
    return sorted(json::Value(std::move(members)));
}

qf::Result<DropRecipe> DropRecipe::fromJson(const json::Value& value) {
    if (!value.object()) return makeError(1, "recipe: Expected an object.");
    DropRecipe r;
    const json::Value* text = member(value, "text");
    // The one member that must be there. An empty string is accepted.
    if (!text || !text->string()) return makeError(1, "recipe.text: Expected a string.");
    r.text = *text->string();

    // Has three outcomes: an error for a wrong type, a null pointer for an absent member, or a
    // pointer to the string. The pointer leads into the parsed value, so callers copy the text.
    auto text_ = [&](std::string_view key) -> qf::Result<const std::string*> {
        const json::Value* v = member(value, key);
        if (!v) return nullptr;
        if (!v->string()) return fail("recipe." + std::string(key), "Expected a string.");
        return v->string();
    };
    auto number = [&](std::string_view key, float& out) -> qf::Result<void> {
        const json::Value* v = member(value, key);
        // Leaves the target untouched, so an absent number keeps the recipe's default.
        if (!v) return {};
        if (!v->number()) return fail("recipe." + std::string(key), "Expected a number.");
        // A value past the float range would load and then make every later save fail.
        const float narrowed = float(*v->number());
        if (!std::isfinite(narrowed)) return fail("recipe." + std::string(key), "The number is out of range.");
        out = narrowed;
        return {};
    };

    // The first test handles a wrong type and the second asks whether the member was there. Hence
    // the double dereference: one for the result, one for the pointer in it. The other text
    // members follow the same pattern.
    if (auto s = text_("engine"); !s) return std::unexpected(s.error());
    else if (*s) {
        const auto engine = VoiceEngine::fromRawValue(**s);
        if (!engine) return fail("recipe.engine", "Unknown engine \u201c" + **s + "\u201d.");
        r.engine = *engine;
    }
    if (auto s = text_("elevenVoiceID"); !s) return std::unexpected(s.error());
    else if (*s) r.elevenVoiceID = **s;
    if (auto s = text_("elevenModel"); !s) return std::unexpected(s.error());
    else if (*s) {
        const auto model = elevenLabsModel(**s);
        if (!model) return fail("recipe.elevenModel", "Unknown model \u201c" + **s + "\u201d.");
        r.elevenModel = *model;
    }
    if (const json::Value* v = member(value, "elevenSettings")) {
        auto settings = ElevenLabsSettings::fromJson(*v);
        // The parser's own error is replaced by one message for the whole member.
        if (!settings) return fail("recipe.elevenSettings", "Expected the five cloud voice settings.");
        r.elevenSettings = *settings;
    }
    if (const json::Value* v = member(value, "supertonic")) {
        auto settings = SupertonicSettings::fromJson(*v);
        if (!settings) return fail("recipe.supertonic", "Expected the four local voice settings.");
        r.supertonic = std::move(*settings);
    }
    if (auto s = text_("voiceIdentifier"); !s) return std::unexpected(s.error());
    else if (*s) r.voiceIdentifier = **s;
    if (auto ok = number("rate", r.rate); !ok) return std::unexpected(ok.error());
    if (auto ok = number("pitch", r.pitch); !ok) return std::unexpected(ok.error());
    if (auto s = text_("preset"); !s) return std::unexpected(s.error());
    else if (*s) {
        const auto preset = VoiceFXPreset::fromRawValue(**s);
        if (!preset) return fail("recipe.preset", "Unknown preset \u201c" + **s + "\u201d.");
        r.preset = *preset;
    }
    if (const json::Value* v = member(value, "effectsOn")) {
        if (!v->boolean()) return fail("recipe.effectsOn", "Expected a boolean.");
        r.effectsOn = *v->boolean();
    }
    // Slots are held by pointer so that one body fills both sounds. The key also starts the error
    // path, as in "recipe.intro.custom._0", and a bad intro is reported before the outro is looked
    // at.
    for (auto [key, slot] : {std::pair{"intro", &r.intro}, std::pair{"outro", &r.outro}}) {
        const json::Value* v = member(value, key);
        if (!v) continue;
        auto sound = SoundRef::fromJson(*v, "recipe." + std::string(key));
        if (!sound) return std::unexpected(sound.error());
        *slot = std::move(*sound);
    }
    return r;
}

} // namespace qf::announcer
