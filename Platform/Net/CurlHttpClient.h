#pragma once
// net::HttpClient on libcurl. Only "https" is allowed, "http" too when the
// host is loopback (tests run a plain local server); certificates are always
// verified against the system store. Any thread; one transfer per call.
#include "Net/HttpClient.h"

namespace qf::net {

class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        std::int64_t stallTimeoutMs = 60000;        // a download ends after this long without a byte
        std::int64_t timeoutCapMs = 0;              // tests: caps every request's time-out (0 = none)
        std::size_t maxBodyBytes = 64u << 20;       // an API body held in memory
    };

    CurlHttpClient() : CurlHttpClient(Options{}) {}
    explicit CurlHttpClient(Options options);

    std::expected<HttpResponse, TransportError> perform(const HttpRequest& request,
                                                        const CancellationToken& token) override;
    std::expected<long, TransportError> download(const std::string& url, const CancellationToken& token,
                                                 const ChunkSink& onChunk) override;

private:
    Options options_;
};

} // namespace qf::net
