#pragma once
// A small on/off switch with its label beside it, on the left. setOn shows a
// model's value; a click flips it and calls onToggled (the model writes
// back). Dimmed and inert while disabled. Main thread.
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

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
    // The track's colour while on (the system blue unless set) and the label's font (11 medium).
    void setTint(ThemeColor tint);
    void setLabelFont(const QFont& font);
    QColor tint() const { return tint_(); }

    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QFont font_;
    ThemeColor tint_{Theme::systemBlue};
};

} // namespace qf
