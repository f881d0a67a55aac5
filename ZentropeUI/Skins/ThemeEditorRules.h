#pragma once
// The rules of the "Themes & Skins" window, without widgets: what the skin
// editor shows for a skin, the template list's marks and buttons, the
// palette's contrast warning, the colour editor's working state and the
// geometry of its wheel and brightness bar. Main thread (the store).
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace qf {

class ThemeStore;

namespace ThemeRules {

// "A", "B", "C", "D" for decks 0–3, again from "A" after.
QString deckLetter(int deck);
// "A: PR flag · B: photo": one part per skin that is not none.
QString skinSummary(const ThemeTemplate& t);
// "Built-in · always available", the skin summary, or empty.
QString templateSubtitle(const ThemeTemplate& t);
// The whole part of intensity × 100, cut toward zero, and "%".
QString strengthReadout(double intensity);

// The skin editor's rows, 1 (title and kind menu) to 9 ("Choose Another
// Image…"); row 10, the error text, is the editor's own state.
struct SkinRows {
    std::array<bool, 10> shown{}; // index = row number; [0] unused
    bool operator[](int row) const { return row >= 1 && row <= 9 && shown[std::size_t(row)]; }
};
SkinRows skinRows(const DeckSkin& skin);

// The strength slider: 0…sliderSteps onto 0.15…0.85.
inline constexpr int sliderSteps = 700;
inline constexpr double minIntensity = 0.15, maxIntensity = 0.85;
double intensityForSlider(int position);
// The nearest position; a value outside the range sits at its end.
int sliderForIntensity(double intensity);
// The wind segment of a stored wind: 0, 1 or 2, else -1 (none selected).
int windSegment(double wind);

// What the THEMES column shows for the store's look in use.
struct TemplateButtons {
    std::optional<QUuid> currentRow; // the row with the checkmark
    bool updateEnabled = false;
    QString updateLabel;             // "Update “name”"
    bool backToDefaultEnabled = false;
};
TemplateButtons templateButtons(const ThemeStore& store);
inline constexpr const char* updateHelp = "Overwrite this saved theme with the current colors and skins";

// The warning under the COLORS column, or none.
std::optional<QString> contrastWarning(const ThemePalette& palette);

// The role's colour in the built-in palette.
QString defaultHex(ThemePalette::Role role);

struct Swatch {
    const char* hex;
    const char* name;
};
inline constexpr std::array<Swatch, 24> swatches = {{
    {"#ED0000", "Puerto Rico red"}, {"#0050F0", "Puerto Rico blue"}, {"#FFFFFF", "White"},
    {"#2E9EFF", "Quillfen blue"},   {"#FF5C9E", "Quillfen pink"},    {"#FF9E1A", "Quillfen orange"},
    {"#38DB73", "Quillfen green"},  {"#9E73FF", "Violet"},           {"#00D1C1", "Teal"},
    {"#FFD233", "Gold"},            {"#FF3B30", "Siren red"},        {"#FF6B00", "Mango"},
    {"#B5FF3B", "Lime"},            {"#00A2FF", "Caribbean"},        {"#3D5AFE", "Indigo"},
    {"#E040FB", "Orchid"},          {"#C0C0C0", "Silver"},           {"#8D6E63", "Mocha"},
    {"#0C0D10", "Night"},           {"#16181D", "Charcoal"},         {"#21242A", "Slate"},
    {"#1B2433", "Navy night"},      {"#2A1A1F", "Wine dark"},        {"#14261C", "Forest dark"},
}};

// The hue and saturation wheel in a frame of `size`: radius half the
// smaller side, centred. Hue runs clockwise on screen from the right.
struct Wheel {
    QSizeF size;
    double radius() const;
    QPointF centre() const;
    bool insideDisc(QPointF p) const;
    // Hue and saturation under the pointer (saturation 1 beyond the rim).
    HexColor::HSB at(QPointF p, double brightness) const;
    QPointF marker(double hue, double saturation) const;
};

// The brightness bar W wide: the value under x, and the handle's left edge.
double barValue(double x, double width);
double barHandleX(double value, double width);

} // namespace ThemeRules

// The colour editor's working state for one role: the wheel's h, s, b, the
// HEX field's text and whether its last submit failed. Each commit returns
// the text to hand to the store; nothing else writes.
class ColorEditorState {
public:
    ColorEditorState(QString hex, QString defaultHex);

    const QString& hex() const { return hex_; }
    const QString& defaultHex() const { return default_; }
    HexColor::HSB hsb() const { return hsb_; }
    void setHue(double h, double s);
    void setBrightness(double b);
    QString hexText;
    bool hexInvalid() const { return invalid_; }
    // The working colour, "#RRGGBB".
    QString working() const { return HexColor::hex(hsb_); }
    bool resetEnabled() const { return hex_ != default_; }

    // Sets h, s, b, the field's text and clears the hint; never commits.
    void load(const QString& text);
    // The store's text for the role changed: reloads only when it differs
    // from the working colour, so a commit does not move the marker.
    void hexChanged(const QString& hex);
    // Return in the HEX field: the normalised text to commit, or none (the hint shows).
    std::optional<QString> commitHex();
    // A wheel or bar drag ended: the working colour to commit.
    QString commitDrag();
    // A swatch or "Reset to Default": loaded, and the text to commit.
    QString choose(const QString& text);

private:
    QString hex_;
    QString default_;
    HexColor::HSB hsb_;
    bool invalid_ = false;
};

} // namespace qf
