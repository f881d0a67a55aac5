#pragma once
// Colour texts: "#" and six upper-case hexadecimal digits, red, green, blue.
// Pure functions; any thread. Components are sRGB fractions 0…1.
#include <QColor>
#include <QString>
#include <QStringView>
#include <optional>

namespace qf::HexColor {

struct RGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};
struct HSB {
    double h = 0, s = 0, b = 0;
    bool operator==(const HSB&) const = default;
};

// The canonical text of what the user typed, or absent when it is no colour.
// Only spaces and tabs are trimmed; a line break makes the text invalid.
std::optional<QString> normalized(QStringView text);
std::optional<RGB> rgb(QStringView text);
// Opaque sRGB colour.
std::optional<QColor> color(QStringView text);
// Components are clamped into 0…1 and rounded half away from zero.
QString hex(double r, double g, double b);
QString hex(const HSB& hsb);
// (0, 0, 0) when the text is no colour.
HSB hsb(QStringView text);
// WCAG 2.0 relative luminance; 0 when the text is no colour.
double luminance(QStringView text);
// WCAG 2.0 contrast ratio 1…21; a text that is no colour counts as black.
double contrast(QStringView first, QStringView second);

} // namespace qf::HexColor

namespace qf {

// `c` with its alpha set to `a` (0…1).
inline QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
// `c` with its alpha multiplied by `a`.
inline QColor scaledAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

} // namespace qf
