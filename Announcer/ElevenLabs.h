#pragma once
// The cloud voice service's value types, its two built-in voices and its
// client: one request that turns text into compressed audio, one that checks
// whether the key may use a voice. The client logs nothing and retries
// nothing; its calls block, for worker threads only.
#include "Announcer/AnnouncerError.h"
#include "Analysis/Json.h"
#include "Net/HttpClient.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::announcer {

enum class ElevenLabsModel { multilingualV2, flashV25, v3 };

inline constexpr std::array<ElevenLabsModel, 3> allElevenLabsModels{
    ElevenLabsModel::multilingualV2, ElevenLabsModel::flashV25, ElevenLabsModel::v3};

// The id ("eleven_multilingual_v2"), which is also the stored raw value.
std::string_view id(ElevenLabsModel model);
std::string_view label(ElevenLabsModel model);
std::optional<ElevenLabsModel> elevenLabsModel(std::string_view id);

json::Value toJson(ElevenLabsModel model);
std::optional<ElevenLabsModel> elevenLabsModelFromJson(const json::Value& value);

struct ElevenLabsSettings {
    double stability = 0.35;
    double similarity = 0.8;
    double style = 0.45;
    double speed = 1.0;
    bool speakerBoost = true;

    bool operator==(const ElevenLabsSettings&) const = default;

    // {"stability":…,"similarity":…,"style":…,"speed":…,"speakerBoost":…};
    // reading needs all five, numbers and a boolean.
    json::Value toJson() const;
    static std::optional<ElevenLabsSettings> fromJson(const json::Value& value);
};

struct ElevenLabsVoice {
    std::string id;
    std::string name;
    std::string summary;

    bool operator==(const ElevenLabsVoice&) const = default;

    // The voice's page on the service's web site.
    std::string pageURL() const;

    json::Value toJson() const;
    static std::optional<ElevenLabsVoice> fromJson(const json::Value& value);
};

struct ElevenLabsCatalog {
    static const ElevenLabsVoice& zorvik();
    static const ElevenLabsVoice& ilvana();
    // Zorvik first.
    static const std::vector<ElevenLabsVoice>& voices();
    static std::optional<ElevenLabsVoice> voice(const std::optional<std::string>& id);
};

struct ElevenLabsClient {
    std::string apiKey; // sent unchanged
    net::HttpClient& session;
    std::string baseURL;

    // The API origin, "https://api.elevenlabs.io" (the field holds the one in use).
    static const std::string& defaultBaseURL();
    static constexpr std::int64_t synthesisTimeoutMs = 60000;
    static constexpr std::int64_t checkTimeoutMs = 20000;

    // The synthesis request; fails only when the body cannot be written (a
    // setting that is not a number).
    qf::Result<net::HttpRequest> request(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                                         const ElevenLabsSettings& settings) const;
    // The voice check: GET /v1/voices/<id>.
    net::HttpRequest checkRequest(std::string_view voiceID) const;

    // The response body (compressed audio, more than 512 bytes).
    Result<std::string> synthesize(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                                   const ElevenLabsSettings& settings,
                                   const CancellationToken& token = CancellationToken()) const;
    // Success when the key may use the voice.
    Result<void> checkAccess(std::string_view voiceID, const CancellationToken& token = CancellationToken()) const;

    // The readable detail of an error body; never fails.
    static std::string detail(std::string_view body);
    static ElevenLabsError error(long status, std::string_view body);
};

} // namespace qf::announcer
