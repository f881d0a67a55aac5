#pragma once
// net::HttpClient on libcurl. Only "https" is allowed, "http" too when the
// host is loopback (tests run a plain local server); certificates are always
// verified against the system store. Any thread; one transfer per call.
#include "Net/HttpClient.h"

namespace qf::net {

class CurlHttpClient final : public HttpClient {
public:
    using Options = ClientOptions;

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
