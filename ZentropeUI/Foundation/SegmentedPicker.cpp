#include "ZentropeUI/Foundation/SegmentedPicker.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr double segmentGlyph = 11;
constexpr double segmentGlyphGap = 4;
constexpr double segmentPadding = 10;

} // namespace

SegmentedPicker::SegmentedPicker(std::vector<Segment> segments, QWidget* parent)
    : PaintedWidget(parent), segments_(std::move(segments)), font_(Theme::font(11, Theme::Weight::medium)) {}

void SegmentedPicker::setSelected(int index) {
    if (index < -1 || index >= count()) index = -1;
    if (index == selected_) return;
    selected_ = index;
    update();
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetricsF m(font_);
    double widest = 0;
    for (const Segment& s : segments_)
        widest = std::max(widest, m.horizontalAdvance(s.text) + (s.symbol ? segmentGlyph + segmentGlyphGap : 0));
    return {int(std::ceil((widest + 2 * segmentPadding) * std::max(count(), 1))), int(height)};
}

QRectF SegmentedPicker::segmentRect(int i, QSizeF size) const {
    const double w = size.width() / std::max(count(), 1);
    return {i * w, 0, w, size.height()};
}

int SegmentedPicker::segmentAt(QPointF pos) const {
    const QSizeF size = fullSize();
    if (pos.y() < 0 || pos.y() > size.height() || pos.x() < 0 || pos.x() > size.width() || count() == 0) return -1;
    return std::clamp(int(pos.x() / (size.width() / count())), 0, count() - 1);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton ? segmentAt(toFull(e->position())) : -1;
    update();
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* e) {
    const int at = segmentAt(toFull(e->position()));
    const int pressed = std::exchange(pressed_, -1);
    update();
    if (pressed < 0 || at != pressed) return;
    setSelected(at);
    if (onChosen) onChosen(at);
}

void SegmentedPicker::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    PaintedWidget::changeEvent(e);
}

void SegmentedPicker::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    const QRectF whole(QPointF(0.5, 0.5), size - QSizeF(1, 1));
    const double r = 6;
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Theme::panelIsLight() ? QColor(0, 0, 0, 18) : QColor(0, 0, 0, 90));
    p.drawRoundedRect(whole, r, r);
    const QFontMetricsF m(font_);
    p.setFont(font_);
    for (int i = 0; i < count(); ++i) {
        const QRectF box = segmentRect(i, size);
        const bool chosen = i == selected_;
        if (chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::panelIsLight() ? QColor(255, 255, 255) : QColor::fromRgbF(1, 1, 1, 0.16f));
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), r - 2, r - 2);
        } else if (i > 0 && i - 1 != selected_) {
            p.setPen(QPen(Theme::stroke, 1));
            p.drawLine(QPointF(box.left(), box.top() + 5), QPointF(box.left(), box.bottom() - 5));
        }
        const Segment& s = segments_[std::size_t(i)];
        const QColor ink = chosen || i == pressed_ ? Theme::text() : Theme::labelText();
        const double textW = m.horizontalAdvance(s.text);
        const double total = textW + (s.symbol ? segmentGlyph + segmentGlyphGap : 0);
        double x = box.center().x() - total / 2;
        if (s.symbol) {
            drawSymbol(p, *s.symbol, QRectF(x, box.center().y() - segmentGlyph / 2, segmentGlyph, segmentGlyph), ink);
            x += segmentGlyph + segmentGlyphGap;
        }
        p.setPen(ink);
        p.drawText(QRectF(x, box.top(), std::min(textW + 1, box.right() - x), box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s.text);
    }
    p.restore();
}

} // namespace qf
