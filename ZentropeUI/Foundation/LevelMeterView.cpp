/*
 * Draws a level bar with an optional clip light and keeps it in step with a model. A notice from
 * the attached model calls update, and the paint event that follows reads the current level and
 * clip state and passes them to draw. The drawing keeps no state between calls, so it needs no
 * widget.
 */
#include "ZentropeUI/Foundation/LevelMeterView.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

void fillRounded(QPainter& p, const QRectF& r, double rx, double ry, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(r, rx, ry);
    p.fillPath(path, color);
}

QLinearGradient barGradient(QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    const QColor play = Theme::play(); // read at every draw: a theme change shows next redraw
    // The stops span the whole bar, not the lit part, so a colour marks a fixed level: plain up to
    // -32 dBFS, yellow at -16 and red at 0.
    g.setColorAt(0, play);
    g.setColorAt(1.0 / 3, play);
    g.setColorAt(2.0 / 3, Theme::systemYellow);
    g.setColorAt(1, Theme::systemRed);
    return g;
}

const QColor kBackground = QColor::fromRgbF(0, 0, 0, 0.7f);
constexpr double kLight = 5, kGap = 1;

} // namespace

double LevelMeterView::fill(float level) {
    // The floor keeps the logarithm finite. A level of 1 gives 1, 0.5 is about -6 dB and gives
    // 0.875, and the floor is -100 dB, which gives a negative share. Levels above 1 exceed 1, so
    // draw caps them.
    if (!(level > 0.00001f)) level = 0.00001f; // also NaN
    return (20 * std::log10(double(level)) + 48) / 48;
}

void LevelMeterView::draw(QPainter& p, QSizeF size, float level, bool clipping) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    p.save();
    p.setPen(Qt::NoPen);
    if (w > h) {
        const double r = std::min(h / 2, 2.0);
        const double barW = clipping ? w - kLight - 2 : w;
        fillRounded(p, QRectF(0, 0, barW, h), r, r, kBackground);
        if (clipping) fillRounded(p, QRectF(w - kLight, 0, kLight, h), r, r, Theme::systemRed);
        const double f = std::min(fill(level), 1.0);
        if (f > 0) {
            // Clipping reveals part of a full-length gradient; shortening the gradient instead
            // would shift its colours with the level.
            p.setClipRect(QRectF(0, 0, f * barW, h));
            p.fillRect(QRectF(0, 0, barW, h), barGradient(QPointF(0, 0), QPointF(barW, 0)));
        }
    } else {
        const double r = std::min(w / 2, 2.0);
        if (clipping) {
            fillRounded(p, QRectF(0, 0, w, kLight), r, 2, Theme::systemRed);
            p.translate(0, kLight + kGap);
            // Draws the rest of the meter below the light. Passing false limits this to one nested
            // call, and a height of 6 or less leaves just the light.
            draw(p, QSizeF(w, h - kLight - kGap), level, false);
            p.restore();
            return;
        }
        fillRounded(p, QRectF(0, 0, w, h), r, 2, kBackground);
        const double f = std::min(fill(level), 1.0);
        if (f > 0) {
            p.setClipRect(QRectF(0, h * (1 - f), w, h * f));
            p.fillRect(QRectF(0, 0, w, h), barGradient(QPointF(0, h), QPointF(0, 0)));
        }
    }
    p.restore();
}

LevelMeterView::LevelMeterView(LevelMeterModel* meter, QWidget* parent) : QWidget(parent) {
    // Not transparent for the mouse: the meter takes its tooltip's events.
    // Presses, moves and the wheel are left ignored, so they go on to the
    // view beneath (the channel strip).
    setFocusPolicy(Qt::NoFocus);
    hideFromAccessibility(this);
    if (meter) attach(meter);
}

LevelMeterView::~LevelMeterView() {
    // The model may be destroyed first, in which case the pointer is already null.
    if (meter_) meter_->removeObserver(this);
}

void LevelMeterView::attach(LevelMeterModel* meter) {
    if (meter_ == meter) return;
    if (meter_) meter_->removeObserver(this);
    meter_ = meter;
    if (meter) {
        QPointer<LevelMeterView> self(this);
        meter->observe(this, [self] {
            if (self) self->update();
        });
    }
    // Repaints at once, since a new model may not send a notice until its level changes.
    update();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QSizeF(size()), meter_ ? meter_->level() : 0.0f, meter_ ? meter_->isClipping() : false);
}

} // namespace qf
