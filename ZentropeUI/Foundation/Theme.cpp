/*
 * Keeps one process-wide palette together with the colours parsed from it, so a paint reads a
 * ready QColor instead of parsing hex text. apply() replaces both; color() and the accessors built
 * on it read the resolved table, while the cue, tag and section colours are constants. Ink is
 * black or white with an alpha, chosen by how bright the panel role is. Nothing here locks or
 * signals a redraw, so whoever calls apply() has to make the views repaint.
 */
#include "ZentropeUI/Foundation/Theme.h"

#include "ZentropeUI/Foundation/HexColor.h"

namespace qf::Theme {

namespace {

struct State {
    ThemePalette palette;
    // Starts from the standard palette, as the palette member does, so reads before the first
    // apply() agree with palette().
    Resolved resolved = Resolved::from(ThemePalette::standard());
};

State& state() {
    static State s;
    return s;
}

QColor rgbF(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }

} // namespace

Resolved Resolved::from(const ThemePalette& palette) {
    Resolved out;
    // The role's enum value is the array index, here and in color().
    for (auto role : ThemePalette::allRoles) out.colors[std::size_t(role)] = palette.color(role);
    // A dark panel such as the standard #16181D stays below the limit and gets white ink.
    out.panelIsLight = HexColor::luminance(palette[ThemePalette::Role::panel]) > 0.4;
    return out;
}

const ThemePalette& palette() { return state().palette; }

void apply(const ThemePalette& palette) {
    State& s = state();
    s.palette = palette;
    s.resolved = Resolved::from(palette);
}

QColor color(ThemePalette::Role role) { return state().resolved.colors[std::size_t(role)]; }

bool panelIsLight() { return state().resolved.panelIsLight; }

QColor text() { return panelIsLight() ? QColor::fromRgbF(0, 0, 0, 0.88f) : QColor::fromRgbF(1, 1, 1, 0.92f); }
QColor labelText() { return panelIsLight() ? QColor::fromRgbF(0, 0, 0, 0.7f) : QColor::fromRgbF(1, 1, 1, 0.7f); }
QColor dimText() { return panelIsLight() ? QColor::fromRgbF(0, 0, 0, 0.55f) : QColor::fromRgbF(1, 1, 1, 0.5f); }

const std::array<QColor, 8>& cueColors() {
    static const std::array<QColor, 8> table = {
        rgbF(0.95f, 0.25f, 0.25f), rgbF(1, 0.55f, 0.15f),  rgbF(1, 0.85f, 0.2f),  rgbF(0.3f, 0.85f, 0.4f),
        rgbF(0.2f, 0.85f, 0.9f),   rgbF(0.25f, 0.5f, 1), rgbF(0.65f, 0.4f, 1), rgbF(1, 0.4f, 0.75f)};
    return table;
}

const std::array<QString, 8>& cueColorNames() {
    // Entry i names entry i of cueColors(), so the two tables must be reordered together.
    static const std::array<QString, 8> names = {
        QStringLiteral("Red"),  QStringLiteral("Orange"), QStringLiteral("Yellow"), QStringLiteral("Green"),
        QStringLiteral("Cyan"), QStringLiteral("Blue"),   QStringLiteral("Purple"), QStringLiteral("Pink")};
    return names;
}

const std::array<QColor, 8>& tagColors() {
    static const std::array<QColor, 8> table = {
        rgbF(0.94f, 0.27f, 0.27f), rgbF(0.98f, 0.58f, 0.2f),  rgbF(0.98f, 0.84f, 0.22f), rgbF(0.3f, 0.8f, 0.4f),
        rgbF(0.18f, 0.78f, 0.74f), rgbF(0.25f, 0.52f, 0.96f), rgbF(0.62f, 0.4f, 0.94f),  rgbF(0.95f, 0.4f, 0.7f)};
    return table;
}

QColor deckAccent(int deckIndex) {
    // The remainder keeps its sign in C++: -1 % 4 is -1, and adding 4 before reducing again gives
    // 3, deck D's accent. Index 5 gives 1, deck B's.
    switch (((deckIndex % 4) + 4) % 4) {
    case 0: return deckA();
    case 1: return deckB();
    case 2: return deckC;
    default: return deckD;
    }
}

QColor sectionColor(SectionKind kind) {
    switch (kind) {
    case SectionKind::intro: return rgbF(0.36f, 0.55f, 0.94f);
    case SectionKind::verse: return rgbF(0.18f, 0.77f, 0.71f);
    case SectionKind::build: return rgbF(0.96f, 0.64f, 0.38f);
    case SectionKind::drop: return rgbF(0.94f, 0.28f, 0.44f);
    case SectionKind::breakdown: return rgbF(0.61f, 0.36f, 0.9f);
    // Leaves the switch to share the last colour with values outside the enum.
    case SectionKind::outro: break;
    }
    return rgbF(0.5f, 0.58f, 0.68f);
}

QFont font(int pixelSize, Weight weight) {
    // Qt wants a QGuiApplication before a QFont is used, so this must not run from a static
    // initialiser.
    QFont f(QString::fromLatin1(fontFamily));
    f.setPixelSize(pixelSize);
    switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
    case Weight::heavy: f.setWeight(QFont::ExtraBold); break;
    }
    f.setStretch(QFont::Unstretched); // the family also has condensed faces
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QFont& labelFont() {
    static const QFont f = font(10, Weight::semibold);
    return f;
}
const QFont& knobLabelFont() {
    static const QFont f = font(12, Weight::semibold);
    return f;
}
const QFont& smallValueFont() {
    static const QFont f = font(10, Weight::medium);
    return f;
}

} // namespace qf::Theme
