#pragma once
// The 38-point strip at the top of the main view: the mark and name, the
// themes and waveform buttons, the master section (volume slider, level
// meter, percent), REC, AUTOMIX with its status, the controller's place
// and the output menu, or the engine's error in its place. It re-reads the
// app model, Automix and the layout settings on each change and sets a
// child only when what it shows differs, so the tick's changes repaint
// nothing here. Main thread.
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace qf {

class AppModel;
class AutomixController;
class LayoutSettings;
class LevelMeterView;
class OutputDeviceMenu;
class Popover;
class TourAnchors;
class WaveformLookPanel;

// The master volume: the value moves by the pointer's travel (one track
// length is the whole range), a double click sets 0.85.
class HeaderVolumeSlider : public ValueControl {
public:
    static constexpr double knobSize = 10;
    static constexpr double defaultValue = 0.85;
    static constexpr double accessibleStep = 0.05;

    explicit HeaderVolumeSlider(QWidget* parent = nullptr);
    // The knob's travel in a slider of width w; never below 1.
    static double track(double width) { return std::max(width - knobSize, 1.0); }
    // The whole percent of a value: "85". Stepped values read as stepped
    // (0.75 − 1e-16 still reads 75); NaN reads "0".
    static QString percentText(double v);

    QSize sizeHint() const override { return {92, 12}; }
    void paintControl(QPainter& p, QSizeF size) const override;
    void stepUp() override;
    void stepDown() override;
    double stepSize() const override { return accessibleStep; }
    QString accessibleValue() const override { return percentText(value()) + QStringLiteral(" percent"); }

protected:
    bool pressAccepted(QPointF) const override { return true; }
    double dragValue(double start, QPointF translation) const override;
    double resetValue() const override { return defaultValue; }
};

// A capsule button of the header: a glyph and an optional text.
class HeaderButton : public PaintedButton {
public:
    // An invalid colour follows the theme when painted: the ink is the
    // label ink (the dim ink with `dim`), the fill the raised panel, the
    // border the stroke.
    struct Look {
        Symbol symbol = Symbol::stop;
        QString text;
        QColor ink, fill, border;
        bool dim = false;
        bool operator==(const Look&) const = default;
    };
    HeaderButton(double glyphSize, QFont font, std::optional<double> fixedWidth, QWidget* parent = nullptr);
    // Repaints only when the look differs.
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    Look look_;
    double glyphSize_;
    QFont font_;
    std::optional<double> fixedWidth_;
};

// One line of outside text, elided at the end to its width, with an
// optional glyph before it; the whole text is its tooltip when asked.
class HeaderLabel : public PaintedWidget {
public:
    HeaderLabel(QFont font, std::optional<Symbol> symbol, QWidget* parent = nullptr);
    void setText(const QString& text, QColor color);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    void setFullTextTooltip(bool on) { tooltip_ = on; }
    // Painted in this colour (read at each paint) instead of the text's.
    void followColor(ThemeColor color) { follow_ = std::move(color); }
    double idealWidth() const;
    QString shownText() const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QFont font_;
    std::optional<Symbol> symbol_;
    QString text_;
    QColor color_;
    std::optional<ThemeColor> follow_;
    bool tooltip_ = false;
};

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 38;
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr int statusLimit = 320;
    static constexpr int statusGap = 6;

    HeaderBar(AppModel& app, AutomixController& automix, LayoutSettings& layout, QWidget* parent = nullptr);
    ~HeaderBar() override;

    // The themes window's opener; while empty the button is drawn disabled
    // and does nothing.
    void setShowThemes(std::function<void()> show);
    // Fills the controller's place; hidden (and without spacing) while empty.
    // A refresh lays the row out again when its size hint changed.
    void setControllerButton(QWidget* button);
    // `toolbar` (the themes button) and `automix` (button and status).
    void registerAnchors(TourAnchors& anchors);

    // Re-reads every model; sets only what changed.
    void refresh();

    // The parts, for tests.
    QWidget* mark() const { return mark_; }
    PaintedText* nameLabel() const { return name_; }
    HeaderButton* themesButton() const { return themes_; }
    HeaderButton* waveformButton() const { return waveform_; }
    QWidget* masterSection() const { return master_; }
    HeaderVolumeSlider* volumeSlider() const { return slider_; }
    LevelMeterView* meter() const { return meter_; }
    PaintedText* percentLabel() const { return percent_; }
    HeaderButton* recordButton() const { return record_; }
    QMenu* recordMenu() const { return recordMenu_; }
    QWidget* automixGroup() const { return automixGroup_; }
    HeaderButton* automixButton() const { return automixButton_; }
    HeaderLabel* automixStatus() const { return status_; }
    OutputDeviceMenu* outputMenu() const { return output_; }
    HeaderLabel* errorLabel() const { return error_; }
    Popover* lookPopover() const { return popover_; }
    // The shown items, left to right.
    std::vector<QWidget*> items() const;

    // The waveform button's press: opens or closes the look panel.
    void toggleLookPanel();

    QSize sizeHint() const override { return {0, barHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void refreshRecord();
    void refreshAutomix();

    AppModel& app_;
    AutomixController& automix_;
    LayoutSettings& layout_;
    std::function<void()> showThemes_;

    QWidget* mark_;
    PaintedText* name_;
    HeaderButton* themes_;
    HeaderButton* waveform_;
    QWidget* master_;
    HeaderVolumeSlider* slider_;
    LevelMeterView* meter_;
    PaintedText* percent_;
    HeaderButton* record_;
    QMenu* recordMenu_;
    QWidget* automixGroup_;
    HeaderButton* automixButton_;
    HeaderLabel* status_;
    QPointer<QWidget> controller_;
    OutputDeviceMenu* output_;
    HeaderLabel* error_;
    Popover* popover_ = nullptr;
    WaveformLookPanel* lookPanel_ = nullptr;
    struct LayoutKey {
        QString record;
        bool automixOn = false;
        QString status;
        bool error = false;
        QString errorText, output;
        QWidget* controller = nullptr;
        int controllerWidth = 0; // its text can change its width
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey layoutKey_;
    std::optional<double> shownVolume_;
    std::optional<bool> shownWaveformsVisible_;
};

} // namespace qf
