/*
 * Turns a caller's rate and pitch into numbers for espeak-ng, and its language entries into BCP-47
 * casing. No state is kept, and both number conversions clamp first, so out-of-range input lands
 * on an end of the scale.
 */
#include "Speech/Synthesizer.h"

#include <algorithm>
#include <cmath>

namespace qf::speech {

int wordsPerMinute(float rate) {
    const double r = std::clamp(double(rate), double(minimumRate), double(maximumRate));
    // Both halves meet at 175; a rate of 0.75 is halfway up the second, 312.5, which rounds to
    // 313.
    const double wpm = r <= 0.5 ? 80.0 + (175.0 - 80.0) * (r / 0.5) : 175.0 + (450.0 - 175.0) * ((r - 0.5) / 0.5);
    return int(std::lround(wpm));
}

int espeakPitch(float multiplier) {
    const double m = std::clamp(double(multiplier), 0.5, 2.0);
    return int(std::lround(50.0 + 50.0 * std::log2(m)));
}

std::string bcp47(std::string_view language) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    std::string out;
    out.reserve(language.size());
    bool first = true;
    bool privateUse = false;
    std::size_t at = 0;
    // With <= a trailing hyphen still yields its empty last tag, so the hyphen is kept.
    while (at <= language.size()) {
        std::size_t end = language.find('-', at);
        if (end == std::string_view::npos) end = language.size();
        std::string tag(language.substr(at, end - at));
        for (char& c : tag) c = lower(c);
        if (tag == "x") privateUse = true;
        if (!first) {
            // Tags from x onwards stay lower case: in en-gb-x-rp, gb becomes GB but rp is left
            // alone.
            if (!privateUse) {
                if (tag.size() == 2) {
                    for (char& c : tag) c = upper(c);
                } else if (tag.size() == 4) {
                    tag[0] = upper(tag[0]);
                }
            }
            out += '-';
        }
        out += tag;
        first = false;
        at = end + 1;
    }
    return out;
}

} // namespace qf::speech
