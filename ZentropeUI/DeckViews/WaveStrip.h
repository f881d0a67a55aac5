#pragma once
// One deck's large waveform picture as a value: bands, loop, beat grid,
// song sections, hot-cue flags and the cue point, drawn for any window of
// time around a centre time. The scrolling waveform renders its tiles with
// it; equality is its redraw test, so every field that changes the picture
// is part of it. Main thread.
#include "Analysis/BeatGrid.h"
#include "Analysis/ClosedRange.h"
#include "Analysis/TrackStructure.h"
#include "Analysis/WaveformAnalyzer.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QColor>
#include <QPainter>
#include <QSizeF>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

// The band colours of a waveform colour choice for one deck.
struct WaveLook {
    WaveformColors colors = WaveformColors::spectrum;
    int deck = 0;

    struct Bands {
        QColor low, mid, high;
    };
    Bands bandColors() const;

    bool operator==(const WaveLook&) const = default;
};

// One hot-cue flag as the strip draws it.
struct CueMark {
    double position = 0; // seconds
    QColor color;
    int number = 1; // the pad number, from 1
    bool operator==(const CueMark&) const = default;
};

// The three bands of `wave` in columns, as the strip and the overview draw
// them: the columns covering bins `bins` (clamped to the data), each the
// maximum of its bins (whole bins per point, at least 1); bin b starts at
// originX + (b - originBin) / binsPerPoint; a band's half height is
// (h / 2) x amplitude x value, left out at 0.3 points or less. Additive,
// without antialiasing, low, then mid, then high.
void drawBandColumns(QPainter& p, const WaveformData& wave, QSizeF size, ClosedRange<double> bins,
                     double binsPerPoint, double originX, double originBin, double amplitude,
                     const WaveLook::Bands& colors);

struct WaveStrip {
    // Shared, not copied: a strip is rebuilt on every change of its deck,
    // and a track's bins run to megabytes. Compared by value.
    std::shared_ptr<const WaveformData> waveform;
    double secondsVisible = 10;
    std::optional<BeatGrid> grid;
    std::vector<CueMark> cues; // drawn in this order
    double cuePoint = 0;
    std::optional<ClosedRange<double>> loop;
    bool loopActive = false;
    std::vector<TrackSection> sections;
    WaveLook look;

    // Draws the area `size` (points, y down) with `time` at its horizontal
    // centre. viewWidth sets the scale (a tile narrower than its view keeps
    // the view's points per second); none means the area's width.
    void draw(QPainter& p, QSizeF size, double time, std::optional<double> viewWidth = std::nullopt) const;

    bool operator==(const WaveStrip& other) const;
};

} // namespace qf
