/*
 * Draws the set as two Qt charts, a BPM line with round markers above and energy bars below, and
 * lays a hint over them when there are no tracks. setTracks() builds both charts anew from the
 * track list and swaps them into two views that stay. Each call therefore destroys the previous
 * charts with their series and axes, so pointers from accessors such as line() or bars() must not
 * be kept across it. bpmPosition() and energyPosition() map chart values to this widget's
 * coordinates.
 */
#include "ZentropeUI/SetPlanner/SetChartView.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/SetPlanner/SetChartModel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace qf {

namespace {

// The chart has no owner yet; it passes to the view that receives it, through the constructor or
// setChart().
QChart* plainChart() {
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    return chart;
}

QChartView* plainView(QWidget* parent) {
    // Made with its chart: a view made without one makes its own, which
    // setChart would only release, never delete.
    auto* view = new QChartView(plainChart(), parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    // The style sheet, the background brush and the viewport's own fill could each paint behind
    // the chart, so all three are turned off to let the panel show through.
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setBackgroundBrush(Qt::NoBrush);
    view->viewport()->setAutoFillBackground(false);
    view->setMinimumSize(0, 0);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

// setChart hands the old chart back to us, so it goes here.
void replaceChart(QChartView* view, QChart* chart) {
    // The old chart must be fetched before setChart(), after which chart() returns the new one.
    // Deleting it last means the view no longer uses it.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

void styleAxis(QAbstractAxis* axis) {
    axis->setLabelsColor(Theme::dimText());
    axis->setLabelsFont(Theme::font(10, Theme::Weight::regular));
    axis->setGridLineColor(Theme::stroke);
    axis->setLinePenColor(Theme::stroke);
    axis->setMinorGridLineVisible(false);
    axis->setTitleVisible(false);
}

// Goes from chart value to scene, to view, to `to`, which must be an ancestor of the view.
// mapToPosition() reads the axes from a series; the first one will do, because all series of a
// chart here share the same axes. The result lies on whole pixels, and a chart without series
// gives a null point.
QPointF mapped(const QChartView* view, const QWidget* to, QPointF value) {
    QChart* c = view->chart();
    if (!c || c->series().isEmpty()) return {};
    const QPointF scene = c->mapToPosition(value, c->series().first());
    return QPointF(view->mapTo(to, view->mapFromScene(scene)));
}

} // namespace

SetChartView::SetChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setChart"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    const auto label = [this](const QString& text) {
        auto* l = new PaintedText(text, Theme::font(9, Theme::Weight::bold), [] { return Theme::dimText(); },
                                  Qt::AlignLeft | Qt::AlignVCenter, this);
        // Rounded up, so a fractional text height is not cut off.
        l->setFixedHeight(int(std::ceil(l->naturalSize().height())));
        return l;
    };
    bpmLabel_ = label(QStringLiteral("BPM"));
    v->addWidget(bpmLabel_);
    bpmView_ = plainView(this);
    v->addWidget(bpmView_, 1);
    energyLabel_ = label(QStringLiteral("ENERGY"));
    v->addWidget(energyLabel_);
    energyView_ = plainView(this);
    energyView_->setFixedHeight(energyHeight);
    v->addWidget(energyView_);
    // The hint is not in the layout: it covers the whole widget, placeEmpty() gives it its size,
    // and mouse events pass through it to the charts.
    empty_ = new PaintedText(QStringLiteral("The BPM and energy graph appears here"),
                             Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); }, Qt::AlignCenter,
                             this);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The parts are hidden because setTracks() puts one spoken label for the whole graph on this
    // widget.
    for (QWidget* w : std::initializer_list<QWidget*>{bpmLabel_, energyLabel_, bpmView_, energyView_, empty_})
        hideFromAccessibility(w);
    // Fills the views with their first real charts and shows the hint; it needs all the children
    // made above.
    setTracks({});
}

SetChartView::~SetChartView() = default;

QChart* SetChartView::bpmChart() const { return bpmView_->chart(); }
QChart* SetChartView::energyChart() const { return energyView_->chart(); }

QLineSeries* SetChartView::line() const {
    for (QAbstractSeries* s : bpmChart()->series())
        if (s->type() == QAbstractSeries::SeriesTypeLine) return static_cast<QLineSeries*>(s);
    return nullptr;
}

// Both marker series have the same type, so this one is recognised by its empty object name.
// Giving it a name would make this return null.
QScatterSeries* SetChartView::markers() const {
    for (QAbstractSeries* s : bpmChart()->series())
        if (s->type() == QAbstractSeries::SeriesTypeScatter && s->objectName().isEmpty())
            return static_cast<QScatterSeries*>(s);
    return nullptr;
}

// Depends on the object name that buildBpm() sets.
QScatterSeries* SetChartView::jumps() const {
    for (QAbstractSeries* s : bpmChart()->series())
        if (s->objectName() == u"jumps") return static_cast<QScatterSeries*>(s);
    return nullptr;
}

QStackedBarSeries* SetChartView::bars() const {
    const auto series = energyChart()->series();
    return series.isEmpty() ? nullptr : qobject_cast<QStackedBarSeries*>(series.first());
}

// The hint depends on the tracks and not on the points: a set whose tracks all lack a tempo shows
// an empty BPM chart without it.
void SetChartView::setTracks(const std::vector<LibraryTrack>& tracks) {
    buildBpm(tracks);
    buildEnergy(tracks);
    empty_->setVisible(tracks.empty());
    empty_->raise();
    const QString label = SetChartModel::accessibilityLabel(SetChartModel::bpmPoints(tracks));
    setAccessibleName(label);
    placeEmpty();
}

void SetChartView::buildBpm(const std::vector<LibraryTrack>& tracks) {
    const auto points = SetChartModel::bpmPoints(tracks);
    const auto domain = SetChartModel::yDomain(points);
    auto* chart = plainChart();
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    styleAxis(x);
    styleAxis(y);
    // Leaves half a position free at both ends, so the outer markers are not cut: 5 tracks give
    // 0.5 to 5.5. An empty list counts as one track, which keeps the range from collapsing.
    x->setRange(0.5, double(std::max<std::size_t>(tracks.size(), 1)) + 0.5);
    // Marks on whole positions from 1, every `stride`.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(1);
    // With 40 tracks the interval is 5 and the marks fall on 1, 6, 11 and so on up to 36.
    x->setTickInterval(double(SetChartModel::stride(tracks.size())));
    x->setLabelFormat(QStringLiteral("%d"));
    y->setRange(domain.lower, domain.upper);
    y->setLabelFormat(QStringLiteral("%.0f"));
    // Three marks: the panel leaves the chart too short for more labels, and
    // Qt Charts elides labels that would touch.
    y->setTickCount(3);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // Straight segments: a spline would overshoot the points.
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("BPM"));
    QPen pen(Theme::deckA(), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    line->setPen(pen);
    const auto scatter = [](QColor colour, double area) {
        auto* s = new QScatterSeries;
        s->setName(QStringLiteral("BPM"));
        s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        // Qt Charts takes the marker size as a width, so the area is converted first.
        s->setMarkerSize(SetChartModel::diameter(area));
        s->setColor(colour);
        s->setBorderColor(Qt::transparent);
        return s;
    };
    // The jumps are a second, larger series above the first: Qt Charts 6.4
    // draws a point configured larger (setPointConfiguration) away from its
    // point.
    auto* dots = scatter(Theme::deckA(), SetChartModel::pointArea);
    auto* jumps = scatter(Theme::systemRed, SetChartModel::jumpArea);
    jumps->setObjectName(QStringLiteral("jumps"));
    // Every point joins the line and exactly one marker series, so a jump gets one large marker
    // and not two. Tracks without a tempo have no point, and the line runs straight across their
    // positions.
    for (const auto& p : points) {
        line->append(double(p.position), p.bpm);
        (p.isJump ? jumps : dots)->append(double(p.position), p.bpm);
    }
    // Series are drawn in the order they are added, so the line lies under the markers. They must
    // be in the chart, as the axes already are, before attachAxis() can connect them.
    chart->addSeries(line);
    chart->addSeries(dots);
    chart->addSeries(jumps);
    for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{line, dots, jumps}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    replaceChart(bpmView_, chart);
}

void SetChartView::buildEnergy(const std::vector<LibraryTrack>& tracks) {
    auto* chart = plainChart();
    auto* series = new QStackedBarSeries;
    // Qt Charts colours by set, not by bar: one set per level, each holding
    // the tracks of its level.
    std::array<QBarSet*, 10> sets{};
    for (int level = 1; level <= 10; ++level) {
        auto* set = new QBarSet(QString::number(level));
        set->setColor(SetChartModel::barColor(level));
        set->setBorderColor(Qt::transparent);
        sets[std::size_t(level - 1)] = set;
    }
    QStringList categories;
    // Each track adds one value to all ten sets, which keeps value i of every set on track i.
    // Energy 7 puts 7 into set 7 and 0 into the other nine, so the stacked bar shows a single
    // colour. A track without energy adds ten zeros and leaves an empty slot.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        categories << QString::number(qsizetype(i) + 1);
        const auto& energy = tracks[i].energy;
        for (int level = 1; level <= 10; ++level) {
            // The set is chosen with the energy clamped to 1…10 but the height with 0…10: a stored
            // 12 is drawn as 10 in the top colour, and a stored 0 falls into set 1 with no height.
            const bool own = energy && SetChartModel::level(*energy) == level;
            *sets[std::size_t(level - 1)] << (own ? double(std::clamp<std::int64_t>(*energy, 0, 10)) : 0.0);
        }
    }
    // The series takes over the sets, and the chart then takes over the series, so nothing here is
    // deleted by hand.
    for (QBarSet* set : sets) series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    // The labels are not seen, but they still have to differ, because a category axis drops
    // duplicates; the track numbers ensure that.
    x->setVisible(false);
    auto* y = new QValueAxis;
    styleAxis(y);
    // The range is fixed rather than taken from the tracks, so a bar's height means the same in
    // every set. Two ticks label just 0 and 10.
    y->setRange(0, 10);
    y->setTickCount(2);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    replaceChart(energyView_, chart);
}

// `position` counts from 1, as in SetChartModel::Point, and matches the value axis directly.
QPointF SetChartView::bpmPosition(double position, double bpm) const {
    return mapped(bpmView_, this, QPointF(position, bpm));
}

QPointF SetChartView::energyPosition(double position, double energy) const {
    // The category axis counts positions from 0.
    return mapped(energyView_, this, QPointF(position - 1, energy));
}

void SetChartView::placeEmpty() { empty_->setGeometry(rect()); }

// No layout manages the hint, so it has to follow each new size from here.
void SetChartView::resizeEvent(QResizeEvent*) { placeEmpty(); }

} // namespace qf
