/*
 * Draws the welcome tour over its parent: a dimmed layer with a hole around the region being
 * explained, and a card with the step's text and buttons. The host owns the current step. Buttons
 * and shortcuts only ask the host to change it, and the host's notification runs refresh(), which
 * starts, moves or ends the display. Two animations drive this: the motion feeds place(), which
 * computes hole and card afresh each time, and the fade changes the opacity of the whole overlay.
 * The step being drawn is remembered separately, so that it can still be painted while the overlay
 * fades out.
 */
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"

#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace qf {

namespace {

// The ring's image has a margin of twice ringGlow on each side, the card's shadow a margin of one
// cardShadow, so the blurred edges have room to spread.
constexpr int ringGlow = 10;
constexpr int cardShadow = 20;
constexpr int cardShadowDrop = 8;

// Black on a light panel and white on a dark one, each with its own opacity, so faint text keeps
// its contrast in both kinds of theme.
QColor tourInk(double light, double dark) {
    return Theme::panelIsLight() ? QColor::fromRgbF(0, 0, 0, float(light)) : QColor::fromRgbF(1, 1, 1, float(dark));
}

void setTourInk(QWidget* w, const QColor& color) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    w->setPalette(palette);
}

// The step's glyph, 18 points, centred in a frame 30 wide.
class TourGlyph : public QWidget {
public:
    explicit TourGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(30, 22); }
    QString id;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawIcon(p, id, QRectF((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18), Theme::deckA());
    }
};

// The card's buttons: a plain text one ("Skip Tour") and pills, the default
// one filled with deck A's colour. None takes focus.
class TourButton : public PaintedButton {
public:
    enum class Look { plain, standard, primary };
    TourButton(const QString& text, Look look, QWidget* parent) : PaintedButton(parent), look_(look) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
    }
    // The text width is rounded up so that no fraction of a letter is cut; the extra 28 gives a
    // pill 14 on each side of its text.
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        const double w = m.horizontalAdvance(text());
        return look_ == Look::plain ? QSize(int(std::ceil(w)) + 4, 24) : QSize(int(std::ceil(w)) + 28, 26);
    }
    // Hides QWidget::font(), which is not virtual. Measuring and painting both call this one, so
    // the size always fits the text that is drawn.
    QFont font() const {
        return look_ == Look::plain ? Theme::font(11, Theme::Weight::regular) : Theme::font(12, Theme::Weight::semibold);
    }
    void paintControl(QPainter& p, QSizeF size) const override {
        const QRectF r(QPointF(0, 0), size);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is painted, so a pressed button fades as a whole, pill and text
        // alike.
        if (isDown()) p.setOpacity(0.7);
        QColor textColor = tourInk(0.55, 0.5);
        if (look_ != Look::plain) {
            const double radius = size.height() / 2;
            p.setPen(look_ == Look::primary ? Qt::NoPen : QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
            p.setBrush(look_ == Look::primary ? Theme::deckA() : Theme::panel());
            // The half-point inset puts the one-wide outline on whole pixels and keeps it inside
            // the widget.
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            textColor = look_ == Look::primary ? QColor(Qt::white) : Theme::text();
        }
        p.setFont(font());
        p.setPen(textColor);
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    Look look_;
};

// Moves position and size evenly: t = 0 gives a, t = 1 gives b, and halfway between widths 100 and
// 300 is 200.
QRectF lerpRect(const QRectF& a, const QRectF& b, double t) {
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

} // namespace

// ---- the card ------------------------------------------------------------------

TourCard::TourCard(QWidget* parent) : QWidget(parent) {
    // Only the width is fixed here. The height depends on the wrapped text and is set for each
    // step in setStep().
    setFixedWidth(int(tour::cardWidth));
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    glyph_ = new TourGlyph(this);
    title_ = new QLabel(this);
    title_->setFont(Theme::font(15, Theme::Weight::bold));
    setTourInk(title_, Theme::text());
    counter_ = new QLabel(this);
    counter_->setFont(Theme::font(10, Theme::Weight::semibold));
    setTourInk(counter_, tourInk(0.55, 0.5));
    header->addWidget(glyph_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(counter_);
    column->addLayout(header);

    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(Theme::font(12, Theme::Weight::regular));
    setTourInk(text_, tourInk(0.7, 0.7));
    column->addWidget(text_);

    auto* buttons = new QHBoxLayout;
    skip_ = new TourButton(QStringLiteral("Skip Tour"), TourButton::Look::plain, this);
    back_ = new TourButton(QStringLiteral("Back"), TourButton::Look::standard, this);
    next_ = new TourButton(QStringLiteral("Next"), TourButton::Look::primary, this);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    column->addLayout(buttons);
}

// An index outside the table or equal to the current one changes nothing, so callers may repeat a
// step freely.
void TourCard::setStep(int index) {
    if (index == index_ || !TourStep::shows(index)) return;
    index_ = index;
    const TourStep& step = TourStep::all()[std::size_t(index)];
    // The cast holds because the constructor creates glyph_ as a TourGlyph; its id is a plain
    // field, hence the explicit update().
    static_cast<TourGlyph*>(glyph_)->id = step.icon;
    glyph_->update();
    title_->setText(step.title);
    text_->setText(step.text);
    const QString number = QString::number(index + 1);
    const QString count = QString::number(TourStep::count);
    counter_->setText(number + QStringLiteral(" / ") + count);
    setAccessibleName(QStringLiteral("Welcome tour, step ") + number + QStringLiteral(" of ") + count +
                      QStringLiteral(": ") + step.title);
    // The first step has no Back and the last no Skip Tour; the last step's primary button ends
    // the tour instead of moving on.
    const bool last = index == TourStep::count - 1;
    skip_->setVisible(!last);
    back_->setVisible(index > 0);
    next_->setText(last ? QStringLiteral("Start Mixing") : QStringLiteral("Next"));
    // Has to follow setText(), since the fixed size comes from the new label: "Start Mixing" needs
    // more width than "Next".
    next_->setFixedSize(next_->sizeHint());
    back_->setFixedSize(back_->sizeHint());
    skip_->setFixedSize(skip_->sizeHint());
    // Makes the layout take in the changed visibility and button sizes before the height is asked
    // for. The card is then exactly as tall as this step's text needs at a width of 380.
    layout()->activate();
    setFixedHeight(heightForWidth(int(tour::cardWidth)));
}

void TourCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panelRaised());
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    p.setBrush(Qt::NoBrush);
    // The border is drawn half a point inside the filled shape, with its radius reduced by the
    // same amount so that the corners stay parallel.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

// ---- the overlay ---------------------------------------------------------------

WelcomeTourOverlay::WelcomeTourOverlay(MainViewHost& host, std::function<QHash<TourAnchor, QRect>()> anchors,
                                       QWidget* parent)
    : QWidget(parent), host_(host), anchors_(std::move(anchors)) {
    setObjectName(QStringLiteral("welcomeTour"));
    setFocusPolicy(Qt::NoFocus);
    card_ = new TourCard(this);
    // The effect applies to the overlay and its children together, so one opacity value fades the
    // dimming, the ring and the card.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1);
    setGraphicsEffect(opacity_);
    hide();

    connect(card_->nextButton(), &QAbstractButton::clicked, this, &WelcomeTourOverlay::next);
    connect(card_->backButton(), &QAbstractButton::clicked, this, &WelcomeTourOverlay::back);
    connect(card_->skipButton(), &QAbstractButton::clicked, this, [this] { host_.endTour(); });

    // Window shortcuts: they work with nothing focused and come before the
    // focused widget's own use of the key. A modal dialog blocks them.
    return_ = new QShortcut(QKeySequence(Qt::Key_Return), parent);
    return_->setContext(Qt::WindowShortcut);
    // Both shortcuts stay off until refresh() finds a step, so Return and Escape keep their usual
    // meaning in the window while no tour runs.
    return_->setEnabled(false);
    connect(return_, &QShortcut::activated, this, &WelcomeTourOverlay::next);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] {
        // Asks the host again instead of relying on the enabled state, which is only as recent as
        // the last refresh(). On the last step Escape does nothing.
        const std::optional<int> step = host_.tourStep();
        if (TourStep::shows(step) && *step < TourStep::count - 1) host_.endTour();
    });

    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    motion_.setEasingCurve(easeInOut);
    motion_.setStartValue(0.0);
    motion_.setEndValue(1.0);
    // Every tick goes through place(), which looks up the target again, so the motion still ends
    // in the right spot if the window is resized on the way.
    connect(&motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        place();
    });
    fade_.setEasingCurve(easeInOut);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { opacity_->setOpacity(v.toDouble()); });
    // Runs after fading in as well as out; ending_ tells them apart. Only after fading out is the
    // overlay hidden and the drawn step forgotten.
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (!ending_) return;
        hide();
        shown_ = std::nullopt;
        ending_ = false;
    });

    // The direct call after subscribing picks up a step the host already has, without waiting for
    // its next change.
    host_.observe(this, [this] { refresh(); });
    refresh();
}

// The host's step, not the one drawn: two keys before the change is
// announced move two steps.
void WelcomeTourOverlay::next() {
    const std::optional<int> step = host_.tourStep();
    if (!TourStep::shows(step)) return;
    // Step 7 is the last of the eight, so moving on from there ends the tour. Otherwise only the
    // host is told; the drawing follows in refresh().
    if (*step >= TourStep::count - 1) host_.endTour();
    else host_.setTourStep(*step + 1);
}

void WelcomeTourOverlay::back() {
    const std::optional<int> step = host_.tourStep();
    if (TourStep::shows(step) && *step > 0) host_.setTourStep(*step - 1);
}

// Uses the step being drawn, not the host's, so the hole stays right during a fade-out. A step
// without a region, or one whose widget isn't shown, gives no hole and so a centred card. A region
// of 100 x 50 at (10, 20) becomes a hole of 112 x 62 at (4, 14).
std::optional<QRectF> WelcomeTourOverlay::targetHole() const {
    if (!shown_) return std::nullopt;
    const std::optional<TourAnchor> anchor = TourStep::all()[std::size_t(*shown_)].anchor;
    if (!anchor || !anchors_) return std::nullopt;
    const QHash<TourAnchor, QRect> found = anchors_();
    const auto it = found.find(*anchor);
    if (it == found.end()) return std::nullopt;
    return QRectF(*it).adjusted(-tour::holeOutset, -tour::holeOutset, tour::holeOutset, tour::holeOutset);
}

// Gives the hole as drawn at this moment, possibly halfway through a motion. holeNow_ keeps its
// old value when a step has no hole, so hasHole_ must be checked first.
std::optional<QRectF> WelcomeTourOverlay::hole() const {
    if (!step() || !hasHole_) return std::nullopt;
    return holeNow_;
}

// Brings the display in line with the host's step. There are three cases: no step fades the
// overlay out, a first step or one arriving during a fade-out starts it, and a different step
// moves it. Repeated calls with nothing changed only place things again.
void WelcomeTourOverlay::refresh() {
    const std::optional<int> step = host_.tourStep();
    const bool shows = TourStep::shows(step);
    return_->setEnabled(shows);
    escape_->setEnabled(shows && *step < TourStep::count - 1);
    if (!shows) {
        // The check on ending_ keeps further notifications during the fade-out from starting it
        // again. shown_ stays set until the end, because painting needs it.
        if (shown_ && !ending_) {
            // Fade out from the last step's look.
            ending_ = true;
            motion_.stop();
            fade_.stop();
            if (motionMs <= 0) {
                hide();
                shown_ = std::nullopt;
                ending_ = false;
            } else {
                fade_.setDuration(motionMs);
                fade_.setStartValue(opacity_->opacity());
                fade_.setEndValue(0.0);
                fade_.start();
            }
        }
        return;
    }
    const bool starting = !shown_ || ending_;
    if (starting) {
        ending_ = false;
        shown_ = step;
        card_->setStep(*step);
        // A starting tour has no earlier place to move from, so the card and hole appear directly
        // at their target and only the opacity is animated.
        progress_ = 1;
        motion_.stop();
        setGeometry(parentWidget() ? parentWidget()->rect() : geometry());
        show();
        raise();
        fade_.stop();
        if (motionMs <= 0) {
            opacity_->setOpacity(1);
        } else {
            fade_.setDuration(motionMs);
            // A tour restarted during its fade-out continues from the opacity it has, for example
            // from 0.4 up to 1, where a fresh one starts at 0.
            fade_.setStartValue(opacity_->opacity() < 1 && isVisible() ? opacity_->opacity() : 0.0);
            fade_.setEndValue(1.0);
            // Applied before the fade's first tick, so the overlay isn't painted once at its
            // former opacity.
            opacity_->setOpacity(fade_.startValue().toDouble());
            fade_.start();
        }
        place();
        return;
    }
    if (step != shown_) {
        // From where things are drawn now to the new step's places.
        fromHole_ = hole();
        // Saved before place() overwrites it. If a motion is still running, this is the point
        // reached so far, so quick steps carry on smoothly without a jump.
        fromCard_ = cardNow_;
        shown_ = step;
        card_->setStep(*step);
        motion_.stop();
        progress_ = 0;
        if (motionMs <= 0) {
            progress_ = 1;
        } else {
            motion_.setDuration(motionMs);
            motion_.start();
        }
    }
    place();
}

// Computes everything from progress_ and the current widget positions, so it can be called at any
// time, by an animation tick or by refresh().
void WelcomeTourOverlay::place() {
    if (!shown_) return;
    // Covers the whole parent again after a resize; the target below depends on this size and so
    // has to come after it.
    if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    const std::optional<QRectF> target = targetHole();
    const QPointF targetCard = tour::cardPosition(target, QSizeF(size()));
    const double t = std::clamp(progress_, 0.0, 1.0);
    // The hole glides only from one hole to another. Coming from a step without one it appears at
    // its target at once, while the card still glides.
    if (target && fromHole_ && t < 1) holeNow_ = lerpRect(*fromHole_, *target, t);
    else if (target) holeNow_ = *target;
    hasHole_ = target.has_value();
    cardNow_ = t < 1 ? fromCard_ + (targetCard - fromCard_) * t : targetCard;
    const QSize cardSize = card_->size();
    // The placement gives a centre, and the card's real size is used to find its corner: 380 wide
    // around x = 600 puts the left edge at 410. A card 210 tall, against the assumed 190, reaches
    // 10 further up and down.
    card_->move(int(std::lround(cardNow_.x() - cardSize.width() / 2.0)),
                int(std::lround(cardNow_.y() - cardSize.height() / 2.0)));
    update();
}

void WelcomeTourOverlay::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Still the last step's hole while the overlay fades out.
    const std::optional<QRectF> h = hasHole_ ? std::optional<QRectF>(holeNow_) : std::nullopt;

    QPainterPath dim;
    // With odd-even filling, a point inside both the rectangle and the hole counts twice and is
    // left unpainted, which is what keeps the region clear.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(rect()));
    if (h) dim.addRoundedRect(*h, tour::holeRadius, tour::holeRadius);
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.66f));

    if (h) {
        // The glow: the ring's shape blurred once per size, in deck A's colour at 0.6.
        const QColor accent = Theme::deckA();
        // A hole of 300 x 200 gets an image of 340 x 240, a margin of 20 on each side. The image
        // is kept until the size or the colour changes, as blurring on every paint would be wasted
        // work.
        const QSize glowSize = h->size().toSize() + QSize(4 * ringGlow, 4 * ringGlow);
        if (ringFor_ != glowSize || ringColor_ != accent) {
            ringFor_ = glowSize;
            ringColor_ = accent;
            ring_ = QImage(glowSize, QImage::Format_ARGB32);
            ring_.fill(Qt::transparent);
            {
                // The painter lives in its own block so that it has finished with the image before
                // the blur works on its pixels.
                QPainter g(&ring_);
                g.setRenderHint(QPainter::Antialiasing);
                g.setPen(QPen(Qt::black, 2));
                // Past the margin of 20, one more point keeps the two-wide pen inside the hole's
                // edge, the same inset as the sharp ring drawn later.
                g.drawRoundedRect(QRectF(2 * ringGlow + 1, 2 * ringGlow + 1, h->width() - 2, h->height() - 2),
                                  tour::holeRadius - 1, tour::holeRadius - 1);
            }
            blurAlpha(ring_, ringGlow);
            QPainter g(&ring_);
            // SourceIn keeps the shape's blurred alpha and replaces its colour: a pixel at alpha
            // 0.5 ends up at 0.5 x 0.6 = 0.3 in the accent colour.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor glow = accent;
            glow.setAlphaF(0.6f);
            g.fillRect(ring_.rect(), glow);
        }
        // Moved back by the image's margin, so the glow lines up with the hole.
        p.drawImage(QPointF(h->x() - 2 * ringGlow, h->y() - 2 * ringGlow), ring_);
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(h->adjusted(1, 1, -1, -1), tour::holeRadius - 1, tour::holeRadius - 1);
    }

    // The card's shadow, black at 0.5, 8 down; the card paints itself.
    const QSize shadowSize = card_->size() + QSize(2 * cardShadow, 2 * cardShadow);
    // Depends only on the card's size, so the image is reused while the card glides and rebuilt
    // when a step's text changes its height.
    if (shadowFor_ != shadowSize) {
        shadowFor_ = shadowSize;
        shadow_ = QImage(shadowSize, QImage::Format_ARGB32);
        shadow_.fill(Qt::transparent);
        {
            QPainter s(&shadow_);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f));
            s.drawRoundedRect(QRectF(QPointF(cardShadow, cardShadow), QSizeF(card_->size())), TourCard::radius,
                              TourCard::radius);
        }
        blurAlpha(shadow_, cardShadow);
    }
    // A card at (410, 276) gets its shadow image at (390, 264): back by the margin of 20, then 8
    // down. Child widgets are painted after their parent, so the card covers the middle.
    p.drawImage(card_->pos() + QPoint(-cardShadow, -cardShadow + cardShadowDrop), shadow_);
}

// Every press, release, double-click and wheel over the overlay stops here.
void WelcomeTourOverlay::mousePressEvent(QMouseEvent* e) { e->accept(); }
// Accepting an event ends its way up the widget tree; ignored, Qt would offer it to the parent
// next.
void WelcomeTourOverlay::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void WelcomeTourOverlay::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void WelcomeTourOverlay::wheelEvent(QWheelEvent* e) { e->accept(); }

} // namespace qf
