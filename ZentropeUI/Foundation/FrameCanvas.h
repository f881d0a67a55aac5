#pragma once
// A drawing that follows the frame clock: repainted on its ticks unless its
// window is not exposed (minimised or unmapped). Transparent for the mouse;
// assistive technology reads it as static text with the provider's value.
// The rate is fixed when the canvas is made. Main thread.
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QPainter>
#include <QWidget>
#include <functional>

namespace qf {

class FrameCanvas : public QWidget, public FrameTickTarget {
    // Named for the developer's view-tree dump, which matches class names.
    Q_OBJECT

public:
    using Draw = std::function<void(QPainter&, QSizeF)>;
    using ValueProvider = std::function<QString()>;

    FrameCanvas(FrameClock::Rate rate, Draw draw, ValueProvider accessibilityValue = {}, QWidget* parent = nullptr,
                FrameClock& clock = FrameClock::shared());
    ~FrameCanvas() override;

    void setDraw(Draw draw);
    void setValueProvider(ValueProvider provider);
    QString accessibleValue() const { return provider_ ? provider_() : QString(); }
    bool hasValueProvider() const { return bool(provider_); }

    void frameTick() override;
    // Ticks that asked for a repaint (for tests).
    int redrawRequests() const { return redrawRequests_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    FrameClock& clock_;
    Draw draw_;
    ValueProvider provider_;
    int redrawRequests_ = 0;
};

} // namespace qf
