#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace qf {

// An integer as plain digits for messages, logs and files: std::to_chars, so
// never through the C library's locale (Qt sets it from the user's).
template <std::integral T>
std::string decimal(T v) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

} // namespace qf
