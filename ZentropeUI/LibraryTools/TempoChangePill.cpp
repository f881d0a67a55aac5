/*
 * Turns a transition rating into a small coloured capsule. look() gathers the text, fill and
 * tooltip without drawing, width() measures that text, and paint() draws it, so a caller can lay
 * out and test a pill with the very width that is painted.
 */
#include "ZentropeUI/LibraryTools/TempoChangePill.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <charconv>
#include <cmath>

namespace qf::TempoChangePill {

QString text(double changePercent) {
    // Room for any finite double in fixed notation.
    char buffer[400];
    // A negative number brings its own minus from to_chars, so only the plus is added by hand. 0.0
    // gives "+0.0%", while -0.04 keeps its sign bit and gives "-0.0%". No terminator is written,
    // hence the explicit length below.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, changePercent, std::chars_format::fixed, 1);
    QString s = std::signbit(changePercent) ? QString() : QStringLiteral("+");
    if (ec == std::errc()) s += QString::fromLatin1(buffer, int(end - buffer));
    return s + u'%';
}

Look look(const TransitionRating& rating) {
    Look l;
    l.text = text(rating.tempoChangePercent());
    switch (rating.level()) {
    case TransitionRating::Level::easy: l.fill = Theme::play(); break;
    case TransitionRating::Level::moderate: l.fill = Theme::warning; break;
    case TransitionRating::Level::hard: l.fill = Theme::systemRed; break;
    }
    l.tooltip = rating.level() == TransitionRating::Level::hard
                    ? QStringLiteral("Too far to mix cleanly \u2014 use a Mix Transition (Bridge) track")
                    : QStringLiteral("Tempo change needed to beatmatch");
    return l;
}

const QFont& font() {
    static const QFont f = Theme::font(11, Theme::Weight::bold);
    return f;
}

// Rounds the text up to whole points before the padding: an advance of 33.4 gives 34 + 12 = 46.
double width(const Look& look) { return std::ceil(QFontMetricsF(font()).horizontalAdvance(look.text)) + 2 * padding; }

// The painter's state is saved and restored, so the caller's font, pen and hints survive.
double paint(QPainter& p, QPointF leftCentre, const Look& look) {
    const double w = width(look);
    const QRectF r(leftCentre.x(), leftCentre.y() - height / 2, w, height);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(r, height / 2, height / 2);
    p.fillPath(capsule, look.fill);
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, look.text);
    p.restore();
    return w;
}

} // namespace qf::TempoChangePill
