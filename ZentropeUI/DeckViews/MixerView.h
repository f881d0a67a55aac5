#pragma once
// The two-channel mixer between the decks: the header with quantize, the
// two channel strips (trim, three EQ bands with kills, filter, the channel
// fader with its meter, headphone cue) either side of the headphone column,
// and the crossfader with its curve menu. It holds no audio state: every
// control is a field of the app model (through MixerHost) or of a deck
// model. Laid out by hand in full-size points (the deck row's scale
// applies). Main thread.
#include "ZentropeUI/AppModel/MixerHost.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/LevelMeterView.h"

#include <QMenu>
#include <QWidget>
#include <array>
#include <memory>

namespace qf {

class AppModel;
class DeckViewModel;

// The channel fader: 0 at the bottom, 1 at the top; double-click 0.5.
class ChannelFader : public ValueControl {
public:
    static constexpr double capHeight = 22, accessibleStep = 0.05;

    explicit ChannelFader(ThemeColor accent, QWidget* parent = nullptr);
    double travel(double height) const { return std::max(height - capHeight, 1.0); }
    QSize sizeHint() const override { return {30, 70}; }
    void paintControl(QPainter& p, QSizeF size) const override;

    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override;

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return 0.5; }

public:
    QColor accent() const { return accent_(); }

private:
    ThemeColor accent_;
};

// The crossfader: -1 deck A … +1 deck B, a centre detent while dragging.
class HorizontalCrossfader : public ValueControl {
public:
    static constexpr double capWidth = 20, snap = 0.035, accessibleStep = 0.1;

    HorizontalCrossfader(ThemeColor leftColor, ThemeColor rightColor, QWidget* parent = nullptr);
    double travel(double width) const { return std::max(width - capWidth, 1.0); }
    QSize sizeHint() const override { return {184, 26}; }
    void paintControl(QPainter& p, QSizeF size) const override;

    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override;

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return 0; }

private:
    ThemeColor left_, right_;
};

// A channel's headphone-cue toggle.
class CueButton : public PaintedButton {
public:
    static constexpr double faceWidth = 34, faceHeight = 20;

    CueButton(DeckViewModel& deck, QWidget* parent = nullptr);
    void setAvailable(bool available);
    bool isAvailable() const { return available_; }
    void refresh();
    QSize sizeHint() const override { return {int(faceWidth), int(faceHeight)}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    DeckViewModel& deck_;
    bool available_ = true;
};

// One deck's strip: seven rows of a main view (50 wide) and a side view
// (8 wide), the side first for deck A so the meters sit at the mixer's edges.
class ChannelStripView : public QWidget {
public:
    static constexpr double knobColumn = 50, sideColumn = 8, columnSpacing = 2, rowSpacing = 5;
    static constexpr double knobSize = 28, faderMinimum = 70, faderWidth = 30, meterWidth = 6;
    static constexpr double stripWidth = knobColumn + columnSpacing + sideColumn;
    enum Row { trimRow, highRow, midRow, lowRow, filterRow, faderRow, cueRow };

    ChannelStripView(DeckViewModel& deck, bool mirrored, bool cueAvailable, QWidget* parent = nullptr);
    void setCueAvailable(bool available);
    double naturalHeight() const;

    Knob* knob(Row row) const;
    ChannelFader* fader() const { return fader_; }
    LevelMeterView* meter() const { return meter_; }
    CueButton* cueButton() const { return cue_; }
    // The main and side places of a row, in the strip's full-size points.
    QRectF mainRect(Row row) const;
    QRectF sideRect(Row row) const;
    void refresh();

    // "HI -26 dB — click the label …", the help of an EQ knob.
    static QString eqHelp(const QString& label, double value, bool killed);
    // "Trim +2 dB — double-click to reset".
    static QString trimHelp(double trim);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    QRectF rowRect(Row row) const;

    DeckViewModel& deck_;
    const bool mirrored_;
    std::array<Knob*, 5> knobs_{};
    ChannelFader* fader_;
    LevelMeterView* meter_;
    CueButton* cue_;
};

// The curve menu's button: the curve's title in capitals.
class CurveMenuButton : public PaintedButton {
public:
    explicit CurveMenuButton(QWidget* parent = nullptr);
    QSizeF naturalSize() const;
    void paintControl(QPainter& p, QSizeF size) const override;
};

class MixerView : public QWidget {
public:
    static constexpr double panelWidth = 200, padding = 8, spacing = 6, radius = 14, masterWidth = 52;
    static constexpr double crossfaderHeight = 26;

    MixerView(MixerHost& model, DeckViewModel& deckA, DeckViewModel& deckB, QWidget* parent = nullptr);
    // On the app model and its first two decks.
    explicit MixerView(AppModel& app, QWidget* parent = nullptr);
    ~MixerView() override;

    double fullHeight() const;
    QSize sizeHint() const override;

    ChipButton* quantizeChip() const { return quantize_; }
    ChannelStripView* strip(int deck) const { return strips_[std::size_t(deck)]; }
    Knob* cueMixKnob() const { return cueMix_; }
    HorizontalCrossfader* crossfader() const { return crossfader_; }
    ZeroLight* centreLight() const { return centre_; }
    CurveMenuButton* curveButton() const { return curve_; }
    // The curve menu, its items refreshed for the curve in use.
    QMenu* curveMenu();
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    MixerView(std::unique_ptr<MixerHost> own, DeckViewModel& deckA, DeckViewModel& deckB, QWidget* parent);
    void relayout();
    void refreshMenu();

    std::unique_ptr<MixerHost> own_;
    MixerHost& model_;
    ChipButton* quantize_;
    std::array<ChannelStripView*, 2> strips_{};
    PaintedText* title_;
    SymbolButton* phones_;
    Knob* cueMix_;
    HorizontalCrossfader* crossfader_;
    PaintedText* letterA_;
    PaintedText* letterB_;
    ZeroLight* centre_;
    CurveMenuButton* curve_;
    QMenu* menu_;
};

} // namespace qf
