/*
 * Paints the table's cells into rectangles the caller has laid out. Table-font text goes through
 * drawCellText to shapedText, which keeps it shaped; key badges, energy bars and placeholder
 * covers go through piece, which draws them once into a pixmap and copies it afterwards. Both
 * caches are function statics shared by all callers, so a key must name whatever changes the
 * picture. What to show comes from TrackCells; the painters settle size, place and shrinking.
 */
#include "ZentropeUI/Browser/TrackCellPainters.h"

#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qf::CellPaint {

// Built on the first call and then kept, so later calls return the same object. shapedText relies
// on this: it knows the table font by its address, not by its value.
const QFont& tableFont() {
    static const QFont f = Theme::font(12, Theme::Weight::regular);
    return f;
}
const QFont& badgeFont() {
    static const QFont f = Theme::font(11, Theme::Weight::bold);
    return f;
}
const QFont& smallFont() {
    static const QFont f = Theme::font(10, Theme::Weight::regular);
    return f;
}

// Swaps characters one for one, so the length stays the same: a carriage return and line feed
// together become two spaces.
QString oneLine(const std::string& text) {
    QString s = QString::fromStdString(text);
    for (QChar& c : s)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return s;
}

// Fills the path directly, so the painter's own pen and brush stay as they were.
void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// The reference points into the cache and lasts only until a later call inserts or clears, so draw
// from it before shaping the next text. `fm` must belong to `font`, because it cuts a text that
// `font` has measured.
const QStaticText& shapedText(const QString& s, int maxWidth, const QFontMetrics& fm, const QFont& font) {
    static QHash<QString, QStaticText> shaped;
    QString key = QString::number(maxWidth) + u'|' + s;
    // The table font adds nothing to its keys. A copy of that font has another address and so gets
    // entries of its own, which look the same.
    if (&font != &tableFont()) key = font.key() + u'#' + key;
    auto it = shaped.constFind(key);
    if (it != shaped.constEnd()) return *it;
    // Emptied whole, not by age. The check comes before the insert, so the cache peaks at 8193
    // texts.
    if (shaped.size() > 8192) shaped.clear();
    auto prepared = [&font](const QString& t) {
        QStaticText text(t);
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font);
        return text;
    };
    QStaticText text = prepared(s);
    // Only a text that proves too wide is cut and shaped a second time. The result is stored under
    // the uncut text's key, so the next lookup skips both steps.
    if (text.size().width() > maxWidth) text = prepared(fm.elidedText(s, Qt::ElideRight, maxWidth));
    return *shaped.insert(std::move(key), text);
}

// Kept outside the piece template on purpose: a static inside it would give each drawing lambda a
// separate map with its own limit.
QHash<QString, QPixmap>& pieceCache() {
    static QHash<QString, QPixmap> pieces;
    return pieces;
}

double devicePixelRatio(const QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

void drawPlaceholder(QPainter& p, const QRectF& r) {
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, r.width() * 0.15, r.width() * 0.15);
    p.fillPath(clip, Theme::panelRaised());
    const double s = r.width() * 0.45;
    drawSymbol(p, Symbol::musicNote, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), Theme::dimText());
    p.restore();
}

void drawArtwork(QPainter& p, const QRectF& r, const QImage& image) {
    QPainterPath clip;
    clip.addRoundedRect(r, r.width() * 0.15, r.width() * 0.15);
    p.save();
    // IntersectClip keeps a clip the caller has set; replacing it would let a half-hidden cover
    // paint outside its view.
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(r, image);
    p.restore();
}

void drawThumbnail(QPainter& p, const QRectF& thumb, const LibraryTrack& track, const LibraryViewModel& library) {
    const double dpr = devicePixelRatio(p);
    const double side = thumb.width();
    std::optional<QImage> image;
    // The cache is asked for device pixels: a side of 28 at a ratio of 2 asks for 56.
    if (auto url = library.artworkURL(track)) image = ArtworkCache::shared().image(*url, int(std::lround(side * dpr)));
    if (image) {
        drawArtwork(p, thumb, *image);
    } else {
        // Drawn at the pixmap's own origin and placed by the copy, so thumbnails of one side
        // length share a piece wherever they stand.
        p.drawPixmap(thumb.topLeft(),
                     piece(QStringLiteral("placeholder/") + QString::number(side), {side, side}, dpr,
                           [&](QPainter& q) { drawPlaceholder(q, QRectF(0, 0, side, side)); }));
    }
}

KeyBadgeForm smallKeyBadge() { return {badgeFont(), 5, 4, 0.75}; }

QFont keyBadgeFont(const QString& text, double width, const KeyBadgeForm& form) {
    QFont f = form.font;
    const double room = width - 2 * form.padding;
    const double natural = QFontMetricsF(f).horizontalAdvance(text);
    // A text 40 wide with 30 of room asks for 0.75, so 11 pixels become int(8.25) = 8. Past the
    // minimum scale the font stops shrinking and drawKeyBadge elides. Testing `natural > 0` avoids
    // a division by zero for an empty text in a badge narrower than its padding.
    if (natural > room && natural > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * std::max(form.minimumScale, room / natural))));
    return f;
}

void drawKeyBadge(QPainter& p, const QRectF& r, const KeyBadgeLook& look, const KeyBadgeForm& form) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(look.fill);
    p.drawRoundedRect(r, form.radius, form.radius);
    const QFont f = keyBadgeFont(look.text, r.width(), form);
    p.setFont(f);
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.85f));
    const QRectF inner = r.adjusted(form.padding, 0, -form.padding, 0);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(look.text, Qt::ElideRight, std::ceil(inner.width())));
    p.restore();
}

void drawCellText(QPainter& p, const QRectF& r, double textTop, const QString& s, CellInk ink, Qt::Alignment align) {
    const QFontMetrics fm(tableFont());
    // The width is cut to whole points, so columns that differ by a fraction share one shaped
    // text.
    const QStaticText& text = shapedText(s, int(r.width()), fm);
    p.setPen(inkColor(ink));
    p.setFont(tableFont());
    double x = r.left();
    if (align & Qt::AlignRight) x = r.right() - text.size().width();
    else if (align & Qt::AlignHCenter) x = r.center().x() - text.size().width() / 2;
    p.drawStaticText(QPointF(x, textTop), text);
}

void drawBPMCell(QPainter& p, const QRectF& inner, double centreY, double textTop, const BPMCellLook& look,
                 int spinnerPhase, Qt::Alignment align) {
    const bool trailing = align & Qt::AlignRight;
    if (look.kind == BPMCellLook::Kind::analyzing) {
        drawSpinner(p, QPointF(trailing ? inner.right() - 6 : inner.left() + 6, centreY + 0.5), spinnerPhase);
        return;
    }
    // Shrinks to 70 % before eliding.
    const QFontMetrics fm(tableFont());
    QFont f = tableFont();
    const int w = fm.horizontalAdvance(look.text);
    // A text 50 wide in 40 points gets a factor of 0.8, so 12 pixels become int(9.6) = 9. At the
    // 0.7 limit they become 8, and what still doesn't fit is elided below.
    if (w > inner.width() && w > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * std::max(0.7, inner.width() / w))));
    // Text at full size uses the shaped cache and the caller's `textTop`. Shrunk text is shorter,
    // so it is centred in the cell's height and drawn directly.
    if (f.pixelSize() == tableFont().pixelSize()) {
        drawCellText(p, inner, textTop, look.text, look.ink, align);
    } else {
        p.setFont(f);
        p.setPen(inkColor(look.ink));
        p.drawText(inner, (trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(look.text, Qt::ElideRight, int(inner.width())));
    }
}

void drawKeyCell(QPainter& p, const QRectF& inner, double centreY, double textTop, const LibraryTrack& track,
                 Qt::Alignment align) {
    auto [key, fromTag] = TrackCells::tableKey(track);
    auto look = TrackCells::keyBadge(key, fromTag, DisplaySettings::shared().keyNotation());
    if (!look) {
        drawCellText(p, inner, textTop, TrackCells::missing, CellInk::tertiary, align);
        return;
    }
    const KeyBadgeForm form = smallKeyBadge();
    const QFont f = keyBadgeFont(look->text, inner.width(), form);
    // The text plus 5 on either side and a point to spare, at least 30, but never wider than the
    // cell: a text of 16 gives max(30, 27) = 30, one of 24 gives 35.
    const double w = std::min(inner.width(), std::max(30.0, QFontMetrics(f).horizontalAdvance(look->text) + 10.0 + 1));
    const double dpr = devicePixelRatio(p);
    // Names everything drawKeyBadge's result depends on here: text, fill with its alpha, width and
    // shrunk font size. A new visible input needs a part in this key, or an old badge would be
    // copied in its place.
    const QString pieceKey = QStringLiteral("key/") + look->text + u'/' + QString::number(look->fill.rgba()) + u'/' +
                             QString::number(w) + u'/' + QString::number(f.pixelSize());
    const double x = (align & Qt::AlignHCenter) ? std::round(inner.center().x() - w / 2) : inner.left();
    p.drawPixmap(QPointF(x, centreY - 8.5 + 0.5),
                 piece(pieceKey, {w, 17}, dpr, [&](QPainter& q) { drawKeyBadge(q, QRectF(0, 0, w, 17), *look, form); }));
}

void drawEnergyCell(QPainter& p, const QRectF& inner, double centreY, double textTop, const LibraryTrack& track,
                    double width) {
    auto look = TrackCells::energyBar(track.energy);
    if (!look) {
        drawCellText(p, inner, textTop, TrackCells::missing, CellInk::tertiary);
        return;
    }
    const double dpr = devicePixelRatio(p);
    // The number is enough to tell the looks apart, since the lit count and the colour both follow
    // from the energy value.
    QString pieceKey = QStringLiteral("energy/") + look->number;
    if (width != 70) pieceKey += u'/' + QString::number(width);
    p.drawPixmap(QPointF(inner.left(), centreY - 7 + 0.5), piece(pieceKey, {width, 14}, dpr, [&](QPainter& q) {
                     // Bars are 3 wide and 4 apart, so the tenth ends at 36 + 3 = 39. The number
                     // starts 4 further on, at 43, which leaves it 27 of the default 70.
                     for (int i = 1; i <= 10; ++i)
                         fillRounded(q, QRectF((i - 1) * 4, 2, 3, 10), 1,
                                     i <= look->lit ? look->barColor : QColor::fromRgbF(1, 1, 1, 0.08f));
                     q.setFont(smallFont());
                     q.setPen(Theme::dimText());
                     q.drawText(QRectF(39 + 4, 0, width - 43, 14), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                look->number);
                 }));
}

// Created on first use and never deleted, so its timer isn't torn down among the statics at exit.
SpinnerClock& SpinnerClock::shared() {
    static SpinnerClock* clock = new SpinnerClock();
    return *clock;
}

SpinnerClock::SpinnerClock() {
    timer.setInterval(100);
    // The phase runs from 0 to 11, one turn in 1.2 seconds. This connection is made before a view
    // can reach the timer, so a view's direct slot on the same timeout runs after the step and
    // reads the new phase.
    QObject::connect(&timer, &QTimer::timeout, this, [this] { phase = (phase + 1) % 12; });
}

} // namespace qf::CellPaint
