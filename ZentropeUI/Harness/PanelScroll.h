#pragma once
// The scroll container of the side panels. Normally a vertical scroll area
// (no frame, transparent viewport, vertical bar as needed); in snapshot
// mode no scroll area at all: the content takes the panel's width and its
// own height from the top, and whatever does not fit is cut off, so a
// still shows the panel as it opens. Main thread.
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace qf {

class PanelScroll : public QWidget {
public:
    // Takes ownership of `content`.
    explicit PanelScroll(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Null in snapshot mode.
    QScrollArea* scrollArea() const { return area_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void placeFlat();

    QPointer<QWidget> content_;
    QScrollArea* area_ = nullptr;
};

} // namespace qf
