/*
 * Paints a track as one compact row and answers which tooltip belongs to a point in it. Both paint
 * and tooltipAt take their cell rectangles from layout, so they must be given the same rect and
 * trailing width for the tooltips to match what is drawn. The cells themselves are drawn by the
 * CellPaint helpers from values that TrackCells and the library supply; the row keeps nothing
 * between calls.
 */
#include "ZentropeUI/Browser/CompactTrackRow.h"

#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <cmath>

namespace qf {

namespace {

const QFont& titleFont() {
    static const QFont f = Theme::font(12, Theme::Weight::semibold);
    return f;
}

} // namespace

// Places the fixed-width cells from the right edge inwards and the cover from the left; the title
// gets what remains between them.
CompactTrackRow::Layout CompactTrackRow::layout(const QRectF& rect, double trailingWidth) {
    Layout l;
    const double top = rect.top(), h = rect.height();
    double right = rect.right() - inset;
    // Cuts a cell off the right end and moves the edge past it and one spacing. The order of the
    // calls is thus the order on screen from right to left: trailing, energy, key, BPM.
    auto take = [&](double width) {
        const QRectF r(right - width, top, width, h);
        right -= width + spacing;
        return r;
    };
    // Without a trailing cell an empty rectangle marks the edge, and no spacing is used up, so
    // energy sits directly at the inset.
    if (trailingWidth > 0) l.trailing = take(trailingWidth);
    else l.trailing = QRectF(right, top, 0, h);
    l.energy = take(energyWidth);
    l.key = take(keyWidth);
    l.bpm = take(bpmWidth);
    const double left = rect.left() + inset;
    l.cover = QRectF(left, top + (h - coverSize) / 2, coverSize, coverSize);
    const double titleLeft = l.cover.right() + spacing;
    // In a row too narrow for its cells the remaining width would be negative; it is held at 0,
    // and paint then skips the text.
    l.title = QRectF(titleLeft, top, std::max(0.0, right - titleLeft), h);
    return l;
}

// The separator appears only when both parts have text, so a missing artist or genre leaves no
// stray dot.
QString CompactTrackRow::subtitle(const LibraryTrack& track) {
    const QString artist = CellPaint::oneLine(track.artist), genre = CellPaint::oneLine(track.genre);
    if (artist.isEmpty()) return genre;
    if (genre.isEmpty()) return artist;
    return artist + QStringLiteral(" \u00b7 ") + genre;
}

void CompactTrackRow::paint(QPainter& p, const QRectF& rect, const LibraryTrack& track, const LibraryViewModel& library,
                            double trailingWidth, const std::function<void(QPainter&, const QRectF&)>& paintTrailing,
                            int spinnerPhase) {
    const Layout l = layout(rect, trailingWidth);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    CellPaint::drawThumbnail(p, l.cover, track, library);

    // The title block, centred as a whole; the title alone when there is no subtitle.
    const QString title = CellPaint::oneLine(track.title), sub = subtitle(track);
    const QFontMetrics tm(titleFont()), sm(CellPaint::smallFont());
    const double block = tm.height() + (sub.isEmpty() ? 0 : sm.height());
    // Rounded to a whole coordinate. With line heights of 15 and 13 in a row 44 high, the block is
    // 28 high and starts 8 below the top.
    const double y = std::round(rect.top() + (rect.height() - block) / 2);
    const int width = int(std::floor(l.title.width()));
    if (width > 0) {
        p.setPen(inkColor(CellInk::primary));
        p.drawStaticText(QPointF(l.title.left(), y), CellPaint::shapedText(title, width, tm, titleFont()));
        if (!sub.isEmpty()) {
            p.setPen(inkColor(CellInk::tertiary));
            // drawStaticText positions text by its top left corner, not its baseline, so adding
            // the title's height gives the second line.
            p.drawStaticText(QPointF(l.title.left(), y + tm.height()),
                             CellPaint::shapedText(sub, width, sm, CellPaint::smallFont()));
        }
    }

    const double centreY = rect.top() + rect.height() / 2;
    const QFontMetrics fm(CellPaint::tableFont());
    const double textTop = rect.top() + (rect.height() - fm.height()) / 2.0;
    const bool analyzing = library.isAnalyzing(track.id);
    CellPaint::drawBPMCell(p, l.bpm, centreY, textTop, TrackCells::bpm(track, analyzing), spinnerPhase, Qt::AlignRight);
    CellPaint::drawKeyCell(p, l.key, centreY, textTop, track, Qt::AlignHCenter);
    CellPaint::drawEnergyCell(p, l.energy, centreY, textTop, track, energyWidth);
    // The callback paints before restore, so it inherits the antialiasing and whatever pen the
    // cells left set.
    if (paintTrailing && l.trailing.width() > 0) paintTrailing(p, l.trailing);
    p.restore();
}

// Only the BPM and key cells have tooltips; a point elsewhere, or a key without a badge, gives an
// empty string.
QString CompactTrackRow::tooltipAt(QPointF at, const QRectF& rect, const LibraryTrack& track,
                                   const LibraryViewModel& library, double trailingWidth) {
    const Layout l = layout(rect, trailingWidth);
    if (l.bpm.contains(at)) return TrackCells::bpm(track, library.isAnalyzing(track.id)).tooltip;
    if (l.key.contains(at)) {
        auto [key, fromTag] = TrackCells::tableKey(track);
        auto look = TrackCells::keyBadge(key, fromTag, DisplaySettings::shared().keyNotation());
        return look ? look->tooltip : QString();
    }
    return {};
}

} // namespace qf
