#pragma once
// The controller popover's content, 440 × 540: the connection state and the
// two actions, the other MIDI devices, the hub's error, the DDJ-SB2 cheat
// sheet and the live MIDI monitor. It only reads the hub and calls it; it
// re-reads it on each change and sets a child only when what it shows
// differs, so a monitor publish touches the monitor column alone. The hub
// must outlive it. Main thread.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;

namespace qf {

class ControllerManager;
class PillButton;
class WrappedText;

class ControllerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 440;
    static constexpr int panelHeight = 540;
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr int controlColumn = 130;
    // Six monitor lines; below that the column scrolls instead.
    static constexpr int monitorMinimum = 90;

    using CheatSheet = std::vector<std::pair<QString, QString>>;
    // What each control of the DDJ-SB2 does here, in the order shown.
    static const CheatSheet& cheatSheet();

    ControllerPanel(ControllerManager& controllers, std::function<void()> onLearn, QWidget* parent = nullptr);

    void refresh();
    // Sets the texts' shades from the current theme (before each opening).
    void applyInks();

    // The parts, for tests.
    WrappedText* title() const { return title_; }
    PillButton* learnButton() const { return learn_; }
    PillButton* resyncButton() const { return resync_; }
    WrappedText* hint() const { return hint_; }
    WrappedText* otherDevices() const { return others_; }
    WrappedText* error() const { return error_; }
    QWidget* cheatSheetView() const { return sheet_; }
    QScrollArea* monitorArea() const { return monitor_; }
    QLabel* monitorEmpty() const { return empty_; }
    // The monitor's lines as shown (visible ones), in order.
    QStringList monitorLines() const;
    const std::vector<QLabel*>& monitorLabels() const { return lines_; }

    QSize sizeHint() const override { return {panelWidth, panelHeight}; }

private:
    QPointer<ControllerManager> controllers_;
    std::function<void()> onLearn_;
    WrappedText* title_;
    PillButton* learn_;
    PillButton* resync_;
    WrappedText* hint_;
    WrappedText* others_;
    WrappedText* error_;
    QWidget* sheet_;
    QScrollArea* monitor_;
    std::vector<QLabel*> captions_;
    QLabel* empty_;
    std::vector<QLabel*> lines_;
    std::optional<bool> shownConnected_;
};

} // namespace qf
