#pragma once
// The track cells' painters, shared by the track table and the compact
// track row: the thumbnail (or its placeholder), the BPM cell with its
// analysing spinner, the key badge and the energy bar, with the shaped
// texts and drawn pieces they cache. Each paints into a rectangle the
// caller lays out; `centreY` and `textTop` are the caller's, so each view
// keeps its own rounding. Main thread.
#include "Library/LibraryTrack.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QStaticText>
#include <QTimer>

namespace qf {

class LibraryViewModel;

namespace CellPaint {

const QFont& tableFont();  // 12 regular
const QFont& badgeFont();  // 11 bold
const QFont& smallFont();  // 10 regular

// One line whatever the text holds.
QString oneLine(const std::string& text);

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c);

// Shaping a text (with the font fallback a full-width or CJK title needs)
// costs far more than drawing it: each text, font and width is shaped and
// elided once, then drawn from its glyphs.
const QStaticText& shapedText(const QString& s, int maxWidth, const QFontMetrics& fm, const QFont& font = tableFont());

QHash<QString, QPixmap>& pieceCache();
// A drawn piece (badge, bar, stars, placeholder) as a pixmap, drawn once per
// look and device pixel ratio: a scroll then copies it.
template <class Draw>
const QPixmap& piece(const QString& key, QSizeF size, double dpr, Draw&& draw);

double devicePixelRatio(const QPainter& p);

// The cover in `box` (a square): the artwork when the cache has it, else the
// placeholder.
void drawThumbnail(QPainter& p, const QRectF& box, const LibraryTrack& track, const LibraryViewModel& library);
// A cover image clipped to a rounded square of radius 0.15 × side.
void drawArtwork(QPainter& p, const QRectF& r, const QImage& image);
// The raised panel in the same rounded square, a music note of 0.45 × side
// in the dim ink.
void drawPlaceholder(QPainter& p, const QRectF& r);

// A key badge's form: its font, the padding left and right of the text, the
// corner radius, and how far the font shrinks before the text is cut.
struct KeyBadgeForm {
    QFont font;
    double padding;
    double radius;
    double minimumScale;
};
// The table's small form: 11 bold, padded 5, radius 4, down to 75 %.
KeyBadgeForm smallKeyBadge();
// The badge's font in a badge `width` wide (shrunk, never below its minimum).
QFont keyBadgeFont(const QString& text, double width, const KeyBadgeForm& form);
// The badge's fill and its text in black at 0.85.
void drawKeyBadge(QPainter& p, const QRectF& r, const KeyBadgeLook& look, const KeyBadgeForm& form);

// A one-line text at `textTop` in the table font, leading- or trailing-aligned in `r`.
void drawCellText(QPainter& p, const QRectF& r, double textTop, const QString& s, CellInk ink,
                  Qt::Alignment align = Qt::AlignLeft);

// The BPM cell: its text (shrunk to 70 % before eliding), or the spinner.
void drawBPMCell(QPainter& p, const QRectF& r, double centreY, double textTop, const BPMCellLook& look,
                 int spinnerPhase, Qt::Alignment align = Qt::AlignLeft);
// The key badge of the table's key, or "—"; leading-aligned or centred.
void drawKeyCell(QPainter& p, const QRectF& r, double centreY, double textTop, const LibraryTrack& track,
                 Qt::Alignment align = Qt::AlignLeft);
// Ten bars and the number after them in `width` points (the number gets
// what the bars leave), or "—".
void drawEnergyCell(QPainter& p, const QRectF& r, double centreY, double textTop, const LibraryTrack& track,
                    double width = 70);

// The one 10 Hz clock of every analysing spinner; running once a view starts it.
class SpinnerClock : public QObject {
public:
    static SpinnerClock& shared();
    int phase = 0;
    QTimer timer;

private:
    SpinnerClock();
};

template <class Draw>
const QPixmap& piece(const QString& key, QSizeF size, double dpr, Draw&& draw) {
    auto& pieces = pieceCache();
    const QString full = key + u'@' + QString::number(dpr) + u'/' + QString::number(Theme::panelIsLight());
    auto it = pieces.find(full);
    if (it != pieces.end()) return *it;
    if (pieces.size() > 1024) pieces.clear();
    QPixmap pm((size * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter q(&pm);
    q.setRenderHint(QPainter::Antialiasing);
    draw(q);
    q.end();
    return *pieces.insert(full, pm);
}

} // namespace CellPaint

} // namespace qf
