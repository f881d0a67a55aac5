/*
 * Runs each HTTP exchange as one blocking libcurl transfer on a fresh easy handle. perform() and
 * download() build an Easy, fill in its Transfer, set the options and call run(). Meanwhile the
 * callbacks collect headers and body into that Transfer, or abort and leave a flag saying why; the
 * flags then decide which TransportError is returned. Transfers have one CURLSH in common, guarded
 * by a mutex per data kind, so calls may come from several threads.
 */
#include "Net/CurlHttpClient.h"

#include "Core/Decimal.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

namespace qf::net {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init once, and one share handle for DNS and TLS sessions,
// locked per data kind. Never freed: transfers may run into exit.
struct Shared {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

// The user pointer is the Shared set as CURLSHOPT_USERDATA. One mutex per data kind keeps DNS
// lookups from blocking TLS session reuse; the access mode is ignored, so readers lock exclusively
// too.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
}
void unlockShared(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }

Shared& shared() {
    static Shared* s = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* st = new Shared;
        st->share = curl_share_init();
        curl_share_setopt(st->share, CURLSHOPT_LOCKFUNC, lockShared);
        curl_share_setopt(st->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
        curl_share_setopt(st->share, CURLSHOPT_USERDATA, st);
        curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return st;
    }();
    return *s;
}

struct Transfer {
    const CancellationToken* token = nullptr;
    const ChunkSink* sink = nullptr;
    std::size_t limit = 0;
    std::int64_t stallMs = 0; // 0: no stall check
    std::string body;
    std::vector<Header> headers;
    // Starts at construction, so the stall check also covers connecting and the wait for the first
    // byte.
    Clock::time_point lastData = Clock::now();
    bool tooLarge = false, sinkFailed = false, cancelled = false, stalled = false;
};

// Returning less than n makes curl stop with a write error; the flag set beforehand records the
// cause. With a sink, the size limit does not apply.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->lastData = Clock::now();
    if (t->sink) {
        if (!(*t->sink)(data, n)) {
            t->sinkFailed = true;
            return 0;
        }
        return n;
    }
    // A body of exactly the limit is kept; the piece that would pass it is refused before it is
    // appended.
    if (t->body.size() + n > t->limit) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->lastData = Clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->headers.clear(); // a new response (after a redirect or a 100)
        return n;
    }
    // The first colon splits the line, so a value such as "a:80" keeps its own. The blank line
    // that ends the headers has no colon and is passed over.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return n;
}

// curl calls this during the transfer even while no data arrives, which is how a cancel or a stall
// can end an idle connection. A nonzero return aborts curl_easy_perform.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->token && t->token->isCancelled()) {
        t->cancelled = true;
        return 1;
    }
    if (t->stallMs > 0 && Clock::now() - t->lastData > std::chrono::milliseconds(t->stallMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

std::string stallMessage(std::int64_t ms) {
    if (ms % 1000 == 0) return "No data received for " + qf::decimal(ms / 1000) + " seconds";
    return "No data received for " + qf::decimal(ms) + " milliseconds";
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

class Easy {
public:
    explicit Easy(const std::string& url) : handle_(curl_easy_init()) {
        errors_[0] = '\0';
        if (!handle_) return;
        CURL* e = handle_.get();
        // curl keeps the addresses of errors_ and transfer, so this object must not move while the
        // handle is in use; the URL string is copied.
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors_);
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_SHARE, shared().share);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        const char* protocols = isLoopbackURL(url) ? "https,http" : "https";
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
        // Redirects get the same list, so a download that starts on https at a host other than
        // loopback cannot be led to plain http.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    }

    CURL* get() const { return handle_.get(); }

    void setHeaders(const std::vector<Header>& headers) {
        curl_slist* list = nullptr;
        for (const auto& h : headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
        // Never wait for a 100-continue.
        list = curl_slist_append(list, "Expect:");
        // curl does not copy the list, so headers_ must own it until the transfer is over.
        headers_.reset(list);
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, list);
    }

    // The transfer's outcome as a transport error, or nothing when it got a response.
    std::optional<TransportError> run(std::int64_t stallMs) {
        if (!handle_) return TransportError{CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)};
        const CURLcode rc = curl_easy_perform(handle_.get());
        // The flags are read before rc because a cancel and a stall both reach rc as the same
        // abort code; here the stall becomes a time-out with its own message.
        if (transfer.cancelled) return TransportError{CURLE_ABORTED_BY_CALLBACK, "cancelled"};
        if (transfer.stalled) return TransportError{CURLE_OPERATION_TIMEDOUT, stallMessage(stallMs)};
        if (transfer.tooLarge) return TransportError{CURLE_WRITE_ERROR, "Response too large"};
        if (rc == CURLE_OK) return std::nullopt;
        return TransportError{int(rc), errors_[0] ? std::string(errors_) : std::string(curl_easy_strerror(rc))};
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    Transfer transfer;

private:
    std::unique_ptr<CURL, EasyDeleter> handle_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;
    char errors_[CURL_ERROR_SIZE];
};

} // namespace

// Runs curl_global_init before perform() or download() creates a handle, since Easy calls
// curl_easy_init ahead of its own use of shared().
CurlHttpClient::CurlHttpClient(Options options) : options_(options) { shared(); }

std::expected<HttpResponse, TransportError> CurlHttpClient::perform(const HttpRequest& request,
                                                                    const CancellationToken& token) {
    Easy easy(request.url);
    easy.transfer.token = &token;
    easy.transfer.limit = options_.maxBodyBytes;
    CURL* e = easy.get();
    if (e) {
        if (request.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            // curl reads the body from request.body during run() without copying it; the explicit
            // size lets it contain zero bytes.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        } else if (request.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        easy.setHeaders(request.headers);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        std::int64_t timeout = request.timeoutMs;
        // A cap of 200 turns 60000, and also 0 (no limit), into 200 but leaves 100 alone. With no
        // cap, a request value of 0 sets no time-out at all.
        if (options_.timeoutCapMs > 0 && (timeout <= 0 || timeout > options_.timeoutCapMs))
            timeout = options_.timeoutCapMs;
        if (timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(timeout));
    }
    if (auto failure = easy.run(0)) return std::unexpected(std::move(*failure));
    return HttpResponse{easy.status(), std::move(easy.transfer.headers), std::move(easy.transfer.body)};
}

std::expected<long, TransportError> CurlHttpClient::download(const std::string& url, const CancellationToken& token,
                                                             const ChunkSink& onChunk) {
    Easy easy(url);
    easy.transfer.token = &token;
    easy.transfer.sink = &onChunk;
    easy.transfer.stallMs = options_.stallTimeoutMs;
    if (CURL* e = easy.get()) {
        easy.setHeaders({});
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    }
    auto failure = easy.run(options_.stallTimeoutMs);
    // Comes before the general failure because run() does not look at sinkFailed and would give
    // curl's own text for the write error.
    if (easy.transfer.sinkFailed) return std::unexpected(TransportError{CURLE_WRITE_ERROR, "write failed"});
    if (failure) return std::unexpected(std::move(*failure));
    return easy.status();
}

std::unique_ptr<HttpClient> makeClient(const ClientOptions& options) {
    return std::make_unique<CurlHttpClient>(options);
}

HttpClient& Session::shared() {
    // Never deleted, so a worker still in a transfer at exit keeps a live client.
    static CurlHttpClient* client = new CurlHttpClient;
    return *client;
}

bool Session::available() { return true; }

} // namespace qf::net
