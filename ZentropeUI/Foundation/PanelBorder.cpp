#include "ZentropeUI/Foundation/PanelBorder.h"

#include "ZentropeUI/Foundation/ScaleScope.h"

#include <QPainter>

namespace qf {

PanelBorder::PanelBorder(double radius, std::function<QColor()> color, std::function<double()> lineWidth,
                         QWidget* parent)
    : QWidget(parent), radius_(radius), color_(std::move(color)), lineWidth_(std::move(lineWidth)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("panelBorder"));
}

void PanelBorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    const QRectF card(QPointF(0, 0), QSizeF(size()) / s);
    const double lineWidth = lineWidth_ ? lineWidth_() : 1;
    p.setPen(QPen(color_ ? color_() : QColor(), lineWidth));
    p.setBrush(Qt::NoBrush);
    const double in = lineWidth / 2; // the outline inside the edge
    p.drawRoundedRect(card.adjusted(in, in, -in, -in), radius_ - in, radius_ - in);
}

} // namespace qf
