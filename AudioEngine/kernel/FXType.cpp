/*
 * Supplies the texts shown for deck effects and beat lengths. Names and summaries come from one
 * constant table indexed by the effect's raw value, and fromRawValue turns stored numbers into
 * effects that fit it. Beat labels are built separately, without the table.
 */
#include "FXType.h"

#include <charconv>
#include <cmath>

namespace qf {

namespace {
struct Entry {
    std::string_view name;
    std::string_view summary;
};
// Row order must follow the FXType values, because name and summary index by raw value without a
// bounds check.
constexpr Entry kEntries[11] = {
    {"ECHO", "Repeats on the beat; turn the amount up for more repeats"},
    {"ECHO OUT", "Cuts the track and lets its last beat echo away — for endings"},
    {"REVERB", "Room ambience; the amount sets size and level"},
    {"FLANGER", "Jet sweep lasting 8 × the beat setting"},
    {"PHASER", "Swirling sweep lasting 8 × the beat setting"},
    {"CRUSH", "Lo-fi grit; the amount sets how crunchy"},
    {"TRANS", "Chops the sound on the beat; the amount sets how deep"},
    {"PING PONG", "Echo that bounces between left and right on the beat"},
    {"SWEEP", "Low-pass filter sweeping down and up over 8 × the beat setting; the amount adds resonance"},
    {"BRAKE", "Vinyl stop: the track slows to a halt over the beat setting; switch off to come back"},
    {"NOISE", "White-noise riser that swells with the beat; the amount sets how loud"},
};
} // namespace

std::optional<FXType> FXTypes::fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 10) return std::nullopt;
    return static_cast<FXType>(raw);
}

std::string_view FXTypes::name(FXType t) { return kEntries[rawValue(t)].name; }

std::string_view FXTypes::summary(FXType t) { return kEntries[rawValue(t)].summary; }

std::string FXTypes::beatLabel(float beats) {
    if (beats == 0.125f) return "⅛";
    if (beats == 0.25f) return "¼";
    if (beats == 0.5f) return "½";
    if (beats == 0.75f) return "¾";
    char buf[64];
    std::to_chars_result r;
    // The finite and size tests keep the integer cast in range. Whole numbers go through it
    // because the shortest float form may use an exponent: 1000000 would read 1e+06.
    if (std::isfinite(beats) && beats == std::floor(beats) && std::fabs(beats) < 1e15f)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(beats));
    else
        r = std::to_chars(buf, buf + sizeof buf, beats);
    return std::string(buf, r.ptr);
}

} // namespace qf
