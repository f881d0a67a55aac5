/*
 * Paints a widget through a function supplied by its owner, at the pace of a frame clock. The
 * constructor registers the canvas and the destructor removes it, so the clock must outlive it. A
 * tick only requests an update; Qt delivers the paint event later, and the draw function runs
 * there. Accessibility reads the value provider on demand, apart from the ticks.
 */
#include "ZentropeUI/Foundation/FrameCanvas.h"

#include "ZentropeUI/Harness/DevFlags.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>

namespace qf {

namespace {

class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(FrameCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<FrameCanvas*>(widget())->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!static_cast<FrameCanvas*>(widget())->hasValueProvider()) s.invisible = true; // no element
        return s;
    }
};

QAccessibleInterface* canvasFactory(const QString&, QObject* object) {
    // A null answer lets Qt go on to its other accessibility factories for objects that are not
    // canvases.
    if (auto* canvas = dynamic_cast<FrameCanvas*>(object)) return new CanvasAccessible(canvas);
    return nullptr;
}

} // namespace

FrameCanvas::FrameCanvas(FrameClock::Rate rate, Draw draw, ValueProvider accessibilityValue, QWidget* parent,
                         FrameClock& clock)
    : QWidget(parent), clock_(clock), draw_(std::move(draw)), provider_(std::move(accessibilityValue)) {
    // The static runs its comma expression once per process, so a second canvas does not install
    // the factory again.
    static const bool installed = (QAccessible::installFactory(canvasFactory), true);
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    clock_.add(this, rate);
}

FrameCanvas::~FrameCanvas() { clock_.remove(this); }

void FrameCanvas::setDraw(Draw draw) {
    draw_ = std::move(draw);
    update();
}

void FrameCanvas::setValueProvider(ValueProvider provider) { provider_ = std::move(provider); }

void FrameCanvas::frameTick() {
    const QWidget* top = window();
    // The handle is null until the window has a native one; such a tick still counts and requests
    // a repaint.
    const QWindow* handle = top ? top->windowHandle() : nullptr;
    // Minimised or unmapped: skip the redraw, unless a tutorial is being
    // recorded, whose window recording must never freeze.
    if (handle && !handle->isExposed() && !DevFlags::tutorial()) return;
    ++redrawRequests_;
    update();
}

void FrameCanvas::paintEvent(QPaintEvent*) {
    if (!draw_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw_(p, QSizeF(size()));
}

} // namespace qf
