#pragma once
// The large scrolling waveform of one deck: the picture (a WaveStrip) in
// 512-point tiles that are rendered once and only moved on every display
// frame, a fixed centre playhead, the shaded played half, the deck and tempo
// chips, the zoom buttons, the placeholders, and scrubbing, clicking and
// wheel scrolling while the deck is stopped. Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/WaveStrip.h"
#include "ZentropeUI/DeckViews/WaveformZoom.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Painted.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qf {

class PhraseCountdown;

// What the waveform asks of its deck's transport; the app model fills them
// with the deck model's seek(to:), moveStoppedPlayhead(to:snap:) and
// scrollStoppedPlayhead(by:). Empty ones do nothing.
struct WaveformActions {
    std::function<void(double seconds)> seek;
    std::function<void(double seconds, bool snap)> moveStoppedPlayhead;
    std::function<void(double seconds)> scrollStoppedPlayhead;
};

// The strip in tiles. Each tile is 512 points wide and as tall as the view,
// rendered at the device pixel ratio when it first scrolls into view; tiles
// more than two past the visible range are dropped, and all of them when the
// strip, the size or the pixel ratio changes. The playhead time lands in the
// centre on a whole device pixel. Transparent for the mouse.
class TiledWaveformView final : public QWidget, public FrameTickTarget {
    Q_OBJECT
public:
    static constexpr double tileWidth = 512;

    explicit TiledWaveformView(QWidget* parent = nullptr, FrameClock& clock = FrameClock::shared());
    ~TiledWaveformView() override;

    void setDeck(DeckViewModel* deck) { deck_ = deck; }
    // Clears every tile when the strip differs from the one shown.
    void setStrip(std::optional<WaveStrip> strip);
    const std::optional<WaveStrip>& strip() const { return strip_; }

    // Brings tiles and offset up to the deck's playhead; repaints only on a change.
    void frameTick() override;
    void clearTiles();

    // For tests and the benchmark.
    int tilesRendered() const { return rendered_; }
    double renderSeconds() const { return renderSeconds_; }
    std::vector<int> tileIndices() const;
    const QPixmap* tile(int index) const;
    double contentOffset() const { return offset_; } // points: where tile 0 starts
    double tiledScale() const { return tiledScale_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // True when the tiles or the offset changed.
    bool sync();
    QPixmap makeTile(int index, const WaveStrip& strip, double pxPerSecond, double scale);

    // The theme colours the tiles were drawn in: a new palette renders them again.
    using PaletteKey = std::array<QRgb, 6>;
    PaletteKey paletteKey() const;

    FrameClock& clock_;
    QPointer<DeckViewModel> deck_;
    std::optional<WaveStrip> strip_;
    std::map<int, QPixmap> tiles_;
    QSize tiledSize_;
    double tiledScale_ = 0;
    PaletteKey tiledPalette_{};
    double offset_ = 0;
    int rendered_ = 0;
    double renderSeconds_ = 0;
};

class ScrollingWaveformView final : public QWidget {
    Q_OBJECT
public:
    ScrollingWaveformView(DeckViewModel& deck, LayoutSettings& layout, WaveformZoom& zoom, QWidget* parent = nullptr,
                          FrameClock& clock = FrameClock::shared());
    ~ScrollingWaveformView() override;

    // The deck chip is filled with the accent while this is the active deck.
    void setActive(bool active);
    bool isActive() const { return active_; }
    // Called on a click or when a drag starts.
    std::function<void()> onActivate;
    WaveformActions actions;

    // The strip as the deck and settings stand now.
    WaveStrip buildStrip() const;
    // Rebuilds the strip and moves the tiles (on every published change).
    void refresh();

    TiledWaveformView* tiles() const { return tiles_; }
    QAbstractButton* zoomOutButton() const { return zoomOut_; }
    QAbstractButton* zoomInButton() const { return zoomIn_; }
    // The header chips and the placeholder text, where they are drawn.
    QRectF deckChipRect() const;
    std::optional<QRectF> tempoChipRect() const;
    QString placeholderText() const;
    // The phrase countdown, shown while the deck's structure has sections,
    // 8 points after the tempo chip (the deck chip without a tempo).
    PhraseCountdown* countdown() const { return countdown_; }
    std::optional<QRectF> countdownRect() const;
    // The overlay above the tiles: shade, playhead, chips and placeholder.
    void paintOverlay(QPainter& p) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void placeHeader();
    double pxPerSecond() const;
    bool onScroll(double dx, double dy);

    DeckViewModel& deck_;
    LayoutSettings& layout_;
    WaveformZoom& zoom_;
    TiledWaveformView* tiles_;
    QWidget* overlay_;
    QWidget* zoomControls_;
    QAbstractButton* zoomOut_;
    QAbstractButton* zoomIn_;
    PhraseCountdown* countdown_;
    std::shared_ptr<const WaveformData> wave_; // the deck's bins, copied once per change
    bool active_ = false;
    bool pressed_ = false;
    double pressX_ = 0;
    std::optional<double> dragAnchor_;
};

} // namespace qf
