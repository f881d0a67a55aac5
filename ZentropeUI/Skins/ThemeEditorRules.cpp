/*
 * Pure functions turn a skin, template, palette or store into the flags, labels and positions the
 * theme window shows, and a small state class holds a colour while it is edited. Nothing here
 * writes to the store: templateButtons reads it, and ColorEditorState hands each committed text
 * back to its caller. That class keeps the stored text in hex_ apart from the working colour in
 * hsb_, and a commit changes hex_ only once the new text comes back through hexChanged.
 */
#include "ZentropeUI/Skins/ThemeEditorRules.h"

#include "ZentropeUI/Foundation/ThemeStore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf::ThemeRules {

QString deckLetter(int deck) {
    static const std::array<QString, 4> letters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                                   QStringLiteral("D")};
    // The second modulo keeps the index in 0 to 3 for negative decks: -1 % 4 is -1 in C++, plus 4
    // is 3, so deck -1 gives "D".
    return letters[std::size_t(((deck % 4) + 4) % 4)];
}

QString skinSummary(const ThemeTemplate& t) {
    QStringList parts;
    for (std::size_t i = 0; i < t.skins.size(); ++i) {
        const DeckSkin& skin = t.skins[i];
        QString word;
        switch (skin.kind) {
        // This continue belongs to the for loop, so the deck adds no part at all, not even its
        // letter.
        case DeckSkin::Kind::none: continue;
        case DeckSkin::Kind::puertoRico: word = QStringLiteral("PR flag"); break;
        case DeckSkin::Kind::image:
            word = skin.look == DeckSkin::Look::photo ? QStringLiteral("photo") : QStringLiteral("image");
            break;
        }
        parts << deckLetter(int(i)) + QStringLiteral(": ") + word;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString templateSubtitle(const ThemeTemplate& t) {
    if (t.isBuiltIn()) return QStringLiteral("Built-in \u00B7 always available");
    return skinSummary(t);
}

QString strengthReadout(double intensity) {
    const double percent = std::trunc(intensity * 100);
    if (!std::isfinite(percent)) return QStringLiteral("%");
    // The clamp must come before the cast, because converting a double beyond the range of qint64
    // is undefined. NaN and infinity have already left with a bare "%".
    return QString::number(qint64(std::clamp(percent, -1e15, 1e15))) + QLatin1Char('%');
}

SkinRows skinRows(const DeckSkin& skin) {
    using Kind = DeckSkin::Kind;
    const bool image = skin.kind == Kind::image, some = skin.kind != Kind::none, photo = skin.isPhoto();
    SkinRows rows;
    rows.shown = {false, true, true, image, photo, some, some && photo, some && !photo, some && !photo, image};
    return rows;
}

double intensityForSlider(int position) {
    // The cast makes the division a fractional one: position 350 gives f = 0.5 and an intensity of
    // 0.15 + 0.5 × 0.7 = 0.5.
    const double f = double(std::clamp(position, 0, sliderSteps)) / sliderSteps;
    return minIntensity + f * (maxIntensity - minIntensity);
}

int sliderForIntensity(double intensity) {
    // NaN would pass through std::clamp unchanged and leave lround without a defined result.
    if (!std::isfinite(intensity)) return 0;
    const double f = (intensity - minIntensity) / (maxIntensity - minIntensity);
    return int(std::lround(std::clamp(f, 0.0, 1.0) * sliderSteps));
}

int windSegment(double wind) {
    for (int i = 0; i < 3; ++i)
        if (wind == double(i)) return i;
    return -1;
}

TemplateButtons templateButtons(const ThemeStore& store) {
    TemplateButtons b;
    b.currentRow = store.matchingTemplateID();
    const ThemeTemplate& current = store.current();
    const auto& saved = store.saved();
    const bool fromSaved =
        std::any_of(saved.begin(), saved.end(), [&](const ThemeTemplate& t) { return t.id == current.id; });
    // An empty currentRow compares unequal to any id, so a look that matches no template enables
    // both buttons, as long as, for Update, its id is among the saved ones.
    b.updateEnabled = fromSaved && b.currentRow != current.id;
    b.updateLabel = QStringLiteral("Update \u201C") + current.name + QStringLiteral("\u201D");
    b.backToDefaultEnabled = b.currentRow != ThemeTemplate::defaultID;
    return b;
}

std::optional<QString> contrastWarning(const ThemePalette& palette) {
    const QString& panel = palette[ThemePalette::Role::panel];
    const QString& background = palette[ThemePalette::Role::background];
    const bool lightPanel = HexColor::rgb(panel) && HexColor::luminance(panel) > 0.4;
    const QString label = lightPanel ? QStringLiteral("#1E1E1E") : QStringLiteral("#EBEBEB");
    const double labels = HexColor::contrast(panel, label);
    // Readability comes first: a panel that fails here returns before it is compared with the
    // background, so at most one warning shows.
    if (labels < 4.5)
        return QStringLiteral("Panel text contrast is ") + QString::number(labels, 'f', 1) +
               QStringLiteral(":1 \u2014 labels may be hard to read (4.5:1 or more is best).");
    if (HexColor::contrast(panel, background) < 1.05)
        return QStringLiteral("Panels and background are almost the same color, so sections blend together.");
    return std::nullopt;
}

QString defaultHex(ThemePalette::Role role) { return ThemePalette::standard()[role]; }

double Wheel::radius() const { return std::min(size.width(), size.height()) / 2; }
QPointF Wheel::centre() const { return {size.width() / 2, size.height() / 2}; }

bool Wheel::insideDisc(QPointF p) const {
    const QPointF d = p - centre();
    return std::hypot(d.x(), d.y()) <= radius();
}

HexColor::HSB Wheel::at(QPointF p, double brightness) const {
    const QPointF d = p - centre();
    // Screen y grows downward, so the angle grows clockwise: a point straight below the centre
    // gives 0.25, one straight above gives -0.25, which becomes 0.75.
    double hue = std::atan2(d.y(), d.x()) / (2 * std::numbers::pi);
    if (hue < 0) hue += 1;
    // A tiny negative hue plus 1 can round to exactly 1, which is the same direction as 0.
    if (hue >= 1) hue = 0;
    const double r = radius();
    const double saturation = r > 0 ? std::min(std::hypot(d.x(), d.y()) / r, 1.0) : 0;
    return {hue, saturation, brightness};
}

QPointF Wheel::marker(double hue, double saturation) const {
    const double r = radius(), a = 2 * std::numbers::pi * hue;
    return centre() + QPointF(r * saturation * std::cos(a), r * saturation * std::sin(a));
}

double barValue(double x, double width) {
    const double v = width > 1 ? x / width : x;
    return std::clamp(v, 0.0, 1.0);
}

// The handle starts 2 left of its value: 0.5 on a width of 200 gives 98, and the ends stop at 0
// and 196. On a bar narrower than 4 the outer max wins and gives 0.
double barHandleX(double value, double width) { return std::max(0.0, std::min(value * width - 2, width - 4)); }

} // namespace qf::ThemeRules

namespace qf {

ColorEditorState::ColorEditorState(QString hex, QString defaultHex)
    : hex_(std::move(hex)), default_(std::move(defaultHex)) {
    load(hex_);
}

void ColorEditorState::setHue(double h, double s) {
    hsb_.h = std::clamp(h, 0.0, 1.0);
    hsb_.s = std::clamp(s, 0.0, 1.0);
}

void ColorEditorState::setBrightness(double b) { hsb_.b = std::clamp(b, 0.0, 1.0); }

void ColorEditorState::load(const QString& text) {
    hsb_ = HexColor::hsb(text);
    hexText = HexColor::normalized(text).value_or(text);
    invalid_ = false;
}

void ColorEditorState::hexChanged(const QString& hex) {
    if (hex == hex_) return;
    hex_ = hex;
    // After a commit the store's text equals working(), and skipping the load keeps what hex
    // cannot carry, such as the hue of a grey. hex_ is stored in either case, because resetEnabled
    // compares it.
    if (hex != working()) load(hex);
}

std::optional<QString> ColorEditorState::commitHex() {
    const std::optional<QString> n = HexColor::normalized(hexText);
    if (!n) {
        invalid_ = true;
        return std::nullopt;
    }
    load(*n);
    return n;
}

QString ColorEditorState::commitDrag() {
    hexText = working();
    invalid_ = false;
    return hexText;
}

QString ColorEditorState::choose(const QString& text) {
    load(text);
    return text;
}

} // namespace qf
