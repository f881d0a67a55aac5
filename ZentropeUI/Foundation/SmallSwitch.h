#pragma once
// A small on/off switch with its label beside it, on the left. setOn shows a
// model's value; a click flips it and calls onToggled (the model writes
// back). Dimmed and inert while disabled. Main thread.
#include "ZentropeUI/Foundation/Painted.h"

#include <QFont>
#include <functional>

namespace qf {

class SmallSwitch : public PaintedButton {
public:
    static constexpr double trackWidth = 26;
    static constexpr double trackHeight = 15;

    explicit SmallSwitch(const QString& label, QWidget* parent = nullptr);
    bool isOn() const { return isChecked(); }
    void setOn(bool on);
    std::function<void(bool on)> onToggled;

    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QFont font_;
};

} // namespace qf
