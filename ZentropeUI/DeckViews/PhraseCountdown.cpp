/*
 * Paints and speaks one readout, worked out from a track's section list and the playhead time. The
 * constructor gives the canvas a drawing closure and a spoken-value closure; each reads the deck's
 * structure and time afresh and passes them to a static function that keeps no state. Because
 * those functions replace a time that isn't finite with 0 themselves, they can also be called
 * directly with any double.
 */
#include "ZentropeUI/DeckViews/PhraseCountdown.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QPointer>
#include <cmath>

namespace qf {

namespace {

// The view need not end in a zero byte, so its length goes along with the pointer.
QString labelOf(SectionKind kind) {
    const std::string_view text = label(kind);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QFont& countdownFont() {
    static const QFont f = Theme::font(10, Theme::Weight::semibold); // the family's digits are tabular
    return f;
}

double timeOf(const DeckViewModel* deck) {
    if (!deck) return 0;
    const double t = deck->currentTime();
    return std::isfinite(t) ? t : 0;
}

} // namespace

PhraseCountdown::PhraseCountdown(DeckViewModel& deck, QWidget* parent, FrameClock& clock)
    : FrameCanvas(FrameClock::Rate::quarterRate, {}, {}, parent, clock) {
    // The closures may outlive the deck. The guarded pointer turns null when the deck is
    // destroyed, and then nothing is drawn and the spoken value is empty.
    QPointer<DeckViewModel> d(&deck);
    setDraw([d](QPainter& p, QSizeF size) {
        if (d && d->structure->has_value()) draw(p, size, *d->structure(), timeOf(d));
    });
    setValueProvider([d] {
        return d && d->structure->has_value() ? spoken(*d->structure(), timeOf(d)) : QString();
    });
    // Seen by the pointer for its tooltip; its mouse events are left
    // unaccepted, so they go on to the waveform.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setToolTip(QStringLiteral("The section playing, and how many bars until the next one"));
    setFixedSize(int(width), int(height));
}

QString PhraseCountdown::spoken(const TrackStructure& structure, double time) {
    const double t = std::isfinite(time) ? time : 0;
    const auto current = structure.section(t);
    QString text = current ? labelOf(current->kind) : QStringLiteral("No section");
    if (const auto next = structure.next(t))
        text += QStringLiteral(", ") + QString::number(next->bars) + QStringLiteral(" bars to ") +
                labelOf(next->section.kind);
    return text;
}

void PhraseCountdown::draw(QPainter& p, QSizeF size, const TrackStructure& structure, double time) {
    const double w = size.width(), h = size.height();
    // Written as a negated test so that a NaN size returns too.
    if (!(w > 0 && h > 0)) return;
    const double t = std::isfinite(time) ? time : 0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.78f));
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);

    const QFontMetricsF m(countdownFont());
    p.setFont(countdownFont());
    // Centres the line's full height, then steps down to its baseline: with h 19, ascent 10 and
    // descent 3 that is 9.5 - 6.5 + 10 = 13.
    const double baseline = h / 2 - (m.ascent() + m.descent()) / 2 + m.ascent();
    double x = 7;
    // Each piece starts where the one before it ended, so the order of the calls is the order on
    // screen.
    const auto put = [&](const QString& text, const QColor& color) {
        p.setPen(color);
        p.drawText(QPointF(x, baseline), text);
        x += m.horizontalAdvance(text);
    };
    // Without a current section the word depends on the time: before the structure's start it is
    // START, at any other time END.
    if (const auto current = structure.section(t))
        put(labelOf(current->kind).toUpper(), Theme::sectionColor(current->kind));
    else
        put(t < structure.start() ? QStringLiteral("START") : QStringLiteral("END"), Theme::labelText());
    if (const auto next = structure.next(t)) {
        const QColor ink = Theme::panelIsLight() ? QColor::fromRgbF(0, 0, 0, 0.7f) : QColor::fromRgbF(1, 1, 1, 0.7f);
        put(QStringLiteral(" \u00b7 ") + QString::number(next->bars) + QStringLiteral(" \u2192 "), ink);
        put(labelOf(next->section.kind).toUpper(), Theme::sectionColor(next->section.kind));
    }
    p.restore();
}

} // namespace qf
