/*
 * Draws a capsule button that mirrors the hub's connected device and toggles a popover holding the
 * controller panel. refresh copies the hub's state into text_ and connected_, and sizing and
 * painting read those copies, not the hub. The panel and popover come into being at the first
 * press and are reused after that. A request for the learn window travels through the hub: the
 * button only raises a flag there.
 */
#include "ZentropeUI/Controllers/ControllerStatusButton.h"

#include "Controller/ControllerManager.h"
#include "ZentropeUI/Controllers/ControllerPanel.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace qf {

namespace {

QFont statusPillFont() { return Theme::font(10, Theme::Weight::bold); }

} // namespace

ControllerStatusButton::ControllerStatusButton(ControllerManager& controllers, QWidget* parent)
    : PaintedButton(parent), controllers_(&controllers) {
    setToolTip(QStringLiteral("MIDI controller status"));
    connect(this, &QAbstractButton::clicked, this, &ControllerStatusButton::togglePanel);
    connect(&controllers, &ObservableObject::changed, this, &ControllerStatusButton::refresh);
    refresh();
}

// The popover is created without a parent, so the button must delete it. Before the first press
// the pointer is null and delete does nothing.
ControllerStatusButton::~ControllerStatusButton() { delete popover_; }

void ControllerStatusButton::refresh() {
    if (!controllers_) return;
    const auto& device = controllers_->connectedDevice();
    const QString text = device ? QString::fromUtf8(device->data(), qsizetype(device->size())) : QStringLiteral("No controller");
    const bool connected = device.has_value();
    // The first call always gets past this, since text_ starts empty and connected_ false: even
    // with no device, "No controller" differs from the empty text.
    if (text == text_ && connected == connected_) return;
    const bool resized = text != text_;
    text_ = text;
    connected_ = connected;
    setText(text_);
    setAccessibleName(text_);
    if (resized) updateGeometry(); // the header's refresh then places the new width
    update();
}

double ControllerStatusButton::textWidth() const {
    return std::min(QFontMetricsF(statusPillFont()).horizontalAdvance(text_), textLimit);
}

QString ControllerStatusButton::shownText() const {
    const QFontMetricsF metrics(statusPillFont());
    if (metrics.horizontalAdvance(text_) <= textLimit) return text_;
    return metrics.elidedText(text_, Qt::ElideMiddle, textLimit);
}

QSize ControllerStatusButton::sizeHint() const {
    // Everything but the text takes 9 + 12 + 5 + 5 + 6 + 9 = 46, so a text 60.3 wide gives 46 + 61
    // = 107, and the limit of 180 caps the pill at 226.
    const double w = padding + glyphSide + gap + std::ceil(textWidth()) + gap + dotSide + padding;
    return {int(std::ceil(w)), pillHeight};
}

QPointF ControllerStatusButton::dotCentre(QSizeF size) const {
    // For the widest pill, 226 by 22, this gives x = 226 - 9 - 3 = 214 and y = 11.
    return {size.width() - padding - dotSide / 2, size.height() / 2};
}

void ControllerStatusButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (isDown()) p.setOpacity(0.7);
    const QRectF r(QPointF(0, 0), size);
    QPainterPath capsule;
    capsule.addRoundedRect(r, size.height() / 2, size.height() / 2);
    p.fillPath(capsule, Theme::panelRaised());
    const QColor ink = connected_ ? Theme::text() : Theme::dimText();
    const double cy = size.height() / 2;
    double x = padding;
    drawIcon(p, u"dial.medium.fill", QRectF(x, cy - glyphSide / 2, glyphSide, glyphSide), ink);
    x += glyphSide + gap;
    p.setFont(statusPillFont());
    p.setPen(ink);
    const double textW = std::ceil(textWidth());
    p.drawText(QRectF(x, 0, textW + 1, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    p.setPen(Qt::NoPen);
    p.setBrush(connected_ ? Theme::play() : Theme::dimText());
    p.drawEllipse(dotCentre(size), dotSide / 2, dotSide / 2);
    p.restore();
}

void ControllerStatusButton::togglePanel() {
    if (!controllers_) return;
    if (!popover_) {
        panel_ = new ControllerPanel(*controllers_, [this] { openLearnWindow(); });
        popover_ = new Popover(panel_);
    }
    if (popover_->isOpen()) {
        popover_->close();
        return;
    }
    // The press outside that closed it was this button's.
    if (popover_->closedByThisPress()) return;
    panel_->applyInks();
    panel_->refresh();
    popover_->openBelow(this);
}

void ControllerStatusButton::openLearnWindow() {
    if (popover_ && popover_->isOpen()) popover_->close();
    if (controllers_ && !controllers_->isLearnWindowShown()) controllers_->isLearnWindowShown = true;
}

} // namespace qf
