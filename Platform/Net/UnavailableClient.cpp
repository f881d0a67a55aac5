// Built when the build has no libcurl: every call fails with a clear text.
#include "Net/HttpClient.h"

namespace qf::net {

namespace {

// Offers the same interface as a working client, so callers need no special case: both methods
// ignore their arguments and return error() at once, and a sink is never called.
class UnavailableClient final : public HttpClient {
public:
    std::expected<HttpResponse, TransportError> perform(const HttpRequest&, const CancellationToken&) override {
        return std::unexpected(error());
    }
    std::expected<long, TransportError> download(const std::string&, const CancellationToken&,
                                                 const ChunkSink&) override {
        return std::unexpected(error());
    }

private:
    static TransportError error() {
        return {kTransportUnavailable, "This build of Quillfen Pro has no network support (libcurl)."};
    }
};

} // namespace

// The options go unused, as there is no transfer to limit.
std::unique_ptr<HttpClient> makeClient(const ClientOptions&) { return std::make_unique<UnavailableClient>(); }

HttpClient& Session::shared() {
    // The object has no state, so one instance serves all threads without a lock.
    static UnavailableClient client;
    return client;
}

bool Session::available() { return false; }

} // namespace qf::net
