#pragma once
// The Set Planner tab's texts (summary, sort and bridge chips, the transition
// line's "Add Bridge" help) and the geometry of a running-order row and its
// transition line, shared by the delegate, its hit tests and the tests.
// Pure (Qt Gui for fonts and rectangles).
#include "Library/LibraryTrack.h"
#include "Library/SetPlanner.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace qf::SetPlannerText {

// "12 tracks · 71:05": every row counts, bridges included.
QString summary(const std::vector<LibraryTrack>& tracks);
QString orderTitle(SetOrder order);
QString orderHelp(SetOrder order);
std::int64_t bridgeCount(const std::vector<SetTransition>& transitions);
// "Add 1 Bridge", "Add 3 Bridges".
QString bridgeChipTitle(std::int64_t count);
QString bridgeChipHelp(std::int64_t count);
// "… ramps from 120 to 132 BPM …": halves round away from zero, a missing tempo is 0.
QString addBridgeHelp(const SetTransition& transition);

inline constexpr const char* needsBridgeText = "NEEDS BRIDGE";
inline constexpr const char* addBridgeText = "Add Bridge";
inline constexpr const char* unknownText = "BPM unknown";
inline constexpr const char* bridgeTrackHelp = "Bridge track";

QFont numberFont();
QFont keyFont();
QFont needsBridgeFont();
QFont addBridgeFont();

// One running-order row: the transition line above the track (from the
// second row on), then the number, the bridge glyph and the compact row.
struct RowLayout {
    static constexpr double inset = 4, lineIndent = 34, lineHeight = 18, lineGap = 2, rowHeight = 32, slot = 22,
                            gap = 6, markerSide = 12;
    QRectF line; // empty on the first row
    QRectF number;
    QRectF marker; // empty unless a bridge track
    QRectF compact;

    static RowLayout of(const QRectF& rect, bool hasLine, bool isBridge);
    static double height(bool hasLine) { return hasLine ? lineHeight + lineGap + rowHeight : rowHeight; }
};

// The parts of a transition line in its rectangle, left to right.
struct LineLayout {
    static constexpr double arrowSide = 9, gap = 6;
    QRectF arrow;
    QRectF pill;        // with a rating
    QRectF key;         // with a rating
    QRectF needsBridge; // while the step needs a bridge
    QRectF addBridge;
    QRectF unknown; // without a rating

    // `pillWidth` is the tempo pill's painted width.
    static LineLayout of(const QRectF& rect, const SetTransition& transition, double pillWidth);
};

} // namespace qf::SetPlannerText
