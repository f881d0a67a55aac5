/*
 * Builds a labelled switch on a checkable button, whose checked state is the only record of on and
 * off. A click flips that state and then reports it through onToggled, while setOn changes it
 * silently, so a model can write back without a loop. The track is pinned to the right edge and
 * the label takes the rest.
 */
#include "ZentropeUI/Foundation/SmallSwitch.h"

#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <cmath>

namespace qf {

namespace {
constexpr double switchLabelGap = 6;
}

SmallSwitch::SmallSwitch(const QString& label, QWidget* parent)
    : PaintedButton(parent), font_(Theme::font(11, Theme::Weight::medium)) {
    setText(label);
    setCheckable(true);
    setAccessibleName(label);
    // clicked comes after the button has flipped, so `on` is the new state.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) {
        if (onToggled) onToggled(on);
    });
}

void SmallSwitch::setOn(bool on) {
    if (on == isChecked()) return;
    // Blocks the button's toggled signal too, so nothing connected to it takes a model's update
    // for a user's action.
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

void SmallSwitch::setTint(ThemeColor tint) {
    tint_ = std::move(tint);
    update();
}

void SmallSwitch::setLabelFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

QSize SmallSwitch::sizeHint() const {
    // The gap counts only with a label: text 40 wide needs 40 + 6 + 26 = 72, and an empty label
    // just 26.
    const double textW = text().isEmpty() ? 0 : QFontMetricsF(font_).horizontalAdvance(text()) + switchLabelGap;
    return {int(std::ceil(textW + trackWidth)), int(std::ceil(std::max(trackHeight, QFontMetricsF(font_).height())))};
}

void SmallSwitch::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (!isEnabled()) p.setOpacity(p.opacity() * disabledOpacity);
    const double textW = size.width() - trackWidth;
    if (!text().isEmpty()) {
        p.setFont(font_);
        p.setPen(Theme::text());
        p.drawText(QRectF(0, 0, textW - switchLabelGap, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
    }
    const QRectF track(textW, (size.height() - trackHeight) / 2, trackWidth, trackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint_() : (Theme::panelIsLight() ? QColor(0, 0, 0, 40) : QColor(255, 255, 255, 45)));
    p.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    const double knob = trackHeight - 4;
    // The knob is 11 across with 2 around it. In a 72-wide switch the track runs from 46 to 72, so
    // the knob covers 48 to 59 when off and 59 to 70 when on.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    p.restore();
}

} // namespace qf
