#pragma once
// The header's waveform popover content: show or hide the waveforms, their
// position, colours, height preset and beat grid, and a layout reset. Each
// control writes LayoutSettings straight through (which saves at once) and
// shows it again on its change. Main thread.
#include <QWidget>
#include <array>

namespace qf {

class LayoutSettings;
class SegmentedPicker;
class SmallSwitch;

class WaveformLookPanel : public QWidget {
public:
    static constexpr int panelWidth = 360;
    static constexpr int padding = 14;
    static constexpr int rowSpacing = 12;
    static constexpr int labelWidth = 70;

    explicit WaveformLookPanel(LayoutSettings& layout, QWidget* parent = nullptr);

    // The preset shown for a height: the nearest, the earlier of two equally near.
    static int heightPresetIndex(double height);

    void refresh();
    SmallSwitch* showSwitch() const { return show_; }
    // Position, Colours, Height, Beat Grid.
    SegmentedPicker* picker(int row) const { return pickers_[std::size_t(row)]; }
    QWidget* resetButton() const { return reset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LayoutSettings& layout_;
    SmallSwitch* show_;
    std::array<SegmentedPicker*, 4> pickers_{};
    QWidget* reset_;
    int dividerY_ = 0;
    int height_ = 0;
};

} // namespace qf
