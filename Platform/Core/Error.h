#pragma once
// The program's general typed error: a status code and a user-facing text.
// Modules with their own error kinds define their own types with the same
// shape (code(), description()) so callers treat them alike.
#include <expected>
#include <string>

namespace qf {

struct Error {
    int code = 0;
    std::string message; // UTF-8, shown to the user as it stands
    std::string domain{}; // the service that raised it ("MIDI"), where callers tell them apart

    const std::string& description() const { return message; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> makeError(int code, std::string message) {
    return std::unexpected<Error>(Error{code, std::move(message)});
}

} // namespace qf
