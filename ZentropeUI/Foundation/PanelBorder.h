#pragma once
// A card's outline as a transparent child over the card's controls: a
// rounded rectangle stroked inside the edge, colour and width read at each
// paint. Mouse events pass through. Main thread.
#include <QWidget>

#include <functional>

namespace qf {

class PanelBorder : public QWidget {
public:
    // `radius` in full-size points (the deck row's scale applies).
    PanelBorder(double radius, std::function<QColor()> color, std::function<double()> lineWidth, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    std::function<QColor()> color_;
    std::function<double()> lineWidth_;
};

} // namespace qf
