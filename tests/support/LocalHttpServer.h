#pragma once
// A plain HTTP/1.1 server on 127.0.0.1 (a free port), one thread, one
// connection at a time, every response with "Connection: close". Each
// request is answered by a script (status, headers, body, or a misbehaviour)
// and recorded. For testing the HTTP client without the network.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qf::test {

struct ServedRequest {
    std::string method;
    std::string path;  // without the query
    std::string query; // after '?', empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, ASCII case-insensitive; null when absent.
    const std::string* header(std::string_view name) const;
};

struct ServerReply {
    enum class Mode {
        normal,
        cut,     // Content-Length of the whole body, then only `cutAfter` bytes and close
        hang,    // read the request, answer nothing until the client goes
        drip,    // headers, then one byte of the body per `dripInterval`
        garbage, // bytes that are not HTTP
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::normal;
    std::size_t cutAfter = 0;
    std::chrono::milliseconds dripInterval{50};

    static ServerReply ok(std::string body) { return {200, {}, std::move(body)}; }
    static ServerReply redirect(std::string location) { return {302, {{"Location", std::move(location)}}, {}}; }
    static ServerReply misbehaving(Mode mode, std::string body = {}) {
        ServerReply r = ok(std::move(body));
        r.mode = mode;
        return r;
    }
};

class LocalHttpServer {
public:
    using Script = std::function<ServerReply(const ServedRequest&)>;

    explicit LocalHttpServer(Script script);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(std::string_view path = "") const;

    std::vector<ServedRequest> requests() const;
    std::size_t count() const;
    // Body bytes sent so far, over all replies.
    std::size_t bodyBytesSent() const { return bodyBytesSent_.load(); }

private:
    void run();
    void serve(int fd);
    bool sendAll(int fd, std::string_view bytes);
    // Waits up to `ms` for the stop signal; true when stopping. Also returns
    // true when the client has closed `fd` (when given).
    bool waitForStop(std::chrono::milliseconds ms, int fd = -1);

    Script script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> bodyBytesSent_{0};
    mutable std::mutex mutex_;
    std::vector<ServedRequest> requests_;
    std::thread thread_;
};

} // namespace qf::test
