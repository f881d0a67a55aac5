#pragma once
// One peak meter: a deck channel's or the master's LevelMeterModel. The view
// registers with the model and repaints only its own rectangle when told, so
// a level change redraws the meter alone. One drawing routine serves both
// orientations, the widget and images. Hidden from accessibility; it shows
// its tooltip, and clicks pass on to the view beneath. Main thread.
#include "ZentropeUI/DeckModel/LevelMeterModel.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace qf {

class LevelMeterView : public QWidget {
    // Named for the developer's view-tree dump, which matches class names.
    Q_OBJECT

public:
    explicit LevelMeterView(LevelMeterModel* meter = nullptr, QWidget* parent = nullptr);
    ~LevelMeterView() override;

    // A complete meter with its origin at the top left: vertical when the
    // height is at least the width. Linear in decibels from -48 dBFS to 0.
    // A NaN level draws as silence.
    static void draw(QPainter& p, QSizeF size, float level, bool clipping);
    // The share of the meter a level fills: 0 or less draws no bar.
    static double fill(float level);

    // Connects to a model (nothing when it is the current one), leaving the
    // previous model's observer list.
    void attach(LevelMeterModel* meter);
    LevelMeterModel* meter() const { return meter_.data(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<LevelMeterModel> meter_;
};

} // namespace qf
