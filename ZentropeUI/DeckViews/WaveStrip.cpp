/*
 * Paints one deck's waveform picture for a window of time around a centre time. WaveStrip::draw
 * maps seconds to points with one scale, x = w / 2 + pps * (s - t), and lays down background,
 * loop, bands, grid, sections, hot cues and cue point in that order, so later layers cover earlier
 * ones. The bands go through drawBandColumns, which reduces the bins to one maximum per column and
 * hands each band to fillBand, which fills the union of its bars. The working lists on that path
 * are function statics reused between draws, so drawing must stay on one thread and must not nest.
 */
#include "ZentropeUI/DeckViews/WaveStrip.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qf {

namespace {


// The accent in sRGB; the system blue when the theme has no readable one.
QColor accentOf(int deck) {
    const QColor accent = Theme::deckAccent(deck);
    if (!accent.isValid()) return Theme::systemBlue;
    const QColor rgb = accent.toRgb();
    return rgb.isValid() ? rgb : Theme::systemBlue;
}

// Text with its top-left corner at `topLeft`.
void drawTextAt(QPainter& p, const QFont& font, const QColor& color, QPointF topLeft, const QString& text) {
    p.save();
    p.setFont(font);
    p.setPen(color);
    // drawText takes the baseline, so the font's ascent is added to y to make topLeft the top of
    // the line.
    p.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
    p.restore();
}

// Made once, at the first call, and shared by later draws; a later change in what Theme::font
// returns does not reach it. The two fonts below work the same way.
const QFont& cueFont() {
    static const QFont f = Theme::font(9, Theme::Weight::heavy);
    return f;
}
const QFont& barFont() {
    static const QFont f = Theme::font(9, Theme::Weight::semibold);
    return f;
}
const QFont& sectionFont() {
    static const QFont f = Theme::font(8, Theme::Weight::heavy);
    return f;
}

// Beyond this many grid lines in one area the grid is a solid wall; such a
// tempo only comes from a damaged grid, and drawing it would stall the frame.
constexpr std::int64_t maxGridLines = 16384;

// Asks the grid for the beat indices in view and places beat i at anchor + period * i. Bar lines
// and ticks gather in two paths that are filled once each after the loop.
void drawBeatGrid(const BeatGrid& grid, QPainter& p, QSizeF size, double t, double pps) {
    const double w = size.width(), h = size.height();
    if (!(std::isfinite(grid.bpm) && grid.bpm > 0 && std::isfinite(grid.anchor))) return;
    const double cx = w / 2;
    // The window reaches 24 points past the left edge because a bar number stands to the right of
    // its line: the line may be outside while part of the number still shows.
    const auto beats = grid.beats({t - (cx + 24) / pps, t + (cx + 2) / pps});
    if (!beats) return;

    // A beatsPerBar of zero or less counts as 1, which keeps the modulo and the divisions below
    // defined.
    const std::int64_t perBar = std::max<std::int64_t>(grid.beatsPerBar, 1);
    const double tick = h * 0.14;
    const double period = 60 / grid.bpm;
    const double beatPx = period * pps;
    const double barPx = beatPx * double(perBar);
    // At 120 BPM and 100 points per second, beats are 50 points apart and bars of four 200, so
    // ticks and numbers both show. At 10 points per second they are 5 and 20 apart, and both are
    // left out.
    const bool ticks = beatPx > 6;
    const bool numbers = barPx > 36;

    // Without ticks only the downbeats are visited.
    const auto downbeatAtOrAfter = [&](std::int64_t i) {
        // The % operator keeps the sign of i, so perBar is added and the remainder taken again for
        // beats before the anchor. With four beats, i = -3 gives -3, then 1, and the result is -3
        // + 3 = 0.
        const std::int64_t r = ((i % perBar) + perBar) % perBar;
        return r == 0 ? i : i + (perBar - r);
    };
    const std::int64_t first = ticks ? beats->lower : downbeatAtOrAfter(beats->lower);
    const std::int64_t stride = ticks ? 1 : perBar;
    // Rounding up to a downbeat can pass the last visible beat when no bar starts in the window.
    // The next test counts lines, not beats, hence the division by the stride.
    if (first > beats->upper) return;
    if ((beats->upper - first) / stride > maxGridLines) return;

    QPainterPath bars, tickPath;
    // With the default odd-even rule, lines that overlap at a dense zoom would cancel each other
    // out; the winding rule keeps them solid.
    bars.setFillRule(Qt::WindingFill);
    tickPath.setFillRule(Qt::WindingFill);
    const QColor numberColor = QColor::fromRgbF(1, 1, 1, 0.55f);
    const QFontMetricsF metrics(barFont());
    for (std::int64_t i = first; i <= beats->upper; i += stride) {
        // Worked out from the index each time rather than by adding the period, so rounding errors
        // do not build up along the track.
        const double x = cx + pps * (grid.anchor + period * double(i) - t);
        if (grid.isDownbeat(i)) {
            bars.addRect(QRectF(x - 0.5, 0, 1, h));
            if (numbers) {
                // With four beats to a bar, beat 0 is labelled 1, beat 8 is 3 and beat -4 is 0.
                const QString text = QString::number(i / perBar + 1); // truncates towards zero
                drawTextAt(p, barFont(), numberColor, QPointF(x + 3, h - 8 - metrics.height() / 2), text);
            }
        } else {
            tickPath.addRect(QRectF(x - 0.5, 0, 1, tick));
            tickPath.addRect(QRectF(x - 0.5, h - tick, 1, tick));
        }
    }
    p.fillPath(bars, QColor::fromRgbF(1, 1, 1, 0.5f));
    p.fillPath(tickPath, QColor::fromRgbF(1, 1, 1, 0.4f));
}

void drawSections(const std::vector<TrackSection>& sections, QPainter& p, QSizeF size, double t, double pps) {
    const double w = size.width(), h = size.height();
    const double cx = w / 2;
    for (const TrackSection& s : sections) {
        const double x0 = cx + pps * (s.start - t);
        const double x1 = cx + pps * (s.end - t);
        // A label can be wider than its section, so a section that ended up to 80 points left of
        // the area is still drawn. Written as a negation, the test also skips positions that are
        // not numbers.
        if (!(x1 > -80 && x0 < w + 2)) continue;
        const QColor color = Theme::sectionColor(s.kind);
        // The bar stops one point short of the section's end, which leaves a gap before the next
        // one; a section too short for that still gets one point.
        p.fillRect(QRectF(x0, h - 3, std::max(x1 - x0 - 1, 1.0), 3), color);
        // Runs from 13 to h - 3: below the hot-cue flags, which are 12 points high, and down to
        // the section's bar.
        p.fillRect(QRectF(x0, 13, 1, h - 16), withAlpha(color, 0.35));
        const QString text = QString::fromUtf8(label(s.kind).data(), qsizetype(label(s.kind).size())).toUpper();
        drawTextAt(p, sectionFont(), color, QPointF(x0 + 3, 14), text);
    }
}

// One bar of a band: its left edge and its half height, in points.
struct Column {
    double x;
    double v;
};

// Fills the union of the band's bars (each `width` wide, centred on `mid`,
// in ascending x) as one shape: neighbours overlap slightly so that no gaps
// show, and the overlap must not add up under additive blending; only the
// three bands do. Without antialiasing a pixel is filled when its centre lies
// inside, so under a scale-and-move transform (tiles, images) the union is
// worked out per device column and filled as whole-pixel rectangles; any
// other transform gets the outline traced along the bars' tops.
void fillBandOutline(QPainter& p, const std::vector<Column>& bars, double width, double mid) {
    static std::vector<QPointF> top; // reused between draws
    top.clear();
    top.reserve(bars.size() * 4);
    const std::size_t n = bars.size();
    // The bars share one width and ascend in x, so they end in the order they began, and two
    // indices are enough to know which ones cover the current x. The list must not be empty;
    // fillBand checks that first.
    std::size_t started = 0, ended = 0; // bars [ended, started) cover the current x
    double at = bars[0].x;
    while (ended < n) {
        const double endX = bars[ended].x + width;
        // On a tie the start goes first, so bars that just touch form one run without a drop to
        // zero between them.
        const bool startNext = started < n && bars[started].x <= endX;
        const double next = startNext ? bars[started].x : endX;
        if (next > at) {
            // Across a gap no bar is covered and v stays 0: the outline then runs along mid with
            // no height, joining separate groups in one polygon. With width 1.4, bars at x = 0 (v
            // = 3) and x = 1 (v = 5) give height 3 from 0 to 1 and height 5 from 1 to 2.4.
            double v = 0;
            for (std::size_t i = ended; i < started; ++i) v = std::max(v, bars[i].v);
            if (!top.empty() && top.back().y() == mid - v) {
                top.back().setX(next); // the same height goes on
            } else {
                top.emplace_back(at, mid - v);
                top.emplace_back(next, mid - v);
            }
            at = next;
        }
        if (startNext) ++started;
        else ++ended;
    }
    const std::size_t upper = top.size();
    // Walks back from right to left and mirrors each point about mid to close the shape. The list
    // grows while it is read, so its old length is fixed beforehand.
    for (std::size_t i = upper; i-- > 0;) top.emplace_back(top[i].x(), 2 * mid - top[i].y());
    p.drawPolygon(top.data(), int(top.size()), Qt::WindingFill);
}

void fillBand(QPainter& p, const std::vector<Column>& bars, double width, double mid, double areaWidth,
              const QColor& color) {
    if (bars.empty()) return;
    p.setBrush(color);
    const QTransform t = p.deviceTransform();
    // Rotated, sheared or flipped, an area's x no longer runs along device columns from left to
    // right, so the column method below does not apply.
    if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0) return fillBandOutline(p, bars, width, mid);

    const double sx = t.m11(), sy = t.m22(), dx = t.dx(), dy = t.dy();
    // Device columns whose centres lie in [a, b) of the area, in points.
    const auto firstColumn = [&](double x) { return std::ceil(x * sx + dx - 0.5); };
    // Column i has its centre at i + 0.5, hence the - 0.5 under the ceiling. At scale 2 with no
    // offset, x = 1.4 gives ceil(2.3) = 3, so a bar from 0 to 1.4 fills columns 0 to 2.
    const double areaLo = firstColumn(0), areaHi = firstColumn(areaWidth);
    // Stops NaN, infinite and absurdly large extents before they are cast to integers and used to
    // size the list.
    if (!(areaHi > areaLo) || areaHi - areaLo > 1e6) return;
    const auto base = std::int64_t(areaLo);
    const auto columns = std::size_t(areaHi - areaLo);
    static std::vector<float> tallest; // half heights in points, per device column; reused
    tallest.assign(columns, 0.f);
    for (const Column& bar : bars) {
        // Cut to the area, so bars that start or end outside it cannot index past the list.
        const double lo = std::max(firstColumn(bar.x), areaLo), hi = std::min(firstColumn(bar.x + width), areaHi);
        for (auto i = std::int64_t(lo); i < std::int64_t(hi); ++i) {
            float& v = tallest[std::size_t(i - base)];
            // Keeping the maximum is what forms the union: a column under two overlapping bars is
            // filled once, at the taller height.
            v = std::max(v, float(bar.v));
        }
    }
    static std::vector<QRect> rects; // reused
    rects.clear();
    for (std::size_t i = 0; i < columns; ++i) {
        if (tallest[i] <= 0) continue;
        // The centre rule again, for rows. With mid 50, half height 10 and vertical scale 2, top
        // is ceil(79.5) = 80 and bottom ceil(119.5) = 120, so 40 rows are filled.
        const int top = int(std::ceil((mid - tallest[i]) * sy + dy - 0.5));
        const int bottom = int(std::ceil((mid + tallest[i]) * sy + dy - 0.5)); // exclusive
        if (bottom <= top) continue;
        const int x = int(base + std::int64_t(i));
        // Neighbouring columns with the same extent become one rectangle. QRect's right and bottom
        // are inclusive, hence the + 1.
        if (!rects.empty() && rects.back().right() + 1 == x && rects.back().top() == top &&
            rects.back().bottom() + 1 == bottom) {
            rects.back().setRight(x);
        } else {
            rects.emplace_back(x, top, 1, bottom - top);
        }
    }
    if (rects.empty()) return;
    p.save();
    p.resetTransform();
    p.drawRects(rects.data(), int(rects.size()));
    p.restore();
}

} // namespace

WaveLook::Bands WaveLook::bandColors() const {
    switch (colors) {
    case WaveformColors::spectrum: return {Theme::waveLow(), Theme::waveMid(), Theme::waveHigh()};
    case WaveformColors::deck: {
        const QColor accent = accentOf(deck);
        return {withAlpha(accent, 0.62), withAlpha(accent, 0.42), QColor::fromRgbF(1, 1, 1, 0.42f)};
    }
    case WaveformColors::mono: break;
    }
    // Also the result for a value outside the enum. The greys add up to 0.42 + 0.30 + 0.28 = 1, so
    // where the three bands overlap, additive drawing just reaches white.
    return {QColor::fromRgbF(0.42f, 0.42f, 0.42f), QColor::fromRgbF(0.30f, 0.30f, 0.30f),
            QColor::fromRgbF(0.28f, 0.28f, 0.28f)};
}

bool WaveStrip::operator==(const WaveStrip& o) const {
    // The pointers are compared first, which settles the usual case of shared data, or none,
    // without reading the bins.
    const bool sameWave = waveform == o.waveform || (waveform && o.waveform && *waveform == *o.waveform);
    return sameWave && secondsVisible == o.secondsVisible && grid == o.grid && cues == o.cues &&
           cuePoint == o.cuePoint && loop == o.loop && loopActive == o.loopActive && sections == o.sections &&
           look == o.look;
}

void drawBandColumns(QPainter& p, const WaveformData& wave, QSizeF size, ClosedRange<double> bins,
                     double binsPerPoint, double originX, double originBin, double amplitude,
                     const WaveLook::Bands& colors) {
    const double w = size.width(), h = size.height();
    // Bounded by the shortest band list, so no bin index runs past one even if count() says more.
    const std::int64_t count = std::min<std::int64_t>(
        {wave.count(), std::int64_t(wave.low.size()), std::int64_t(wave.mid.size()), std::int64_t(wave.high.size())});
    const double bpp = binsPerPoint;
    if (!(count > 0 && w > 0 && h > 0 && std::isfinite(bpp) && bpp > 0)) return;
    const std::int64_t step = bpp >= 2 ? std::int64_t(bpp) : 1;
    // Columns are numbered from bin 0, not from the window's edge, so a bin falls into the same
    // column whichever tile draws it and peaks meet at tile seams.
    const double lo = std::max(0.0, std::floor(bins.lower / double(step)));
    const double hi = std::min(double((count - 1) / step), std::ceil(bins.upper / double(step)));
    if (!(lo <= hi)) return;
    const std::int64_t kLo = std::int64_t(lo), kHi = std::int64_t(hi);
    const double a = (h / 2) * amplitude;
    // The extra 0.4 is the overlap between neighbours. At 2.7 bins per point the step is 2,
    // columns stand 0.74 points apart and each is 1.14 wide.
    const double cw = double(step) / bpp + 0.4;
    // Kept between draws: a tile's lists are reused, not reallocated.
    static std::array<std::vector<Column>, 3> bands;
    const std::size_t columns = std::size_t(kHi - kLo + 1);
    for (auto& list : bands) {
        list.clear();
        list.reserve(columns);
    }
    const float* values[3] = {wave.low.data(), wave.mid.data(), wave.high.data()};
    for (std::int64_t k = kLo; k <= kHi; ++k) {
        const std::int64_t b0 = k * step, b1 = std::min(count, (k + 1) * step);
        const double x = originX + (double(b0) - originBin) / bpp;
        for (std::size_t band = 0; band < 3; ++band) {
            float top = 0; // NaN and negative bins leave it at 0
            for (std::int64_t b = b0; b < b1; ++b) top = std::max(top, values[band][b]);
            const double v = a * double(top);
            if (v > 0.3) bands[band].push_back({x, v}); // at 0.3 points or less: nothing
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Plus adds the bands' colours where they overlap. The restore below returns the caller to its
    // own blending and antialiasing.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setOpacity(1);
    p.setPen(Qt::NoPen);
    fillBand(p, bands[0], cw, h / 2, w, colors.low);
    fillBand(p, bands[1], cw, h / 2, w, colors.mid);
    fillBand(p, bands[2], cw, h / 2, w, colors.high);
    p.restore();
}

void WaveStrip::draw(QPainter& p, QSizeF size, double time, std::optional<double> viewWidth) const {
    const double w = size.width(), h = size.height();
    if (!(w > 0 && h > 0)) return;
    const double t = std::isfinite(time) ? time : 0;

    p.fillRect(QRectF(0, 0, w, h), Theme::background());
    p.fillRect(QRectF(0, h / 2 - 0.5, w, 1), QColor::fromRgbF(1, 1, 1, 0.06f));
    if (!waveform || !(secondsVisible > 0)) return;

    // A tile passes its view's width: a 1000-point view showing 10 seconds gives 100 points per
    // second, however narrow the tile is.
    const double pps = viewWidth.value_or(w) / secondsVisible;
    if (!(std::isfinite(pps) && pps > 0)) return;
    const double cx = w / 2;
    const auto xOf = [&](double s) { return cx + pps * (s - t); };

    if (loop) {
        const double x0 = xOf(loop->lower), x1 = xOf(loop->upper);
        p.fillRect(QRectF(x0, 0, std::max(x1 - x0, 1.0), h), withAlpha(Theme::loopColor, loopActive ? 0.18 : 0.07));
        const QColor edge = withAlpha(Theme::loopColor, loopActive ? 0.9 : 0.4);
        p.fillRect(QRectF(x0, 0, 1.5, h), edge);
        p.fillRect(QRectF(x1 - 1.5, 0, 1.5, h), edge);
    }

    if (waveform->count() > 0) {
        // 150 bins per second at 100 points per second makes 1.5 bins per point; the range passed
        // on is c plus and minus the bins under half the area.
        const double bpp = waveform->binsPerSecond / pps;
        const double c = t * waveform->binsPerSecond;
        drawBandColumns(p, *waveform, size, {c - cx * bpp, c + cx * bpp}, bpp, cx, c, 0.94, look.bandColors());
    }

    if (grid) drawBeatGrid(*grid, p, size, t, pps);
    if (!sections.empty()) drawSections(sections, p, size, t, pps);

    if (!cues.empty()) {
        const QFontMetricsF metrics(cueFont());
        for (const CueMark& mark : cues) {
            const double x = xOf(mark.position);
            // The flag extends 13 points to the right of its position, so a cue slightly left of
            // the area can still show part of it.
            if (!(-20 < x && x < w + 20)) continue;
            p.fillRect(QRectF(x - 0.75, 0, 1.5, h), mark.color);
            QPainterPath flag;
            flag.addRoundedRect(QRectF(x, 0, 13, 12), 2, 2);
            p.fillPath(flag, mark.color);
            const QString text = QString::number(mark.number);
            drawTextAt(p, cueFont(), Qt::black,
                       QPointF(x + 6.5 - metrics.horizontalAdvance(text) / 2, 6 - metrics.height() / 2), text);
        }
    }

    const double cueX = xOf(cuePoint);
    // The margin of 10 covers the triangle's half width of 6, so it slides out at the edge instead
    // of vanishing.
    if (-10 <= cueX && cueX <= w + 10) {
        p.fillRect(QRectF(cueX - 0.5, 0, 1, h), withAlpha(Theme::cue(), 0.8));
        QPainterPath triangle;
        triangle.moveTo(cueX - 6, 0);
        triangle.lineTo(cueX + 6, 0);
        triangle.lineTo(cueX, 8);
        triangle.closeSubpath();
        p.fillPath(triangle, Theme::cue());
    }
}

} // namespace qf
