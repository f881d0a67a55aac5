/*
 * Paints tutorial captions, rings, cards and a controller panel over a parent widget, fading
 * between successive states. A change in the source runs refresh, which reads a whole Presentation
 * and passes it to apply; apply feeds the fades, the panel and the ripple, keeps the reading in
 * state_ and asks for a repaint. paintEvent then combines the fade levels with state_ and with
 * control positions looked up at that moment. The fades must be set up before the first reading
 * arrives.
 */
#include "ZentropeUI/Harness/TutorialOverlay.h"

#include "Platform/Model/Published.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Harness/SB2Panel.h"
#include "ZentropeUI/Harness/TapRipple.h"
#include "ZentropeUI/Harness/TitleCard.h"
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"
#include "ZentropeUI/Harness/CentredText.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qf::tutorial {

// Named, not anonymous (the overlay's private state holds these), and used
// inside each function only: the folder's files share unity batches.
namespace overlayparts {

namespace ov = overlay;

// A value that fades: the one shown fades in while the one before fades out.
template <class T>
struct Fade {
    // Both are set during a cross-fade; leaving alone is a plain fade-out. Once the animation has
    // ended, only shown is left.
    std::optional<T> shown, leaving;
    QVariantAnimation animation;

    // Call before the first set(). The finished connection captures this object's address, so a
    // Fade must not move afterwards.
    void setUp(double seconds, QWidget* owner) {
        animation.setStartValue(0.0);
        animation.setEndValue(1.0);
        animation.setDuration(int(std::lround(seconds * 1000)));
        QEasingCurve ease(QEasingCurve::BezierSpline);
        ease.addCubicBezierSegment({0.42, 0}, {0.58, 1}, {1, 1});
        animation.setEasingCurve(ease);
        QObject::connect(&animation, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
        // Runs only when the full time has passed: stop() part way emits no finished, so a restart
        // in set() keeps its new leaving value.
        QObject::connect(&animation, &QVariantAnimation::finished, owner, [this, owner] {
            leaving.reset();
            owner->update();
        });
    }
    void set(const std::optional<T>& value) {
        // apply() hands over its values on every change of the source, so an equal value must not
        // restart a fade.
        if (value == shown) return;
        leaving = shown;
        shown = value;
        animation.stop();
        animation.start();
    }
    // When nothing runs, the shown value is settled at full level.
    double in() const { return animation.state() == QAbstractAnimation::Running ? animation.currentValue().toDouble() : 1; }
    double out() const { return animation.state() == QAbstractAnimation::Running ? 1 - in() : 0; }
    // Each value drawn now, with its opacity.
    template <class F>
    void each(F&& draw) const {
        if (leaving && out() > 0) draw(*leaving, out());
        if (shown) draw(*shown, in());
    }
    // How much of either value is visible. Swapping one for another keeps this at 1 (0.3 in plus
    // 0.7 out), while a first appearance at the same moment gives 0.3.
    double presence() const { return (shown ? in() : 0) + (leaving ? out() : 0); }
    void finish() {
        // Jumping to the end also stops the animation, so in() reads 1 from here on.
        if (animation.state() == QAbstractAnimation::Running) animation.setCurrentTime(animation.duration());
        leaving.reset();
    }
};

QFont captionFont() { return Theme::font(int(ov::kCaptionFontPx), Theme::Weight::semibold); }
QFont pillFont() { return Theme::font(int(ov::kPillFontPx), Theme::Weight::bold); }

// The ring's glow: a blurred copy of its stroke, built once per size.
class RingGlow {
public:
    // The cache depends on the size, rounded up to whole points, and the pixel ratio but not on
    // the position, so a ring that only moves reuses its image.
    void draw(QPainter& p, const QRectF& ring) {
        // Room for the blur to spread: 16 points on each side, so a 100 × 40 ring needs a 132 × 72
        // image.
        const int margin = int(std::ceil(ov::kRingGlowBlur * 2));
        const QSize size(int(std::ceil(ring.width())) + 2 * margin, int(std::ceil(ring.height())) + 2 * margin);
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        if (image_.isNull() || size != size_ || dpr != dpr_) {
            size_ = size;
            dpr_ = dpr;
            QImage mask(size * dpr, QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            {
                // This painter has to end before blurAlpha changes the pixels, hence the inner
                // block. Its black is replaced below; only the alpha counts.
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                m.scale(dpr, dpr);
                m.setPen(QPen(Qt::black, ov::kRingWidth));
                m.drawRoundedRect(QRectF(margin, margin, ring.width(), ring.height()), ov::kRingRadius, ov::kRingRadius);
            }
            // The radius is in device pixels: 4 at ratio 1 and 8 at ratio 2, which keeps the glow
            // equally wide in points.
            blurAlpha(mask, int(std::lround(ov::kRingGlowBlur * dpr / 2)));
            image_ = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
            image_.fill(Qt::transparent);
            QPainter c(&image_);
            c.drawImage(0, 0, mask);
            // SourceIn keeps the blurred alpha and takes the colour from the fill.
            c.setCompositionMode(QPainter::CompositionMode_SourceIn);
            c.fillRect(image_.rect(), ov::ring());
            // Set after the drawing, so the mask was copied pixel for pixel; the finished image
            // then draws at its size in points.
            image_.setDevicePixelRatio(dpr);
        }
        p.drawImage(QPointF(ring.x() - margin, ring.y() - margin), image_);
    }

private:
    QImage image_;
    QSize size_;
    double dpr_ = 0;
};

} // namespace overlayparts

// Held through a pointer, which gives each Fade the fixed address its connections need. The
// panel's fade holds true or nothing, never false.
struct TutorialOverlay::Fades {
    overlayparts::Fade<QString> ring, caption;
    overlayparts::Fade<Card> card;
    overlayparts::Fade<bool> panel;
    overlayparts::RingGlow glow;
};

TutorialOverlay::TutorialOverlay(ObservableObject& source, Read read, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), fades_(std::make_unique<Fades>()),
      panel_(std::make_unique<SB2Panel>([this] { update(); })), ripple_(std::make_unique<TapRipple>([this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    namespace ov = overlay;
    setObjectName(QStringLiteral("TutorialOverlay"));
    fades_->ring.setUp(ov::kHighlightFade, this);
    fades_->caption.setUp(ov::kCaptionFade, this);
    fades_->card.setUp(ov::kCardFade, this);
    fades_->panel.setUp(ov::kPanelFade, this);
    // This makes the first reading, so the fades need their durations by now. read_ moves into the
    // by-value parameter and back again.
    setSource(source, std::move(read_));
    TutorialTargets::watch(this, [this] { update(); });
    if (parent) {
        // The filter only reports later resizes, so the present size is taken here as well.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // The state a run starts with needs no fading in.
    finishAnimations();
}

TutorialOverlay::~TutorialOverlay() = default;

void TutorialOverlay::setSource(ObservableObject& source, Read read) {
    // Otherwise the old source would keep triggering refreshes. A source that has been destroyed
    // reads as null through the QPointer and is skipped.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = &source;
    read_ = std::move(read);
    connect(&source, &ObservableObject::changed, this, &TutorialOverlay::refresh);
    refresh();
}

void TutorialOverlay::refresh() {
    if (read_) apply(read_());
}

void TutorialOverlay::apply(const Presentation& next) {
    fades_->ring.set(next.highlight);
    // An empty caption counts as none, so no bare box is drawn.
    fades_->caption.set(next.caption && !next.caption->isEmpty() ? next.caption : std::nullopt);
    fades_->card.set(next.card);
    // False becomes an absent value, because presence() would count a held false as visible.
    fades_->panel.set(next.showSB2 ? std::optional<bool>(true) : std::nullopt);
    panel_->setLit(next.sb2Lit);
    panel_->setFlash(next.sb2Flash);
    panel_->setHint(next.sb2Hint);
    // The ripple gets only the serial; its place is looked up from state_.tap at each paint.
    ripple_->setIdentity(next.tap ? std::optional<std::int64_t>(next.tap->serial) : std::nullopt);
    // The title, the tap's target and sb2Over are drawn from this copy, so they switch at once
    // instead of cross-fading.
    state_ = next;
    update();
}

QHash<QString, QRect> TutorialOverlay::targets() const {
    return parentWidget() ? TutorialTargets::collect(parentWidget()) : QHash<QString, QRect>{};
}

// This and the next two follow the incoming value only: they drop to 0 as soon as it is cleared,
// though the old one is still fading out. panelOpacity counts the leaving value too and falls
// gradually.
double TutorialOverlay::ringOpacity() const { return fades_->ring.shown ? fades_->ring.in() : 0; }
double TutorialOverlay::captionOpacity() const { return fades_->caption.shown ? fades_->caption.in() : 0; }
double TutorialOverlay::cardOpacity() const { return fades_->card.shown ? fades_->card.in() : 0; }
double TutorialOverlay::panelOpacity() const { return fades_->panel.presence(); }

void TutorialOverlay::finishAnimations() {
    fades_->ring.finish();
    fades_->caption.finish();
    fades_->card.finish();
    fades_->panel.finish();
    panel_->finishAnimations();
    if (ripple_->isRunning()) ripple_->animation().setCurrentTime(ripple_->animation().duration());
    update();
}

bool TutorialOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TutorialOverlay::paintEvent(QPaintEvent*) {
    using namespace overlayparts;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF view = size();
    // Read at paint time, so the ring follows every layout change.
    const QHash<QString, QRect> found = targets();
    // For a name that isn't found, the ring and ripple are skipped and the panel goes to its
    // corner.
    const auto target = [&](const QString& id) -> std::optional<QRectF> {
        const auto it = found.find(id);
        if (it == found.end()) return std::nullopt;
        return QRectF(*it);
    };

    // 1. The ring.
    fades_->ring.each([&](const QString& id, double opacity) {
        const auto t = target(id);
        if (!t) return;
        const QRectF r = ov::ringRect(*t);
        p.save();
        // Halfway through a fade the glow is drawn at 0.5 × 0.8 = 0.4 and the line at 0.5.
        p.setOpacity(opacity * ov::kRingGlowOpacity);
        fades_->glow.draw(p, r);
        p.setOpacity(opacity);
        p.setPen(QPen(ov::ring(), ov::kRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, ov::kRingRadius, ov::kRingRadius);
        p.restore();
    });

    // 2. The tap ripple.
    if (state_.tap)
        if (const auto t = target(state_.tap->target)) ripple_->paint(p, t->center());

    // 3. The caption box, growing upwards from 16 above the bottom.
    fades_->caption.each([&](const QString& text, double opacity) {
        // Each text is wrapped and boxed on its own, so two captions in a cross-fade may differ in
        // height but share their bottom edge.
        const CentredText wrapped(text, captionFont(), ov::captionTextWidth());
        const QRectF box = ov::captionBox(wrapped.size(), view);
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.82f));
        p.drawRoundedRect(box, ov::kCaptionRadius, ov::kCaptionRadius);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 1));
        p.setBrush(Qt::NoBrush);
        // Half a point inwards, the 1-point outline stays within the fill.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), ov::kCaptionRadius, ov::kCaptionRadius);
        wrapped.draw(p, QPointF(box.x() + (box.width() - wrapped.size().width()) / 2, box.y() + ov::kCaptionPadY),
                     Qt::white);
        p.restore();
    });

    // 4. The drawn controller, over its target or in the corner.
    if (const double opacity = fades_->panel.presence(); opacity > 0) {
        const auto placement =
            ov::panelPlacement(state_.sb2Over ? target(*state_.sb2Over) : std::optional<QRectF>{}, view);
        p.save();
        p.setOpacity(opacity);
        if (placement.backdrop) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.97f));
            p.drawRoundedRect(*placement.backdrop, 12, 12);
        }
        // Move first, then scale: the other order would scale the offset too.
        p.translate(placement.panel.topLeft());
        p.scale(placement.scale, placement.scale);
        panel_->paint(p);
        p.restore();
    }

    // 5. The lesson title pill, gone while a card shows.
    if (state_.lessonTitle && !state_.lessonTitle->isEmpty()) {
        // The reverse of the card's fade: a card at 0.3 leaves the title at 0.7, and one card
        // replacing another keeps it hidden.
        const double opacity = 1 - std::min(1.0, fades_->card.presence());
        if (opacity > 0) {
            const QFont f = pillFont();
            const QFontMetricsF fm(f);
            const QString text = fm.elidedText(*state_.lessonTitle, Qt::ElideRight, view.width() / 2);
            const QRectF pill = ov::pillRect(QSizeF(fm.horizontalAdvance(text), fm.height()), view);
            p.save();
            p.setOpacity(opacity);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            p.setFont(f);
            p.setPen(QColor::fromRgbF(1, 1, 1, 0.9f));
            p.drawText(pill, Qt::AlignCenter, text);
            p.restore();
        }
    }

    // 6. The chapter card.
    fades_->card.each([&](const Card& card, double opacity) {
        p.save();
        p.setOpacity(opacity);
        TitleCard(card).paint(p, rect());
        p.restore();
    });
}

} // namespace qf::tutorial
