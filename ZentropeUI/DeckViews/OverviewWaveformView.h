#pragma once
// The whole track in the deck panel: the three bands, the cue point, hot
// cues, loop and sections in one pixmap rendered only when they change, and
// over it the played shade and the playhead line, moved at half the frame
// rate by repainting the strip between the old line and the new one. A click
// or drag seeks anywhere; the wheel moves a stopped playhead. Laid out in
// full-size points (the deck row's scale applies). Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

namespace qf {

class OverviewWaveformView;

// The shade over the played part and the playhead line. Transparent for the
// mouse; a tick repaints only the strip the line moved across.
class OverviewProgressView final : public QWidget, public FrameTickTarget {
    // Named for the developer's view-tree dump, which matches class names.
    Q_OBJECT

public:
    OverviewProgressView(OverviewWaveformView* overview, FrameClock& clock);
    ~OverviewProgressView() override;

    void frameTick() override;
    // Reads the duration and the accent again and moves the line.
    void sync();
    // The line's x in full-size points, and whether shade and line show.
    double lineX() const { return x_; }
    bool isShown() const { return shown_; }
    int ticks() const { return ticks_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double xNow() const;
    // The strip from full-size x0 to x1 (the line's width each side), in pixels.
    QRect stripBetween(double x0, double x1) const;
    void preparePixmaps();

    OverviewWaveformView* overview_;
    FrameClock& clock_;
    double x_ = 0;
    bool shown_ = false;
    int ticks_ = 0;
    double syncedDuration_ = -1;
    QRgb syncedColor_ = 0;
    QSize syncedSize_;
    // The shade and the line, each a whole rounded rectangle cut to its strip.
    QPixmap shade_, line_;
    QRgb lineColor_ = 0;
    QSize pixmapSize_;
    double pixmapFactor_ = 0;
};

class OverviewWaveformView final : public QWidget {
public:
    static constexpr double cornerRadius = 6;
    static constexpr double accessibilityStep = 10; // seconds

    OverviewWaveformView(DeckViewModel& deck, LayoutSettings& layout, QWidget* parent = nullptr,
                         FrameClock& clock = FrameClock::shared());
    ~OverviewWaveformView() override;

    DeckViewModel* deck() const { return deck_; }
    OverviewProgressView* progress() const { return progress_; }
    // Renders of the base picture (bands and marks), for tests and the bench.
    int baseRenders() const { return baseRenders_; }
    // The accessibility actions: seek 10 seconds on or back.
    void increase();
    void decrease();
    // The base picture as the deck stands (rendering it when it changed).
    const QPixmap& base();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    // Everything the base picture shows.
    struct BaseKey {
        DeckViewModel::OptionalWaveform overview;
        double duration = 0, cuePoint = 0;
        DeckViewModel::HotCueMap hotCues;
        DeckViewModel::OptionalRange loopRange;
        DeckViewModel::OptionalStructure structure;
        std::array<QRgb, 4> colors{}; // low, mid, high, cue
        QSizeF size;
        double factor = 0;
        bool operator==(const BaseKey&) const = default;
    };
    BaseKey keyNow() const;
    void refresh();
    void renderBase(const BaseKey& key);
    void seekAt(QPointF position);

    QPointer<DeckViewModel> deck_;
    LayoutSettings& layout_;
    OverviewProgressView* progress_;
    std::optional<BaseKey> key_;
    QPixmap base_;
    int baseRenders_ = 0;
    bool pressed_ = false;
};

} // namespace qf
