#pragma once
// The arithmetic of the main view's layout: the deck row's scale, the key
// its measured height is stored under, and the two resize handles' drags.
// Pure functions plus one small drag state; the widgets only apply them.
// Main thread.
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QSizeF>
#include <QString>
#include <optional>

namespace qf::mainlayout {

inline constexpr double headerDefault = 38;
inline constexpr double handleHeight = 9;
inline constexpr double mixerWidth = 200;
inline constexpr double rowGap = 10;        // between the deck panels and the mixer
inline constexpr double sidePadding = 12;   // left and right of the deck row and library
inline constexpr double deckTopPadding = 10;
inline constexpr double handleTopPadding = 4;
inline constexpr double libraryBottomPadding = 12;
inline constexpr double waveformGap = 1;
inline constexpr double belowStackRadius = 6; // the waveform stack below the decks is a rounded card

// What the scale depends on, read from the settings at one layout pass.
struct ScaleInputs {
    double height = 0;             // the main view's height H
    double headerHeight = headerDefault;
    bool waveformsVisible = true;
    double waveformHeight = LayoutSettings::defaultWaveformHeight;
    WaveformPosition position = WaveformPosition::top;
    double naturalDeckHeight = 0;  // 0: not measured yet
    double deckScale = 1;          // the user's upper bound
};
ScaleInputs scaleInputs(double height, double headerHeight, const LayoutSettings& layout);

// The deck row's scale s, in 0.5...1: the user's bound, lowered so the
// library keeps its minimum once the row has been measured.
double deckScale(const ScaleInputs& in);

// A double in shortest round-trip form, whole numbers with ".0": "1.0", "0.7".
QString shortestDecimal(double v);
// "<W>x<H> <scale> <visible> <height> <position>", sizes truncated.
QString layoutKey(QSizeF size, const LayoutSettings& layout);

// The waveform height for a drag of dy points from a drag that began at
// `start`: half the travel, growing downward when the handle sits above the
// waveforms' bottom edge (waveforms on top), clamped to 44...160.
double waveformHeightForDrag(double start, double dy, bool dragDownGrows);
// The deck scale for a library-handle drag of dy from `start`, or absent
// while the row is unmeasured (nothing to relate the travel to).
std::optional<double> deckScaleForDrag(double start, double dy, double naturalDeckHeight);

// The two handles share one drag start: the value under the handle when
// the drag first moves, forgotten when it ends. Writes go to the settings.
class HandleDrags {
public:
    explicit HandleDrags(LayoutSettings& layout) : layout_(layout) {}

    // Library handle; `currentScale` is the scale in effect on screen.
    void libraryDrag(double dy, double currentScale);
    void libraryReset();
    // Waveform handle.
    void waveformDrag(double dy, bool dragDownGrows);
    void waveformReset();
    void end() { start_.reset(); }

    std::optional<double> dragStart() const { return start_; }

private:
    LayoutSettings& layout_;
    std::optional<double> start_;
};

} // namespace qf::mainlayout
