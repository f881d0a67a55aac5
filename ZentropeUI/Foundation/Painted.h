#pragma once
// The shared frame of our painted controls: one drawing routine paints the
// widget and an image alike, from the control's own size in points (so the
// deck row's scaling applies). Controls never take keyboard focus: Space and
// letter keys stay free for the shortcuts. Inside a scaled deck row a
// control paints and measures in full-size points: its widget size divided
// by the row's scale. Main thread.
#include "ZentropeUI/Foundation/ScaleScope.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace qf {

// The control drawn into a transparent image of its size (for tests and
// rendered snapshots).
template <class Control>
QImage renderControl(const Control& control, QSize size = {}) {
    if (size.isEmpty()) size = control.size().isEmpty() ? control.sizeHint() : control.size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    control.paintControl(p, QSizeF(size));
    return image;
}

template <class Base>
class Painted : public Base {
public:
    explicit Painted(QWidget* parent = nullptr) : Base(parent) { this->setFocusPolicy(Qt::NoFocus); }
    virtual void paintControl(QPainter& p, QSizeF size) const = 0;
    // The widget's size and a widget position in full-size points.
    QSizeF fullSize() const { return QSizeF(this->size()) / ScaleScope::scaleFor(this); }
    QPointF toFull(QPointF pos) const { return pos / ScaleScope::scaleFor(this); }
    // The whole control drawn at this opacity (a control shown as unavailable).
    void setDrawOpacity(double opacity) {
        if (opacity == opacity_) return;
        opacity_ = opacity;
        this->update();
    }
    double drawOpacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const double s = ScaleScope::scaleFor(this);
        p.scale(s, s);
        paintControl(p, QSizeF(this->size()) / s);
    }

private:
    double opacity_ = 1;
};
using PaintedWidget = Painted<QWidget>;
using PaintedButton = Painted<QAbstractButton>;

// A soft round glow of `color` around a circle of `diameter`, reaching
// `radius` beyond it; built once per colour and size, then drawn as an image
// (no per-frame blur effect).
class Halo {
public:
    const QImage& image(const QColor& color, double diameter, double radius) const;

private:
    mutable QImage image_;
    mutable QColor color_;
    mutable double diameter_ = -1, radius_ = -1;
};
void drawHalo(QPainter& p, const Halo& halo, QPointF centre, const QColor& color, double diameter, double radius);

// Clips a widget and its children to a rounded rectangle of its own size
// (a panel's corners); call again on every resize. Radius 0 clears the clip.
void clipToRoundedRect(QWidget* widget, double radius);
// The same with square upper corners: a widget at the bottom of a panel
// under other rows.
void clipToRoundedBottom(QWidget* widget, double radius);

// A value handed to a control: non-finite values become the nearest valid
// one (NaN the centre or lower end), then clamped.
double saneValue(double v, double lower, double upper, double nanValue);

// Blurs the alpha channel of `image` in place (three box passes each way,
// close to a Gaussian of `radius`); the colour becomes black. For shadows
// and glows built once per size.
void blurAlpha(QImage& image, int radius);

} // namespace qf
