#pragma once
// A small floating panel that opens below a control with its arrow on top
// pointing at it (above it, arrow below, when the screen has no room below):
// a Qt::Popup window holding one content widget, never scaled by the deck
// row. Escape, a press outside, or its anchor being hidden closes it; that
// press is not handed on, so the press on its own button that closes it does
// not open it again. Deck keys still
// reach the application's key filter while it is open (only a focused text
// field inside takes every key). Main thread.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qf {

class Popover : public QWidget {
public:
    static constexpr int arrowHeight = 8;
    static constexpr int arrowWidth = 18;
    static constexpr double radius = 10;
    // The dynamic property the key filter reads on the popover's window.
    static constexpr const char* keysPassProperty = "qfKeysPass";

    // Takes `content` as its child, placed under the arrow.
    explicit Popover(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

    // Opens below `anchor` (its arrow at the anchor's centre), moved to stay
    // on the anchor's screen; above it when there is no room below.
    void openBelow(QWidget* anchor);
    // The arrow's tip in the popover, and whether it is on the top edge.
    QPoint arrowTip() const;
    bool opensBelow() const { return below_; }
    bool isOpen() const { return isVisible(); }
    // True when it closed during the mouse press being handled now (the
    // press outside that closed it).
    bool closedByThisPress() const;
    // Once after every close, however it came.
    std::function<void()> onClosed;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeContent();

    QWidget* content_;
    QPointer<QWidget> anchor_;
    int arrowX_ = 0; // the arrow's centre, in the popover
    bool below_ = true;
    bool reportPending_ = false; // shown, its close not yet reported
    qint64 closedAt_ = -1;
    bool closedWithButtonDown_ = false;
};

} // namespace qf
