/*
 * Turns a track list into chart values with functions that keep no state. Tracks without a value
 * are left out, but the others keep their place in the set, so a gap shows as a missing position.
 * yDomain() and accessibilityLabel() take the points that bpmPoints() returns.
 */
#include "ZentropeUI/SetPlanner/SetChartModel.h"

#include "Library/SetPlanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace qf {

// Solves area = pi * r² for 2r: 24 gives about 5.5 and 70 about 9.4.
double SetChartModel::diameter(double area) { return 2 * std::sqrt(area / std::numbers::pi); }

std::vector<SetChartModel::Point> SetChartModel::bpmPoints(const std::vector<LibraryTrack>& tracks) {
    const auto steps = SetPlanner::transitions(tracks);
    std::vector<Point> out;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto bpm = tracks[i].displayBPM();
        // Only a damaged store holds a tempo that is not finite.
        if (!bpm || !std::isfinite(*bpm)) continue;
        // steps[i - 1] is the step from track i - 1 into track i, so the first track is never a
        // jump.
        const bool jump = i > 0 && i - 1 < steps.size() && steps[i - 1].needsBridge();
        out.push_back({std::int64_t(i) + 1, *bpm, jump});
    }
    return out;
}

std::vector<SetChartModel::EnergyPoint> SetChartModel::energyPoints(const std::vector<LibraryTrack>& tracks) {
    std::vector<EnergyPoint> out;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].energy) out.push_back({std::int64_t(i) + 1, *tracks[i].energy});
    return out;
}

SetChartModel::Domain SetChartModel::yDomain(const std::vector<Point>& points) {
    if (points.empty()) return {74, 146};
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end(),
                                              [](const Point& a, const Point& b) { return a.bpm < b.bpm; });
    return {std::max(0.0, lo->bpm - 6), hi->bpm + 6};
}

// Whole division, with the count raised to at least 8 so the result is never 0: 5 tracks give 1,
// 20 give 2, 40 give 5.
std::int64_t SetChartModel::stride(std::size_t trackCount) {
    return std::int64_t(std::max<std::size_t>(trackCount, 8) / 8);
}

int SetChartModel::level(std::int64_t energy) { return int(std::clamp<std::int64_t>(energy, 1, 10)); }

// The hue falls evenly from 0.6 at level 1 to 0 at level 10; level 4 gives 0.4.
QColor SetChartModel::barColor(std::int64_t energy) {
    const double e = level(energy);
    return QColor::fromHsvF(float(0.6 * (1 - (e - 1) / 9)), 0.75f, 0.95f);
}

QString SetChartModel::accessibilityLabel(const std::vector<Point>& points) {
    QString out = QStringLiteral("Set graph: BPM ");
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out += QStringLiteral(", ");
        char buffer[400];
        // Adding 0.0 turns a negative zero into a plain one, so -0.4 reads 0 and not -0. The
        // buffer holds even the largest finite double, which has 309 digits.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::trunc(points[i].bpm) + 0.0,
                                     std::chars_format::fixed, 0);
        out += QString::fromLatin1(buffer, qsizetype(r.ptr - buffer));
    }
    return out;
}

} // namespace qf
