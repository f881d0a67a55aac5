#pragma once
// The set's BPM line (jumps that need a bridge marked in red) over the
// positions, and its energy bars, on Qt Charts. Rebuilt by setTracks; each
// chart view owns its chart and the chart owns its series and axes. Main
// thread.
#include "Library/LibraryTrack.h"

#include <QWidget>

#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QStackedBarSeries;

namespace qf {

class PaintedText;

class SetChartView : public QWidget {
    Q_OBJECT
public:
    static constexpr int energyHeight = 50;

    explicit SetChartView(QWidget* parent = nullptr);
    ~SetChartView() override;

    void setTracks(const std::vector<LibraryTrack>& tracks);

    QChartView* bpmView() const { return bpmView_; }
    QChartView* energyView() const { return energyView_; }
    QChart* bpmChart() const;
    QChart* energyChart() const;
    QLineSeries* line() const;
    // The points in deckA, and the jumps into a track that needs a bridge in red, larger.
    QScatterSeries* markers() const;
    QScatterSeries* jumps() const;
    QStackedBarSeries* bars() const;
    PaintedText* emptyText() const { return empty_; }
    PaintedText* bpmLabel() const { return bpmLabel_; }
    PaintedText* energyLabel() const { return energyLabel_; }
    // Where (position, bpm) is drawn, in this widget's coordinates.
    QPointF bpmPosition(double position, double bpm) const;
    // Where (position, energy) is drawn in the energy chart, in this widget's coordinates.
    QPointF energyPosition(double position, double energy) const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void buildBpm(const std::vector<LibraryTrack>& tracks);
    void buildEnergy(const std::vector<LibraryTrack>& tracks);
    void placeEmpty();

    PaintedText* bpmLabel_ = nullptr;
    PaintedText* energyLabel_ = nullptr;
    PaintedText* empty_ = nullptr;
    QChartView* bpmView_ = nullptr;
    QChartView* energyView_ = nullptr;
};

} // namespace qf
