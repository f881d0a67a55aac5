#pragma once
// A row of equal segments, one of them chosen: text and an optional glyph
// per segment, in Theme's colours. setSelected shows a value from a model;
// a click calls onChosen with the segment's index (the model writes back).
// Dimmed and inert while disabled. Main thread.
#include "ZentropeUI/Foundation/PaintedText.h"

#include <QFont>
#include <functional>
#include <optional>
#include <vector>

namespace qf {

class SegmentedPicker : public PaintedWidget {
public:
    struct Segment {
        QString text;
        std::optional<Symbol> symbol;
    };
    static constexpr double height = 22;

    explicit SegmentedPicker(std::vector<Segment> segments, QWidget* parent = nullptr);
    int count() const { return int(segments_.size()); }
    const Segment& segment(int i) const { return segments_.at(std::size_t(i)); }
    // -1 when none is chosen.
    int selected() const { return selected_; }
    void setSelected(int index);
    std::function<void(int index)> onChosen;
    // Segment i's rectangle at the control's size.
    QRectF segmentRect(int i, QSizeF size) const;

    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int segmentAt(QPointF pos) const;

    std::vector<Segment> segments_;
    int selected_ = -1;
    int pressed_ = -1;
    QFont font_;
};

} // namespace qf
