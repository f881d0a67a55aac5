/*
 * Holds the stored name, help text and icon of each automix style, and carries the settings to and
 * from a JSON object. A style's case value is its row in one table, and the name in that row is
 * also what the JSON holds. Reading starts from default settings and overwrites the members it
 * finds, so a text with some keys absent still loads, while one unreadable member rejects the
 * whole text.
 */
#include "Library/AutomixSettings.h"

#include "Analysis/Json.h"

namespace qf {

namespace {

struct StyleInfo {
    std::string_view raw, help, icon;
};

// The rows must stay in the order of the case values, since the accessors index them without a
// check. Changing a first column makes settings stored under the old name unreadable.
constexpr std::array<StyleInfo, 6> styles = {{
    {"Auto", "Picks a style per transition from the tempo change and energy", "automix-auto"},
    {"Smooth Fade", "Long, even crossfade; the basslines swap halfway so they never double up", "automix-fade"},
    {"Bass Swap", "Bring the new track in without its bass, swap basslines halfway, then fade the old one out",
     "automix-bass-swap"},
    {"Filter Sweep",
     "High-pass the outgoing track while the incoming track opens up from a low-pass; basslines swap halfway",
     "automix-filter"},
    {"Power Cut", "Sweep the outgoing track away for a bar, then cut to the new track on the downbeat", "automix-cut"},
    {"Echo Out", "Echo the outgoing track's last beat away for a bar, then drop the new track on the downbeat",
     "automix-echo-out"},
}};

// A present, non-null member must have its type; absent or null keeps the default.
template <class T, class Read>
bool readMember(const json::Value& doc, std::string_view key, T& field, Read read) {
    const json::Value* v = doc.find(key);
    if (!v || v->isNull()) return true;
    const auto value = read(*v);
    if (!value) return false;
    // Reached only after a successful read, so a failed member leaves its field as it was.
    field = *value;
    return true;
}

} // namespace

const std::array<AutomixStyle, 6> AutomixStyle::allCases = {automatic, fade, bassSwap, filter, cut, echoOut};

std::optional<AutomixStyle> AutomixStyle::fromRawValue(std::string_view raw) {
    // The match is exact, including case and spaces: "Bass Swap" is found, "bass swap" is not.
    for (AutomixStyle s : allCases)
        if (s.rawValue() == raw) return s;
    return std::nullopt;
}

std::string_view AutomixStyle::rawValue() const { return styles[std::size_t(case_)].raw; }
std::string_view AutomixStyle::help() const { return styles[std::size_t(case_)].help; }
std::string_view AutomixStyle::icon() const { return styles[std::size_t(case_)].icon; }

// The keys must match those in fromJson(): a key spelled differently there would count as absent
// and quietly give the default.
std::optional<std::string> AutomixSettings::toJson() const {
    return json::write(json::Object{
        {"style", json::Value(style.rawValue())},
        {"bars", json::Value(bars)},
        {"matchTempo", json::Value(matchTempo)},
        {"glideBack", json::Value(glideBack)},
        {"useBridges", json::Value(useBridges)},
        {"bridgeRampBars", json::Value(bridgeRampBars)},
        {"maxSyncChange", json::Value(maxSyncChange)},
        {"matchLoudness", json::Value(matchLoudness)},
    });
}

std::optional<AutomixSettings> AutomixSettings::fromJson(std::string_view text) {
    const auto doc = json::parse(text);
    if (!doc || !doc->object()) return std::nullopt;
    AutomixSettings s;
    const auto integer = [](const json::Value& v) { return v.integer(); };
    const auto boolean = [](const json::Value& v) { return v.boolean(); };
    // Stops at the first member that fails; the half-filled settings are then dropped. Ranges are
    // not checked here: a bars value of 0 loads, and AutomixPlanner::plan() raises it to 1.
    const bool ok =
        readMember(*doc, "style", s.style,
                   [](const json::Value& v) {
                       const std::string* raw = v.string();
                       // A name that no style has fails the load instead of falling back to the
                       // default style.
                       return raw ? AutomixStyle::fromRawValue(*raw) : std::nullopt;
                   }) &&
        readMember(*doc, "bars", s.bars, integer) && readMember(*doc, "matchTempo", s.matchTempo, boolean) &&
        readMember(*doc, "glideBack", s.glideBack, boolean) && readMember(*doc, "useBridges", s.useBridges, boolean) &&
        readMember(*doc, "bridgeRampBars", s.bridgeRampBars, integer) &&
        readMember(*doc, "maxSyncChange", s.maxSyncChange, [](const json::Value& v) { return v.number(); }) &&
        readMember(*doc, "matchLoudness", s.matchLoudness, boolean);
    if (!ok) return std::nullopt;
    return s;
}

} // namespace qf
