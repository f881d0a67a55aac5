#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double minimumStep = 1.0 / 240; // seconds between two readings, at least

// Inks of the platter: white or black at an opacity, the accent at one.
QColor platterWhite(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
QColor platterBlack(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }

// A font of a fractional pixel size is drawn at ten times the size under a
// 0.1 scale: Qt's pixel sizes are whole.
constexpr double textMagnification = 10;

// A transparent pixmap of `side` points at `factor` device pixels a point,
// drawn into through the painter's own scale: a painter ignores a pixel ratio
// below 1, so a scaled-down row would get the platter at full size, cut off.
QPixmap squarePixmap(double side, double factor) {
    const int px = std::max(1, int(std::ceil(side * factor)));
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

// ---- curved text ------------------------------------------------------------------

std::vector<CurvedText::Glyph> CurvedText::layout(const QString& text, double radius, const QFont& font,
                                                  double tracking) {
    std::vector<Glyph> glyphs;
    if (!(radius > 0) || text.isEmpty()) return glyphs;
    const QFontMetricsF metrics(font);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        const QString cluster = text.mid(from, to - from);
        glyphs.push_back({cluster, metrics.horizontalAdvance(cluster) + tracking, 0});
        from = to;
    }
    double total = 0;
    for (const Glyph& g : glyphs) total += g.advance;
    double phi = -total / (2 * radius);
    for (Glyph& g : glyphs) {
        g.rotation = phi + g.advance / (2 * radius);
        phi += g.advance / radius;
    }
    return glyphs;
}

void CurvedText::draw(QPainter& p, QPointF centre, const std::vector<Glyph>& glyphs, double radius, const QFont& font,
                      const QColor& color) {
    const QFontMetricsF metrics(font);
    p.save();
    p.setFont(font);
    p.setPen(color);
    for (const Glyph& g : glyphs) {
        p.save();
        p.translate(centre);
        p.rotate(g.rotation * 180 / pi);
        const double width = metrics.horizontalAdvance(g.text);
        const double height = metrics.ascent() + metrics.descent();
        p.drawText(QPointF(-width / 2, -radius - height / 2 + metrics.ascent()), g.text);
        p.restore();
    }
    p.restore();
}

// ---- the print ----------------------------------------------------------------------

void PlatterPrint::draw(QPainter& p) const {
    const double r = radius;
    if (!(r > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The marker: a capsule 5 wide, 0.24 r high, its centre 0.74 r above the centre.
    const QColor marker = loaded ? accent : (Theme::panelIsLight() ? platterBlack(0.55) : platterWhite(0.5));
    const double mh = 0.24 * r;
    p.setPen(Qt::NoPen);
    p.setBrush(marker);
    p.drawRoundedRect(QRectF(r - 2.5, r - 0.74 * r - mh / 2, 5, mh), 2.5, 2.5);

    // The name, heavy, 0.115 r on a circle of 0.47 r, tracking 1.
    const double m = textMagnification;
    const QFont font = Theme::font(std::max(1, int(std::lround(0.115 * r * m))), Theme::Weight::heavy);
    const auto glyphs = CurvedText::layout(QStringLiteral("QUILLFEN"), 0.47 * r * m, font, 1 * m);
    p.translate(r, r);
    p.scale(1 / m, 1 / m);
    CurvedText::draw(p, QPointF(0, 0), glyphs, 0.47 * r * m, font, platterWhite(loaded ? 0.6 : 0.35));
    p.restore();
}

// ---- the spinning print ---------------------------------------------------------------

SpinningPrintView::SpinningPrintView(JogPlatterView* platter, FrameClock& clock)
    : QWidget(platter), platter_(platter), clock_(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    clock_.add(this, FrameClock::Rate::everyFrame);
}

SpinningPrintView::~SpinningPrintView() { clock_.remove(this); }

double SpinningPrintView::angleNow() const {
    const DeckViewModel* deck = platter_->deck();
    if (!deck) return paintedAngle_;
    const double t = deck->currentTime();
    return std::fmod((std::isfinite(t) ? t : 0) * 200, 360);
}

void SpinningPrintView::frameTick() {
    if (!platter_->deck()) return;
    if (angleNow() == paintedAngle_) return; // a stopped deck costs nothing
    ++spinUpdates_;
    update();
}

SpinningPrintView::Look SpinningPrintView::lookNow() const {
    const QRectF square = platter_->platterRect();
    const DeckViewModel* deck = platter_->deck();
    Look look;
    look.radius = square.width() / 2;
    look.accent = Theme::deckAccent(deck ? deck->id : 0).rgba();
    look.raised = Theme::panelRaised().rgba();
    look.loaded = deck && deck->hasTrack();
    look.light = Theme::panelIsLight();
    look.factor = ScaleScope::scaleFor(this) * devicePixelRatioF();
    return look;
}

// The disc and grooves only when the size changes; the print and the over
// pixmap on any new look.
void SpinningPrintView::render(const Look& look) {
    const double r = look.radius, d = 2 * r;
    const QColor accent = QColor::fromRgba(look.accent);
    if (r != underRadius_ || look.factor != underFactor_) {
        under_ = squarePixmap(d, look.factor);
        QPainter p(&under_);
        p.scale(look.factor, look.factor);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient disc(QPointF(r, r), r);
        disc.setColorAt(0, QColor::fromRgbF(0.17f, 0.17f, 0.17f));
        disc.setColorAt(1, QColor::fromRgbF(0.06f, 0.06f, 0.06f));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(0, 0, d, d));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(platterWhite(0.035), 1));
        for (int i = 1; i <= 4; ++i) {
            const double inset = r * i * 0.11;
            p.drawEllipse(QRectF(inset, inset, d - 2 * inset, d - 2 * inset));
        }
        underRadius_ = r;
        underFactor_ = look.factor;
    }

    print_ = squarePixmap(d, look.factor);
    {
        QPainter p(&print_);
        p.scale(look.factor, look.factor);
        PlatterPrint{r, accent, look.loaded}.draw(p);
    }

    over_ = squarePixmap(d, look.factor);
    {
        QPainter p(&over_);
        p.scale(look.factor, look.factor);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The ring: the circle's 3-point inside border.
        QPainterPath ring;
        ring.addEllipse(QRectF(0, 0, d, d));
        ring.addEllipse(QRectF(3, 3, d - 6, d - 6));
        p.fillPath(ring, withAlpha(accent, look.loaded ? 0.9 : 0.25));
        // The cap, 0.34 d across, with its 1-point inside border.
        const double cap = 0.34 * d;
        const QRectF capRect(r - cap / 2, r - cap / 2, cap, cap);
        p.setBrush(QColor::fromRgba(look.raised));
        p.drawEllipse(capRect);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(platterWhite(0.08), 1));
        p.drawEllipse(capRect.adjusted(0.5, 0.5, -0.5, -0.5));
        // The deck letter, heavy, 0.1 d.
        const DeckViewModel* deck = platter_->deck();
        if (deck) {
            const int pixels = int(std::lround(0.1 * d * textMagnification));
            const QFont font = Theme::font(std::max(1, pixels), Theme::Weight::heavy);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.translate(r, r);
            p.scale(1 / textMagnification, 1 / textMagnification);
            p.setFont(font);
            p.setPen(accent);
            const QFontMetricsF m(font);
            const double height = m.ascent() + m.descent();
            p.drawText(QPointF(-m.horizontalAdvance(deck->label) / 2, -height / 2 + m.ascent()), deck->label);
        }
    }
    look_ = look;
    ++printRenders_;
}

void SpinningPrintView::paintEvent(QPaintEvent*) {
    const QRectF square = platter_->platterRect();
    if (!(square.width() > 0)) return;
    // Theme::apply sends nothing: a new deck colour shows up here.
    const Look look = lookNow();
    if (!look_ || !(*look_ == look)) render(look);
    const double r = look.radius;

    QPainter p(this);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    p.drawPixmap(square, under_, QRectF(under_.rect()));
    paintedAngle_ = angleNow();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(square.center());
    p.rotate(paintedAngle_);
    p.drawPixmap(QRectF(-r, -r, 2 * r, 2 * r), print_, QRectF(print_.rect()));
    p.restore();
    p.drawPixmap(square, over_, QRectF(over_.rect()));
}

// ---- the platter ----------------------------------------------------------------------

JogPlatterView::JogPlatterView(DeckViewModel& deck, QWidget* parent, FrameClock& clock)
    : QWidget(parent), deck_(&deck) {
    setObjectName(QStringLiteral("platter"));
    setFocusPolicy(Qt::NoFocus);
    // The VINYL/CDJ chip beside it is the control assistive technology reads.
    hideFromAccessibility(this);
    spin_ = new SpinningPrintView(this, clock);
    connect(&deck, &ObservableObject::changed, this, &JogPlatterView::refresh);
    refresh();
}

JogPlatterView::~JogPlatterView() { endTouch(); }

QString JogPlatterView::toolTipFor(DeckViewModel::JogMode mode) {
    return mode == DeckViewModel::JogMode::cdj ? QStringLiteral("Drag in a circle to nudge the tempo (pitch bend)")
                                               : QStringLiteral("Drag in a circle to scratch");
}

QRectF JogPlatterView::platterRect() const {
    const QSizeF full = fullSizeOf(this);
    const double d = std::max(0.0, std::min(full.width(), full.height()));
    return {(full.width() - d) / 2, (full.height() - d) / 2, d, d};
}

void JogPlatterView::refresh() {
    if (!deck_) return;
    setToolTip(toolTipFor(deck_->jogMode()));
    // A seek while stopped shows once the poll publishes it.
    spin_->update();
}

void JogPlatterView::resizeEvent(QResizeEvent*) { spin_->setGeometry(rect()); }

void JogPlatterView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    if (lastAngle_) return; // a drag is on: a second press changes nothing
    const QRectF square = platterRect();
    const double r = square.width() / 2;
    const QPointF at = e->position() / ScaleScope::scaleFor(this);
    const QPointF c = square.center();
    // Only the circle counts; a press in a corner goes on to the card.
    if (!(r > 0) || std::hypot(at.x() - c.x(), at.y() - c.y()) > r) return e->ignore();
    const QSizeF full = fullSizeOf(this);
    lastAngle_ = std::atan2(at.y() - full.height() / 2, at.x() - full.width() / 2);
    lastTime_ = Uptime::now();
    velocity_ = 0;
    if (deck_) deck_->jogTouchBegan();
}

void JogPlatterView::mouseMoveEvent(QMouseEvent* e) {
    if (!lastAngle_) return e->ignore(); // hovering
    const QSizeF full = fullSizeOf(this);
    const QPointF at = e->position() / ScaleScope::scaleFor(this);
    const double angle = std::atan2(at.y() - full.height() / 2, at.x() - full.width() / 2);
    const double now = Uptime::now();
    double delta = angle - *lastAngle_;
    if (delta > pi) delta -= 2 * pi;
    if (delta < -pi) delta += 2 * pi; // across the left side the short way
    const double dt = std::max(now - lastTime_, minimumStep);
    velocity_ = 0.5 * (delta / dt) + 0.5 * velocity_;
    lastAngle_ = angle;
    lastTime_ = now;
    // Straight to the model, which hands it to the engine deck in this call.
    if (deck_) deck_->jogMoved(velocity_);
}

void JogPlatterView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !lastAngle_) return e->ignore();
    endTouch();
}

void JogPlatterView::endTouch() {
    if (!lastAngle_) return;
    lastAngle_.reset();
    velocity_ = 0;
    if (deck_) deck_->jogTouchEnded();
}

// A drag can lose its release; it then ends here, never leaving a scratch on.
bool JogPlatterView::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    switch (e->type()) {
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked: endTouch(); break;
    case QEvent::EnabledChange:
        if (!isEnabled()) endTouch();
        break;
    default: break;
    }
    return handled;
}

} // namespace qf
