#pragma once
// The Automix tab's right-hand side, 560 points wide: the transport column
// (play/stop, Mix Now, the status line, the transition's progress, the
// notice) and the options column (length, style, the four switches with the
// bridge ramp, the caption). Both scroll together when the panel is too
// short. Every edit reads the controller's settings afresh, changes one
// field and assigns the whole value; the panel keeps no copy. Main thread.
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/WrappedText.h"

#include <QPointer>
#include <QScrollArea>

#include <array>

class QCheckBox;
class QComboBox;

namespace qf {

class ChipButton;
class PaintedText;

// The panel's text and fill colours for a stock widget (check box, pop-up).
void applyPanelPalette(QWidget* widget);

class AutomixPlayButton : public PaintedButton {
public:
    explicit AutomixPlayButton(QWidget* parent = nullptr);
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    QSize sizeHint() const override { return {230, 32}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    bool running_ = false;
};

class AutomixMixNowButton : public PaintedButton {
public:
    explicit AutomixMixNowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {230, 26}; }
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void changeEvent(QEvent* e) override;
};

class AutomixProgressBar : public PaintedWidget {
public:
    explicit AutomixProgressBar(QWidget* parent = nullptr);
    void setLook(double fraction, double opacity);
    double fraction() const { return fraction_; }
    double barOpacity() const { return opacity_; }
    QSize sizeHint() const override { return {230, 4}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    double fraction_ = 0, opacity_ = 0.25;
};

// The four lengths in one rounded frame; the one equal to the setting is lit.
class AutomixLengthPicker : public PaintedWidget {
public:
    explicit AutomixLengthPicker(QWidget* parent = nullptr);
    void setBars(std::int64_t bars);
    // -1 when no segment matches.
    int lit() const { return lit_; }
    QRectF segmentRect(int i) const;
    std::function<void(std::int64_t bars)> onChosen;
    QSize sizeHint() const override { return {292, 24}; }
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int lit_ = -1;
};

class AutomixControls : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;

    explicit AutomixControls(AutomixController& automix, QWidget* parent = nullptr);

    // Brings every control in line with the controller; each only when it differs.
    void refresh();

    AutomixPlayButton* playButton() const { return play_; }
    AutomixMixNowButton* mixNowButton() const { return mixNow_; }
    WrappedText* statusLine() const { return status_; }
    AutomixProgressBar* progressBar() const { return progress_; }
    WrappedText* notice() const { return notice_; }
    AutomixLengthPicker* lengthPicker() const { return length_; }
    ChipButton* styleChip(int i) const { return chips_[std::size_t(i)]; }
    QCheckBox* syncBox() const { return sync_; }
    QCheckBox* glideBox() const { return glide_; }
    QCheckBox* loudnessBox() const { return loudness_; }
    QCheckBox* bridgesBox() const { return bridges_; }
    QComboBox* rampBox() const { return ramp_; }
    WrappedText* caption() const { return caption_; }

private:
    template <class Change>
    void edit(Change&& change);

    QPointer<AutomixController> automix_;
    AutomixPlayButton* play_ = nullptr;
    AutomixMixNowButton* mixNow_ = nullptr;
    WrappedText* status_ = nullptr;
    AutomixProgressBar* progress_ = nullptr;
    WrappedText* notice_ = nullptr;
    AutomixLengthPicker* length_ = nullptr;
    std::array<ChipButton*, 6> chips_{};
    QCheckBox* sync_ = nullptr;
    QCheckBox* glide_ = nullptr;
    QCheckBox* loudness_ = nullptr;
    QCheckBox* bridges_ = nullptr;
    QComboBox* ramp_ = nullptr;
    WrappedText* caption_ = nullptr;
};

} // namespace qf
