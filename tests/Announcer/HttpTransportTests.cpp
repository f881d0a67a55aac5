// The HTTP client on libcurl against a local server, and the cloud client and
// the model download through it. Skipped in a build without libcurl.
#include "Announcer/ElevenLabs.h"
#include "Announcer/Supertonic.h"
#include "Core/Process.h"
#include "Net/HttpClient.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace qf::announcer {
namespace {

using test::LocalHttpServer;
using test::ServerReply;

// Each test gets its own client and starts its own local server, so request counts and indexes
// begin at zero in each test body.
class HttpTransportTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running. The http member is initialised
    // before SetUp, so makeClient is called even when the session is unavailable and has to cope
    // with that.
    void SetUp() override {
        if (!net::Session::available()) GTEST_SKIP() << "built without libcurl";
    }
    // The short limits keep the failure tests quick. A 300 ms limit shows up twice below: as the
    // timeout a hung synthesis waits out and as the silence a download tolerates.
    std::unique_ptr<net::HttpClient> http = net::makeClient({300, 300, 64u << 20});

    // Builds a fresh cloud client for each call on the shared http member and aims it at the given
    // server. The server must stay alive until the call returns.
    Result<std::string> say(LocalHttpServer& server, std::string key = "k-123",
                            std::string voice = "lwj51hDCMKjaHKMJZirf", ElevenLabsSettings settings = {}) {
        const ElevenLabsClient client{std::move(key), *http, server.url()};
        return client.synthesize("Hola", voice, ElevenLabsModel::multilingualV2, settings);
    }
};

TEST_F(HttpTransportTest, SynthesisRequestAsTheServerSawIt) {
    // The reply has 600 bytes because audio of 512 bytes or fewer is reported as emptyAudio, which
    // would fail the next check.
    LocalHttpServer server([](const test::ServedRequest&) { return ServerReply::ok(std::string(600, 'a')); });
    ASSERT_TRUE(say(server));
    // Checked fatally, since the next line indexes the first request.
    ASSERT_EQ(server.count(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/text-to-speech/lwj51hDCMKjaHKMJZirf");
    EXPECT_EQ(r.query, "output_format=mp3_44100_128");
    ASSERT_TRUE(r.header("xi-api-key"));
    EXPECT_EQ(*r.header("xi-api-key"), "k-123");
    EXPECT_EQ(*r.header("Content-Type"), "application/json");
    EXPECT_EQ(*r.header("Accept"), "audio/mpeg");
    // libcurl can add an Expect header to a POST by itself, so its absence has to be tested on
    // what really arrived at the server.
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_FALSE(r.header("User-Agent"));
    EXPECT_FALSE(r.header("Accept-Encoding"));
    // The body is compared as text, so key order, spacing and number formatting all count. The
    // speed setting is not sent at its default value.
    EXPECT_EQ(r.body, R"({"model_id":"eleven_multilingual_v2","text":"Hola","voice_settings":)"
                      R"({"similarity_boost":0.8,"stability":0.35,"style":0.45,"use_speaker_boost":true}})");

    // The voice id must stay one path segment: the space becomes %20, the slash %2F, and U+00E7,
    // which is C3 A7 in UTF-8, becomes %C3%A7. An unescaped slash would address another resource.
    EXPECT_TRUE(say(server, "k-123", "a b/\u00E7"));
    EXPECT_EQ(server.requests()[1].path, "/v1/text-to-speech/a%20b%2F%C3%A7");

    const ElevenLabsClient client{"k-123", *http, server.url()};
    EXPECT_TRUE(client.checkAccess("jTXAEv4RIGK9R4kfx1by"));
    // Index 2 because the two syntheses above already used 0 and 1 on this same server.
    const auto check = server.requests()[2];
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.path, "/v1/voices/jTXAEv4RIGK9R4kfx1by");
    EXPECT_EQ(*check.header("xi-api-key"), "k-123");
    EXPECT_TRUE(check.body.empty());
}

TEST_F(HttpTransportTest, RepliesThroughTheServer) {
    // The first two rows pin the size limit: 512 bytes still count as no audio, 513 are accepted.
    // The 401 row shows that the status inside the JSON decides the error, not the HTTP code
    // alone, and that the service's message is carried along unchanged.
    const struct {
        ServerReply reply;
        std::optional<ElevenLabsError> error;
    } rows[] = {
        {ServerReply::ok(std::string(512, 'a')), ElevenLabsError::emptyAudio},
        {ServerReply::ok(std::string(513, 'a')), std::nullopt},
        {{401, {}, R"({"detail":{"status":"quota_exceeded","message":"You have 0 QUOTA left"}})"},
         ElevenLabsError::quotaExceeded("You have 0 QUOTA left")},
        {{429, {}, "slow down"}, ElevenLabsError::rateLimited},
        {{503, {{"Content-Type", "text/html"}}, "<html><body>down</body></html>"}, ElevenLabsError::server(503)},
        {ServerReply::redirect("/elsewhere"), ElevenLabsError::server(302)},
    };
    for (const auto& row : rows) {
        // A new server for each row keeps the count below at exactly one. The handler refers to
        // row, which outlives the server within this pass of the loop.
        LocalHttpServer server([&](const test::ServedRequest&) { return row.reply; });
        auto r = say(server);
        if (row.error) {
            ASSERT_FALSE(r) << row.reply.status;
            EXPECT_EQ(r.error(), *row.error) << description(r.error());
        } else {
            // The streamed text is evaluated just when the check fails, so error() is not called
            // on a successful result.
            EXPECT_TRUE(r) << description(r.error());
        }
        EXPECT_EQ(server.count(), 1u); // no redirect followed, no retry
    }
}

TEST_F(HttpTransportTest, TransportFailuresAreNetworkErrors) {
    // Folds success, another kind of error and a network error into one string, so a single
    // comparison also shows what happened instead.
    auto networkMessage = [](const Result<std::string>& r) -> std::string {
        if (r) return "(succeeded)";
        const auto* e = std::get_if<ElevenLabsError>(&r.error());
        return e && e->kind == ElevenLabsError::Kind::network ? e->detail : "(not a network error)";
    };
    {
        ServerReply cut = ServerReply::ok(std::string(4000, 'a'));
        cut.mode = ServerReply::Mode::cut;
        // The reply promises 4000 bytes and stops after 1000, which leaves the 3000 named in the
        // expected message.
        cut.cutAfter = 1000;
        LocalHttpServer server([&](const test::ServedRequest&) { return cut; });
        EXPECT_EQ(networkMessage(say(server)), "transfer closed with 3000 bytes remaining to read");
    }
    {
        LocalHttpServer server([](const test::ServedRequest&) { return ServerReply::misbehaving(ServerReply::Mode::hang); });
        const auto start = std::chrono::steady_clock::now();
        const std::string m = networkMessage(say(server));
        // It waited out the 300 ms timeout (by libcurl's own clock, which can
        // read a fraction of a millisecond ahead of ours), not failed at once.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        // The elapsed milliseconds in the middle of the message vary from run to run, so the text
        // before and after them is compared separately.
        EXPECT_EQ(m.rfind("Operation timed out after", 0), 0u) << m;
        EXPECT_TRUE(m.ends_with("milliseconds with 0 bytes received")) << m;
    }
    {
        // A reply without a valid status line looks like HTTP/0.9 to libcurl, which refuses it.
        LocalHttpServer server([](const test::ServedRequest&) { return ServerReply::misbehaving(ServerReply::Mode::garbage); });
        EXPECT_EQ(networkMessage(say(server)), "Received HTTP/0.9 when not allowed");
    }
    // This test expects nothing to listen on port 1, so the connection is refused at once. The
    // rest of the message can vary, hence the prefix check.
    const ElevenLabsClient refused{"k", *http, "http://127.0.0.1:1"};
    const std::string m = networkMessage(refused.synthesize("Hola", "v", ElevenLabsModel::v3, {}));
    EXPECT_EQ(m.rfind("Failed to connect to 127.0.0.1 port 1", 0), 0u) << m;
    {
        LocalHttpServer server([](const test::ServedRequest&) { return ServerReply::ok("x"); });
        // substr(4) drops "http" and keeps "://host:port", giving an https address for a server
        // that speaks plain HTTP. The handshake fails with a text that depends on the TLS library,
        // so just the error kind is compared.
        const ElevenLabsClient tls{"k", *http, "https" + server.url().substr(4)};
        auto r = tls.synthesize("Hola", "v", ElevenLabsModel::v3, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<ElevenLabsError>(r.error()).kind, ElevenLabsError::Kind::network);
    }
    // Plain http works for the local server but is refused for this host. The .invalid name can
    // never resolve, so a protocol message instead of a lookup error shows that the refusal comes
    // before any name lookup.
    const ElevenLabsClient plain{"k", *http, "http://api.example.invalid"};
    const std::string p = networkMessage(plain.synthesize("Hola", "v", ElevenLabsModel::v3, {}));
    EXPECT_EQ(p.rfind("Protocol \"http\" not supported", 0), 0u) << p;
}

TEST_F(HttpTransportTest, DownloadsFollowRedirectsStreamAndStop) {
    LocalHttpServer server([](const test::ServedRequest& r) {
        if (r.path == "/moved") return ServerReply::redirect("/file");
        if (r.path == "/loop") return ServerReply::redirect("/loop");
        auto drip = ServerReply::misbehaving(ServerReply::Mode::drip, std::string(4000, 'd'));
        // Two seconds between pieces is far beyond the 300 ms of silence allowed, so /slow stalls
        // while /drip keeps its shorter default interval.
        if (r.path == "/slow") drip.dripInterval = std::chrono::milliseconds(2000);
        if (r.path == "/slow" || r.path == "/drip") return drip;
        return ServerReply::ok("the file");
    });
    std::string got;
    // Collects the pieces in order in got, which must outlive each download that uses this sink.
    const net::ChunkSink sink = [&](const char* d, std::size_t n) {
        got.append(d, n);
        return true;
    };
    auto status = http->download(server.url("/moved"), CancellationToken(), sink);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 200);
    // Equality shows that nothing from the redirect reply itself reached the sink.
    EXPECT_EQ(got, "the file");

    auto loop = http->download(server.url("/loop"), CancellationToken(), sink);
    ASSERT_FALSE(loop);
    // The count runs on from the first download: /moved and /file make 2, then /loop is requested
    // once and followed five times, giving 8. The next redirect ends in an error.
    EXPECT_EQ(server.count(), 2u + 6u); // the first and five redirects

    auto stalled = http->download(server.url("/slow"), CancellationToken(), sink);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().message, "No data received for 300 milliseconds");

    CancellationToken token;
    std::size_t received = 0;
    // This sink returns true throughout, so the stop can come from the token alone. It cancels
    // after at least 3 of the 4000 bytes, in the middle of the transfer.
    auto cancelled = http->download(server.url("/drip"), token, [&](const char*, std::size_t n) {
        received += n;
        if (received >= 3) token.cancel();
        return true;
    });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "cancelled");
}

TEST_F(HttpTransportTest, ModelDownloadThroughTheServer) {
    const std::string prefix = "/supertone-oss-archive/supertonic-3/resolve/aafc6e32416a594460b32413efc49d7fe4ce6d46/";
    // One file is redirected, as a download host may do, and the others are served directly. Each
    // body contains the path that was asked for, so the size of a saved file tells which address
    // supplied it.
    LocalHttpServer server([&](const test::ServedRequest& r) {
        if (r.path == prefix + "onnx/vocoder.onnx") return ServerReply::redirect("/cdn/vocoder");
        return ServerReply::ok("bytes of " + r.path);
    });
    TempDir dir("qf-supertonic-http");
    SupertonicModelStore store(dir / "Supertonic 3");
    int reports = 0;
    // The last argument replaces the usual download host with the local server, while the real
    // file catalogue is kept.
    auto r = store.download(*http, [&](double) { ++reports; }, CancellationToken(), SupertonicCatalog::files(),
                            server.url());
    ASSERT_TRUE(r) << description(r.error());
    // The count is exact, so a change to the catalogue or to how often progress is reported shows
    // up here.
    EXPECT_EQ(reports, 16);
    EXPECT_TRUE(store.isInstalled());
    // The saved file has the 21 bytes of "bytes of /cdn/vocoder", which proves that the redirect
    // target was stored under the original name.
    EXPECT_EQ(std::filesystem::file_size(dir / "Supertonic 3" / "onnx/vocoder.onnx"),
              std::string("bytes of /cdn/vocoder").size());
}

} // namespace
} // namespace qf::announcer
