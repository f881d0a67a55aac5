/*
 * Measures a card's texts and paints them as one centred stack over a dark fill. texts builds the
 * blocks for a width and layout stacks their sizes around the area's centre. paint uses both with
 * the same area, so the drawn blocks match the rectangles.
 */
#include "ZentropeUI/Harness/TitleCard.h"

#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/CentredText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace qf::tutorial {

// Named, not anonymous, and used inside each function only: the folder's
// files share unity batches.
namespace cardparts {

constexpr double kSpacing = 14;

QFont brandFont() {
    QFont f = Theme::font(14, Theme::Weight::heavy);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    return f;
}
QFont titleFont() { return Theme::font(46, Theme::Weight::bold); }
QFont subtitleFont() { return Theme::font(20, Theme::Weight::medium); }
QString brand() { return QStringLiteral("QUILLFEN PRO"); }

struct Texts {
    CentredText brand, title;
    std::optional<CentredText> subtitle;
};

Texts texts(const Card& card, double width) {
    Texts t{CentredText(brand(), brandFont(), width), CentredText(card.title, titleFont(), width), std::nullopt};
    if (card.subtitle) t.subtitle.emplace(*card.subtitle, subtitleFont(), width);
    return t;
}

} // namespace cardparts

TitleCard::Layout TitleCard::layout(const QRectF& area) const {
    using namespace cardparts;
    const Texts t = texts(card_, area.width());
    // With heights of 20, 50 and 30 the stack is 20 + 14 + 50 + 14 + 30 = 128 high and starts 64
    // above the centre.
    double h = t.brand.size().height() + kSpacing + t.title.size().height();
    if (t.subtitle) h += kSpacing + t.subtitle->size().height();
    double y = area.center().y() - h / 2;
    // Each call moves y past the block it placed, so the calls must run from top to bottom.
    const auto place = [&](const CentredText& text) {
        const QRectF r(area.center().x() - text.size().width() / 2, y, text.size().width(), text.size().height());
        y += text.size().height() + kSpacing;
        return r;
    };
    Layout l;
    l.brand = place(t.brand);
    l.title = place(t.title);
    if (t.subtitle) l.subtitle = place(*t.subtitle);
    return l;
}

void TitleCard::paint(QPainter& p, const QRectF& area) const {
    using namespace cardparts;
    // Saved so that the text hint does not outlast the card on the owner's painter.
    p.save();
    p.fillRect(area, QColor::fromRgbF(0, 0, 0, 0.88f));
    p.setRenderHint(QPainter::TextAntialiasing);
    const Texts t = texts(card_, area.width());
    const Layout l = layout(area);
    t.brand.draw(p, l.brand.topLeft(), Theme::deckA());
    t.title.draw(p, l.title.topLeft(), Qt::white);
    // Both optionals follow card_.subtitle, so they are present or absent together.
    if (t.subtitle && l.subtitle) t.subtitle->draw(p, l.subtitle->topLeft(), QColor::fromRgbF(1, 1, 1, 0.75f));
    p.restore();
}

} // namespace qf::tutorial
