#pragma once
// A full-width strip, 9 points high, with a small capsule in its middle,
// dragged up and down to resize what it separates. The vertical-resize
// cursor belongs to the handle itself, so it goes away with the handle
// even when the handle is hidden or removed under the pointer.
#include <QWidget>
#include <functional>

namespace qf {

class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 9;

    // onDrag gets the vertical travel since the press, positive downward;
    // onEnd follows a drag; onReset answers a double-click.
    ResizeHandle(const QString& help, std::function<void(double)> onDrag, std::function<void()> onEnd,
                 std::function<void()> onReset, QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    QSize sizeHint() const override { return QSize(44, height); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    std::function<void(double)> onDrag_;
    std::function<void()> onEnd_;
    std::function<void()> onReset_;
    bool hovering_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_; // global
};

} // namespace qf
