#include "ZentropeUI/Harness/SB2Panel.h"

#include "ZentropeUI/Harness/TapRipple.h"
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"

#include <QPainter>

namespace qf::tutorial {

QColor SB2Panel::on() { return overlay::ring(); }

const std::vector<SB2Panel::Control>& SB2Panel::controls() {
    static const std::vector<Control> all;
    return all;
}

SB2Panel::SB2Panel(std::function<void()> repaint, QObject* parent) : QObject(parent), repaint_(std::move(repaint)) {}
SB2Panel::~SB2Panel() = default;

void SB2Panel::setLit(const QSet<QString>& lit) { lit_ = lit; }
void SB2Panel::setFlash(const std::optional<Tap>& flash) { flash_ = flash; }
void SB2Panel::setHint(const std::optional<QString>& hint) { hint_ = hint; }
QRectF SB2Panel::bodyRect() const { return {}; }
QRectF SB2Panel::hintRect(const QString&) const { return {}; }
int SB2Panel::labelPixelSize(const Control&) { return 0; }
std::optional<QRectF> SB2Panel::controlRect(const QString&) const { return std::nullopt; }
void SB2Panel::paint(QPainter&) const {}
QImage SB2Panel::render(double) const { return {}; }
void SB2Panel::finishAnimations() {}
void SB2Panel::paintKey(QPainter&, const Control&, QPointF) const {}
double SB2Panel::litLevel(const QString&) const { return 0; }

} // namespace qf::tutorial
