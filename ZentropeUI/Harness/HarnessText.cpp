/*
 * Turns doubles into text that ignores the locale. The signed form builds on the fixed one; the
 * shortest form adds the fraction that to_chars leaves out for whole numbers.
 */
#include "ZentropeUI/Harness/HarnessText.h"

#include <charconv>
#include <cmath>

namespace qf::harness {

std::string fixedText(double value, int decimals) {
    // The largest double has 309 digits before the point; with sign and point, that leaves room
    // for 89 decimals.
    char digits[400];
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return std::string(digits, r.ptr);
}

std::string signedFixedText(double value, int decimals) {
    std::string text = fixedText(value, decimals);
    // The sign of the text decides, not the value: -0.001 at two decimals stays "-0.00", while 0
    // becomes "+0.00".
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

std::string shortestText(double value) {
    // Handled before the conversion, as the missing point would otherwise turn these into "nan.0"
    // and "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char digits[400];
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    std::string text(digits, r.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace qf::harness
