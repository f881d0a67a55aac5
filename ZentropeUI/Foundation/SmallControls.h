#pragma once
// Small controls several tabs share: a line of outside text elided at the
// right, the small busy spinners, the stem chip, the thin value slider and
// its captioned form, the button that opens a menu built when it opens, the
// borderless text button, and the glow of a rounded rectangle. Painted in full-size points like every control. Main
// thread.
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace qf {

// An outside name as a menu item's or button's text: "&" shows as itself
// and makes no mnemonic.
QString escapedMenuText(QString text);

// Twelve spokes turning with `phase` (0–11), radius 5, in the secondary ink.
void drawSpinner(QPainter& p, QPointF centre, int phase);

// The small busy spinner: drawSpinner on a timer of its own (10 steps a
// second) that runs only while it is shown, so it turns when no deck plays.
class SmallSpinner : public PaintedWidget {
public:
    static constexpr int stepMs = 100;
    explicit SmallSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    void paintControl(QPainter& p, QSizeF size) const override;
    int phase() const { return phase_; }
    bool isTurning() const { return timer_.isActive(); }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer timer_;
    int phase_ = 0;
};

// One line of outside text, elided at the right; line breaks show as spaces.
class LineText : public PaintedWidget {
public:
    LineText(const QString& text, QFont font, ThemeColor color, QWidget* parent = nullptr);
    void setText(QString text);
    void setStyle(QFont font, ThemeColor color);
    QString text() const { return text_; }
    QColor color() const { return color_(); }
    const QFont& font() const { return font_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString text_;
    QFont font_;
    ThemeColor color_;
};

// The small spinner of work in progress, turning on the frame clock at a
// quarter of its rate while shown.
class RenderSpinner : public PaintedWidget, public FrameTickTarget {
    Q_OBJECT
public:
    explicit RenderSpinner(FrameClock& clock, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    void paintControl(QPainter& p, QSizeF size) const override;
    void frameTick() override;
    int phase() const { return phase_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    FrameClock& clock_;
    int phase_ = 0;
};

// The chip of a stem or a mode: 11 bold, 8 side padding, 24 high, on black
// at 0.45. Lit (its sound plays): the colour at 0.16 over the black, an
// inside border in the colour at 0.8 and the text in the colour; unlit: a
// stroke border and the dim ink. Struck: the label struck through (a muted
// stem).
class StemChip : public PaintedButton {
public:
    static constexpr double chipHeight = 24, padding = 8, radius = 6;
    StemChip(const QString& text, ThemeColor color, QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return lit_; }
    void setStruck(bool struck);
    bool isStruck() const { return struck_; }
    QFont labelFont() const;
    void setColor(ThemeColor color);
    QColor color() const { return color_(); }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    ThemeColor color_;
    bool lit_ = false;
    bool struck_ = false;
};

// A thin horizontal slider over 0…1: a drag moves the value by the knob's
// travel. Mini: a smaller knob. The part left of the knob is in the tint
// (the label ink at 0.8 unless set).
class LineSlider : public ValueControl {
public:
    static constexpr double accessibleStep = 0.05;
    explicit LineSlider(bool mini = false, QWidget* parent = nullptr);
    void setTint(ThemeColor tint);
    QColor tint() const { return tint_(); }
    double knobSize() const { return mini_ ? 10 : 14; }
    // The knob's travel in a slider of width w; never below 1.
    double track(double width) const { return std::max(width - knobSize(), 1.0); }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;
    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override;

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return value(); }

private:
    bool mini_;
    ThemeColor tint_{[] { return scaledAlpha(Theme::labelText(), 0.8); }};
};

// A caption (9 bold, dim) 4 before a 90-wide small LineSlider over
// [lower, upper], bound to a value in that range; no readout.
class LabeledSlider : public QWidget {
public:
    static constexpr int sliderWidth = 90, gap = 4;
    LabeledSlider(const QString& caption, double lower, double upper, Binding<double> value, QWidget* parent = nullptr);
    LineSlider* slider() const { return slider_; }
    PaintedText* caption() const { return caption_; }
    // Re-reads the bound value.
    void refresh();
    // The shown value in the slider's range.
    double value() const;

private:
    PaintedText* caption_;
    LineSlider* slider_;
    double lower_, upper_;
};

// A borderless text button in a font and colour of its own, with an
// optional leading symbol the font's pixel size, 4 before the text. Dimmed
// and inert while disabled.
class TextButton : public PaintedButton {
public:
    TextButton(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);
    void setLeadingSymbol(std::optional<Symbol> symbol);
    std::optional<Symbol> leadingSymbol() const { return symbol_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QFont font_;
    ThemeColor color_;
    std::optional<Symbol> symbol_;
};

// A borderless button showing one drawIcon glyph, or a label; a click opens
// the menu `buildMenu` fills at that moment, below the button.
// The label form is sized to its content, so the label is never cut short:
// an optional caption (9 bold, dim) 4 before an optional symbol 4 before the
// label's text, in its font and the strong ink.
class MenuButton : public PaintedButton {
public:
    MenuButton(const QString& iconId, double size, ThemeColor color, QWidget* parent = nullptr);
    explicit MenuButton(const QFont& labelFont, QWidget* parent = nullptr);
    // The label as it shows; an "&" in it is drawn as itself and makes no mnemonic.
    void setLabel(const QString& text);
    QString label() const { return label_; }
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    void setLeadingSymbol(std::optional<Symbol> symbol);
    std::optional<Symbol> leadingSymbol() const { return symbol_; }
    std::function<void(QMenu&)> buildMenu;
    // A fresh menu as a click would open it (destructive items drawn as such).
    std::unique_ptr<QMenu> makeMenu();
    QString glyph() const { return glyph_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    void open();
    bool labelForm() const { return glyph_.isEmpty(); }

    QString glyph_;
    double size_;
    ThemeColor color_;
    QFont font_;
    QString label_;
    QString caption_;
    std::optional<Symbol> symbol_;
};

// One drawIcon glyph of `size` points, a picture only (the mouse passes).
class IconGlyph : public PaintedWidget {
public:
    IconGlyph(const QString& iconId, double size, ThemeColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString glyph_;
    double size_;
    ThemeColor color_;
};

// A soft glow of `color` around a rounded rectangle of `size`, reaching
// `radius` beyond it: built once per colour and size from a blurred image
// (no per-frame effect), drawn centred on the rectangle.
class RoundedGlow {
public:
    const QImage& image(const QColor& color, QSizeF size, double corner, double radius) const;
    void draw(QPainter& p, const QRectF& rect, const QColor& color, double corner, double radius) const;

private:
    mutable QImage image_;
    mutable QColor color_;
    mutable QSizeF size_;
    mutable double corner_ = -1, radius_ = -1;
};

} // namespace qf
