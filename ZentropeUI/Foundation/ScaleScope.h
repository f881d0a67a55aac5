#pragma once
// The deck row is laid out at full size and drawn scaled by one factor
// about its top-left corner. Every widget inside reads the factor from the
// nearest ScaleScope above it: its size hint is multiplied by it, it paints
// under scale(s, s) and it divides mouse positions by it. Popups opened
// from the row are not scaled. Main thread.
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QWidget;

namespace qf {

class ScaleScope : public QObject {
    Q_OBJECT
public:
    // Installs itself on `host`: widgets below `host` find it.
    explicit ScaleScope(QWidget* host);

    double scale() const { return scale_; }
    void setScale(double s);

    // The scope of the nearest ancestor of `w` (or `w` itself); none outside a row.
    static ScaleScope* of(const QWidget* w);
    // The factor that applies to `w`: 1 outside any scope.
    static double scaleFor(const QWidget* w);

    QSize scaled(QSize fullSize) const;
    QRect scaled(const QRectF& full) const;
    QPointF toFull(QPointF onScreen) const { return onScreen / scale_; }
    // Paints that follow draw in full-size coordinates.
    void apply(QPainter& painter) const { painter.scale(scale_, scale_); }

signals:
    void scaleChanged(double scale);

private:
    double scale_ = 1;
};

} // namespace qf
