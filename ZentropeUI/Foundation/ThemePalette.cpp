/*
 * Holds each role's stored key, title and standard hex text, and the palette operations that use
 * them. A palette keeps text, and color() parses it on every call, which is why Theme holds a
 * resolved copy.
 */
#include "ZentropeUI/Foundation/ThemePalette.h"

#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/Theme.h"

namespace qf {

namespace {
struct RoleInfo {
    const char16_t* raw;
    const char16_t* title;
    const char16_t* standard;
};
// Indexed by Role value, so the rows must follow the enum's order. The first column is also the
// key in the themes file: after renaming one, files written earlier are rejected for lacking it.
constexpr RoleInfo kRoles[ThemePalette::roleCount] = {
    {u"background", u"Background", u"#0C0D10"},  {u"panel", u"Panels", u"#16181D"},
    {u"panelRaised", u"Raised Controls", u"#21242A"}, {u"deckA", u"Deck A Accent", u"#2E9EFF"},
    {u"deckB", u"Deck B Accent", u"#FF5C9E"},    {u"cue", u"Cue Button", u"#FF9E1A"},
    {u"play", u"Play Button", u"#38DB73"},       {u"waveLow", u"Waveform Lows", u"#EB1F29"},
    {u"waveMid", u"Waveform Mids", u"#1FC73D"},  {u"waveHigh", u"Waveform Highs", u"#2E6BFF"},
};
} // namespace

QString ThemePalette::rawValue(Role role) { return QString::fromUtf16(kRoles[std::size_t(role)].raw); }

std::optional<ThemePalette::Role> ThemePalette::roleFromRaw(QStringView raw) {
    for (Role r : allRoles)
        if (raw == QStringView(kRoles[std::size_t(r)].raw)) return r;
    return std::nullopt;
}

QString ThemePalette::title(Role role) { return QString::fromUtf16(kRoles[std::size_t(role)].title); }

ThemePalette::ThemePalette() {
    for (Role r : allRoles) hex_[std::size_t(r)] = QString::fromUtf16(kRoles[std::size_t(r)].standard);
}

const ThemePalette& ThemePalette::standard() {
    static const ThemePalette palette;
    return palette;
}

void ThemePalette::set(Role role, QStringView text) {
    if (auto n = HexColor::normalized(text)) hex_[std::size_t(role)] = std::move(*n);
}

// The fallback matters for palettes read from a file, because setRaw() keeps text there without
// checking it.
QColor ThemePalette::color(Role role) const { return HexColor::color((*this)[role]).value_or(Theme::gray); }

} // namespace qf
