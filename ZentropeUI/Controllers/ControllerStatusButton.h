#pragma once
// The header's controller pill: the dial glyph, the DDJ-SB2's name (or "No
// controller") and a status dot on a raised capsule, 22 high. A press opens
// the ControllerPanel in a popover below it, or closes it. It re-reads the
// hub on each change and repaints (and asks the header for room) only when
// what it shows differs. The hub must outlive it. Main thread.
#include "ZentropeUI/Foundation/Painted.h"

#include <QPointer>
#include <QString>

namespace qf {

class ControllerManager;
class ControllerPanel;
class Popover;

class ControllerStatusButton : public PaintedButton {
    Q_OBJECT
public:
    static constexpr int pillHeight = 22;
    static constexpr double padding = 9;
    static constexpr double gap = 5;
    static constexpr double glyphSide = 12;
    static constexpr double dotSide = 6;
    // A longer name is elided in the middle to this width.
    static constexpr double textLimit = 180;

    explicit ControllerStatusButton(ControllerManager& controllers, QWidget* parent = nullptr);
    ~ControllerStatusButton() override;

    void refresh();
    // The press: opens the panel, or closes it when open.
    void togglePanel();
    // "MIDI Learn…": the popover closes first, then the window is asked for.
    void openLearnWindow();

    // The full text, and the text as drawn (elided).
    QString fullText() const { return text_; }
    QString shownText() const;
    bool isConnected() const { return connected_; }
    Popover* popover() const { return popover_; }
    ControllerPanel* panel() const { return panel_; }
    // Where the dot's centre is, in the pill.
    QPointF dotCentre(QSizeF size) const;

    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    double textWidth() const;

    QPointer<ControllerManager> controllers_;
    QString text_;
    bool connected_ = false;
    Popover* popover_ = nullptr;
    ControllerPanel* panel_ = nullptr;
};

} // namespace qf
