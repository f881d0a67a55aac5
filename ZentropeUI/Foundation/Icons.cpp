/*
 * Draws small icons, chosen by a text id, in a given colour inside a given box. drawIcon() first
 * asks hasIcon(), then passes a few ids on to drawSymbol() and draws the others itself or through
 * helpers on a 16-unit grid. Before the branches it sets a round 1.5-unit pen and no brush, and
 * the helpers count on that state. An icon therefore needs both an entry in an id list and a
 * branch that draws it. Painter changes made on the grid are undone by the closing restore().
 */
#include "ZentropeUI/Foundation/Icons.h"

#include "ZentropeUI/Foundation/PaintedText.h"

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace qf {

namespace {

// The size is written out and has to follow the list. Too many entries do not compile, while too
// few leave empty views at the end, and hasIcon() would then answer true for an empty id.
constexpr std::array<QStringView, 53> knownIds = {
    u"tab.library", u"tab.groups",    u"tab.nextTrack", u"tab.setPlanner",  u"tab.automix",         u"tab.bridges",
    u"tab.announcer", u"tab.sampler", u"tablecells",    u"magnifyingglass", u"xmark.circle.fill",   u"keyboard",
    // Automix's styles, by AutomixStyle::icon(), and its transport and queue.
    u"automix-auto", u"automix-fade", u"automix-bass-swap", u"automix-filter", u"automix-cut", u"automix-echo-out",
    u"infinity", u"play.fill", u"stop.fill", u"forward.end.fill", u"arrow.down", u"metronome.fill",
    u"chevron.down.circle",
    u"clock.arrow.circlepath", u"doc.on.doc", u"square.and.arrow.up", u"trash",
    // The Bridges tab.
    u"play.circle.fill", u"stop.circle.fill", u"plus", u"arrow.right", u"save", u"load", u"stepper.up", u"stepper.down",
    // The library sidebar's and the smart crate editor's.
    u"music.note.list", u"clock", u"exclamationmark.triangle", u"shippingbox",
    u"gearshape", u"folder.badge.plus", u"music.note.house", u"eye", u"eye.fill", u"ellipsis.circle",
    u"plus.circle", u"minus.circle",
    // The BPM Groups and Next Track tabs.
    u"chevron.right", u"chevron.down", u"stack", u"branch",
};

// The welcome tour's own glyphs ("infinity" is Automix's); two are the
// header's symbols.
constexpr std::array<QStringView, 6> tourIds = {
    u"hand.wave", u"disc", u"waveform", u"slider.vertical.3", u"palette", u"checkmark.seal",
};

// The MIDI controller views' glyphs.
constexpr std::array<QStringView, 3> controllerIds = {u"dial.medium.fill", u"slider.horizontal.3", u"button.programmable"};

// Shared by hasIcon() and drawIcon(), so both go by the same list.
bool isControllerIcon(QStringView id) {
    return std::find(controllerIds.begin(), controllerIds.end(), id) != controllerIds.end();
}

// On the 16-unit grid, pen set by the caller.
void drawControllerIcon(QPainter& p, QStringView id, const QColor& color) {
    if (id == u"dial.medium.fill") {
        // A knob: a filled disc with its pointer notch knocked out, and a
        // short arc of travel ticks around its upper left.
        QPainterPath disc;
        // The disc spans 2.9 to 14.1, off the grid's centre, which leaves room at the upper left
        // for the arc.
        disc.addEllipse(QPointF(8.5, 8.5), 5.6, 5.6);
        // A line has no area to subtract, so the stroker turns the notch into a 1.7-unit-wide
        // shape. Subtracting it leaves a real hole, and whatever lies behind the icon shows
        // through.
        QPainterPathStroker stroker;
        stroker.setWidth(1.7);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath notch;
        // From the centre up and to the left, about 4.1 units long. With the 0.85 of its round cap
        // it reaches 4.95, short of the 5.6 radius, so the rim stays whole.
        notch.moveTo(8.5, 8.5);
        notch.lineTo(5.6, 5.6);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(stroker.createStroke(notch)));
        p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // This one runs from 110 to 180 degrees, ending at nine o'clock; its rectangle shares the
        // disc's centre (8.5, 8.5).
        p.drawArc(QRectF(0.8, 0.8, 15.4, 15.4), 110 * 16, 70 * 16);
    } else if (id == u"slider.horizontal.3") {
        // Three horizontal tracks, each with its knob at a different place.
        constexpr double knobs[] = {11, 5, 8.5};
        for (int i = 0; i < 3; ++i) {
            // Tracks lie at y 3, 8 and 13.
            const double y = 3 + i * 5;
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(knobs[i], y), 2, 2);
            // The knob switched the pen off; without setting it again, the next track would be
            // invisible.
            p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        }
    } else if (id == u"button.programmable") {
        // A rounded square holding a small disc.
        p.drawRoundedRect(QRectF(1.75, 1.75, 12.5, 12.5), 3, 3);
        // The frame above used the caller's pen and empty brush; the switch to a plain fill has to
        // come after it.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
    }
}

// The duplicates sheet's empty state.
constexpr std::array<QStringView, 1> duplicatesIds = {u"checkmark.circle"};

// drawIcon() asks this before its own branches, so these ids need no drawing code here. They still
// have to be in an id list, or hasIcon() turns them away first.
std::optional<Symbol> headerSymbol(QStringView id) {
    if (id == u"waveform") return Symbol::waveform;
    if (id == u"palette") return Symbol::palette;
    if (id == u"play.circle.fill") return Symbol::playCircle;
    if (id == u"stop.circle.fill") return Symbol::stopCircle;
    return std::nullopt;
}

// On the same 16-unit grid as the rest, pen and brush set by the caller.
void drawTourIcon(QPainter& p, QStringView id, const QColor& color) {
    if (id == u"hand.wave") {
        // An open hand: a palm, four fingers and a thumb, with two motion arcs.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(4.5, 7, 7, 7), 2.6, 2.6);
        // Fingers start at x 4.6, 6.35, 8.1 and 9.85, each 1.4 wide, leaving gaps of 0.35. The
        // outer two sit 1.2 lower. All reach below the palm's top edge at y 7, so hand and fingers
        // join into one shape.
        for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(4.6 + i * 1.75, 2.6 + (i == 0 || i == 3 ? 1.2 : 0), 1.4, 6), 0.7, 0.7);
        // The thumb runs from x 2 to 6 and overlaps the palm, which begins at 4.5.
        p.drawRoundedRect(QRectF(2, 8, 4, 1.5), 0.75, 0.75);
        p.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The first arc is the upper right quarter of its circle, the second the lower left one,
        // so the two face away from the hand at opposite corners.
        p.drawArc(QRectF(11, 0.8, 4.2, 4.2), 0, 90 * 16);
        p.drawArc(QRectF(0.6, 11.2, 3.6, 3.6), 180 * 16, 90 * 16);
    } else if (id == u"disc") {
        // A disc with a centre hole and a sheen arc.
        QPainterPath disc;
        // With this rule a point inside both circles counts as outside, which makes the inner
        // circle a hole.
        disc.setFillRule(Qt::OddEvenFill);
        disc.addEllipse(QPointF(8, 8), 7, 7);
        disc.addEllipse(QPointF(8, 8), 1.6, 1.6);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc);
        // Translucent black instead of the icon's colour, because an arc in the disc's own colour
        // would not show on it.
        p.setPen(QPen(QColor(0, 0, 0, 110), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3.4, 3.4, 9.2, 9.2), 100 * 16, 70 * 16);
        // Starts 180 degrees after the first arc, so the two lie opposite each other on the same
        // circle.
        p.drawArc(QRectF(3.4, 3.4, 9.2, 9.2), 280 * 16, 70 * 16);
    } else if (id == u"slider.vertical.3") {
        // Three fader tracks, each with its knob at a different height.
        constexpr double knobs[] = {10, 5, 8};
        for (int i = 0; i < 3; ++i) {
            const double x = 3 + i * 5;
            p.drawLine(QPointF(x, 1.5), QPointF(x, 14.5));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // The rectangle is centred on the track and on the knob's height: for the first, x 1
            // to 5 and y 8.8 to 11.2.
            p.drawRoundedRect(QRectF(x - 2, knobs[i] - 1.2, 4, 2.4), 0.8, 0.8);
            // Restores the stroke for the next track after the knob was filled without a pen.
            p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        }
    } else if (id == u"checkmark.seal") {
        // A twelve-pointed seal with a check cut out of it.
        QPainterPath seal;
        // Corners come every 15 degrees and alternate between radius 7.4 and 6.1, so 24 of them
        // make twelve points. The first is at (15.4, 8).
        for (int i = 0; i < 24; ++i) {
            const double a = i * M_PI / 12;
            const double r = i % 2 == 0 ? 7.4 : 6.1;
            const QPointF at(8 + r * std::cos(a), 8 + r * std::sin(a));
            if (i == 0) seal.moveTo(at);
            else seal.lineTo(at);
        }
        seal.closeSubpath();
        QPainterPath check;
        check.moveTo(4.8, 8.2);
        check.lineTo(7.1, 10.5);
        check.lineTo(11.3, 5.8);
        // Widens the check mark into an area that can be subtracted; the round join keeps its
        // inner corner soft.
        QPainterPathStroker stroker;
        stroker.setWidth(1.7);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(seal.subtracted(stroker.createStroke(check)));
    } else if (id == u"checkmark.circle") {
        // Listed in duplicatesIds but drawn here, since drawIcon() sends this id to its last
        // branch. The circle stays open because no brush is set on entry.
        p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
        QPainterPath check;
        check.moveTo(4.9, 8.3);
        check.lineTo(7.1, 10.4);
        check.lineTo(11.2, 5.9);
        p.drawPath(check);
    }
}

// The note in a house, also the empty library's picture.
void drawNoteHouse(QPainter& p, const QColor& color) {
    QPainterPath house;
    house.moveTo(1, 7.5);
    house.lineTo(8, 1.5);
    house.lineTo(15, 7.5);
    // A new subpath, so the roof is not joined to the walls by a stray line. The walls start at y
    // 6, just under the roof, which passes y 5.8 at x 3.
    house.moveTo(3, 6);
    house.lineTo(3, 14.5);
    house.lineTo(13, 14.5);
    house.lineTo(13, 6);
    // Has to be stroked before the brush is set, or the house would be filled and hide the note.
    p.drawPath(house);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(7.2, 11.6), 1.7, 1.4);
    // The stem overlaps the right side of the note head, which reaches x 8.9, so the two read as
    // one shape.
    p.drawRect(QRectF(8.2, 6.5, 1.1, 5.2));
}

// An eye: the outline of two arcs and the pupil, filled or open.
void drawEye(QPainter& p, const QColor& color, bool filled) {
    QPainterPath eye;
    eye.moveTo(1, 8);
    // A quadratic curve goes only halfway towards its control point: the lids peak at y 4.25 and
    // 11.75, not at 0.5 and 15.5.
    eye.quadTo(8, 0.5, 15, 8);
    eye.quadTo(8, 15.5, 1, 8);
    if (filled) {
        QPainterPath pupil;
        pupil.addEllipse(QPointF(8, 8), 2.6, 2.6);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Cuts a hole of radius 2.6 and then puts a dot of radius 1.3 in it, leaving a clear ring
        // between the two.
        p.drawPath(eye.subtracted(pupil));
        p.drawEllipse(QPointF(8, 8), 1.3, 1.3);
    } else {
        // Both shapes stay outlines because the caller has left the brush empty.
        p.drawPath(eye);
        p.drawEllipse(QPointF(8, 8), 2.3, 2.3);
    }
}

} // namespace

// Matches exactly, including case. Since drawIcon() begins with this test, an id it rejects draws
// nothing and leaves the painter untouched.
bool hasIcon(QStringView id) {
    for (QStringView known : knownIds)
        if (known == id) return true;
    for (QStringView known : tourIds)
        if (known == id) return true;
    for (QStringView known : duplicatesIds)
        if (known == id) return true;
    return isControllerIcon(id);
}

// Drawn on a 16-unit grid scaled into the box, strokes 1.5 units.
void drawIcon(QPainter& p, QStringView id, const QRectF& box, const QColor& color) {
    if (!hasIcon(id)) return;
    if (const std::optional<Symbol> symbol = headerSymbol(id)) {
        // Receives the caller's box, so this has to happen before the painter is moved and scaled
        // to the grid.
        drawSymbol(p, *symbol, box, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the size and the icon is centred along the longer one. A box of 32 by
    // 20 at the origin gives side 20, an offset of (6, 0) and a scale of 1.25, so a 1.5-unit
    // stroke is 1.875 wide.
    const double side = std::min(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 16, side / 16);
    // Kept in a variable because branches change its width or put it back after filling; the
    // painter holds its own copy, so each change needs another setPen().
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (id == u"tab.library" || id == u"music.note.list") {
        // Music note over lines: a list of tracks.
        p.drawLine(QPointF(1.5, 3), QPointF(8, 3));
        p.drawLine(QPointF(1.5, 7), QPointF(8, 7));
        p.drawLine(QPointF(1.5, 11), QPointF(6, 11));
        p.drawLine(QPointF(13, 2), QPointF(13, 12));
        p.drawLine(QPointF(13, 2), QPointF(15, 3));
        p.setBrush(color);
        // The head's right edge, 11 + 2, meets the stem at x 13.
        p.drawEllipse(QPointF(11, 12.5), 2, 1.7);
    } else if (id == u"tab.groups") {
        // Bars of different heights: tracks in tempo bands.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The three bars share a baseline: top and height add up to 14.5 in each.
        p.drawRoundedRect(QRectF(1.5, 8, 3, 6.5), 0.8, 0.8);
        p.drawRoundedRect(QRectF(6.5, 3, 3, 11.5), 0.8, 0.8);
        p.drawRoundedRect(QRectF(11.5, 6, 3, 8.5), 0.8, 0.8);
    } else if (id == u"tab.nextTrack") {
        // Forward to the next one.
        QPainterPath a;
        a.moveTo(1.5, 3);
        a.lineTo(8, 8);
        a.lineTo(1.5, 13);
        a.closeSubpath();
        QPainterPath b;
        b.moveTo(7.5, 3);
        b.lineTo(14, 8);
        b.lineTo(7.5, 13);
        b.closeSubpath();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        // Drawn as two paths because the triangles overlap between x 7.5 and 8; in a single path
        // with the default odd-even fill, that overlap would be left blank.
        p.drawPath(a);
        p.drawPath(b);
        // fillRect() ignores the pen and brush. The bar starts at 13.5 to cover the second
        // triangle's tip at 14.
        p.fillRect(QRectF(13.5, 3, 1.5, 10), color);
    } else if (id == u"tab.setPlanner") {
        // A checklist.
        p.drawRoundedRect(QRectF(2, 1.5, 12, 13), 1.5, 1.5);
        p.drawLine(QPointF(5, 5.5), QPointF(11, 5.5));
        p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
        p.drawLine(QPointF(5, 11.5), QPointF(9, 11.5));
    } else if (id == u"tab.automix") {
        // Two arrows crossing: one track into the next.
        p.drawLine(QPointF(1.5, 4), QPointF(5, 4));
        p.drawLine(QPointF(5, 4), QPointF(10, 12));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        p.drawLine(QPointF(1.5, 12), QPointF(5, 12));
        p.drawLine(QPointF(5, 12), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(12, 2), QPointF(14, 4));
        p.drawLine(QPointF(12, 6), QPointF(14, 4));
        p.drawLine(QPointF(12, 10), QPointF(14, 12));
        p.drawLine(QPointF(12, 14), QPointF(14, 12));
    } else if (id == u"tab.bridges") {
        // An arch over a span.
        QPainterPath arch;
        arch.moveTo(1.5, 11);
        // The curve's top is halfway to the control point, at y 6, which is where the middle
        // upright starts.
        arch.quadTo(8, 1, 14.5, 11);
        p.drawPath(arch);
        p.drawLine(QPointF(1, 11), QPointF(15, 11));
        p.drawLine(QPointF(5, 7.5), QPointF(5, 11));
        p.drawLine(QPointF(8, 6), QPointF(8, 11));
        p.drawLine(QPointF(11, 7.5), QPointF(11, 11));
    } else if (id == u"tab.announcer") {
        // A microphone.
        p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8), 2.5, 2.5);
        QPainterPath cup;
        cup.moveTo(3, 7.5);
        cup.quadTo(3, 12, 8, 12);
        cup.quadTo(13, 12, 13, 7.5);
        p.drawPath(cup);
        p.drawLine(QPointF(8, 12), QPointF(8, 14.5));
        p.drawLine(QPointF(5.5, 14.5), QPointF(10.5, 14.5));
    } else if (id == u"tab.sampler") {
        // Pads, two by two.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Pads start at 1.5 and 9 and are 5.5 wide, giving a gap of 2 and an outer margin of 1.5
        // on both sides.
        for (double x : {1.5, 9.0})
            for (double y : {1.5, 9.0}) p.drawRoundedRect(QRectF(x, y, 5.5, 5.5), 1.2, 1.2);
    } else if (id == u"tablecells") {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        p.drawLine(QPointF(1.5, 6.2), QPointF(14.5, 6.2));
        p.drawLine(QPointF(1.5, 9.8), QPointF(14.5, 9.8));
        p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
        p.drawLine(QPointF(10.3, 2.5), QPointF(10.3, 13.5));
    } else if (id == u"magnifyingglass") {
        p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
        // A thicker stroke for the handle only; the lens has already been drawn with the standard
        // width.
        pen.setWidthF(1.8);
        p.setPen(pen);
        p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
    } else if (id == u"xmark.circle.fill") {
        // A filled disc with the cross cut out of it.
        QPainterPath disc;
        disc.addEllipse(QPointF(8, 8), 7, 7);
        QPainterPathStroker stroker;
        stroker.setWidth(1.6);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath cross;
        cross.moveTo(5.2, 5.2);
        cross.lineTo(10.8, 10.8);
        // The second moveTo() lifts the pen, so the strokes cross without a line joining their
        // ends.
        cross.moveTo(10.8, 5.2);
        cross.lineTo(5.2, 10.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(stroker.createStroke(cross)));
    } else if (id == u"keyboard") {
        // A key board: two rows of keys and a space bar in a rounded frame.
        p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 0; i < 5; ++i) p.drawRect(QRectF(3 + i * 2.2, 5.4, 1.3, 1.3));
        // Shifted by 1.1, half the key spacing, so these keys sit under the gaps of the first row.
        for (int i = 0; i < 4; ++i) p.drawRect(QRectF(4.1 + i * 2.2, 7.6, 1.3, 1.3));
        p.drawRoundedRect(QRectF(5, 9.9, 6, 1.2), 0.5, 0.5);
    } else if (id == u"automix-auto") {
        // Sparkles: a large four-pointed star and a small one.
        auto sparkle = [&](QPointF c, double r) {
            QPainterPath s;
            s.moveTo(c.x(), c.y() - r);
            // Using the star's centre as the control point pulls each side inwards, which gives
            // four sharp points instead of a round shape.
            s.quadTo(c.x(), c.y(), c.x() + r, c.y());
            s.quadTo(c.x(), c.y(), c.x(), c.y() + r);
            s.quadTo(c.x(), c.y(), c.x() - r, c.y());
            s.quadTo(c.x(), c.y(), c.x(), c.y() - r);
            p.drawPath(s);
        };
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        sparkle(QPointF(6.5, 9), 6);
        // The small star keeps to the upper right, spanning x 9.5 to 15.5 and y 0.5 to 6.5.
        sparkle(QPointF(12.5, 3.5), 3);
    } else if (id == u"automix-fade") {
        // Arrows left and right.
        p.drawLine(QPointF(2, 5), QPointF(14, 5));
        p.drawLine(QPointF(11, 2), QPointF(14, 5));
        p.drawLine(QPointF(11, 8), QPointF(14, 5));
        p.drawLine(QPointF(2, 11), QPointF(14, 11));
        p.drawLine(QPointF(5, 8), QPointF(2, 11));
        p.drawLine(QPointF(5, 14), QPointF(2, 11));
    } else if (id == u"automix-bass-swap") {
        // A speaker and two waves.
        QPainterPath cone;
        cone.moveTo(1.5, 6);
        cone.lineTo(4, 6);
        cone.lineTo(8, 2.5);
        cone.lineTo(8, 13.5);
        cone.lineTo(4, 10);
        cone.lineTo(1.5, 10);
        cone.closeSubpath();
        p.setBrush(color);
        p.drawPath(cone);
        p.setBrush(Qt::NoBrush);
        // Starting at -60 degrees and spanning 120 centres the wave on three o'clock, so it opens
        // away from the speaker.
        p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(7, 2.5, 8, 11), -60 * 16, 120 * 16);
    } else if (id == u"automix-filter") {
        // Three overlapping circles.
        p.drawEllipse(QPointF(8, 5.5), 4, 4);
        p.drawEllipse(QPointF(5.5, 10), 4, 4);
        p.drawEllipse(QPointF(10.5, 10), 4, 4);
    } else if (id == u"automix-cut") {
        // Scissors: two rings and crossing blades.
        p.drawEllipse(QPointF(4, 12), 2.3, 2.3);
        p.drawEllipse(QPointF(12, 12), 2.3, 2.3);
        // The blade starts 1.6 units right of and above the ring's centre, about 2.26 away, and so
        // meets the rim of radius 2.3.
        p.drawLine(QPointF(5.6, 10.4), QPointF(12, 1.5));
        p.drawLine(QPointF(10.4, 10.4), QPointF(4, 1.5));
    } else if (id == u"automix-echo-out") {
        // A dot with radio waves to its right.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(3.5, 8), 2, 2);
        // The dot was filled without a pen; the arcs need it back to be visible.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The three rectangles share the centre (6, 8) with half-widths 4, 6.5 and 9, so the waves
        // reach x 10, 12.5 and 15.
        p.drawArc(QRectF(2, 4, 8, 8), -55 * 16, 110 * 16);
        p.drawArc(QRectF(-0.5, 1, 13, 14), -55 * 16, 110 * 16);
        p.drawArc(QRectF(-3, -2, 18, 20), -55 * 16, 110 * 16);
    } else if (id == u"infinity") {
        // Undoes the grid first, because drawSymbol() is given the box in the caller's
        // coordinates. The return then skips the restore() at the end, which would have no save()
        // left to match.
        p.restore();
        drawSymbol(p, Symbol::infinity, box, color);
        return;
    } else if (id == u"play.fill") {
        QPainterPath t;
        t.moveTo(3.5, 2);
        t.lineTo(14, 8);
        t.lineTo(3.5, 14);
        t.closeSubpath();
        // A thin outline in the same colour rounds the triangle's corners through its round joins
        // and adds half a unit all round.
        p.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(t);
    } else if (id == u"stop.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    } else if (id == u"forward.end.fill") {
        // Two triangles to a bar.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath a;
        a.moveTo(1, 3);
        a.lineTo(7, 8);
        a.lineTo(1, 13);
        a.closeSubpath();
        // One path can hold both triangles here, as they meet at x 7 without overlapping.
        a.moveTo(7, 3);
        a.lineTo(13, 8);
        a.lineTo(7, 13);
        a.closeSubpath();
        p.drawPath(a);
        p.fillRect(QRectF(13, 3, 2, 10), color);
    } else if (id == u"arrow.down") {
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(3.5, 9.5), QPointF(8, 14));
        p.drawLine(QPointF(12.5, 9.5), QPointF(8, 14));
    } else if (id == u"metronome.fill") {
        // A filled trapezoid with a pendulum cut out.
        QPainterPath body;
        body.moveTo(6, 1.5);
        body.lineTo(10, 1.5);
        body.lineTo(14, 14.5);
        body.lineTo(2, 14.5);
        body.closeSubpath();
        QPainterPathStroker stroker;
        stroker.setWidth(1.4);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath arm;
        arm.moveTo(8, 11.5);
        // At y 4 the body's right side is at x 10.8, so an arm ending at 11.5 cuts through it and
        // opens the edge.
        arm.lineTo(11.5, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(body.subtracted(stroker.createStroke(arm)));
        // Fills the lower end of the cut again with a dot for the pivot, twice as wide as the
        // 1.4-unit arm.
        p.drawEllipse(QPointF(8, 11.5), 1.4, 1.4);
    } else if (id == u"chevron.down.circle") {
        pen.setWidthF(1.3);
        p.setPen(pen);
        p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
        // The ring is thinner than the standard stroke and the chevron slightly thicker.
        pen.setWidthF(1.6);
        p.setPen(pen);
        QPainterPath chevron;
        chevron.moveTo(5, 6.8);
        chevron.lineTo(8, 9.8);
        chevron.lineTo(11, 6.8);
        p.drawPath(chevron);
    } else if (id == u"clock.arrow.circlepath") {
        // A clock face whose rim turns back into an arrow.
        p.drawArc(QRectF(2, 2, 12, 12), 120 * 16, 300 * 16);
        p.drawLine(QPointF(8, 5), QPointF(8, 8.3));
        p.drawLine(QPointF(8, 8.3), QPointF(10.3, 9.8));
        p.drawLine(QPointF(2.6, 1.8), QPointF(3.2, 5));
        p.drawLine(QPointF(3.2, 5), QPointF(6.3, 4.2));
    } else if (id == u"doc.on.doc") {
        // Two sheets, one behind the other.
        p.drawRoundedRect(QRectF(5, 1.5, 9, 10.5), 1.5, 1.5);
        // Only the bottom and left edges of the second sheet are drawn, stopping short where the
        // first one would cover them, so no clipping is needed.
        p.drawPolyline(QPolygonF({QPointF(11, 14.5), QPointF(2, 14.5), QPointF(2, 4.5)}));
    } else if (id == u"square.and.arrow.up") {
        // An open box and an arrow rising out of it.
        p.drawPolyline(QPolygonF({QPointF(5, 6.5), QPointF(2.5, 6.5), QPointF(2.5, 14.5), QPointF(13.5, 14.5),
                                  QPointF(13.5, 6.5), QPointF(11, 6.5)}));
        // The shaft passes through the opening in the box's top edge, which is left free from x 5
        // to 11.
        p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
        p.drawPolyline(QPolygonF({QPointF(5.3, 4.2), QPointF(8, 1.5), QPointF(10.7, 4.2)}));
    } else if (id == u"trash") {
        // A bin with its lid and handle.
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6, 2), QPointF(10, 2), QPointF(10, 4)}));
        p.drawPolyline(QPolygonF({QPointF(3.5, 4), QPointF(4.5, 14.5), QPointF(11.5, 14.5), QPointF(12.5, 4)}));
        p.drawLine(QPointF(6.8, 7), QPointF(6.8, 12));
        p.drawLine(QPointF(9.2, 7), QPointF(9.2, 12));
    } else if (id == u"plus") {
        pen.setWidthF(1.8);
        p.setPen(pen);
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
    } else if (id == u"arrow.right") {
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        p.drawLine(QPointF(9.5, 3.5), QPointF(14, 8));
        p.drawLine(QPointF(9.5, 12.5), QPointF(14, 8));
    } else if (id == u"stepper.up" || id == u"stepper.down") {
        QPainterPath tri;
        const bool up = id == u"stepper.up";
        // The two directions mirror each other about y 8: the base moves from 11 to 5 and the tip
        // from 4.5 to 11.5.
        tri.moveTo(3, up ? 11 : 5);
        tri.lineTo(13, up ? 11 : 5);
        tri.lineTo(8, up ? 4.5 : 11.5);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(tri);
    } else if (id == u"save") {
        // A tray with an arrow coming down into it.
        p.drawPolyline(QPolygonF({QPointF(1.5, 10), QPointF(1.5, 14), QPointF(14.5, 14), QPointF(14.5, 10)}));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 10.5));
        p.drawPolyline(QPolygonF({QPointF(4.5, 7), QPointF(8, 10.5), QPointF(11.5, 7)}));
    } else if (id == u"load") {
        // An arrow going up from a line.
        p.drawLine(QPointF(2, 14), QPointF(14, 14));
        p.drawLine(QPointF(8, 11), QPointF(8, 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 5.5), QPointF(8, 2), QPointF(11.5, 5.5)}));
    } else if (id == u"clock") {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawLine(QPointF(8, 8), QPointF(8, 4.2));
        p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
    } else if (id == u"exclamationmark.triangle") {
        QPainterPath tri;
        tri.moveTo(8, 1.5);
        tri.lineTo(15, 14);
        tri.lineTo(1, 14);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
        // With a round-capped pen a point becomes a dot as wide as the stroke, 1.5 units.
        p.drawPoint(QPointF(8, 11.8));
    } else if (id == u"shippingbox") {
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 10), 1.2, 1.2);
        p.drawLine(QPointF(2.5, 4.5), QPointF(4, 1.5));
        p.drawLine(QPointF(4, 1.5), QPointF(12, 1.5));
        p.drawLine(QPointF(12, 1.5), QPointF(13.5, 4.5));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 7.5));
        p.drawLine(QPointF(6, 10.5), QPointF(10, 10.5));
    } else if (id == u"gearshape") {
        // Eight teeth round a ring.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // A tooth runs from radius 5 to 7. The ring of radius 4.8 is stroked out to 5.55, so
            // the teeth join it without a gap.
            p.drawLine(QPointF(8 + std::cos(a) * 5, 8 + std::sin(a) * 5),
                       QPointF(8 + std::cos(a) * 7, 8 + std::sin(a) * 7));
        }
        p.drawEllipse(QPointF(8, 8), 4.8, 4.8);
        p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
    } else if (id == u"plus.circle" || id == u"minus.circle") {
        const bool circled = id != u"plus";
        const double arm = circled ? 3.5 : 6;
        if (circled) p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawLine(QPointF(8 - arm, 8), QPointF(8 + arm, 8));
        // The vertical stroke is all that separates the plus from the minus.
        if (id != u"minus.circle") p.drawLine(QPointF(8, 8 - arm), QPointF(8, 8 + arm));
    } else if (id == u"folder.badge.plus") {
        QPainterPath folder;
        folder.moveTo(1, 13.5);
        folder.lineTo(1, 3);
        folder.lineTo(5.5, 3);
        folder.lineTo(7, 4.8);
        // The folder's right side is left open, with its lines ending between x 8.5 and 10.5, to
        // make room for the plus centred at (12.5, 11).
        folder.lineTo(10.5, 4.8);
        folder.moveTo(1, 13.5);
        folder.lineTo(8.5, 13.5);
        folder.moveTo(1, 7);
        folder.lineTo(9, 7);
        p.drawPath(folder);
        p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 14.5));
        p.drawLine(QPointF(9, 11), QPointF(16, 11));
    } else if (id == u"music.note.house") {
        // The helper leaves the pen off and the brush set; the restore() at the end undoes both.
        drawNoteHouse(p, color);
    } else if (id == u"eye" || id == u"eye.fill") {
        drawEye(p, color, id == u"eye.fill");
    } else if (id == u"ellipsis.circle") {
        p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {4.8, 8.0, 11.2}) p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
    } else if (id == u"chevron.right") {
        p.drawPolyline(QPolygonF({QPointF(6, 3.5), QPointF(10.5, 8), QPointF(6, 12.5)}));
    } else if (id == u"chevron.down") {
        p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(8, 10.5), QPointF(12.5, 6)}));
    } else if (id == u"stack") {
        // Three squares stacked back to front.
        for (double d : {4.0, 2.0, 0.0}) p.drawRoundedRect(QRectF(1.5 + d, 5.5 - d, 9, 9), 1.2, 1.2);
    } else if (id == u"branch") {
        // One path forking into two arrows.
        p.drawLine(QPointF(8, 15), QPointF(8, 8.5));
        QPainterPath fork;
        fork.moveTo(8, 8.5);
        fork.cubicTo(8, 5.5, 4, 6, 3.5, 2.5);
        // Returns to the fork's starting point, so both arms grow from the end of the trunk.
        fork.moveTo(8, 8.5);
        fork.cubicTo(8, 5.5, 12, 6, 12.5, 2.5);
        p.drawPath(fork);
        p.drawPolyline(QPolygonF({QPointF(1.8, 4.8), QPointF(3.3, 1.8), QPointF(6.2, 3.0)}));
        // Mirrors the left arrowhead about x 8, as the right arm does the left one: 1.8 pairs with
        // 14.2 and 3.3 with 12.7.
        p.drawPolyline(QPolygonF({QPointF(9.8, 3.0), QPointF(12.7, 1.8), QPointF(14.2, 4.8)}));
    } else if (isControllerIcon(id)) {
        drawControllerIcon(p, id, color);
    } else {
        // Takes the ids that no branch above has claimed. A listed id without any drawing code
        // also ends here and draws nothing, with no warning.
        drawTourIcon(p, id, color);
    }
    p.restore();
}

} // namespace qf
