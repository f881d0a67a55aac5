#pragma once
// The values behind the set's BPM and energy charts: the points, the y
// domain, the x stride, the energy bars' colours and the column's spoken
// label. Pure (Qt Gui for the colour only).
#include "Library/LibraryTrack.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

namespace qf {

struct SetChartModel {
    struct Point {
        std::int64_t position; // 1-based, counting every track
        double bpm;
        bool isJump; // the step into this track needs a bridge
        bool operator==(const Point&) const = default;
    };
    struct EnergyPoint {
        std::int64_t position;
        std::int64_t energy; // as stored
        bool operator==(const EnergyPoint&) const = default;
    };
    struct Domain {
        double lower, upper;
        bool operator==(const Domain&) const = default;
    };

    // Marker sizes as areas in square points, turned into diameters.
    static constexpr double pointArea = 24, jumpArea = 70;
    static double diameter(double area);

    // Analysed tempo, else the tag's; none without a finite one.
    static std::vector<Point> bpmPoints(const std::vector<LibraryTrack>& tracks);
    static std::vector<EnergyPoint> energyPoints(const std::vector<LibraryTrack>& tracks);
    // 74…146 without points, else max(0, min − 6)…max + 6.
    static Domain yDomain(const std::vector<Point>& points);
    // One axis mark every `stride` positions: about eight marks at most.
    static std::int64_t stride(std::size_t trackCount);
    // The energy clamped to 1…10.
    static int level(std::int64_t energy);
    // Blue for calm to red for intense.
    static QColor barColor(std::int64_t energy);
    // "Set graph: BPM 120, 128": each tempo cut towards zero.
    static QString accessibilityLabel(const std::vector<Point>& points);
};

} // namespace qf
