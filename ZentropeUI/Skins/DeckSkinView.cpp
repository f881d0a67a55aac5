/*
 * Paints a deck's skin behind its content: waving cloth, a still of it, or a photo under a scrim.
 * DeckCardSkin listens to the theme store and the card, and passes the skin and panel colour to
 * DeckSkinView, which picks a form and makes the child widget for it or renders the still itself.
 * ClothView renders off screen through the shared FlagRenderer, reads the frame back as an image
 * and paints that image. PhotoSkinView paints the picture itself, with a slow drift when allowed.
 * The views let mouse events through and clip to the same scaled rounded corners.
 */
#include "ZentropeUI/Skins/DeckSkinView.h"

#include "Desktop/ReducedMotion.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/PanelBorder.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Skins/ClothValues.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/SkinImages.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>
#include <mutex>

namespace qf {

namespace {

bool windowExposed(const QWidget* w) {
    const QWidget* top = w->window();
    const QWindow* handle = top ? top->windowHandle() : nullptr;
    // A widget has no window handle until its native window exists; that counts as not exposed.
    return handle && handle->isExposed();
}

QColor panelColor(const QString& hex) { return HexColor::color(hex).value_or(QColor(Qt::black)); }

} // namespace

QPainterPath skinClip(const QWidget* w, double cornerRadius) {
    // The radius is given unscaled and multiplied by the widget's scale at each paint, so a scale
    // change needs no new view.
    const double r = cornerRadius * ScaleScope::scaleFor(w);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), r, r);
    return path;
}

// ---- cloth -----------------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so it does not depend on the order in which
// globals start.
std::function<std::unique_ptr<TickSource>()>& tickFactory() {
    static std::function<std::unique_ptr<TickSource>()> make;
    return make;
}
} // namespace

void ClothView::setTickSourceFactoryForTesting(std::function<std::unique_ptr<TickSource>()> make) {
    // Only views constructed afterwards, and without a tick source of their own, take it; existing
    // views keep theirs.
    tickFactory() = std::move(make);
}

ClothView::ClothView(double cornerRadius, QWidget* parent, std::unique_ptr<TickSource> ticks)
    : QWidget(parent), cornerRadius_(cornerRadius), ticks_(std::move(ticks)), start_(Uptime::now()) {
    // The tick source is the one passed in, else one from the test factory, else a timer, so
    // ticks_ is set from here on and later code calls it unchecked.
    if (!ticks_ && tickFactory()) ticks_ = tickFactory()();
    if (!ticks_) ticks_ = std::make_unique<TimerTickSource>();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("clothSkin"));
}

// The tick callback captures this, so ticking ends before the members it uses go away.
ClothView::~ClothView() { ticks_->stop(); }

const QImage& ClothView::frame() const {
    // A static empty image gives the returned reference something lasting to point at when there
    // is no target yet.
    static const QImage none;
    return target_ ? target_->image() : none;
}

void ClothView::configure(const DeckSkin& skin, const QString& panelHex) {
    FlagRenderer* renderer = FlagRenderer::shared();
    // Compared with the old skin_, so it must be worked out before skin_ is replaced below. A
    // picture that was missing counts as changed and is loaded again the next time the skin or
    // panel colour differs.
    const bool pictureChanged =
        !skin_ || skin_->kind != skin.kind || skin_->imageFile != skin.imageFile || pictureMissing_;
    if (!skin_ || *skin_ != skin || panelHex_ != panelHex) {
        if (pictureChanged) {
            // Only a new picture makes a texture; intensity, wind, waving
            // and colour are uniforms.
            const QImage picture = SkinImages::cloth(skin);
            texture_.reset();
            if (renderer && skin.kind == DeckSkin::Kind::image && !picture.isNull())
                texture_ = renderer->makeTexture(picture);
            // Without a picture the cloth takes an aspect of 1.5; a picture of 1200 by 800 gives
            // the same value.
            aspect_ = picture.isNull() ? 1.5f : clothAspect(picture.width(), picture.height());
            pictureMissing_ = skin.kind == DeckSkin::Kind::image && skin.imageFile && picture.isNull();
        }
        skin_ = skin;
        panelHex_ = panelHex;
    }
    const bool animate = skin.animate && !desktop::reducedMotion();
    paused_ = !animate;
    if (animate) {
        // An animated view that is configured again keeps its running ticks; starting twice is
        // avoided. A change shows with the next tick that renders, so nothing is drawn here.
        if (!ticking_) {
            ticking_ = true;
            ticks_->start(30, [this] { tick(); });
        }
        return;
    }
    if (ticking_) {
        ticking_ = false;
        ticks_->stop();
    }
    // A paused cloth gets no ticks, so its one frame is rendered here, after paused_ is set,
    // because render() picks the moment from it.
    render();
}

void ClothView::tick() {
    if (paused_) return;
    // Frames nobody can see are skipped, unless the tutorial flag asks for them.
    if ((!isVisible() || !windowExposed(this)) && !DevFlags::tutorial()) return;
    const double now = Uptime::now();
    // Leaves at least as much time free as a frame costs: if one started at 0 and took 30 ms,
    // ticks before 60 ms are dropped. Slow rendering therefore lowers the frame rate and cannot
    // fill the thread.
    if (hasRendered_ && now - lastStart_ < 2 * lastCost_) return;
    render();
}

void ClothView::render() {
    FlagRenderer* renderer = FlagRenderer::shared();
    if (!renderer || !skin_) return;
    const qreal ratio = devicePixelRatioF();
    // Device pixels, rounded: 101 points at ratio 1.5 become 152. The minimum of 1 keeps an empty
    // widget from asking for an empty target.
    const QSize pixels(std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio))));
    if (!target_) target_ = renderer->makeTarget(pixels);
    else if (target_->size() != pixels && !renderer->resize(*target_, pixels)) target_.reset();
    if (!target_) return;

    const double began = Uptime::now();
    // Animated time runs from construction and not from the last pause, so a resumed cloth goes on
    // where it would have been. A paused one shows a fixed moment, so repeated renders look alike.
    lastTime_ = paused_ ? clothStillTime : began - start_;
    const float viewAspect = clothAspect(pixels.width(), pixels.height());
    renderer->encode(*target_,
                     clothUniforms(lastTime_, aspect_, viewAspect, skin_->wind, clothTint(panelHex_, skin_->intensity)),
                     texture_.get());
    renderer->readBack(*target_);
    // Recorded from the start of the frame, since tick() measures its gap from there. A fake cost,
    // when set, replaces the measured one.
    lastStart_ = began;
    lastCost_ = fakeCost_ ? *fakeCost_ : Uptime::now() - began;
    hasRendered_ = true;
    ++renders_;
    update();
}

void ClothView::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(skinClip(this, cornerRadius_));
    // The frame is stretched to the widget, so after a resize an animated cloth shows the old
    // frame scaled until its next render.
    p.drawImage(QRectF(rect()), target_->image());
}

void ClothView::resizeEvent(QResizeEvent*) {
    // Only the paused cloth renders here; the animated one picks up the new size on a later tick.
    if (paused_ && skin_) render();
}

// ---- photo -----------------------------------------------------------------------------

namespace {
constexpr double driftFrom = 1.04, driftTo = 1.12;
constexpr int driftMilliseconds = 40'000;
} // namespace

PhotoSkinView::PhotoSkinView(double cornerRadius, bool still, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), still_(still) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("photoSkin"));
}

void PhotoSkinView::configure(const DeckSkin& skin, const QString& panelHex, bool allowAbsolute) {
    // The same skin and colour leave everything alone, including a running drift.
    if (shownSkin_ && *shownSkin_ == skin && shownPanel_ == panelHex) return;
    const std::optional<QString> previousName = shownSkin_ ? shownSkin_->imageFile : std::nullopt;
    // A picture that failed before is tried again.
    if (previousName != skin.imageFile || !shownSkin_ || photo_.isNull()) {
        photo_ = SkinImages::photo(skin, allowAbsolute);
        driftPixmap_ = {};
    }
    // The drift pixmap is cut to the picture's laid-out size, which depends on the fit, so a new
    // fit makes it stale even with the same picture.
    if (shownSkin_ && shownSkin_->fit != skin.fit) driftPixmap_ = {};
    shownSkin_ = skin;
    shownPanel_ = panelHex;
    update();
    // Comes after shownSkin_ is set, because the decision reads the new skin's drift setting.
    updateDrift();
}

double PhotoSkinView::driftScale() const {
    if (!drift_) return 1;
    const double v = drift_->currentValue().toDouble();
    // Goes from 1.04 to 1.12 with the animation's value; halfway it is 1.08.
    return driftFrom + (driftTo - driftFrom) * v;
}

QPointF PhotoSkinView::driftOffset() const {
    if (!drift_) return {};
    const double v = drift_->currentValue().toDouble();
    const double s = ScaleScope::scaleFor(this);
    // Up and to the left, in scaled points: halfway at scale 1 it is (-7, -3).
    return QPointF(-14 * s * v, -6 * s * v);
}

void PhotoSkinView::updateDrift() {
    // Brings the animation in line with the current conditions. It may be called at any time and
    // does nothing when the state already fits; configure() and the show, hide and parent changes
    // call it.
    const bool should = !still_ && !DevSnapshot::isActive() && shownSkin_ && shownSkin_->drift && isVisible() &&
                        window()->windowHandle() && !desktop::reducedMotion();
    if (drift_ && !should) {
        delete drift_;
        // The null pointer is what tells driftScale(), driftOffset() and paintEvent() that the
        // picture stands still.
        drift_ = nullptr;
        delete repaint_;
        repaint_ = nullptr;
        driftPixmap_ = {};
        update();
        return;
    }
    if (drift_ || !should) return;
    drift_ = new QVariantAnimation(this);
    drift_->setStartValue(0.0);
    drift_->setEndValue(1.0);
    drift_->setDuration(driftMilliseconds);
    drift_->setLoopCount(-1);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // The curve is symmetric, so the way back eases just like the way out and the turn has no
    // jolt.
    ease.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    drift_->setEasingCurve(ease);
    // Auto-reversing: each loop runs the other way.
    connect(drift_, &QAbstractAnimation::currentLoopChanged, drift_, [a = drift_] {
        a->setDirection(a->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                       : QAbstractAnimation::Forward);
    });
    drift_->start();
    // The picture moves about 3 points a second at most: 10 repaints do.
    repaint_ = new QTimer(this);
    // Nothing is connected to the animation's value changes; painting reads the value when this
    // timer asks for a repaint.
    repaint_->setInterval(100);
    connect(repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    repaint_->start();
}

QRectF PhotoSkinView::pictureRect() const {
    if (photo_.isNull() || !shownSkin_) return {};
    const QSizeF bounds(size());
    // Fit keeps the whole picture inside, fill covers the widget and overflows. In fill, 800 by
    // 400 on a widget of 300 by 200 becomes 400 by 200 with its left edge at -50; the clip cuts
    // the rest.
    const QSizeF picture = QSizeF(photo_.size()).scaled(
        bounds, shownSkin_->fit == DeckSkin::Fit::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((bounds.width() - picture.width()) / 2, (bounds.height() - picture.height()) / 2), picture);
}

void PhotoSkinView::paintEvent(QPaintEvent*) {
    if (!shownSkin_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(skinClip(this, cornerRadius_));
    const QRectF at = pictureRect();
    if (!at.isEmpty()) {
        if (drift_) {
            // Scaled about the centre, then moved.
            const double s = driftScale();
            const QPointF c = QRectF(rect()).center();
            const QPointF offset = driftOffset();
            const QRectF moved(c + (at.topLeft() - c) * s + offset, at.size() * s);
            // Scaled smoothly once, for the largest drift size in device pixels, so a repaint only
            // shrinks it: 300 points at ratio 2 give 672 pixels. It is built on the first drifting
            // paint after it was cleared.
            if (driftPixmap_.isNull()) {
                const qreal ratio = devicePixelRatioF();
                driftPixmap_ = QPixmap::fromImage(photo_.scaled((at.size() * driftTo * ratio).toSize(),
                                                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            p.drawPixmap(moved, driftPixmap_, QRectF(driftPixmap_.rect()));
        } else {
            p.drawImage(at, photo_);
        }
    }
    // The scrim is painted even when the picture could not be loaded, leaving the panel colour's
    // gradient by itself.
    const ScrimOpacities scrim = ScrimOpacities::forIntensity(shownSkin_->intensity);
    QColor top = panelColor(shownPanel_), bottom = top;
    top.setAlphaF(float(scrim.top));
    bottom.setAlphaF(float(scrim.bottom));
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, height()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(rect(), gradient);
}

void PhotoSkinView::showEvent(QShowEvent*) { updateDrift(); }
void PhotoSkinView::hideEvent(QHideEvent*) { updateDrift(); }
// The cached pixmap was cut for the old size.
void PhotoSkinView::resizeEvent(QResizeEvent*) { driftPixmap_ = {}; }

bool PhotoSkinView::event(QEvent* e) {
    // A new parent can mean another window, or none, and the drift depends on the window's handle.
    if (e->type() == QEvent::ParentChange) updateDrift();
    return QWidget::event(e);
}

// ---- the chooser -----------------------------------------------------------------------

DeckSkinView::DeckSkinView(double cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("deckSkin"));
}

const std::optional<DeckSkin>& DeckSkinView::devPhoto() {
    static std::optional<DeckSkin> skin;
    static std::once_flag once;
    // The arguments are read once per process, and only in a snapshot run; otherwise the optional
    // stays empty and decks show their given skins.
    std::call_once(once, [] {
        if (DevSnapshot::isActive()) skin = developerPhotoSkin(QCoreApplication::arguments());
    });
    return skin;
}

void DeckSkinView::configure(const DeckSkin& given, const QString& panelHex) {
    const std::optional<DeckSkin>& override = devPhoto();
    const DeckSkin skin = override ? *override : given;
    fromOverride_ = override.has_value();
    const bool snapshot = DevSnapshot::isActive();
    Form form = Form::nothing;
    // A photo needs no renderer, so it is tested first. A cloth without a shared renderer falls
    // back to nothing, and in snapshots it becomes a single still without ticks.
    if (skin.isPhoto()) form = Form::photo;
    else if (skin.kind != DeckSkin::Kind::none && FlagRenderer::shared())
        form = snapshot ? Form::stillCloth : Form::cloth;

    // Must be compared before skin_, panelHex_ and form_ take their new values.
    const bool changed = form != form_ || skin != skin_ || panelHex != panelHex_;
    // Children are replaced only when the form changes; another skin of the same form reconfigures
    // the existing child, which keeps its ticks or drift.
    if (form != form_) {
        delete cloth_;
        delete photo_;
        still_ = {};
        form_ = form;
        if (form == Form::cloth) cloth_ = new ClothView(cornerRadius_, this);
        if (form == Form::photo) photo_ = new PhotoSkinView(cornerRadius_, snapshot, this);
        for (QWidget* child : {static_cast<QWidget*>(cloth_), static_cast<QWidget*>(photo_)}) {
            if (!child) continue;
            // No resize event is due for the new child's sake, so it takes its size here; a child
            // added to a visible parent also stays hidden until shown.
            child->setGeometry(rect());
            child->show();
        }
    }
    skin_ = skin;
    panelHex_ = panelHex;
    if (cloth_) cloth_->configure(skin, panelHex);
    // The last argument allows an absolute picture path, which is granted only when the skin came
    // from the command line.
    if (photo_) photo_->configure(skin, panelHex, fromOverride_);
    // A still is costly and has no ticks, so an unchanged skin keeps the image it has.
    if (form_ == Form::stillCloth && changed) renderStill();
    update();
}

void DeckSkinView::renderStill() {
    // Cleared first, so an early return leaves no picture of the previous skin.
    still_ = {};
    FlagRenderer* renderer = FlagRenderer::shared();
    const QImage picture = SkinImages::cloth(skin_);
    if (!renderer || picture.isNull() || width() < 1 || height() < 1) return;
    const bool flag = skin_.kind == DeckSkin::Kind::puertoRico;
    // Rendered at twice the widget's size in each direction and scaled down when painted. The
    // puertoRico kind passes no picture to the renderer.
    still_ = renderer->renderImage(QSizeF(size()) * 2, clothStillTime, {0, skin_.wind}, flag ? nullptr : &picture,
                                   clothTint(panelHex_, skin_.intensity));
}

void DeckSkinView::paintEvent(QPaintEvent*) {
    // The other forms are painted by their child widgets, so there is nothing to draw here.
    if (form_ != Form::stillCloth || still_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(skinClip(this, cornerRadius_));
    p.drawImage(QRectF(rect()), still_);
}

void DeckSkinView::resizeEvent(QResizeEvent*) {
    for (QWidget* child : {static_cast<QWidget*>(cloth_), static_cast<QWidget*>(photo_)})
        if (child) child->setGeometry(rect());
    // The still was made for the old size and aspect, so it is rendered anew instead of stretched.
    if (form_ == Form::stillCloth) renderStill();
}

// ---- on a card -------------------------------------------------------------------------

DeckCardSkin::DeckCardSkin(QWidget* card, int deck, double radius, std::function<QColor()> borderColor,
                           std::function<double()> borderWidth)
    : QObject(card), card_(card), deck_(deck) {
    skin_ = new DeckSkinView(radius, card);
    border_ = new PanelBorder(radius, std::move(borderColor), std::move(borderWidth), card);
    skin_->lower();
    border_->raise();
    skin_->setGeometry(card->rect());
    border_->setGeometry(card->rect());
    card->installEventFilter(this);
    connect(&ThemeStore::shared(), &ObservableObject::changed, this, &DeckCardSkin::refresh);
    // The first configuration happens here, without waiting for the store to report a change.
    refresh();
}

void DeckCardSkin::refresh() {
    const ThemeStore& store = ThemeStore::shared();
    // The skin is chosen by deck, while the panel colour comes from the shared palette.
    skin_->configure(store.current().skin(deck_), Theme::palette()[ThemePalette::Role::panel]);
    border_->update();
}

bool DeckCardSkin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_) {
        if (event->type() == QEvent::ChildAdded) {
            // A new child stacks on top: the border goes back over it.
            if (static_cast<QChildEvent*>(event)->child() != border_) border_->raise();
        } else if (event->type() == QEvent::Resize) {
            // No layout places the skin and the border, so they follow the card's size from here.
            skin_->setGeometry(card_->rect());
            border_->setGeometry(card_->rect());
        }
    }
    // The events are only observed; the card still handles them as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace qf
