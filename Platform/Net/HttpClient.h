#pragma once
// The program's HTTP client: blocking calls for worker threads (callers use
// Tasks::run), on libcurl where the build has it. It logs nothing: requests
// carry keys.
#include "Tasks/Tasks.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qf::net {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::int64_t timeoutMs = 60000; // the whole exchange

    // The first header of that name (ASCII case-insensitive), or null.
    const std::string* header(std::string_view name) const;
};

struct HttpResponse {
    long status = 0;
    std::vector<Header> headers; // of the final response
    std::string body;

    const std::string* header(std::string_view name) const;
};

// No response: the transport's code (curl's) and its message.
struct TransportError {
    int code = 0;
    std::string message;
    bool operator==(const TransportError&) const = default;
};

// Receives a download's body piece by piece; false ends the transfer.
using ChunkSink = std::function<bool(const char* data, std::size_t size)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One request, its body held in memory (up to 64 MiB). No redirect is
    // followed: a 3xx is the response.
    virtual std::expected<HttpResponse, TransportError> perform(const HttpRequest& request,
                                                                const CancellationToken& token) = 0;
    // A GET whose body goes to `onChunk`; follows up to 5 redirects. The final
    // status, or the transport error. No total time limit: it ends after 60 s
    // without a byte ("No data received for 60 seconds").
    virtual std::expected<long, TransportError> download(const std::string& url, const CancellationToken& token,
                                                         const ChunkSink& onChunk) = 0;
};

// Error codes of ours, beside curl's.
inline constexpr int kTransportUnavailable = -1;

// How a client made by makeClient behaves; the defaults are the program's.
struct ClientOptions {
    std::int64_t stallTimeoutMs = 60000;  // a download ends after this long without a byte
    std::int64_t timeoutCapMs = 0;        // tests: caps every request's time-out (0 = none)
    std::size_t maxBodyBytes = 64u << 20; // an API body held in memory
};

// A client of its own (tests inject short time-outs); Session::shared() for the program.
std::unique_ptr<HttpClient> makeClient(const ClientOptions& options);

// The process-wide client (libcurl's shared DNS and TLS session cache).
class Session {
public:
    static HttpClient& shared();
    // False when the build has no HTTP transport (every call then fails).
    static bool available();
};

// One URL path segment: everything but A–Z a–z 0–9 - . _ ~ percent-encoded
// (UTF-8 bytes, upper-case hex).
std::string percentEncodeSegment(std::string_view segment);

// A URL's host is 127.0.0.1, ::1 or localhost (plain HTTP is allowed there).
bool isLoopbackURL(std::string_view url);

} // namespace qf::net
