/*
 * Does the main view's size arithmetic apart from any widget: the deck scale that leaves room for
 * the library, a text key for a layout, and the settings that follow from dragging a handle.
 * scaleInputs copies the settings into a struct, from which deckScale works. HandleDrags keeps the
 * value a drag began with and writes each result back to the settings.
 */
#include "ZentropeUI/Shell/MainLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace qf::mainlayout {

ScaleInputs scaleInputs(double height, double headerHeight, const LayoutSettings& layout) {
    ScaleInputs in;
    in.height = height;
    in.headerHeight = headerHeight;
    in.waveformsVisible = layout.waveformsVisible();
    in.waveformHeight = layout.waveformHeight();
    in.position = layout.waveformPosition();
    in.naturalDeckHeight = layout.naturalDeckHeight();
    in.deckScale = layout.deckScale();
    return in;
}

double deckScale(const ScaleInputs& in) {
    const double lower = LayoutSettings::deckScaleRange.lower;
    double s = in.deckScale;
    // Without a positive natural height there is nothing to divide by, and only the bounds below
    // apply.
    if (in.naturalDeckHeight > 0) {
        const double waveBlock = in.waveformsVisible ? 2 * in.waveformHeight + waveformGap + handleHeight : 0;
        // Waveforms below: the handle's top padding and the clip's edge.
        const double belowExtra = in.waveformsVisible && in.position == WaveformPosition::belowDecks ? 5 : 0;
        // Then the library handle, the library's minimum and 34 points of
        // paddings around the row, the handle and the library.
        const double fit = (in.height - in.headerHeight - waveBlock - belowExtra - handleHeight -
                            LayoutSettings::libraryMinimum - 34) /
                           in.naturalDeckHeight;
        // The room can only lower the scale: 300 points for decks 400 high give 0.75, so a setting
        // of 0.9 becomes 0.75 while 0.6 stays.
        if (fit < s) s = fit;
    }
    // Also catches NaN from an unreadable bound.
    if (!(s > lower)) s = lower;
    if (s > 1) s = 1;
    return s;
}

QString shortestDecimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, ec == std::errc() ? std::size_t(end - buf) : 0);
    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // to_chars gives the fewest digits that read back as the same number, so 1 comes out as "1"
    // and becomes "1.0"; 0.85 and exponent forms stay.
    if (std::isfinite(v) && text.find_first_of(".e") == std::string_view::npos) out += QStringLiteral(".0");
    return out;
}

namespace {
QString truncated(double v) {
    // Cut, not rounded; sizes outside the integer range are not views.
    if (!std::isfinite(v) || std::abs(v) > 1e15) return QStringLiteral("0");
    return QString::number(static_cast<long long>(std::trunc(v)));
}
} // namespace

// Sizes are cut to whole points, so 1200.6 by 800 at scale 1 starts "1200x800 1.0" and changes
// below a point keep the key.
QString layoutKey(QSizeF size, const LayoutSettings& layout) {
    return truncated(size.width()) + u'x' + truncated(size.height()) + u' ' + shortestDecimal(layout.deckScale()) +
           u' ' + (layout.waveformsVisible() ? QStringLiteral("true") : QStringLiteral("false")) + u' ' +
           shortestDecimal(layout.waveformHeight()) + u' ' + rawValue(layout.waveformPosition());
}

double waveformHeightForDrag(double start, double dy, bool dragDownGrows) {
    const double d = dragDownGrows ? dy : -dy;
    // Two waveforms share the drag, so each takes half: 20 points add 10 to each.
    return std::clamp(d * 0.5 + start, LayoutSettings::waveformRange.lower, LayoutSettings::waveformRange.upper);
}

std::optional<double> deckScaleForDrag(double start, double dy, double naturalDeckHeight) {
    // Written so that NaN is refused along with zero and negatives.
    if (!(naturalDeckHeight > 0)) return std::nullopt;
    return std::clamp(start + dy / naturalDeckHeight, LayoutSettings::deckScaleRange.lower,
                      LayoutSettings::deckScaleRange.upper);
}

void HandleDrags::libraryDrag(double dy, double currentScale) {
    // Only the first call stores the start; dy is the whole travel since then, so adding it to the
    // current value would count it repeatedly.
    if (!start_) start_ = currentScale;
    if (auto s = deckScaleForDrag(*start_, dy, layout_.naturalDeckHeight())) layout_.deckScale = *s;
}

void HandleDrags::libraryReset() { layout_.deckScale = 1.0; }

void HandleDrags::waveformDrag(double dy, bool dragDownGrows) {
    if (!start_) start_ = layout_.waveformHeight();
    layout_.waveformHeight = waveformHeightForDrag(*start_, dy, dragDownGrows);
}

void HandleDrags::waveformReset() { layout_.waveformHeight = LayoutSettings::defaultWaveformHeight; }

} // namespace qf::mainlayout
