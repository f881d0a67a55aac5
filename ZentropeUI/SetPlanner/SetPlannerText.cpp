/*
 * Composes the planner's strings and works out where the pieces of a running-order row go, without
 * drawing anything. RowLayout::of splits a row into an optional transition strip and the track
 * part below it, and LineLayout::of then fills that strip from left to right. Widths are measured
 * with the fonts returned here, so whoever paints the text has to use the same font functions, or
 * the drawn words and their click areas drift apart. No state is kept between calls.
 */
#include "ZentropeUI/SetPlanner/SetPlannerText.h"

#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace qf::SetPlannerText {

namespace {

// Rounding up to a whole pixel gives the text a rectangle no narrower than its advance, so the
// last fraction of a pixel is not cut off.
double textWidth(const QFont& font, const QString& text) { return std::ceil(QFontMetricsF(font).horizontalAdvance(text)); }

} // namespace

QString summary(const std::vector<LibraryTrack>& tracks) {
    double seconds = 0;
    for (const LibraryTrack& t : tracks) seconds += t.duration;
    return QString::number(qsizetype(tracks.size())) + QStringLiteral(" tracks \u00b7 ") + TimeFormat::minutes(seconds);
}

QString orderTitle(SetOrder order) {
    const auto raw = SetOrders::rawValue(order);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

QString orderHelp(SetOrder order) {
    return order == SetOrder::gentleWave ? QStringLiteral("Build up in tempo for about two thirds of the set, then ease down")
                                         : QStringLiteral("Sort by BPM");
}

std::int64_t bridgeCount(const std::vector<SetTransition>& transitions) {
    return std::int64_t(std::count_if(transitions.begin(), transitions.end(),
                                      [](const SetTransition& t) { return t.needsBridge(); }));
}

QString bridgeChipTitle(std::int64_t count) {
    return QStringLiteral("Add ") + QString::number(count) + QStringLiteral(" Bridge") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

QString bridgeChipHelp(std::int64_t count) {
    return QString::number(count) + QStringLiteral(" transition") +
           (count == 1 ? QStringLiteral(" changes") : QStringLiteral("s change")) +
           QStringLiteral(" tempo by more than 6 % \u2014 insert a Bridge made from your selected clip that ramps the tempo");
}

QString addBridgeHelp(const SetTransition& transition) {
    const auto whole = [](std::optional<double> bpm) {
        const double v = bpm.value_or(0);
        // lround is undefined beyond long's range; such a tempo only comes from a damaged store.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return QStringLiteral("0");
        return QString::number(std::lround(v));
    };
    return QStringLiteral("Make a Bridge (from your selected clip) that ramps from ") + whole(transition.from.exitBPM()) +
           QStringLiteral(" to ") + whole(transition.to.entryBPM()) + QStringLiteral(" BPM and put it here");
}

QFont numberFont() { return Theme::font(11, Theme::Weight::bold); }
QFont keyFont() { return Theme::font(10, Theme::Weight::regular); }
QFont needsBridgeFont() { return Theme::font(9, Theme::Weight::heavy); }
QFont addBridgeFont() { return Theme::font(10, Theme::Weight::bold); }

RowLayout RowLayout::of(const QRectF& rect, bool hasLine, bool isBridge) {
    RowLayout l;
    const QRectF inner = rect.adjusted(inset, 0, -inset, 0);
    double top = inner.top();
    if (hasLine) {
        // For a rectangle at (0, 0) that is 200 wide, the inset leaves 4 to 196, so the strip
        // starts at x 38 and is 158 wide, and the track part starts at y 20.
        l.line = QRectF(inner.left() + lineIndent, top, std::max(0.0, inner.width() - lineIndent), lineHeight);
        top += lineHeight + lineGap;
    }
    l.number = QRectF(inner.left(), top, slot, rowHeight);
    double x = l.number.right() + gap;
    if (isBridge) {
        // In the same rectangle without a strip, the number ends at x 26, the glyph sits at (32,
        // 10) and the compact row starts at x 50 instead of 32.
        l.marker = QRectF(x, top + (rowHeight - markerSide) / 2, markerSide, markerSide);
        x = l.marker.right() + gap;
    }
    l.compact = QRectF(x, top, std::max(0.0, inner.right() - x), rowHeight);
    return l;
}

LineLayout LineLayout::of(const QRectF& rect, const SetTransition& transition, double pillWidth) {
    LineLayout l;
    const double cy = rect.center().y();
    double x = rect.left();
    l.arrow = QRectF(x, cy - arrowSide / 2, arrowSide, arrowSide);
    x += arrowSide + gap;
    // Places the text at the running x and moves x past it, so the order of the calls below is the
    // order on screen.
    const auto part = [&](const QFont& font, const QString& text) {
        const QRectF r(x, rect.top(), textWidth(font, text), rect.height());
        x = r.right() + gap;
        return r;
    };
    // Without a rating the pill, key and bridge rectangles stay empty; an empty addBridge is how
    // callers know there is no button to hit.
    if (!transition.rating) {
        l.unknown = part(keyFont(), QString::fromLatin1(unknownText));
        return l;
    }
    l.pill = QRectF(x, rect.top(), pillWidth, rect.height());
    x += pillWidth + gap;
    l.key = part(keyFont(), QString::fromStdString(transition.rating->keyRelation().label()));
    if (transition.needsBridge()) {
        l.needsBridge = part(needsBridgeFont(), QString::fromLatin1(needsBridgeText));
        l.addBridge = part(addBridgeFont(), QString::fromLatin1(addBridgeText));
    }
    return l;
}

} // namespace qf::SetPlannerText
