#pragma once
// The shared controls the panels are built from: three button styles, the
// zero light, the bipolar vertical fader and the rotary knob, and the stat
// box. None holds model state: the fader's and knob's value is the caller's
// binding (or a value of their own when none is given). Colours, inks and
// fonts come from Theme. Main thread.
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/PaintedText.h"

#include "Model/Published.h"

#include <QVariantAnimation>
#include <functional>
#include <optional>

namespace qf {

// The round transport button: filled with its colour while active, with a
// glow; its text or symbol is dimmed with it while disabled.
class TransportButton : public PaintedButton {
public:
    TransportButton(const QString& text, ThemeColor color, double size = 44, QWidget* parent = nullptr);
    // A symbol of `pointSize` drawn instead of the text.
    void setSymbol(Symbol symbol, double pointSize);
    std::optional<Symbol> symbol() const { return symbol_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setColor(ThemeColor color);
    QColor color() const { return color_(); }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    bool hitButton(const QPoint& pos) const override;

private:
    ThemeColor color_;
    bool active_ = false;
    double size_;
    std::optional<Symbol> symbol_;
    double symbolSize_ = 0;
    double pressScale_ = 1;
    QVariantAnimation press_;
    Halo halo_;
};

// The small toggle chip. Besides its text it may show a leading symbol, a
// trailing second text in a font and colour of its own, and trailing dots;
// the parts sit in one row, centred.
class ChipButton : public PaintedButton {
public:
    static constexpr double dotSide = 4, dotSpacing = 2, dotGap = 3;
    static constexpr double symbolSide = 11, partSpacing = 4;

    ChipButton(const QString& text, ThemeColor color, bool compact = false, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QColor color() const { return color_(); }
    // Drawn at disabledOpacity (a row of chips that is switched off).
    void setFaded(bool faded);
    bool isFaded() const { return faded_; }
    // A drawIcon glyph 4 before the text; empty for none. A chip shows
    // either the glyph or the parts below (symbol, trailing text, dots).
    void setGlyph(const QString& iconId);
    QString glyph() const { return glyph_; }
    void setLeadingSymbol(std::optional<Symbol> symbol);
    std::optional<Symbol> leadingSymbol() const { return symbol_; }
    void setTrailingText(const QString& text, const QFont& font, ThemeColor color);
    QString trailingText() const { return trailing_; }
    // `count` dots after the text, the first `lit` in the chip's colour,
    // the rest white at 0.15.
    void setDots(int count, int lit);
    int dotCount() const { return dots_; }
    int litDots() const { return lit_; }
    // Where dot i is drawn in a chip of `size` (full-size points).
    QRectF dotRect(QSizeF size, int i) const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    double contentWidth() const;

    ThemeColor color_;
    bool on_ = false;
    bool compact_;
    QString glyph_;
    std::optional<Symbol> symbol_;
    QString trailing_;
    QFont trailingFont_;
    ThemeColor trailingColor_{QColor()};
    int dots_ = 0, lit_ = 0;
    bool faded_ = false;
};

// The neutral pill.
class PillButton : public PaintedButton {
public:
    explicit PillButton(const QString& text, QWidget* parent = nullptr);
    // A drawIcon glyph 4 before the text; empty for none.
    void setGlyph(const QString& iconId);
    QString glyph() const { return glyph_; }
    // A drawSymbol symbol 4 before the text, in place of a glyph; none for none.
    void setLeadingSymbol(std::optional<Symbol> symbol);
    std::optional<Symbol> leadingSymbol() const { return symbol_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    bool hitButton(const QPoint& pos) const override;

private:
    QString glyph_;
    std::optional<Symbol> symbol_;
};

// Green when the control it belongs to sits at zero. Hidden from accessibility.
class ZeroLight : public PaintedWidget {
public:
    explicit ZeroLight(double size = 6, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;
    // The light itself, at a given place; the fader draws its own with it.
    static void paintLight(QPainter& p, QPointF centre, double size, double glow, const Halo& halo);

private:
    bool on_ = false;
    double size_;
    double glow_ = 0; // 0 off … 1 on, animated
    QVariantAnimation fade_;
    Halo halo_;
};

// A control whose value lives in a binding: reads go to get(), user edits
// to set(). Without a binding the control keeps the value itself.
class ValueControl : public PaintedWidget {
public:
    ValueControl(double lower, QWidget* parent);
    double value() const;
    // Sets the shown value without telling the binding (a model change).
    void setValue(double v);
    void setBinding(Binding<double> binding);
    // Called after every edit by the user (drag, double click, assistive step).
    std::function<void(double)> onEdited;
    double lower() const { return lower_; }

    // The assistive technology's steps.
    virtual void stepUp() = 0;
    virtual void stepDown() = 0;
    virtual double stepSize() const = 0;
    virtual QString accessibleValue() const = 0;

protected:
    void edit(double v);
    // Dragging: a press where pressAccepted() holds starts a drag once the
    // pointer has moved 1 point; the value is dragValue() of the value at
    // the drag's start and the translation so far. A double click where
    // pressAccepted() holds sets resetValue().
    virtual bool pressAccepted(QPointF pos) const = 0;
    virtual double dragValue(double start, QPointF translation) const = 0;
    virtual double resetValue() const = 0;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    std::optional<QPointF> pressAt_;
    std::optional<double> dragStart_;
    double lower_;
    double own_ = 0;
    Binding<double> binding_;
};

// The vertical bipolar fader (the tempo fader): -1 at the top, +1 at the
// bottom, a detent at 0 while dragging.
class VerticalFader : public ValueControl {
public:
    static constexpr double snap = 0.035;
    static constexpr double accessibleStep = 0.02;

    explicit VerticalFader(ThemeColor accent, double capHeight = 22, QWidget* parent = nullptr);
    void setAccessibleTexts(const QString& label, const QString& value);
    double capHeight() const { return capHeight_; }
    // Travel of the cap's centre in a fader of the given height: never below 1.
    double travel(double height) const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override { return accessibleValue_; }

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return 0; }

private:
    void step(double delta);
    double areaLeft() const;

    ThemeColor accent_;
    double capHeight_;
    QString accessibleValue_;
    Halo halo_;
};

// The rotary knob: 270 degrees of travel, 160 points of drag for the whole
// range; a bipolar knob grows from the top and snaps to 0.
class Knob : public ValueControl {
public:
    static constexpr double dragRange = 160;
    static constexpr double accessibleStep = 0.05;

    Knob(const QString& label, ThemeColor accent, bool bipolar = false, double defaultValue = 0, double size = 36,
         QWidget* parent = nullptr);
    void setValueText(const QString& text);
    void setLabelLit(bool lit);
    void setAccent(ThemeColor accent);
    QColor accent() const { return accent_(); }
    bool isLabelLit() const { return labelLit_; }
    QString valueText() const { return valueText_; }
    // When set, the label is a button that calls it, with help as its tooltip.
    void setLabelAction(std::function<void()> onTap, const QString& help);
    bool isBipolar() const { return bipolar_; }
    QString label() const { return label_; }
    // The face's square inside the control.
    QRectF faceRect(QSizeF size) const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override;

protected:
    bool pressAccepted(QPointF pos) const override { return onFace(pos); }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return defaultValue_; }
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    static constexpr double labelHeight = 17;
    static constexpr double spacing = 2;
    double snapped(double v) const;
    QRectF labelRect(QSizeF size) const;
    bool onFace(QPointF pos) const;

    QString label_;
    ThemeColor accent_;
    bool bipolar_;
    double defaultValue_;
    double size_;
    QString valueText_;
    bool labelLit_ = false;
    std::function<void()> onLabelTap_;
    QString labelHelp_;
    bool labelPressed_ = false;
    Halo halo_;
};

// A title over a value, at least 56 wide, or exactly `width` when given.
class StatBox : public PaintedWidget {
public:
    StatBox(const QString& title, const QString& value, QWidget* parent = nullptr,
            std::optional<double> width = std::nullopt);
    void setValue(const QString& value);
    QString title() const { return title_; }
    QString value() const { return value_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString title_, value_;
    std::optional<double> width_;
};

// Installs the accessibility interfaces of the fader and the knob (value,
// increase and decrease); idempotent. The controls call it when made.
void installControlAccessibility();
// Leaves the widget out of what assistive technology reads.
void hideFromAccessibility(QWidget* widget);

} // namespace qf
