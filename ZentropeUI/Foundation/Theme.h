#pragma once
// Where every view takes its colours and fonts. Ten colours follow the
// palette in use (one table lookup per read); the rest are fixed. Main thread.
#include "ZentropeUI/Foundation/ThemePalette.h"

#include "Analysis/TrackStructure.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <concepts>
#include <functional>

namespace qf::Theme {

// Fixed colours of our dark look that stand in for the platform's named
// colours; the only shades of gray, red, yellow, green and blue the views use.
inline const QColor gray = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
inline const QColor systemRed = QColor(255, 69, 58);
inline const QColor systemYellow = QColor(255, 214, 10);
inline const QColor systemGreen = QColor(48, 209, 88);
inline const QColor systemBlue = QColor(10, 132, 255);

// The palette resolved into colours, built when a palette is applied.
struct Resolved {
    std::array<QColor, ThemePalette::roleCount> colors;
    bool panelIsLight = false;
    static Resolved from(const ThemePalette& palette);
};

// The palette in use; the standard one until a palette is applied.
const ThemePalette& palette();
// The one entry point of the theme store: stores the palette and replaces
// the resolved table in one assignment. Views read the new values next draw.
void apply(const ThemePalette& palette);

QColor color(ThemePalette::Role role);
inline QColor background() { return color(ThemePalette::Role::background); }
inline QColor panel() { return color(ThemePalette::Role::panel); }
inline QColor panelRaised() { return color(ThemePalette::Role::panelRaised); }
inline QColor deckA() { return color(ThemePalette::Role::deckA); }
inline QColor deckB() { return color(ThemePalette::Role::deckB); }
inline QColor cue() { return color(ThemePalette::Role::cue); }
inline QColor play() { return color(ThemePalette::Role::play); }
inline QColor waveLow() { return color(ThemePalette::Role::waveLow); }
inline QColor waveMid() { return color(ThemePalette::Role::waveMid); }
inline QColor waveHigh() { return color(ThemePalette::Role::waveHigh); }

bool panelIsLight();
QColor text();      // primary text and values on panels
QColor labelText(); // labels, titles, secondary readouts
QColor dimText();   // hints, captions, secondary columns

inline const QColor stroke = QColor::fromRgbF(1, 1, 1, 0.08f);
inline const QColor deckC = QColor::fromRgbF(0.36f, 0.9f, 0.62f);
inline const QColor deckD = QColor::fromRgbF(1, 0.66f, 0.2f);
inline const QColor warning = QColor::fromRgbF(1, 0.72f, 0.2f);
inline const QColor bridge = QColor::fromRgbF(0.98f, 0.55f, 0.18f);
inline const QColor automix = QColor::fromRgbF(0.62f, 0.45f, 1);
inline const QColor recording = QColor::fromRgbF(1, 0.27f, 0.27f);
// Failed lines of a status text (the key sheet's check).
inline const QColor orange = QColor::fromRgbF(1, 0.58f, 0);
inline const QColor cueColor = QColor::fromRgbF(1, 0.82f, 0.2f);
inline const QColor loopColor = QColor::fromRgbF(0.3f, 0.85f, 0.4f);
inline const QColor rollColor = QColor::fromRgbF(0.2f, 0.8f, 0.95f);
inline const QColor slicerColor = QColor::fromRgbF(0.95f, 0.4f, 0.85f);
inline const QColor jumpColor = QColor::fromRgbF(1, 0.62f, 0.25f);

// Indexed by a hot cue's or pad's colour number, and by a track's colour tag (0–7).
const std::array<QColor, 8>& cueColors();
const std::array<QString, 8>& cueColorNames();
const std::array<QColor, 8>& tagColors();

// Deck A, B, the fixed third and fourth accents, repeating every four decks.
QColor deckAccent(int deckIndex);
QColor sectionColor(SectionKind kind);

// The one pinned family (see ZentropeUI/Foundation/fonts/fonts.conf). Sizes
// are device-independent pixels; its default digits are tabular, so changing
// numbers keep their width.
inline constexpr const char* fontFamily = "Noto Sans";
enum class Weight { regular, medium, semibold, bold, heavy };
QFont font(int pixelSize, Weight weight);
const QFont& labelFont();      // 10 semibold
const QFont& knobLabelFont();  // 12 semibold
const QFont& smallValueFont(); // 10 medium, for numbers

} // namespace qf::Theme

namespace qf {

// A colour as a control reads it when it paints: a fixed one, or one that
// follows the theme (a palette role, a deck's accent, an ink), so a theme
// change reaches every control without rebuilding it. A control keeps this,
// never the QColor it gave at one moment.
class ThemeColor {
public:
    ThemeColor(QColor fixed) : fixed_(fixed) {}
    ThemeColor(Qt::GlobalColor fixed) : fixed_(fixed) {}
    template <class F>
        requires std::is_invocable_r_v<QColor, const F&> && (!std::convertible_to<F, QColor>)
    ThemeColor(F follow) : follow_(std::move(follow)) {}

    static ThemeColor of(ThemePalette::Role role) {
        return ThemeColor([role] { return Theme::color(role); });
    }
    static ThemeColor deckAccent(int deckIndex) {
        return ThemeColor([deckIndex] { return Theme::deckAccent(deckIndex); });
    }
    static ThemeColor labelText() { return ThemeColor([] { return Theme::labelText(); }); }

    QColor operator()() const { return follow_ ? follow_() : fixed_; }

private:
    QColor fixed_;
    std::function<QColor()> follow_;
};

} // namespace qf
