#pragma once
// A white ring that grows from 0.6 to 2.6 times its 26 points while fading
// out, once, over 0.6 s (ease-out). Its identity is a serial: a new one
// replays it from the start, the same one leaves it alone. Painted by its
// owner (the tutorial overlay, the drawn controller panel). Main thread.
#include <QObject>
#include <QPointF>
#include <QVariantAnimation>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace qf::tutorial {

class TapRipple : public QObject {
    Q_OBJECT
public:
    // `repaint` runs on every animation frame.
    explicit TapRipple(std::function<void()> repaint, QObject* parent = nullptr);

    // Replays when `identity` differs from the current one; none removes it.
    void setIdentity(std::optional<std::int64_t> identity);
    std::optional<std::int64_t> identity() const { return identity_; }

    // Draws the ring centred on `centre` (nothing once it has faded out).
    void paint(QPainter& painter, QPointF centre) const;

    bool isRunning() const;
    // The eased progress, 0 … 1 (1 once finished).
    double progress() const;
    QVariantAnimation& animation() { return animation_; }

private:
    std::optional<std::int64_t> identity_;
    QVariantAnimation animation_;
    bool grown_ = false;
};

} // namespace qf::tutorial
