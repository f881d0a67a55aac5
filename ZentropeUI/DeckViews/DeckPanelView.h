#pragma once
// One deck's column of the performance screen and the pieces of it built so
// far: the card with its accent border, the deck row (tempo section, platter
// column, controls column; mirrored for the right-hand deck), the overview,
// the jog platter, the clock, the transport buttons, the jog-mode chip and
// the load-error alert, the track header, the beat-grid chip, the stems
// strip and the performance pads.
//
// The views keep no state: everything shown follows the deck model, read on
// its change announcements; every control is one call of DeckActions or one
// assignment of a deck field. Laid out by hand in full-size points (the deck
// row's scale applies). Main thread.
#include "ZentropeUI/DeckViews/DeckActions.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/FrameCanvas.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qf {

class DeckCardSkin;
class DeckViewModel;
class GridButton;
class JogPlatterView;
class TrackHeaderView;
class OverviewWaveformView;
class PerformancePadsView;
class StemsView;

// Places a child at a rectangle given in its parent's full-size points.
void placeFull(QWidget* child, const QRectF& full);
// A widget's size in full-size points.
QSizeF fullSizeOf(const QWidget* w);
// A panel card over the whole widget: the panel fill in a rounded rectangle
// and its outline drawn inside the edge.
void paintPanelCard(QWidget* w, double radius, const QColor& border, double lineWidth);
// The panel fill alone.
void paintPanelFill(QWidget* w, double radius);

// The deck's clock: elapsed, remaining (red in the last 30 s) and total.
class TimeReadoutView : public QWidget {
public:
    static constexpr double elapsedWidth = 100, remainingWidth = 112, canvasHeight = 30;
    static constexpr double spacing = 8;  // between the items
    static constexpr double minimumGap = 4; // the spacer's least length
    static constexpr double readoutHeight = canvasHeight;

    explicit TimeReadoutView(DeckViewModel& deck, QWidget* parent = nullptr, FrameClock& clock = FrameClock::shared());

    // The one clock font, made once: 24 semibold, tabular digits.
    static const QFont& clockFont();
    // A canvas has no baseline: it reports its centre + 8.
    static double canvasBaseline() { return canvasHeight / 2 + 8; }

    // What the canvases draw now, read from the model.
    QString elapsedText() const;
    QString remainingText() const;
    QColor remainingColor() const;
    QString totalText() const;

    FrameCanvas* elapsedCanvas() const { return elapsed_; }
    FrameCanvas* remainingCanvas() const { return remaining_; }
    PaintedText* totalLabel() const { return total_; }
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    double remaining() const;
    void relayout();

    DeckViewModel& deck_;
    FrameCanvas* elapsed_;
    FrameCanvas* remaining_;
    PaintedText* total_;
};

// The SYNC button: filled in the accent while on, dark while off.
class SyncButton : public PaintedButton {
public:
    SyncButton(ThemeColor accent, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    ThemeColor accent_;
    bool on_ = false;
};

// The tempo-change readout: a text button that opens the range menu.
class TempoReadout : public PaintedButton {
public:
    explicit TempoReadout(QWidget* parent = nullptr);
    void setReading(const QString& text, ThemeColor color);
    QColor color() const { return color_(); }
    QSizeF naturalSize() const;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    ThemeColor color_{QColor()};
};

// SYNC with its MASTER badge, the BPM, the tempo readout and its range menu,
// the tempo fader with key lock, and the fine-tempo buttons. 84 wide.
class TempoSectionView : public QWidget {
public:
    static constexpr double columnWidth = 84;
    static constexpr double spacing = 5;
    static constexpr double syncHeight = 30;
    static constexpr double faderMinimum = 80;

    TempoSectionView(DeckViewModel& deck, DeckActions actions, std::function<void()> onSync,
                     QWidget* parent = nullptr);

    // The natural height (the fader row at its least).
    double naturalHeight() const;

    SyncButton* syncButton() const { return sync_; }
    PaintedText* masterBadge() const { return master_; }
    PaintedText* bpmLabel() const { return bpm_; }
    TempoReadout* readout() const { return readout_; }
    // The range menu, its items refreshed for the deck's current range.
    QMenu* rangeMenu();
    VerticalFader* fader() const { return fader_; }
    SymbolButton* keyLockButton() const { return keyLock_; }
    SymbolButton* minusButton() const { return minus_; }
    SymbolButton* plusButton() const { return plus_; }
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void refreshMenu();

    DeckViewModel& deck_;
    DeckActions actions_;
    SyncButton* sync_;
    PaintedText* master_;
    PaintedText* bpm_;
    TempoReadout* readout_;
    QMenu* menu_;
    VerticalFader* fader_;
    SymbolButton* keyLock_;
    SymbolButton* minus_;
    SymbolButton* plus_;
};

class DeckPanelView : public QWidget {
public:
    static constexpr double radius = 14, padding = 12, columnSpacing = 8, rowSpacing = 10;
    static constexpr double overviewHeight = 42, padsHeight = 68;
    static constexpr double platterSide = 160, platterSpacing = 4, controlsMinimum = 220;
    static constexpr double transportSize = 52, transportSpacing = 10, stemsHeight = 26;
    // The track header's height (its tallest state).
    static double headerHeight();

    // `mirrored` lays the panel out for the right-hand side.
    // `layout` gives the overview its waveform colours.
    DeckPanelView(DeckViewModel& deck, bool mirrored, DeckActions actions, QWidget* parent = nullptr,
                  FrameClock& clock = FrameClock::shared(), LayoutSettings& layout = LayoutSettings::shared());
    ~DeckPanelView() override;

    // Makes this deck the active one (the host sets its active deck).
    std::function<void()> onActivate;
    // The SYNC button's action (the host toggles sync for this deck).
    std::function<void()> onSync;

    void setActive(bool active);
    bool isActive() const { return active_; }
    bool isMirrored() const { return mirrored_; }
    DeckViewModel& deck() const { return deck_; }

    // The card's height at full size.
    double fullHeight() const;
    // The pad block's height now: one or two header lines.
    double padsHeightNow() const;
    QSize sizeHint() const override;

    TransportButton* cueButton() const { return cue_; }
    TransportButton* playButton() const { return play_; }
    ChipButton* jogChip() const { return jog_; }
    TimeReadoutView* timeReadout() const { return time_; }
    TempoSectionView* tempoSection() const { return tempo_; }
    JogPlatterView* platter() const { return platter_; }
    OverviewWaveformView* overview() const { return overview_; }
    TrackHeaderView* trackHeader() const { return header_; }
    GridButton* gridButton() const { return grid_; }
    PerformancePadsView* pads() const { return pads_; }
    // A view or empty slot of the card by its name ("platter", "pads", …).
    QWidget* slot(const QString& name) const;
    QMessageBox* errorAlert() const { return alert_; }
    // The skin under the controls and the border over them.
    DeckCardSkin* cardSkin() const { return skin_; }
    // The accent border now: opacity and line width.
    double borderOpacity() const { return active_ ? 0.85 : 0.22; }
    double borderWidth() const { return active_ ? 1.5 : 1; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void watch(QObject* object);
    void presentError();

    DeckViewModel& deck_;
    const bool mirrored_;
    DeckActions actions_;
    bool active_ = false;
    bool pressed_ = false; // a press inside the card awaits its release

    TrackHeaderView* header_;
    OverviewWaveformView* overview_;
    JogPlatterView* platter_;
    GridButton* grid_;
    StemsView* stems_;
    PerformancePadsView* pads_;
    double padsWidth_ = 0; // the pad block's last content width
    TempoSectionView* tempo_;
    ChipButton* jog_;
    TimeReadoutView* time_;
    TransportButton* cue_;
    TransportButton* play_;
    QPointer<QMessageBox> alert_;
    DeckCardSkin* skin_ = nullptr;
};

} // namespace qf
