#pragma once
// The colour editor of one palette role: the hue and saturation wheel, the
// brightness bar, the preview, the HEX field, "Reset to Default" and the
// swatches. Drags change only the working colour; a release, a HEX submit,
// a swatch or the reset hands one text to onChange. Main thread.
#include "ZentropeUI/Skins/ThemeEditorRules.h"

#include <QWidget>
#include <functional>

class QLineEdit;
class QLabel;
class QPushButton;

namespace qf {

// The wheel: a conic hue gradient clockwise from the right, white toward
// the centre, a black veil for the brightness, the marker. Presses inside
// the disc start a drag; the release commits.
class ColorWheel : public QWidget {
public:
    explicit ColorWheel(QWidget* parent = nullptr);
    void setColor(HexColor::HSB hsb);
    HexColor::HSB color() const { return hsb_; }
    std::function<void(double hue, double saturation)> onMove;
    std::function<void()> onCommit;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void follow(QPointF p);
    HexColor::HSB hsb_;
    bool dragging_ = false;
};

// Black to the hue at full brightness, with a white handle at the value.
class BrightnessBar : public QWidget {
public:
    explicit BrightnessBar(QWidget* parent = nullptr);
    void setColor(HexColor::HSB hsb);
    std::function<void(double value)> onMove;
    std::function<void()> onCommit;
    double handleX() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    HexColor::HSB hsb_;
    bool dragging_ = false;
};

class ColorEditor : public QWidget {
public:
    ColorEditor(ThemePalette::Role role, QString hex, std::function<void(QString)> onChange, QWidget* parent = nullptr);

    ThemePalette::Role role() const { return role_; }
    const ColorEditorState& state() const { return state_; }
    // The store's text for the role, after any change.
    void setHex(const QString& hex);

    ColorWheel* wheel() const { return wheel_; }
    BrightnessBar* bar() const { return bar_; }
    QLineEdit* hexField() const { return field_; }
    QLabel* hint() const { return hint_; }
    QPushButton* resetButton() const { return reset_; }
    QWidget* swatch(int i) const { return swatches_.at(std::size_t(i)); }
    QWidget* preview() const { return preview_; }

private:
    void refresh();
    void commit(const QString& text);

    ThemePalette::Role role_;
    ColorEditorState state_;
    std::function<void(QString)> onChange_;
    ColorWheel* wheel_;
    BrightnessBar* bar_;
    QWidget* preview_;
    QLineEdit* field_;
    QWidget* fieldBorder_;
    QLabel* hint_;
    QPushButton* reset_;
    std::vector<QWidget*> swatches_;
};

} // namespace qf
