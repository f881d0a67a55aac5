/*
 * Runs a small scripted HTTP server on a background thread that accepts a connection, serves it to
 * the end and closes it before taking the next. For each connection the request is parsed,
 * recorded under the mutex and handed to the script, whose reply decides how the answer is sent or
 * spoiled. A pipe carries the stop signal from the destructor, and the thread's waits watch it so
 * that shutdown can interrupt an idle, hanging or dripping server.
 */
#include "LocalHttpServer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qf::test {

namespace {

// Folds only A to Z by hand, so the result does not depend on the locale.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Statuses without their own case, such as 500, get the placeholder text "Status".
std::string reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

// 24 characters are enough, since the largest 64-bit value has 20 digits.
std::string number(std::size_t n) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

} // namespace

const std::string* ServedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return &v;
    return nullptr;
}

// Port 0 asks the kernel for a free port, which getsockname then reads back. The socket is
// listening before the constructor returns, so a client may connect at once and wait in the
// backlog. If a setup step fails, no thread is started.
LocalHttpServer::LocalHttpServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { run(); });
}

// The byte is never read from the pipe, so the pipe stays readable and each later poll sees the
// stop too. The join must come before the closes, because the thread still uses these descriptors.
LocalHttpServer::~LocalHttpServer() {
    if (wake_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

std::string LocalHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + number(std::size_t(port_)) + std::string(path);
}

// Returns a copy, because the server thread may grow the vector as soon as the lock is released.
std::vector<ServedRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LocalHttpServer::count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// A zero `ms` makes this a plain check. Timeouts and poll errors both give false, and so do unread
// bytes from the client, which end the wait early; MSG_PEEK leaves them in place.
bool LocalHttpServer::waitForStop(std::chrono::milliseconds ms, int fd) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, int(ms.count()));
    if (n <= 0) return false;
    if (fds[0].revents) return true;
    if (fd >= 0 && fds[1].revents) {
        char c;
        // Readable with nothing to read: the client closed.
        if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return true;
    }
    return false;
}

void LocalHttpServer::run() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        // A failed poll, for instance one interrupted by a signal, is simply tried again.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

// send may take just part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a closed
// connection into a false result instead of a SIGPIPE that would end the test process.
bool LocalHttpServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void LocalHttpServer::serve(int fd) {
    // The request: headers up to the blank line, then Content-Length bytes.
    std::string data;
    std::size_t headerEnd = std::string::npos;
    char chunk[4096];
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        // Stop is checked between reads only, so a silent client can delay the destructor by up to
        // the five seconds of the poll below. A request whose headers never complete is dropped
        // unrecorded.
        if (waitForStop(std::chrono::milliseconds(0))) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        data.append(chunk, std::size_t(n));
    }
    ServedRequest request;
    std::string_view head(data.data(), headerEnd);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4, "/a?b=1", which splits into path "/a" and query "b=1".
    const auto sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, sp1));
    const std::string target(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    const auto q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string::npos) request.query = target.substr(q + 1);
    std::size_t at = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        // The last header line has no line break of its own, because `head` stops before the blank
        // line.
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(at, end - at);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        at = end + 2;
    }
    // Stays 0 when the header is absent or is not a number, and then no further body is awaited.
    std::size_t length = 0;
    if (const std::string* cl = request.header("Content-Length"))
        std::from_chars(cl->data(), cl->data() + cl->size(), length);
    // The last header read may already have brought in the start of the body.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.body.append(chunk, std::size_t(n));
    }
    {
        // Recorded before any reply goes out, so a client that has its answer can count on finding
        // the request here. The lock ends before the script runs, which lets the script call
        // requests() or count() without deadlock.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    const ServerReply reply = script_(request);
    if (reply.mode == ServerReply::Mode::hang) {
        // The one-second limit just restarts the wait; the loop ends on stop or when the client
        // closes.
        while (!waitForStop(std::chrono::milliseconds(1000), fd)) {}
        return;
    }
    if (reply.mode == ServerReply::Mode::garbage) {
        sendAll(fd, "\x01\x02 this is not HTTP at all\r\n\r\n");
        return;
    }
    std::string headers = "HTTP/1.1 " + number(std::size_t(reply.status)) + " " + reason(reply.status) + "\r\n";
    for (const auto& [n, v] : reply.headers) headers += n + ": " + v + "\r\n";
    // The length is that of the whole body in every mode that gets here, which is what makes a cut
    // reply detectably short.
    headers += "Content-Length: " + number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, headers)) return;
    if (reply.mode == ServerReply::Mode::drip) {
        for (char c : reply.body) {
            if (waitForStop(reply.dripInterval, fd)) return;
            if (!sendAll(fd, std::string_view(&c, 1))) return;
            // Counted byte by byte, so a test can see how far a drip got before the client left.
            ++bodyBytesSent_;
        }
        return;
    }
    // With a body of 10 bytes and cutAfter 4, the header promises 10 and 4 are sent. A cutAfter
    // beyond the body is clamped to its size.
    const std::size_t n = reply.mode == ServerReply::Mode::cut ? std::min(reply.cutAfter, reply.body.size())
                                                               : reply.body.size();
    if (sendAll(fd, std::string_view(reply.body).substr(0, n))) bodyBytesSent_ += n;
    ::shutdown(fd, SHUT_WR);
}

} // namespace qf::test
