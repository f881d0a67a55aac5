/*
 * Sends text to the voice service over HTTP and gives back compressed audio, or an error the user
 * can read. synthesize and checkAccess follow one path: they turn away a bad key or voice id
 * locally, build a request, hand it to send, then judge the status, where 2xx is success and the
 * rest goes to error(), which classifies the text that detail() finds in the body. The model,
 * settings and voice values also convert to and from JSON here, and reading yields nullopt rather
 * than a partly filled value.
 */
#include "Announcer/ElevenLabs.h"

#include "Announcer/Utf8.h"
#include "Core/Decimal.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace qf::announcer {

namespace {

// The smallest successful body taken as audio: 512 bytes is reported as emptyAudio, 513 is
// returned.
constexpr std::size_t kMinimumAudioBytes = 513;

// The parameter must be unsigned char: as a signed char, a UTF-8 byte of 0x80 or above is negative
// and would count as below 0x20.
bool hasControlCharacter(std::string_view s) {
    return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// curl would collapse these into another endpoint.
bool isDotSegment(std::string_view id) { return id.empty() || id == "." || id == ".."; }

// Drops every trailing slash, so a base ending in "//" still joins the "/v1/…" paths with a single
// slash.
std::string trimmedBase(const std::string& base) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

// Does not look at the HTTP status, which is left to the caller. When perform fails, only its
// message is kept, as a network error.
Result<net::HttpResponse> send(const ElevenLabsClient& client, const net::HttpRequest& request,
                               const CancellationToken& token) {
    auto response = client.session.perform(request, token);
    if (!response) return std::unexpected(ElevenLabsError::network(response.error().message));
    return std::move(*response);
}

} // namespace

// These strings go out as model_id, are the stored JSON value and are part of the speech cache
// key, so changing one orphans saved choices and cached lines. The return after the switch is
// reached only by a value outside the enum.
std::string_view id(ElevenLabsModel model) {
    switch (model) {
    case ElevenLabsModel::multilingualV2: return "eleven_multilingual_v2";
    case ElevenLabsModel::flashV25: return "eleven_flash_v2_5";
    case ElevenLabsModel::v3: return "eleven_v3";
    }
    return {};
}

std::string_view label(ElevenLabsModel model) {
    switch (model) {
    case ElevenLabsModel::multilingualV2: return "Multilingual v2 \u2014 best quality (Spanish + English)";
    case ElevenLabsModel::flashV25: return "Flash v2.5 \u2014 fastest, half the credits";
    case ElevenLabsModel::v3: return "v3 \u2014 most expressive (alpha)";
    }
    return {};
}

// The inverse of id(), by exact, case-sensitive comparison over allElevenLabsModels; a model left
// out of that array could be written but not read back.
std::optional<ElevenLabsModel> elevenLabsModel(std::string_view text) {
    for (auto m : allElevenLabsModels)
        if (id(m) == text) return m;
    return std::nullopt;
}

json::Value toJson(ElevenLabsModel model) { return json::Value(id(model)); }

std::optional<ElevenLabsModel> elevenLabsModelFromJson(const json::Value& value) {
    const std::string* s = value.string();
    if (!s) return std::nullopt;
    return elevenLabsModel(*s);
}

json::Value ElevenLabsSettings::toJson() const {
    return json::Object{{"stability", stability},
                        {"similarity", similarity},
                        {"style", style},
                        {"speed", speed},
                        {"speakerBoost", speakerBoost}};
}

// One missing or mistyped member rejects the whole object, with no fallback to the struct's
// defaults. Numbers are kept as read; speed is held to its range only when a request is built.
std::optional<ElevenLabsSettings> ElevenLabsSettings::fromJson(const json::Value& value) {
    const auto stability = json::getNumber(value, "stability");
    const auto similarity = json::getNumber(value, "similarity");
    const auto style = json::getNumber(value, "style");
    const auto speed = json::getNumber(value, "speed");
    const auto boost = json::getBool(value, "speakerBoost");
    if (!stability || !similarity || !style || !speed || !boost) return std::nullopt;
    return ElevenLabsSettings{*stability, *similarity, *style, *speed, *boost};
}

std::string ElevenLabsVoice::pageURL() const { return "https://elevenlabs.io/voices/" + id; }

json::Value ElevenLabsVoice::toJson() const { return json::Object{{"id", id}, {"name", name}, {"summary", summary}}; }

std::optional<ElevenLabsVoice> ElevenLabsVoice::fromJson(const json::Value& value) {
    auto i = json::getString(value, "id");
    auto n = json::getString(value, "name");
    auto s = json::getString(value, "summary");
    if (!i || !n || !s) return std::nullopt;
    return ElevenLabsVoice{std::move(*i), std::move(*n), std::move(*s)};
}

const ElevenLabsVoice& ElevenLabsCatalog::zorvik() { return voices()[0]; }
const ElevenLabsVoice& ElevenLabsCatalog::ilvana() { return voices()[1]; }

// Built on the first call and kept for the rest of the run, so the references handed out stay
// valid. zorvik() and ilvana() pick by index, so the order of the entries matters.
const std::vector<ElevenLabsVoice>& ElevenLabsCatalog::voices() {
    static const std::vector<ElevenLabsVoice> all{
        {"lwj51hDCMKjaHKMJZirf", "Zorvik", "Male \u00B7 Latin American Spanish \u00B7 confident, expressive"},
        {"jTXAEv4RIGK9R4kfx1by", "Ilvana", "Female \u00B7 Colombian Spanish \u00B7 warm, approachable"},
    };
    return all;
}

// Returns a copy. No id and an id that is not built in both give nullopt, so the caller cannot
// tell them apart from the result.
std::optional<ElevenLabsVoice> ElevenLabsCatalog::voice(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    for (const auto& v : voices())
        if (v.id == *id) return v;
    return std::nullopt;
}

const std::string& ElevenLabsClient::defaultBaseURL() {
    static const std::string url = "https://api.elevenlabs.io";
    return url;
}

qf::Result<net::HttpRequest> ElevenLabsClient::request(std::string_view text, std::string_view voiceID,
                                                      ElevenLabsModel model, const ElevenLabsSettings& settings) const {
    // Members in sorted order at both levels.
    json::Object voiceSettings;
    voiceSettings.push_back({"similarity_boost", settings.similarity});
    // A speed within 0.001 of 1 is left out; otherwise 1.5 is sent as 1.2 and 0.5 as 0.7. NaN
    // needs its own test because comparisons with it are false: without it, a NaN speed would be
    // dropped silently instead of making the write fail.
    if (std::abs(settings.speed - 1.0) > 0.001 || std::isnan(settings.speed))
        voiceSettings.push_back({"speed", std::clamp(settings.speed, 0.7, 1.2)});
    voiceSettings.push_back({"stability", settings.stability});
    voiceSettings.push_back({"style", settings.style});
    voiceSettings.push_back({"use_speaker_boost", settings.speakerBoost});
    const json::Value body = json::Object{{"model_id", id(model)},
                                          {"text", std::string(text)},
                                          {"voice_settings", std::move(voiceSettings)}};
    auto written = json::write(body);
    // The message is chosen from the inputs, not from the writer's error: if all four numbers are
    // finite, the text is named as the cause.
    if (!written) {
        const bool finite = std::isfinite(settings.stability) && std::isfinite(settings.similarity) &&
                            std::isfinite(settings.style) && std::isfinite(settings.speed);
        return qf::makeError(0, finite ? "The request couldn\u2019t be written: the text is not valid UTF-8."
                                       : "The request couldn\u2019t be written: a voice setting is not a number.");
    }
    net::HttpRequest r;
    r.method = "POST";
    // The voice id is encoded as one path segment. Dot segments are not checked here: synthesize
    // turns them away before it calls this.
    r.url = trimmedBase(baseURL) + "/v1/text-to-speech/" + net::percentEncodeSegment(voiceID) +
            "?output_format=mp3_44100_128";
    r.headers = {{"xi-api-key", apiKey}, {"Content-Type", "application/json"}, {"Accept", "audio/mpeg"}};
    r.body = std::move(*written);
    r.timeoutMs = synthesisTimeoutMs;
    return r;
}

// Has no body to write, so unlike request() it cannot fail and returns the request directly.
net::HttpRequest ElevenLabsClient::checkRequest(std::string_view voiceID) const {
    net::HttpRequest r;
    r.method = "GET";
    r.url = trimmedBase(baseURL) + "/v1/voices/" + net::percentEncodeSegment(voiceID);
    r.headers = {{"xi-api-key", apiKey}};
    r.timeoutMs = checkTimeoutMs;
    return r;
}

Result<std::string> ElevenLabsClient::synthesize(std::string_view text, std::string_view voiceID,
                                                 ElevenLabsModel model, const ElevenLabsSettings& settings,
                                                 const CancellationToken& token) const {
    // The local checks run before any traffic, and their order decides the report: an empty key
    // with a bad voice id gives missingKey.
    if (apiKey.empty()) return std::unexpected(ElevenLabsError::missingKey);
    // A line break inside the key would split the header.
    if (hasControlCharacter(apiKey)) return std::unexpected(ElevenLabsError::invalidKey);
    if (isDotSegment(voiceID)) return std::unexpected(ElevenLabsError::badRequest("invalid voice id"));
    auto built = request(text, voiceID, model, settings);
    // A request that could not be written is passed on as the general error it is, not turned into
    // an ElevenLabsError.
    if (!built) return std::unexpected(built.error());
    auto response = send(*this, *built, token);
    if (!response) return std::unexpected(response.error());
    if (response->status >= 200 && response->status <= 299) {
        if (response->body.size() < kMinimumAudioBytes) return std::unexpected(ElevenLabsError::emptyAudio);
        return std::move(response->body);
    }
    return std::unexpected(error(response->status, response->body));
}

// Makes the same checks in the same order as synthesize and maps failures the same way, but
// ignores the body of a successful answer.
Result<void> ElevenLabsClient::checkAccess(std::string_view voiceID, const CancellationToken& token) const {
    if (apiKey.empty()) return std::unexpected(ElevenLabsError::missingKey);
    if (hasControlCharacter(apiKey)) return std::unexpected(ElevenLabsError::invalidKey);
    if (isDotSegment(voiceID)) return std::unexpected(ElevenLabsError::badRequest("invalid voice id"));
    auto response = send(*this, checkRequest(voiceID), token);
    if (!response) return std::unexpected(response.error());
    if (response->status >= 200 && response->status <= 299) return {};
    return std::unexpected(error(response->status, response->body));
}

// Reads three shapes of "detail": a plain string, an object (its "message", else its "status"),
// and an array, of which only the first entry's "msg" is used. A JSON object that fits none of
// them gives an empty string, so raw JSON objects are not shown to the user.
std::string ElevenLabsClient::detail(std::string_view body) {
    if (auto parsed = json::parse(body); parsed && parsed->object()) {
        const json::Value* d = parsed->find("detail");
        if (!d) return {};
        if (const std::string* s = d->string()) return *s;
        if (d->object()) {
            if (auto m = json::getString(*d, "message")) return *m;
            if (auto s = json::getString(*d, "status")) return *s;
            return {};
        }
        if (const json::Array* a = d->array(); a && !a->empty() && a->front().object()) {
            if (auto m = json::getString(a->front(), "msg")) return *m;
            return {};
        }
        return {};
    }
    // A body that is not a JSON object, such as an HTML page, is represented by at most its first
    // 200 bytes, and by nothing if those are not valid UTF-8.
    const std::string_view head = body.substr(0, 200);
    return isValidUtf8(head) ? std::string(head) : std::string();
}

// Matching runs on a lowercased copy, while the error carries the detail in its original case.
ElevenLabsError ElevenLabsClient::error(long status, std::string_view body) {
    std::string d = detail(body);
    const QString l = QString::fromStdString(d).toLower();
    auto has = [&](const char* s) { return l.contains(QLatin1String(s)); };
    // Tested ahead of the status, so a 401 whose detail mentions a "library voice" becomes
    // planRequired rather than invalidKey.
    if (has("library voice") || has("upgrade your subscription")) return ElevenLabsError::planRequired(d);
    switch (status) {
    case 400:
    case 422:
        // "Voice not found" with status 400 gives voiceNotAvailable; "Text too long" stays a
        // badRequest with that text.
        if (has("voice") && (has("not found") || has("not_found") || has("does not exist")))
            return ElevenLabsError::voiceNotAvailable(d);
        if (!d.empty()) return ElevenLabsError::badRequest(d);
        // With no detail to show, the status stands in, as in "HTTP 422", so the message is not
        // blank.
        return ElevenLabsError::badRequest("HTTP " + qf::decimal(status));
    case 401:
        // A 401 can also mean used-up credits, so the wording is checked before the key is blamed.
        if (has("quota") || has("credit")) return ElevenLabsError::quotaExceeded(d);
        return ElevenLabsError::invalidKey;
    case 402: return ElevenLabsError::quotaExceeded(d);
    case 403:
        if (has("voice")) return ElevenLabsError::voiceNotAvailable(d);
        return ElevenLabsError::invalidKey;
    case 404: return ElevenLabsError::voiceNotAvailable(d);
    case 429: return ElevenLabsError::rateLimited;
    // Keeps only the number; a detail found in the body is dropped.
    default: return ElevenLabsError::server(int(status));
    }
}

} // namespace qf::announcer
