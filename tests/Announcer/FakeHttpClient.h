#pragma once
// A scripted net::HttpClient: records every request and answers from a
// function of it. The transport itself (libcurl against a local server) is
// tested apart; these tests check what the callers send and how they read
// the answers.
#include "Net/HttpClient.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

struct FakeReply {
    long status = 200;
    std::string body;
    std::optional<net::TransportError> failure = std::nullopt; // instead of a response (after the body's first half, for downloads)
    std::function<void()> midway = nullptr;      // downloads: runs after the first half of the body
};

class FakeHttpClient final : public net::HttpClient {
public:
    std::function<FakeReply(const net::HttpRequest&)> respond = [](const net::HttpRequest&) { return FakeReply{}; };

    std::expected<net::HttpResponse, net::TransportError> perform(const net::HttpRequest& request,
                                                                  const CancellationToken&) override {
        record(request);
        FakeReply r = respond(request);
        if (r.failure) return std::unexpected(*r.failure);
        return net::HttpResponse{r.status, {}, std::move(r.body)};
    }

    std::expected<long, net::TransportError> download(const std::string& url, const CancellationToken& token,
                                                      const net::ChunkSink& onChunk) override {
        net::HttpRequest request;
        request.url = url;
        request.timeoutMs = 0;
        record(request);
        FakeReply r = respond(request);
        const std::size_t half = r.body.size() / 2;
        if (half && !onChunk(r.body.data(), half)) return std::unexpected(net::TransportError{23, "write failed"});
        if (r.midway) r.midway();
        if (token.isCancelled()) return std::unexpected(net::TransportError{42, "cancelled"});
        if (r.failure) return std::unexpected(*r.failure);
        if (r.body.size() > half && !onChunk(r.body.data() + half, r.body.size() - half))
            return std::unexpected(net::TransportError{23, "write failed"});
        return r.status;
    }

    std::vector<net::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

    // The path of a URL ("/v1/voices/x"), without its query.
    static std::string pathOf(const std::string& url) {
        const auto scheme = url.find("://");
        const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        if (slash == std::string::npos) return "/";
        return url.substr(slash, url.find('?', slash) - slash);
    }
    static std::string queryOf(const std::string& url) {
        const auto q = url.find('?');
        return q == std::string::npos ? std::string() : url.substr(q + 1);
    }

private:
    void record(const net::HttpRequest& r) {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
    }
    mutable std::mutex mutex_;
    std::vector<net::HttpRequest> requests_;
};

} // namespace qf::test
