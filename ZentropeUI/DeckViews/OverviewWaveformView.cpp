/*
 * Draws a deck's whole track as a cached picture with a light moving layer on top, and turns
 * mouse, wheel and accessibility input into seeks. Changes of the deck or the layout settings
 * reach refresh(), which compares a key of what the picture shows and drops the pixmap on a
 * difference; the next paint renders it again through base(). The progress child reads the deck
 * through its parent and is moved both by the frame clock and by refresh(). Painting is in
 * full-size points under the deck row's scale while the pixmaps hold real pixels, so scale and
 * device ratio belong to the cache keys.
 */
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/WaveStrip.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Foundation/ScrollWheelCatcher.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Filled over the bands in renderBase(), so it has to stay translucent for the waveform to show
// through.
QColor loopShade() {
    QColor c = Theme::loopColor;
    c.setAlphaF(0.3f);
    return c;
}

// std::clamp lets a NaN through, since its comparisons come out false, so xNow() passes the time
// through here first.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

// The pixel factor of a view in the deck row: its scale times the device ratio.
double pixelFactor(const QWidget* w) { return ScaleScope::scaleFor(w) * w->devicePixelRatioF(); }

// Sizes are rounded up so a fractional edge is not cut off, and are at least one pixel so the
// pixmap is not null: 100.5 points at a factor of 1.5 give 151 pixels. With the device ratio set,
// painters on it work in full-size points.
QPixmap transparentPixmap(QSizeF full, double factor) {
    QPixmap pixmap(std::max(1, int(std::ceil(full.width() * factor))), std::max(1, int(std::ceil(full.height() * factor))));
    pixmap.setDevicePixelRatio(factor);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPainterPath roundedOutline(QSizeF full) {
    QPainterPath path;
    const double r = OverviewWaveformView::cornerRadius;
    path.addRoundedRect(QRectF(QPointF(0, 0), full), r, r);
    return path;
}

// One slider, "Track overview": ten seconds on or back, its children left out.
class OverviewAccessible final : public QAccessibleWidget {
public:
    explicit OverviewAccessible(OverviewWaveformView* view) : QAccessibleWidget(view, QAccessible::Slider) {}
    // The cast holds because the constructor accepts nothing but an OverviewWaveformView.
    OverviewWaveformView* overview() const { return static_cast<OverviewWaveformView*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Track overview");
        return QAccessibleWidget::text(t);
    }
    // These three answers must agree: no children, none at an index, and no index for one asked
    // about.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::increaseAction()) overview()->increase();
        else if (name == QAccessibleActionInterface::decreaseAction()) overview()->decrease();
    }
};

QAccessibleInterface* overviewFactory(const QString&, QObject* object) {
    // The view declares no Q_OBJECT of its own, so the class name handed in cannot tell it from
    // other widgets; the dynamic_cast does. Null leaves the object to other factories.
    if (auto* view = qobject_cast<QWidget*>(object); view && dynamic_cast<OverviewWaveformView*>(view))
        return new OverviewAccessible(static_cast<OverviewWaveformView*>(view));
    return nullptr;
}

} // namespace

// ---- progress -------------------------------------------------------------------------

OverviewProgressView::OverviewProgressView(OverviewWaveformView* overview, FrameClock& clock)
    : QWidget(overview), overview_(overview), clock_(clock) {
    // This child covers the whole overview, so presses have to fall through it for the parent to
    // seek.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    clock_.add(this, FrameClock::Rate::halfRate);
}

OverviewProgressView::~OverviewProgressView() { clock_.remove(this); }

// Maps the time onto the width: at 60 s of 240 s on a width of 200 the line is at 50. A time
// outside the track is held at the nearer edge.
double OverviewProgressView::xNow() const {
    const DeckViewModel* deck = overview_->deck();
    const double d = deck ? deck->duration() : 0;
    // Written as a negation so that a NaN duration is turned away along with zero and negative
    // ones.
    if (!(d > 0)) return 0;
    const double t = finiteOrZero(deck->currentTime());
    return fullSizeOf(this).width() * std::clamp(t / d, 0.0, 1.0);
}

// The extra point each side is the reach of the line paintEvent() draws, and rounding goes
// outwards so no part of the old line stays behind. From 50 to 50.4 at scale 0.5 the edges are
// 24.5 and 25.7, giving pixels 24 to 26.
QRect OverviewProgressView::stripBetween(double x0, double x1) const {
    const double s = ScaleScope::scaleFor(this);
    const double lo = (std::min(x0, x1) - 1) * s, hi = (std::max(x0, x1) + 1) * s;
    const int left = int(std::floor(lo)), right = int(std::ceil(hi));
    return QRect(left, 0, right - left, height());
}

void OverviewProgressView::frameTick() {
    ++ticks_;
    if (!overview_->deck() || !shown_) return;
    const double x = xNow();
    // A stopped playhead, or one moved to the very same x, costs no repaint.
    if (x == x_) return;
    // Must come before x_ changes, as the strip has to cover the line where it was last drawn.
    update(stripBetween(x_, x)); // never the whole overview
    x_ = x;
}

// A new duration, accent or size repaints the whole; a moved playhead only its strip.
void OverviewProgressView::sync() {
    const DeckViewModel* deck = overview_->deck();
    const double duration = deck ? deck->duration() : 0;
    const QRgb color = Theme::deckAccent(deck ? deck->id : 0).rgba();
    const bool shown = deck && duration > 0;
    const double x = xNow();
    // syncedDuration_ starts at -1, so the first call takes this branch even for a deck without a
    // track, whose duration is 0.
    if (shown != shown_ || !(duration == syncedDuration_) || color != syncedColor_ || size() != syncedSize_) {
        shown_ = shown;
        syncedDuration_ = duration;
        syncedColor_ = color;
        syncedSize_ = size();
        x_ = x;
        update();
        return;
    }
    if (x == x_) return;
    if (shown_) update(stripBetween(x_, x));
    x_ = x;
}

void OverviewProgressView::resizeEvent(QResizeEvent*) { sync(); }

void OverviewProgressView::preparePixmaps() {
    const QSizeF full = fullSizeOf(this);
    const double factor = pixelFactor(this);
    const DeckViewModel* deck = overview_->deck();
    const QRgb color = Theme::deckAccent(deck ? deck->id : 0).rgba();
    // Both pixmaps are made together, so testing one for null is enough. The factor is compared
    // besides the size because the device ratio can change while the widget keeps its size.
    if (size() == pixmapSize_ && factor == pixmapFactor_ && color == lineColor_ && !shade_.isNull()) return;
    const QPainterPath outline = roundedOutline(full);
    shade_ = transparentPixmap(full, factor);
    line_ = transparentPixmap(full, factor);
    for (auto [pixmap, fill] : {std::pair{&shade_, QColor::fromRgbF(0, 0, 0, 0.5f)},
                                std::pair{&line_, QColor::fromRgba(color)}}) {
        QPainter p(pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outline, fill);
    }
    pixmapSize_ = size();
    pixmapFactor_ = factor;
    lineColor_ = color;
}

void OverviewProgressView::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    const QSizeF full = fullSizeOf(this);
    if (!(full.width() > 0 && full.height() > 0)) return;
    preparePixmaps();
    // Pixmap blits only, cut from the rounded rectangles, so the corners stay round.
    const double f = pixmapFactor_;
    const double h = full.height();
    // The target is in full-size points and the source in pixmap pixels: with x_ at 50 and f at 2
    // the line fills points 49 to 51 from pixels 98 to 102. Clamping leaves half a line at either
    // end of the track.
    const auto blit = [&](QPainter& p, const QPixmap& pixmap, double x0, double x1) {
        x0 = std::max(x0, 0.0);
        x1 = std::min(x1, full.width());
        if (x1 <= x0) return;
        p.drawPixmap(QRectF(x0, 0, x1 - x0, h), pixmap, QRectF(x0 * f, 0, (x1 - x0) * f, h * f));
    };
    QPainter p(this);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    // Uses x_ and not a fresh xNow(), so what is drawn matches the strip that was marked for
    // repainting.
    blit(p, shade_, 0, x_);
    blit(p, line_, x_ - 1, x_ + 1);
}

// ---- the overview -----------------------------------------------------------------------

OverviewWaveformView::OverviewWaveformView(DeckViewModel& deck, LayoutSettings& layout, QWidget* parent,
                                           FrameClock& clock)
    : QWidget(parent), deck_(&deck), layout_(layout) {
    // A function-local static, so the factory is installed once however many decks build an
    // overview.
    static const bool installed = (QAccessible::installFactory(overviewFactory), true);
    (void)installed;
    setObjectName(QStringLiteral("overview"));
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Click or drag to jump to any point in the track"));
    setAccessibleName(QStringLiteral("Track overview"));
    // Made before the first refresh(), which ends by calling sync() on it.
    progress_ = new OverviewProgressView(this, clock);
    connect(&deck, &ObservableObject::changed, this, &OverviewWaveformView::refresh);
    connect(&layout_, &ObservableObject::changed, this, &OverviewWaveformView::refresh);
    refresh();
}

OverviewWaveformView::~OverviewWaveformView() = default;

// Gathers what the picture depends on. Colours are stored resolved, so a change of palette shows
// up as a difference like any other. Once the deck is gone the key has a zero duration, and the
// render stops after the background.
OverviewWaveformView::BaseKey OverviewWaveformView::keyNow() const {
    BaseKey key;
    if (deck_) {
        key.overview = deck_->overview();
        key.duration = deck_->duration();
        key.cuePoint = deck_->cuePoint();
        key.hotCues = deck_->hotCues();
        key.loopRange = deck_->loopRange();
        key.structure = deck_->structure();
        const WaveLook::Bands bands = WaveLook{layout_.waveformColors(), deck_->id}.bandColors();
        // renderBase() picks these by position, so the order low, mid, high, cue must match there.
        key.colors = {bands.low.rgba(), bands.mid.rgba(), bands.high.rgba(), Theme::cue().rgba()};
    }
    key.size = fullSizeOf(this);
    key.factor = pixelFactor(this);
    return key;
}

// Renders only on a difference, so the poll's changes while playing cost a comparison.
void OverviewWaveformView::refresh() {
    BaseKey key = keyNow();
    if (!key_ || !(*key_ == key)) {
        key_ = std::move(key);
        // Only dropped here, not rendered, so several changes before the next paint cost one
        // render.
        base_ = QPixmap();
        update();
    }
    // Runs even when the key is equal, because the playhead is not part of it.
    progress_->sync();
}

const QPixmap& OverviewWaveformView::base() {
    // Qt 6.4 reports no pixel-ratio change to a widget: compared at paint.
    if (!key_ || key_->size != fullSizeOf(this) || key_->factor != pixelFactor(this)) {
        key_ = keyNow();
        base_ = QPixmap();
    }
    if (base_.isNull()) renderBase(*key_);
    return base_;
}

void OverviewWaveformView::renderBase(const BaseKey& key) {
    const double w = key.size.width(), h = key.size.height();
    // Leaves base_ null for an empty view, which paintEvent() tests before drawing.
    if (!(w > 0 && h > 0 && key.factor > 0)) return;
    base_ = transparentPixmap(key.size, key.factor);
    ++baseRenders_;
    QPainter p(&base_);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = roundedOutline(key.size);
    p.fillPath(outline, QColor::fromRgbF(0, 0, 0, 0.45f));
    const double d = key.duration;
    // The background stays for a deck without a track; everything below divides by the duration.
    if (!(d > 0) || !std::isfinite(d)) return;
    // Bins above 1 and marks at the ends stay inside the rounded rectangle.
    p.setClipPath(outline);

    if (key.overview && key.overview->count() > 0) {
        const WaveformData& wave = *key.overview;
        const double count = double(wave.count());
        const WaveLook::Bands bands{QColor::fromRgba(key.colors[0]), QColor::fromRgba(key.colors[1]),
                                    QColor::fromRgba(key.colors[2])};
        // Spreads the whole waveform over the width whatever its length: 1200 bins on 300 points
        // are 4 bins a point.
        drawBandColumns(p, wave, key.size, {0, count - 1}, count / w, 0, 0, 0.9, bands);
    }

    // The marks are thin upright bars, which smoothing would blur across neighbouring pixels.
    // Later fills cover earlier ones, so sections lie over the loop and hot cues.
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto xOf = [&](double s) { return w * s / d; };
    if (std::isfinite(key.cuePoint)) p.fillRect(QRectF(xOf(key.cuePoint) - 1, 0, 2, 6), QColor::fromRgba(key.colors[3]));
    const auto& colors = Theme::cueColors();
    for (const auto& [slot, cue] : key.hotCues) {
        if (!std::isfinite(cue.position)) continue;
        // The mask keeps the index within 0 to 7, so 9 becomes 1.
        p.fillRect(QRectF(xOf(cue.position) - 1, h - 7, 2, 7), colors[std::size_t(cue.colorIndex & 7)]);
    }
    if (const auto& loop = key.loopRange; loop && std::isfinite(loop->lower) && std::isfinite(loop->upper)) {
        const double x0 = xOf(loop->lower);
        // A short loop keeps a visible width: 1 s of a 600 s track on 300 points would be half a
        // point and is drawn as 2.
        p.fillRect(QRectF(x0, 0, std::max(xOf(loop->upper) - x0, 2.0), h), loopShade());
    }
    if (key.structure) {
        for (const TrackSection& s : key.structure->sections) {
            if (!(std::isfinite(s.start) && std::isfinite(s.end))) continue;
            const double x0 = xOf(s.start), x1 = xOf(s.end);
            // One point is taken off the width to leave a gap before the next section: from 20 to
            // 35 the bar is 14 wide.
            p.fillRect(QRectF(x0, h - 3, std::max(x1 - x0 - 1, 1.0), 3), Theme::sectionColor(s.kind));
        }
    }
}

void OverviewWaveformView::paintEvent(QPaintEvent*) {
    const QPixmap& picture = base();
    if (picture.isNull()) return;
    QPainter p(this);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    p.drawPixmap(QPointF(0, 0), picture); // clipped to the strip a tick asked for
}

void OverviewWaveformView::resizeEvent(QResizeEvent*) {
    // The child gets its new size first, so the sync() inside refresh() measures the right width.
    progress_->setGeometry(rect());
    refresh();
}

// ---- input ----------------------------------------------------------------------------

void OverviewWaveformView::seekAt(QPointF position) {
    const double w = fullSizeOf(this).width();
    if (!deck_ || !(w > 0) || height() <= 0 || !(deck_->duration() > 0)) return;
    // Mouse positions are in scaled pixels: at scale 0.5, x 75 on a full width of 300 is point
    // 150, a fraction of 0.5.
    deck_->seekFraction(position.x() / ScaleScope::scaleFor(this) / w);
}

void OverviewWaveformView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = true;
    seekAt(e->position());
}

void OverviewWaveformView::mouseMoveEvent(QMouseEvent* e) {
    // pressed_ limits seeking to drags whose left press began on this view.
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return e->ignore();
    seekAt(e->position()); // also while playing
}

void OverviewWaveformView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = false;
}

void OverviewWaveformView::wheelEvent(QWheelEvent* e) {
    catchScroll(e, [this](double dx, double dy) {
        const QSizeF full = fullSizeOf(this);
        const double w = full.width();
        if (!deck_ || !deck_->hasTrack() || deck_->isPlaying() || !(w > 0) || !(full.height() > 0)) return false;
        const double d = deck_->duration();
        if (!(d > 0)) return false;
        const double delta = std::abs(dx) >= std::abs(dy) ? dx : dy;
        // One width of scrolling is one track length, in the opposite direction: a delta of 30 on
        // a width of 300 moves a 240 s track back by 24 s. The larger axis wins, the horizontal
        // one on a tie.
        deck_->scrollStoppedPlayhead(d * -delta / w);
        return true;
    });
}

void OverviewWaveformView::increase() {
    if (deck_) deck_->seek(deck_->currentTime() + accessibilityStep);
}

void OverviewWaveformView::decrease() {
    if (deck_) deck_->seek(deck_->currentTime() - accessibilityStep);
}

} // namespace qf
