/*
 * Holds the helpers that need no transport: header lookup, path encoding and the loopback test.
 * Header names and the host "localhost" go through the same ASCII comparison, sameName().
 * isLoopbackURL() takes the host out of the URL itself and answers false when the scheme separator
 * or a closing bracket is absent.
 */
#include "Net/HttpClient.h"

#include <algorithm>

namespace qf::net {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The result points into the vector, so it is valid only until the vector changes or goes away.
const std::string* find(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (sameName(h.name, name)) return &h.value;
    return nullptr;
}

} // namespace

const std::string* HttpRequest::header(std::string_view name) const { return find(headers, name); }
const std::string* HttpResponse::header(std::string_view name) const { return find(headers, name); }

std::string percentEncodeSegment(std::string_view segment) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    // Unsigned, so that the shift below gives a valid index: byte 0xC3 yields 12 and 3, written as
    // "%C3".
    for (unsigned char c : segment) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool isLoopbackURL(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Without this step "localhost:1@other" would be cut at its colon and pass as localhost; with
    // it the host is "other".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    return host == "127.0.0.1" || host == "::1" || sameName(host, "localhost");
}

} // namespace qf::net
