#pragma once
// The deck's jog platter: a record whose printed label turns with the
// playhead (200 degrees per second of track time), and circular drags on it
// turned into the deck model's jog calls, each made inside its mouse event
// so a new rate reaches the engine at the pointer's own rate.
//
// Qt has no layer tree: the disc, the print and the ring with its cap are
// three pixmaps rendered once per look, and a frame only turns the print.
// Laid out in full-size points (the deck row's scale applies). Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

namespace qf {

// Text along a circle, clockwise over the top, centred on twelve o'clock,
// each character upright on its radius with its centre on the circle.
struct CurvedText {
    struct Glyph {
        QString text;    // one grapheme cluster
        double advance;  // its width plus the tracking
        double rotation; // radians clockwise from twelve o'clock
    };
    static std::vector<Glyph> layout(const QString& text, double radius, const QFont& font, double tracking);
    // Draws the glyphs about `centre`, each centred on (0, -radius) of its turn.
    static void draw(QPainter& p, QPointF centre, const std::vector<Glyph>& glyphs, double radius,
                     const QFont& font, const QColor& color);
};

// The record label in a 2r square: the position marker and the curved name.
struct PlatterPrint {
    double radius = 80;
    QColor accent;
    bool loaded = false;

    void draw(QPainter& p) const;
    bool operator==(const PlatterPrint&) const = default;
};

class JogPlatterView;

// Paints the platter: the disc, the print turned by the playhead's angle,
// then the ring, cap and letter. Transparent for the mouse; ticks at every
// frame and repaints only when the angle changed.
class SpinningPrintView final : public QWidget, public FrameTickTarget {
    // Named for the developer's view-tree dump, which matches class names.
    Q_OBJECT

public:
    SpinningPrintView(JogPlatterView* platter, FrameClock& clock);
    ~SpinningPrintView() override;

    void frameTick() override;
    // The print's turn in degrees, clockwise, from the deck's playhead now.
    double angleNow() const;
    // Renders of the print and the over pixmap (a new look), and the ticks
    // that asked for a repaint: for tests.
    int printRenders() const { return printRenders_; }
    int spinUpdates() const { return spinUpdates_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Look {
        double radius = 0;
        QRgb accent = 0;
        QRgb raised = 0;
        bool loaded = false;
        bool light = false;
        double factor = 0; // the row's scale times the device pixel ratio
        bool operator==(const Look&) const = default;
    };
    Look lookNow() const;
    void render(const Look& look);

    JogPlatterView* platter_;
    FrameClock& clock_;
    std::optional<Look> look_;
    QPixmap under_, print_, over_;
    double underRadius_ = 0, underFactor_ = 0;
    double paintedAngle_ = 0;
    int printRenders_ = 0;
    int spinUpdates_ = 0;
};

class JogPlatterView final : public QWidget {
public:
    explicit JogPlatterView(DeckViewModel& deck, QWidget* parent = nullptr, FrameClock& clock = FrameClock::shared());
    ~JogPlatterView() override;

    static QString toolTipFor(DeckViewModel::JogMode mode);

    DeckViewModel* deck() const { return deck_; }
    SpinningPrintView* spin() const { return spin_; }
    // The drag's state: the previous angle (radians; empty between drags),
    // its uptime and the smoothed angular velocity (rad/s, clockwise > 0).
    std::optional<double> lastAngle() const { return lastAngle_; }
    double lastTime() const { return lastTime_; }
    double velocity() const { return velocity_; }
    // The platter's square in full-size points.
    QRectF platterRect() const;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    // Ends a drag as a release would, at most once.
    void endTouch();
    void refresh();

    QPointer<DeckViewModel> deck_;
    SpinningPrintView* spin_;
    std::optional<double> lastAngle_;
    double lastTime_ = 0;
    double velocity_ = 0;
};

} // namespace qf
