#pragma once
// A schematic drawing of the DDJ-SB2 controller for tutorials: two mirrored
// decks around a mixer, with the keys, wheels and faders the lessons light
// by id ("play.A", "jog.B", "mode.A.autoLoop", "fader.B", "crossfader" …),
// a ripple on a flashed key and a hint capsule under the body. Always
// 430 × 260, drawn at the painter's origin; its owner places and scales it.
// Plain shapes and text; it does not follow the theme. Main thread.
#include "ZentropeUI/Harness/TutorialPresentation.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace qf::tutorial {

class TapRipple;

class SB2Panel : public QObject {
    Q_OBJECT
public:
    static constexpr double kWidth = 430, kHeight = 260;
    // The lit colour: the overlay's ring yellow.
    static QColor on();

    enum class Shape { jog, key, roundKey, fader, crossfader };
    struct Control {
        QString id;
        QString label;
        Shape shape = Shape::key;
        QRectF rect; // in the panel, body centred without a hint
    };
    // Every control with an id, deck A's first.
    static const std::vector<Control>& controls();

    // `repaint` runs when the drawing changes (state, animation frames).
    explicit SB2Panel(std::function<void()> repaint = {}, QObject* parent = nullptr);
    ~SB2Panel() override;

    void setLit(const QSet<QString>& lit);
    void setFlash(const std::optional<Tap>& flash);
    void setHint(const std::optional<QString>& hint);
    const QSet<QString>& lit() const { return lit_; }
    const std::optional<QString>& hint() const { return hint_; }

    // The body's rectangle now (it moves up while a hint shows).
    QRectF bodyRect() const;
    // The hint capsule's rectangle for `hint`, below the body.
    QRectF hintRect(const QString& hint) const;
    // The pixel size a label is drawn at on its key (shrunk to fit, whole
    // pixels, not below 60 %).
    static int labelPixelSize(const Control& control);
    // A control's rectangle now, or none for an unknown id.
    std::optional<QRectF> controlRect(const QString& id) const;
    // The ripple over a flashed key, if any.
    const TapRipple* flashRipple() const { return ripple_.get(); }

    void paint(QPainter& painter) const;
    // The panel alone at `scale` on a transparent image.
    QImage render(double scale = 1) const;

    // Testing: ends the running fades at once.
    void finishAnimations();

private:
    void paintKey(QPainter& painter, const Control& control, QPointF offset) const;
    double litLevel(const QString& id) const;

    std::function<void()> repaint_;
    QSet<QString> lit_, litBefore_;
    QVariantAnimation litFade_;
    std::optional<QString> hint_, hintBefore_;
    QVariantAnimation hintFade_;
    std::optional<Tap> flash_;
    std::unique_ptr<TapRipple> ripple_;
};

} // namespace qf::tutorial
