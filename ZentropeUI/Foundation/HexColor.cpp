/*
 * Converts between colour texts and numbers. Parsing runs through normalized(), then rgb(), on
 * which color(), hsb() and luminance() build, so they all accept the same texts. The two hex()
 * overloads go the other way, the HSB one by converting to RGB first. No state is shared.
 */
#include "ZentropeUI/Foundation/HexColor.h"

#include <algorithm>
#include <cmath>

namespace qf::HexColor {

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Knows upper-case letters only, so callers fold the case first; a lower-case "a" gives -1.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Upper case for ASCII only: a full Unicode mapping would turn "ﬀ" into "FF".
QChar asciiUpper(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? QChar(char16_t(u - 32)) : c;
}

int toByte(double x) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 0. As for
    // rounding, 0.5 becomes 127.5 and then 128.
    if (!(x > 0)) return 0;
    return int(std::round(std::min(x, 1.0) * 255.0)); // std::round: halves away from zero
}

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace

std::optional<QString> normalized(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    QStringView body = text.sliced(begin, end - begin);
    if (!body.isEmpty() && body.front() == u'#') body = body.sliced(1);
    if (body.size() != 3 && body.size() != 6) return std::nullopt;
    QString out;
    out.reserve(7);
    out += u'#';
    for (QChar c : body) {
        const QChar up = asciiUpper(c);
        if (hexDigit(up) < 0) return std::nullopt;
        out += up;
        // Short form doubles each digit: "#1af" becomes "#11AAFF".
        if (body.size() == 3) out += up;
    }
    return out;
}

std::optional<RGB> rgb(QStringView text) {
    const auto n = normalized(text);
    if (!n) return std::nullopt;
    std::uint32_t v = 0;
    // Starts at 1 to skip the "#"; the digits were checked by normalized(), so none can be -1
    // here.
    for (qsizetype i = 1; i < 7; ++i) v = v * 16 + std::uint32_t(hexDigit((*n)[i]));
    return RGB{double((v >> 16) & 255) / 255.0, double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0};
}

std::optional<QColor> color(QStringView text) {
    const auto c = rgb(text);
    if (!c) return std::nullopt;
    return QColor::fromRgbF(float(c->r), float(c->g), float(c->b), 1.0f);
}

QString hex(double r, double g, double b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QString out(7, u'#');
    const int bytes[3] = {toByte(r), toByte(g), toByte(b)};
    for (int i = 0; i < 3; ++i) {
        out[1 + 2 * i] = QChar(digits[bytes[i] >> 4]);
        out[2 + 2 * i] = QChar(digits[bytes[i] & 15]);
    }
    return out;
}

QString hex(const HSB& c) {
    // Standard HSV to RGB on the hexagon.
    const double h = std::clamp(c.h, 0.0, 1.0), s = std::clamp(c.s, 0.0, 1.0), v = std::clamp(c.b, 0.0, 1.0);
    // Hue 1 is the same red as hue 0 and is folded onto it, keeping the sector below 6. Hue 0.5 at
    // full saturation and brightness gives sector 3, f 0, p 0 and q 1, hence "#00FFFF".
    const double sector = (h >= 1.0 ? 0.0 : h) * 6.0;
    const int i = int(std::floor(sector));
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i % 6) {
    case 0: return hex(v, t, p);
    case 1: return hex(q, v, p);
    case 2: return hex(p, v, t);
    case 3: return hex(p, q, v);
    case 4: return hex(t, p, v);
    default: return hex(v, p, q);
    }
}

HSB hsb(QStringView text) {
    const auto c = rgb(text);
    if (!c) return {};
    const double mx = std::max({c->r, c->g, c->b});
    const double mn = std::min({c->r, c->g, c->b});
    const double d = mx - mn;
    HSB out;
    out.b = mx;
    out.s = mx > 0 ? d / mx : 0;
    // A grey has no spread between its components; skipping it avoids dividing by zero and leaves
    // the hue at 0.
    if (d > 0) {
        double h;
        if (mx == c->r) h = std::fmod((c->g - c->b) / d, 6.0);
        else if (mx == c->g) h = (c->b - c->r) / d + 2;
        else h = (c->r - c->g) / d + 4;
        h /= 6.0;
        // fmod keeps the sign, so reds leaning to blue come out negative: "#FF0080" gives about
        // -0.084, which wraps to 0.916.
        if (h < 0) h += 1;
        out.h = h >= 1 ? 0 : h;
    }
    return out;
}

double luminance(QStringView text) {
    const auto c = rgb(text);
    if (!c) return 0;
    return 0.2126 * linear(c->r) + 0.7152 * linear(c->g) + 0.0722 * linear(c->b);
}

double contrast(QStringView first, QStringView second) {
    const double a = luminance(first), b = luminance(second);
    // The larger luminance goes on top, so argument order does not matter; black against white is
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace qf::HexColor
