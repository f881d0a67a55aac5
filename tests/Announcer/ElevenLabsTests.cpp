/*
 * Checks ElevenLabsClient and its value types without a network. Clients are built over a
 * FakeHttpClient: a test may script the reply, makes a call, then reads the recorded requests for
 * what was sent and the returned value or error for how the answer was understood. The wire tests
 * pin exact strings, so a change in key order or number format fails them. The refusal tests also
 * require that nothing reached the fake. The last two tests need no client: they cover the texts
 * shown to the user and the JSON forms.
 */
#include "Announcer/ElevenLabs.h"

#include "FakeHttpClient.h"

#include <gtest/gtest.h>

#include <limits>

namespace qf::announcer {
namespace {

using test::FakeHttpClient;

// Gives a new client per call, while the record of requests stays in the caller's fake, so several
// calls on one fake add up in its count.
ElevenLabsClient clientOn(FakeHttpClient& fake, std::string key = "k-123") {
    return ElevenLabsClient{std::move(key), fake, "https://api.example.test"};
}

// Returns a marker text when the request can't be built, so a comparison fails with something
// readable instead of dereferencing an error.
std::string bodyFor(const ElevenLabsSettings& settings) {
    FakeHttpClient fake;
    auto r = clientOn(fake).request("Hola", ElevenLabsCatalog::zorvik().id, ElevenLabsModel::multilingualV2, settings);
    return r ? r->body : "(failed)";
}

TEST(ElevenLabsClient, SynthesisRequestOnTheWire) {
    FakeHttpClient fake;
    // The fake's default empty body would come back as emptyAudio; 600 bytes is above the 512 that
    // are still refused as audio.
    fake.respond = [](const net::HttpRequest&) { return test::FakeReply{200, std::string(600, 'a')}; };
    auto audio = clientOn(fake).synthesize("Hola", ElevenLabsCatalog::zorvik().id, ElevenLabsModel::multilingualV2, {});
    ASSERT_TRUE(audio) << description(audio.error());
    // Must stop the test here: indexing an empty list of requests is undefined.
    ASSERT_EQ(fake.count(), 1u);
    // A copy, because requests() returns a temporary vector that is gone after this statement.
    const auto r = fake.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(FakeHttpClient::pathOf(r.url), "/v1/text-to-speech/lwj51hDCMKjaHKMJZirf");
    EXPECT_EQ(FakeHttpClient::queryOf(r.url), "output_format=mp3_44100_128");
    ASSERT_TRUE(r.header("xi-api-key"));
    EXPECT_EQ(*r.header("xi-api-key"), "k-123");
    EXPECT_EQ(*r.header("Content-Type"), "application/json");
    EXPECT_EQ(*r.header("Accept"), "audio/mpeg");
    EXPECT_FALSE(r.header("Expect"));
    // Compared as text, so the keys must come out in alphabetical order at both levels. The
    // default settings supply the four numbers and flags, and the default speed adds no key.
    EXPECT_EQ(r.body, R"({"model_id":"eleven_multilingual_v2","text":"Hola","voice_settings":)"
                      R"({"similarity_boost":0.8,"stability":0.35,"style":0.45,"use_speaker_boost":true}})");
    EXPECT_EQ(r.timeoutMs, 60000);
}

TEST(ElevenLabsClient, VoiceCheckOnTheWire) {
    FakeHttpClient fake;
    // The fake's default reply, status 200 with an empty body, is enough: access is judged without
    // any audio.
    EXPECT_TRUE(clientOn(fake).checkAccess(ElevenLabsCatalog::ilvana().id));
    ASSERT_EQ(fake.count(), 1u);
    const auto r = fake.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://api.example.test/v1/voices/jTXAEv4RIGK9R4kfx1by");
    EXPECT_EQ(*r.header("xi-api-key"), "k-123");
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.timeoutMs, 20000);
}

TEST(ElevenLabsClient, SpeedIsSentOnlyWhenItDiffersAndIsClamped) {
    // The expected body is cut where "speed" belongs in alphabetical order, between
    // "similarity_boost" and "stability".
    const std::string prefix = R"({"model_id":"eleven_multilingual_v2","text":"Hola","voice_settings":{"similarity_boost":0.8,)";
    const std::string rest = R"("stability":0.35,"style":0.45,"use_speaker_boost":true}})";
    // A difference of 0.0005 from normal speed is dropped and one of 0.002 is sent, so the
    // threshold lies between them. Values outside 0.7 to 1.2 go out as the nearer limit: 0.5
    // becomes 0.7 and 1.5 becomes 1.2.
    const struct {
        double speed;
        std::string sent;
    } rows[] = {{1.0, ""}, {1.0005, ""}, {0.9995, ""}, {1.002, R"("speed":1.002,)"},
                {0.5, R"("speed":0.7,)"}, {1.5, R"("speed":1.2,)"}};
    for (const auto& row : rows) {
        ElevenLabsSettings s;
        s.speed = row.speed;
        EXPECT_EQ(bodyFor(s), prefix + row.sent + rest) << row.speed;
    }
}

TEST(ElevenLabsClient, VoiceIdIsOnePercentEncodedSegment) {
    FakeHttpClient fake;
    // A raw slash, question mark or hash in the id would start a new segment, the query or the
    // fragment. The accented letter is encoded as its two UTF-8 bytes, C3 and A7.
    auto r = clientOn(fake).request("x", "a b/\u00E7?#", ElevenLabsModel::v3, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(FakeHttpClient::pathOf(r->url), "/v1/text-to-speech/a%20b%2F%C3%A7%3F%23");
    EXPECT_EQ(ElevenLabsCatalog::zorvik().pageURL(), "https://elevenlabs.io/voices/lwj51hDCMKjaHKMJZirf");
}

TEST(ElevenLabsClient, RefusedInputsSendNothing) {
    FakeHttpClient fake;
    // Every call shares the one fake, so the single count at the end covers all the refusals.
    const auto say = [&](std::string key, std::string voice) {
        return clientOn(fake, std::move(key)).synthesize("Hola", voice, ElevenLabsModel::flashV25, {});
    };
    EXPECT_EQ(say("", "v").error(), ElevenLabsError::missingKey);
    EXPECT_EQ(clientOn(fake, "").checkAccess("v").error(), ElevenLabsError::missingKey);
    // A line break inside the key would end the xi-api-key header early, so such a key is refused
    // before a request is made.
    EXPECT_EQ(say("k-1\n23", "v").error(), ElevenLabsError::invalidKey);
    EXPECT_EQ(clientOn(fake, "k\r").checkAccess("v").error(), ElevenLabsError::invalidKey);
    // An empty id leaves the path without a voice, and "." and ".." are removed as dot segments
    // when a URL is normalised. Percent-encoding does not help, since a dot is an unreserved
    // character.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_EQ(say("k", id).error(), ElevenLabsError::badRequest("invalid voice id")) << id;
        EXPECT_EQ(clientOn(fake).checkAccess(id).error(), ElevenLabsError::badRequest("invalid voice id"));
    }
    EXPECT_EQ(fake.count(), 0u);
}

TEST(ElevenLabsClient, NonFiniteSettingCannotBeWritten) {
    FakeHttpClient fake;
    ElevenLabsSettings s;
    // JSON has no form for NaN, so writing the body fails and the request is never sent.
    s.style = std::numeric_limits<double>::quiet_NaN();
    auto r = clientOn(fake).synthesize("Hola", "v", ElevenLabsModel::v3, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(description(r.error()), "The request couldn\u2019t be written: a voice setting is not a number.");
    EXPECT_EQ(fake.count(), 0u);
}

TEST(ElevenLabsClient, StatusAndBodyGiveTheError) {
    // One single-byte letter and 150 two-byte ones make 301 bytes. The two-byte letters start at
    // odd offsets, so a cut at 200 bytes splits the one occupying bytes 199 and 200.
    std::string accented = "x";
    for (int i = 0; i < 150; ++i) accented += "\u00E9";
    const std::string audio513(513, '\x55');
    // The wording of the body can outrank the status. Credit or quota wording turns a 401 into
    // quotaExceeded, voice wording turns a 400 or 403 into voiceNotAvailable, and plan wording
    // gives planRequired even for a 404 or 500. Without such wording the status decides. The 512
    // and 513 byte rows mark the edge between emptyAudio and accepted audio.
    const struct {
        // Statuses with no meaning of their own here, 0 and 302 included, end as server errors
        // carrying the number.
        long status;
        // The detail may be a string, an object whose message is preferred to its status, or a
        // list whose first msg is used. A list that yields no text gives "HTTP 422", and a body
        // that isn't JSON, such as "nope", is used as it stands.
        std::string body;
        std::optional<ElevenLabsError> error; // none: the body is the audio
    } rows[] = {
        {200, std::string(512, 'a'), ElevenLabsError::emptyAudio},
        {200, audio513, std::nullopt},
        {204, audio513, std::nullopt},
        {401, R"({"detail":{"status":"quota_exceeded","message":"You have 0 QUOTA left"}})",
         ElevenLabsError::quotaExceeded("You have 0 QUOTA left")},
        {401, R"({"detail":"Invalid API key"})", ElevenLabsError::invalidKey},
        {401, R"({"detail":"Out of Credits"})", ElevenLabsError::quotaExceeded("Out of Credits")},
        {402, "", ElevenLabsError::quotaExceeded("")},
        {403, R"({"detail":{"status":"voice_forbidden"}})", ElevenLabsError::voiceNotAvailable("voice_forbidden")},
        {403, R"({"detail":"forbidden"})", ElevenLabsError::invalidKey},
        {400, R"({"detail":[{"msg":"Voice does not exist"},{"msg":"x"}]})",
         ElevenLabsError::voiceNotAvailable("Voice does not exist")},
        {400, R"({"detail":"text too long"})", ElevenLabsError::badRequest("text too long")},
        {422, "", ElevenLabsError::badRequest("HTTP 422")},
        {422, R"({"detail":[]})", ElevenLabsError::badRequest("HTTP 422")},
        {422, R"({"detail":[1,2]})", ElevenLabsError::badRequest("HTTP 422")},
        {404, "nope", ElevenLabsError::voiceNotAvailable("nope")},
        {429, "anything", ElevenLabsError::rateLimited},
        {500, R"({"detail":"Please UPGRADE YOUR SUBSCRIPTION"})",
         ElevenLabsError::planRequired("Please UPGRADE YOUR SUBSCRIPTION")},
        {404, R"({"detail":"a Library Voice"})", ElevenLabsError::planRequired("a Library Voice")},
        {500, accented, ElevenLabsError::server(500)},
        {503, "<html><body>Bad gateway</body></html>", ElevenLabsError::server(503)},
        {302, "", ElevenLabsError::server(302)},
        {0, "", ElevenLabsError::server(0)},
    };
    for (const auto& row : rows) {
        FakeHttpClient fake;
        fake.respond = [&](const net::HttpRequest&) { return test::FakeReply{row.status, row.body}; };
        auto r = clientOn(fake).synthesize("Hola", "v", ElevenLabsModel::multilingualV2, {});
        if (row.error) {
            ASSERT_FALSE(r) << row.status << " " << row.body;
            EXPECT_EQ(r.error(), *row.error) << row.status << " " << row.body << ": " << description(r.error());
        } else {
            ASSERT_TRUE(r) << row.status;
            EXPECT_EQ(*r, row.body);
        }
    }
    // The cut at 200 bytes leaves half a letter, which is not valid UTF-8, so the detail is
    // dropped whole. The plain 300 byte text below is simply shortened to 200.
    EXPECT_EQ(ElevenLabsClient::detail(accented), "");
    EXPECT_EQ(ElevenLabsClient::detail(std::string(300, 'z')), std::string(200, 'z'));
    EXPECT_EQ(ElevenLabsClient::detail("[1,2]"), "[1,2]");
    // The explicit length is needed: the literal holds a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(ElevenLabsClient::detail(std::string("\xFF\x00\x01", 3)), "");
}

TEST(ElevenLabsClient, CheckAccessAcceptsAny2xxAndMapsTheRest) {
    FakeHttpClient fake;
    long status = 200;
    // Captures the status by reference, so each assignment below changes the next answer.
    fake.respond = [&](const net::HttpRequest&) { return test::FakeReply{status, ""}; };
    EXPECT_TRUE(clientOn(fake).checkAccess("v"));
    status = 299;
    EXPECT_TRUE(clientOn(fake).checkAccess("v"));
    status = 404;
    // An empty body leaves the detail empty here, unlike the 422 case, which falls back to "HTTP
    // 422".
    EXPECT_EQ(clientOn(fake).checkAccess("v").error(), ElevenLabsError::voiceNotAvailable(""));
}

TEST(ElevenLabsClient, TransportFailureIsNetworkWithItsMessage) {
    FakeHttpClient fake;
    // The failure replaces the response, so the status of 0 is never looked at. Only the message
    // reaches the error; the code 18 does not show in the text.
    fake.respond = [](const net::HttpRequest&) {
        return test::FakeReply{0, "", net::TransportError{18, "transfer closed with 3000 bytes remaining to read"}};
    };
    auto r = clientOn(fake).synthesize("Hola", "v", ElevenLabsModel::v3, {});
    EXPECT_EQ(r.error(), ElevenLabsError::network("transfer closed with 3000 bytes remaining to read"));
    EXPECT_EQ(description(r.error()), "Couldn\u2019t reach ElevenLabs: transfer closed with 3000 bytes remaining to read");
}

TEST(ElevenLabsError, Texts) {
    // The detail follows the fixed sentence after a space, so an empty detail leaves that space at
    // the end.
    EXPECT_EQ(ElevenLabsError::quotaExceeded("").description(), "Your ElevenLabs credits are used up for this period. ");
    EXPECT_EQ(ElevenLabsError::server(503).description(), "ElevenLabs had a problem (HTTP 503). Try again in a moment.");
    EXPECT_EQ(ElevenLabsError::invalidKey.description(),
              "ElevenLabs rejected the API key. Check it at elevenlabs.io \u25B8 Settings \u25B8 API Keys and make "
              "sure it has Text to Speech access.");
    EXPECT_EQ(ElevenLabsError::planRequired("d").description(),
              "Your ElevenLabs plan doesn't allow this voice through the API: pick one of ElevenLabs' own (premade) "
              "voices, or upgrade the plan. d");
    EXPECT_EQ(ElevenLabsError::voiceNotAvailable("").description(),
              "This voice isn\u2019t available to your ElevenLabs account yet. Open the voice page and click "
              "\u201CAdd to My Voices\u201D, then try again. ");
    EXPECT_EQ(ElevenLabsError::missingKey.description(),
              "Add your ElevenLabs API key first (Announcer \u25B8 ElevenLabs \u25B8 API Key\u2026).");
    // Converting to the general Error must keep the same text, which the free description() then
    // gives.
    const Error wrapped = ElevenLabsError::rateLimited;
    EXPECT_EQ(description(wrapped), "ElevenLabs is busy (too many requests). Wait a few seconds and try again.");
}

TEST(ElevenLabsValues, JsonForms) {
    EXPECT_EQ(*json::write(toJson(ElevenLabsModel::flashV25)), R"("eleven_flash_v2_5")");
    EXPECT_EQ(elevenLabsModelFromJson(json::Value("eleven_v3")), ElevenLabsModel::v3);
    // Only the name sent to the service is accepted, not the enumerator's own name.
    EXPECT_FALSE(elevenLabsModelFromJson(json::Value("v3")));
    EXPECT_FALSE(elevenLabsModelFromJson(json::Value(3)));

    // The values differ from the defaults, so a field lost on the way through JSON would show up
    // as a mismatch.
    ElevenLabsSettings s{0.1, 0.2, 0.3, 1.1, false};
    EXPECT_EQ(ElevenLabsSettings::fromJson(s.toJson()), s);
    // The stored form has its own key names, such as "similarity" and "speakerBoost", not those of
    // the request body. Whole numbers must be accepted where a fraction is usual.
    auto ones = ElevenLabsSettings::fromJson(
        *json::parse(R"({"stability":1,"similarity":0,"style":0.5,"speed":1,"speakerBoost":true})"));
    ASSERT_TRUE(ones);
    EXPECT_EQ(ones->stability, 1.0);
    // Reading is strict: a missing key, a number given as a string, a 1 in place of true and a
    // list instead of an object each reject the whole value.
    for (const char* bad : {R"({"stability":1,"similarity":0,"style":0.5,"speed":1})",
                            R"({"stability":"1","similarity":0,"style":0.5,"speed":1,"speakerBoost":true})",
                            R"({"stability":1,"similarity":0,"style":0.5,"speed":1,"speakerBoost":1})", "[]"})
        EXPECT_FALSE(ElevenLabsSettings::fromJson(*json::parse(bad))) << bad;

    const auto& z = ElevenLabsCatalog::zorvik();
    EXPECT_EQ(ElevenLabsVoice::fromJson(z.toJson()), z);
    EXPECT_FALSE(ElevenLabsVoice::fromJson(*json::parse(R"({"id":"a","name":"b"})")));
    EXPECT_FALSE(ElevenLabsVoice::fromJson(*json::parse(R"({"id":"a","name":"b","summary":1})")));
    EXPECT_EQ(ElevenLabsCatalog::voices().size(), 2u);
    EXPECT_EQ(ElevenLabsCatalog::voices()[0].name, "Zorvik");
    EXPECT_EQ(ElevenLabsCatalog::voice(std::string("jTXAEv4RIGK9R4kfx1by"))->name, "Ilvana");
    // No id and an unknown id both give an empty result, with no fallback to the first voice.
    EXPECT_FALSE(ElevenLabsCatalog::voice(std::nullopt));
    EXPECT_FALSE(ElevenLabsCatalog::voice(std::string("nobody")));
}

} // namespace
} // namespace qf::announcer
