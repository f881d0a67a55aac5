#pragma once
// The FX page's pad row: per slot a pad that switches the effect and a
// chevron menu that chooses it, then the beat stepper and the amount bar.
// The row paints the slot pads' faces (their glow reaches into its margin);
// no state of its own, every control is one deck-model call or one
// assignment. Usable without a track: it only sets the model's values.
// Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PadFace.h"

#include <QMenu>
#include <QPointer>
#include <array>

namespace qf {

class PadButton;
class SymbolButton;

// The amount: a bar filled to the value in the deck colour. A press and
// every move set value = x / w at once (no drag threshold); a double click
// gives 0.5; assistive steps of 0.05.
class FXAmountBar : public ValueControl {
public:
    static constexpr double barWidth = 92, step = 0.05, radius = 6;
    FXAmountBar(ThemeColor color, QWidget* parent = nullptr);
    // The value a pointer at full-size x gives in a bar w wide.
    static double valueAt(double x, double w);
    static QString percentText(double value);
    QString text() const { return percentText(value()); }
    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return step; }
    QString accessibleValue() const override;
    QSize sizeHint() const override { return {int(barWidth), 36}; }
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF) const override { return start; }
    double resetValue() const override { return 0.5; }
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ThemeColor color_;
    bool pressed_ = false;
};

// ‹ [beats / BEAT] › on a dark rounded background; never disabled.
class FXBeatStepper : public PaintedWidget {
public:
    static constexpr double padding = 4, buttonWidth = 14, spacing = 2, labelWidth = 30;
    static constexpr double stepperWidth = 2 * padding + 2 * buttonWidth + 2 * spacing + labelWidth; // 70
    explicit FXBeatStepper(DeckViewModel& deck, QWidget* parent = nullptr);
    SymbolButton* shorter() const { return shorter_; }
    SymbolButton* longer() const { return longer_; }
    QString label() const;
    QSize sizeHint() const override { return {int(stepperWidth), 36}; }
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    DeckViewModel& deck_;
    SymbolButton* shorter_;
    SymbolButton* longer_;
};

class FXRow : public QWidget {
public:
    static constexpr double spacing = 5, menuWidth = 18, rowHeight = 36;
    // `margin` is the room left around the content on every side for the glow.
    FXRow(DeckViewModel& deck, double margin, QWidget* parent = nullptr);
    ~FXRow() override;

    PadButton* pad(int slot) const { return pads_[std::size_t(slot)]; }
    SymbolButton* menuButton(int slot) const { return menus_[std::size_t(slot)]; }
    FXBeatStepper* stepper() const { return stepper_; }
    FXAmountBar* amountBar() const { return amount_; }
    // The type menu of a slot, built fresh (the row keeps the last one).
    QMenu* typeMenu(int slot);
    QMenu* openMenu() const { return menu_; }
    // The width the three slot pads share, at a content width.
    static double padWidth(double contentWidth);
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    DeckViewModel& deck_;
    double margin_;
    std::array<PadButton*, 3> pads_{};
    std::array<SymbolButton*, 3> menus_{};
    FXBeatStepper* stepper_;
    FXAmountBar* amount_;
    QPointer<QMenu> menu_;
};

} // namespace qf
