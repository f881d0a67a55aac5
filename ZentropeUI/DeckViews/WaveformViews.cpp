/*
 * Shows a deck's waveform scrolling under a fixed centre playhead and turns mouse and wheel input
 * into moves of a stopped deck. On each model change ScrollingWaveformView builds a WaveStrip and
 * hands it to TiledWaveformView, which renders it into fixed-width pixmaps and, on clock ticks,
 * shifts them to the deck's current time. The playhead, chips and placeholder lie in an overlay
 * above the tiles that paints back through paintOverlay, so changing them costs no tile. Input
 * leaves through the callbacks in actions and onActivate, which may be unset; the resulting change
 * returns through the deck.
 */
#include "ZentropeUI/DeckViews/WaveformViews.h"

#include "ZentropeUI/DeckViews/PhraseCountdown.h"
#include "ZentropeUI/Foundation/ScrollWheelCatcher.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/DevFlags.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace qf {

namespace {

constexpr double headerPadding = 8;
constexpr double headerSpacing = 8;
constexpr double playedShade = 0.38;

const QFont& deckChipFont() {
    static const QFont f = Theme::font(10, Theme::Weight::bold);
    return f;
}
const QFont& tempoChipFont() {
    static const QFont f = Theme::font(10, Theme::Weight::semibold);
    return f;
}
const QFont& placeholderFont() {
    static const QFont f = Theme::font(12, Theme::Weight::medium);
    return f;
}

// Text plus 6 points at each side and 3 above and below. Layout and painting both measure with
// this, which keeps the countdown clear of the chips.
QSizeF chipSize(const QFont& font, const QString& text) {
    const QFontMetricsF m(font);
    return {m.horizontalAdvance(text) + 12, m.height() + 6};
}

// A corner radius of half the height makes a capsule. The painter's pen, brush and font stay
// changed afterwards, so later drawing has to set its own.
void drawChip(QPainter& p, const QRectF& r, const QFont& font, const QString& text, const QColor& ink,
              const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
}

QString tempoText(double bpm) { return QString::number(bpm, 'f', 2) + QStringLiteral(" BPM"); }

// A magnifying glass with a minus or a plus in its lens.
class MagnifierButton final : public PaintedButton {
public:
    MagnifierButton(bool plus, QWidget* parent) : PaintedButton(parent), plus_(plus) {
        setCursor(Qt::ArrowCursor);
        setFixedSize(22, 19);
    }
    void paintControl(QPainter& p, QSizeF size) const override {
        QColor ink = Theme::labelText();
        // The pressed look is a quarter more opacity, capped at 1 because setAlphaF accepts 0 to
        // 1.
        if (isDown()) ink.setAlphaF(std::min(1.0f, ink.alphaF() + 0.25f));
        const double r = 4.6;
        // The lens sits 1.2 points up and left of the middle to make room for the handle.
        const QPointF c(size.width() / 2 - 1.2, size.height() / 2 - 1.2);
        QPen pen(ink, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
        // The rim's offset on each axis at 45 degrees, 4.6 / 1.414 = 3.25, so the handle starts on
        // the rim instead of inside the lens.
        const double d = r / std::sqrt(2.0);
        p.drawLine(c + QPointF(d, d), c + QPointF(d + 3.6, d + 3.6));
        pen.setWidthF(1.3);
        p.setPen(pen);
        p.drawLine(c + QPointF(-2.3, 0), c + QPointF(2.3, 0));
        if (plus_) p.drawLine(c + QPointF(0, -2.3), c + QPointF(0, 2.3));
    }

private:
    bool plus_;
};

// The capsule behind the two zoom buttons.
class ZoomControls final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        const QRectF r(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

// A layer of its own, so that a new chip or highlight repaints here without touching the tile
// pixmaps. The view is also its parent and deletes it, so the plain pointer is enough.
class WaveOverlay final : public QWidget {
public:
    explicit WaveOverlay(ScrollingWaveformView* view) : QWidget(view), view_(view) {
        // Lets presses and drags through to the view, which handles them; without it this
        // full-size layer would take them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        view_->paintOverlay(p);
    }

private:
    ScrollingWaveformView* view_;
};

// Small own symbols for the two busy placeholders.
void drawHourglass(QPainter& p, QPointF c, const QColor& ink) {
    QPainterPath glass;
    glass.moveTo(c + QPointF(-4, -6));
    glass.lineTo(c + QPointF(4, -6));
    glass.lineTo(c + QPointF(0, 0));
    glass.lineTo(c + QPointF(4, 6));
    glass.lineTo(c + QPointF(-4, 6));
    glass.lineTo(c + QPointF(0, 0));
    glass.closeSubpath();
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(glass);
}

void drawWaveSymbol(QPainter& p, QPointF c, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double heights[] = {4, 9, 12, 7, 3};
    // Five bars 1.6 wide, 2.6 apart, span 4 * 2.6 + 1.6 = 12 points, centred on c.
    for (int i = 0; i < 5; ++i) {
        const double h = heights[i];
        p.drawRoundedRect(QRectF(c.x() - 6 + i * 2.6, c.y() - h / 2, 1.6, h), 0.8, 0.8);
    }
}

} // namespace

// ---- tiles --------------------------------------------------------------------

TiledWaveformView::TiledWaveformView(QWidget* parent, FrameClock& clock) : QWidget(parent), clock_(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Promises Qt that each paint covers the whole widget, so nothing is cleared beforehand. The
    // background fill in paintEvent keeps that promise where no tile lies.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    clock_.add(this, FrameClock::Rate::everyFrame);
}

// The clock was given a plain pointer in the constructor, so it has to be withdrawn here; the
// clock must outlive this widget.
TiledWaveformView::~TiledWaveformView() { clock_.remove(this); }

void TiledWaveformView::setStrip(std::optional<WaveStrip> strip) {
    // Tiles are dropped only when the picture differs, so a deck change that does not alter it
    // costs no rendering. Presence is compared first, so the values are read only when both exist.
    if (strip.has_value() != strip_.has_value() || (strip && !(*strip == *strip_))) clearTiles();
    strip_ = std::move(strip);
}

void TiledWaveformView::clearTiles() { tiles_.clear(); }

std::vector<int> TiledWaveformView::tileIndices() const {
    std::vector<int> out;
    out.reserve(tiles_.size());
    for (const auto& [i, _] : tiles_) out.push_back(i);
    return out;
}

// Null when that tile is not rendered at the moment. The pointer is good only until the tiles next
// change, so it should not be kept.
const QPixmap* TiledWaveformView::tile(int index) const {
    const auto it = tiles_.find(index);
    return it == tiles_.end() ? nullptr : &it->second;
}

void TiledWaveformView::frameTick() {
    // Skips the work while the window is hidden or minimised. A window without a native handle yet
    // is not held back.
    if (const QWidget* top = window(); top && top->windowHandle() && !top->windowHandle()->isExposed() &&
                                       !DevFlags::tutorial())
        return; // a recorded tutorial keeps drawing
    // sync reports whether anything moved or was rendered, so a stopped deck asks for no repaints.
    if (sync()) update();
}

// Brings the tiles and their offset in line with the deck's time, the size, the pixel ratio and
// the palette, and returns whether a repaint is due. It does not ask for one itself, because
// paintEvent calls it too.
bool TiledWaveformView::sync() {
    if (!deck_ || !strip_ || !(strip_->secondsVisible > 0)) return false;
    const QSize bounds = size();
    if (bounds.width() <= 0 || bounds.height() <= 0) return false;

    bool changed = false;
    // Qt 6.4 reports no ratio change to a widget: it is compared every time.
    const double scale = devicePixelRatioF();
    const PaletteKey palette = paletteKey();
    // The pixmaps have these three baked in, and the strip's own comparison sees none of them.
    // Zoom needs no test here: it is part of the strip, so setStrip has already cleared the tiles.
    if (bounds != tiledSize_ || scale != tiledScale_ || palette != tiledPalette_) {
        clearTiles();
        tiledSize_ = bounds;
        tiledScale_ = scale;
        tiledPalette_ = palette;
        changed = true;
    }

    const double width = bounds.width();
    const double pps = width / strip_->secondsVisible;
    const double now = deck_->currentTime();
    // The playhead's place on an endless band that starts at time 0; tile i covers i * tileWidth
    // up to (i + 1) * tileWidth. With 1000 points for 10 seconds, second 30 lies at 3000 and the
    // left edge at 2500. Near the start the left edge is negative, so indices are too, and floor
    // is needed rather than truncation.
    const double playX = pps * (std::isfinite(now) ? now : 0);
    const double left = playX - width / 2;
    // Whole tile indices as doubles first: a far playhead must not overflow.
    const double firstD = std::floor(left / tileWidth), lastD = std::floor((left + width) / tileWidth);
    if (!(std::isfinite(firstD) && std::isfinite(lastD)) || std::abs(firstD) > 1e9 || std::abs(lastD) > 1e9)
        return changed;
    // The limit of 1e9 above fits an int and leaves room for the margin of 2 used below.
    const int first = int(firstD), last = int(lastD);

    for (int i = first; i <= last; ++i) {
        // A tile already rendered is reused as it is, so steady playback renders one only when a
        // new index enters the view.
        if (tiles_.count(i)) continue;
        tiles_.emplace(i, makeTile(i, *strip_, pps, scale));
        changed = true;
    }
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        // Two spare tiles stay on each side, so small moves back and forth do not render the same
        // tile again, while memory stays bounded.
        if (it->first < first - 2 || it->first > last + 2) {
            it = tiles_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // Snapped to whole device pixels to keep the picture sharp: at scale 2, 12.3 becomes
    // round(24.6) / 2 = 12.5. A move too small to change the snapped value asks for no repaint.
    const double offset = std::round(scale * (width / 2 - playX)) / scale;
    if (offset != offset_) {
        offset_ = offset;
        changed = true;
    }
    return changed;
}

// The changeable theme colours baked into the tiles. A further one used by WaveStrip::draw has to
// be added here, or existing tiles would keep the old colour after a theme change.
TiledWaveformView::PaletteKey TiledWaveformView::paletteKey() const {
    const int deck = strip_ ? strip_->look.deck : 0;
    return {Theme::background().rgba(), Theme::waveLow().rgba(), Theme::waveMid().rgba(),
            Theme::waveHigh().rgba(), Theme::cue().rgba(), Theme::deckAccent(deck).rgba()};
}

QPixmap TiledWaveformView::makeTile(int index, const WaveStrip& strip, double pxPerSecond, double scale) {
    const auto started = std::chrono::steady_clock::now();
    const double h = height();
    // The height is rounded up so that a fractional pixel ratio leaves no uncovered row at the
    // bottom.
    QPixmap pixmap(int(scale * tileWidth), int(std::ceil(scale * h)));
    if (pixmap.isNull()) return pixmap;
    // Set before painting, so the painter works in points and the strip needs to know nothing of
    // the scale.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Theme::background());
    {
        // The inner block ends the painter before the pixmap is returned.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // draw wants the time at the tile's centre, hence index + 0.5: were tiles 500 points wide,
        // tile 3 at 100 points per second would be centred on 17.5 seconds. Passing the view's
        // width keeps every tile at the view's scale.
        strip.draw(p, QSizeF(tileWidth, h), (index + 0.5) * tileWidth / pxPerSecond, double(width()));
    }
    ++rendered_;
    renderSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return pixmap;
}

void TiledWaveformView::resizeEvent(QResizeEvent*) { sync(); }

void TiledWaveformView::paintEvent(QPaintEvent*) {
    sync(); // a new pixel ratio shows first in a paint
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
    for (const auto& [i, pixmap] : tiles_) p.drawPixmap(QPointF(offset_ + tileWidth * i, 0), pixmap);
}

// ---- the view -------------------------------------------------------------------

ScrollingWaveformView::ScrollingWaveformView(DeckViewModel& deck, LayoutSettings& layout, WaveformZoom& zoom,
                                             QWidget* parent, FrameClock& clock)
    : QWidget(parent), deck_(deck), layout_(layout), zoom_(zoom) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Deck ") + deck.label + QStringLiteral(" waveform"));
    setAccessibleDescription(QStringLiteral("While stopped, drag horizontally to move through the track"));

    tiles_ = new TiledWaveformView(this, clock);
    // The tiles read the time straight from the deck on each tick; everything else about the
    // picture reaches them through setStrip.
    tiles_->setDeck(&deck);
    // Children made later lie above earlier ones, so the order here puts the overlay over the
    // tiles and the zoom buttons over the overlay.
    overlay_ = new WaveOverlay(this);

    zoomControls_ = new ZoomControls(this);
    auto* out = new MagnifierButton(false, zoomControls_);
    out->setToolTip(QStringLiteral("Zoom out (show more of the track)"));
    out->setAccessibleName(QStringLiteral("Zoom out"));
    auto* in = new MagnifierButton(true, zoomControls_);
    in->setToolTip(QStringLiteral("Zoom in"));
    in->setAccessibleName(QStringLiteral("Zoom in"));
    // Padding 4 across and 1 up and down inside the capsule.
    zoomControls_->setFixedSize(out->width() + in->width() + 8, out->height() + 2);
    out->move(4, 1);
    in->move(4 + out->width(), 1);
    zoomOut_ = out;
    zoomIn_ = in;
    // The buttons change only the zoom model; the view follows when the model announces the
    // change, as it does for any other source of zoom.
    connect(out, &QAbstractButton::clicked, this, [this] { zoom_.zoom(WaveformZoom::zoomOutFactor); });
    connect(in, &QAbstractButton::clicked, this, [this] { zoom_.zoom(WaveformZoom::zoomInFactor); });
    countdown_ = new PhraseCountdown(deck, this, clock);

    connect(&deck_, &ObservableObject::changed, this, &ScrollingWaveformView::refresh);
    connect(&layout_, &ObservableObject::changed, this, &ScrollingWaveformView::refresh);
    connect(&zoom_, &ObservableObject::changed, this, &ScrollingWaveformView::refresh);
    refresh();
}

ScrollingWaveformView::~ScrollingWaveformView() = default;

void ScrollingWaveformView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Only the deck chip depends on this flag, so the tiles are left alone.
    overlay_->update();
}

// Takes a snapshot of what the tiles draw. It uses wave_ as it stands, so refresh has to bring
// that up to date first.
WaveStrip ScrollingWaveformView::buildStrip() const {
    WaveStrip s;
    s.waveform = wave_;
    s.secondsVisible = zoom_.secondsVisible();
    if (layout_.beatGridVisible()) s.grid = deck_.beatGrid();
    const auto& colors = Theme::cueColors();
    s.cues.reserve(deck_.hotCues->size());
    // The mask keeps the colour index within 0 to 7, so the palette needs at least eight entries.
    // Slots count from 0, pad numbers from 1.
    for (const auto& [slot, cue] : deck_.hotCues())
        s.cues.push_back({cue.position, colors[std::size_t(cue.colorIndex & 7)], cue.slot + 1});
    // Where flags overlap, the higher number ends up on top. The fixed order also lets two strips
    // compare equal whatever order the deck's container yields.
    std::stable_sort(s.cues.begin(), s.cues.end(), [](const CueMark& a, const CueMark& b) { return a.number < b.number; });
    s.cuePoint = deck_.cuePoint();
    s.loop = deck_.loopRange();
    s.loopActive = deck_.loopActive();
    if (deck_.structure->has_value()) s.sections = deck_.structure()->sections;
    s.look = WaveLook{layout_.waveformColors(), deck_.id};
    return s;
}

void ScrollingWaveformView::refresh() {
    const auto& wave = deck_.waveform();
    // The shared copy is replaced only when the bins differ. Otherwise the pointer stays the same,
    // and comparing the new strip with the old one ends without reading the bins again.
    if (!wave) wave_.reset();
    else if (!wave_ || !(*wave_ == *wave)) wave_ = std::make_shared<const WaveformData>(*wave);
    tiles_->setStrip(buildStrip());
    placeHeader();
    tiles_->frameTick();
    // Asked for outright, since frameTick can return early while the window is not exposed.
    tiles_->update();
    overlay_->update();
}

// The same scale as the tiles use, because they have the view's width. It is 0 for an empty view,
// so callers test the result before dividing by it.
double ScrollingWaveformView::pxPerSecond() const { return double(width()) / zoom_.secondsVisible(); }

void ScrollingWaveformView::resizeEvent(QResizeEvent*) {
    // Tiles and overlay cover the view exactly, so a mouse position in the view can be used as a
    // position in the picture without conversion.
    tiles_->setGeometry(rect());
    overlay_->setGeometry(rect());
    placeHeader();
    tiles_->frameTick();
}

// Runs on every refresh as well as on resize, because the tempo chip changes width with its text
// and pushes the countdown along. Raising both keeps them above the overlay.
void ScrollingWaveformView::placeHeader() {
    zoomControls_->move(int(width() - headerPadding - zoomControls_->width()), int(headerPadding));
    zoomControls_->raise();
    const auto countdown = countdownRect();
    countdown_->setVisible(countdown.has_value());
    if (countdown) {
        countdown_->move(int(std::lround(countdown->x())), int(std::lround(countdown->y())));
        countdown_->raise();
        countdown_->update(); // redrawn on every change of the waveform, as the canvas is
    }
}

std::optional<QRectF> ScrollingWaveformView::countdownRect() const {
    const auto& structure = deck_.structure();
    if (!structure || structure->sections.empty()) return std::nullopt;
    // Without a tempo chip the countdown moves up beside the deck chip.
    const QRectF chip = tempoChipRect().value_or(deckChipRect());
    return QRectF(chip.right() + headerSpacing, headerPadding, PhraseCountdown::width, PhraseCountdown::height);
}

QRectF ScrollingWaveformView::deckChipRect() const {
    const QSizeF s = chipSize(deckChipFont(), QStringLiteral("DECK ") + deck_.label);
    return {QPointF(headerPadding, headerPadding), s};
}

// Needs both the track's own tempo and the effective one. paintOverlay relies on this: a rectangle
// here means effectiveBPM() holds a value to print.
std::optional<QRectF> ScrollingWaveformView::tempoChipRect() const {
    const auto bpm = deck_.effectiveBPM();
    if (!deck_.trackBPM() || !bpm) return std::nullopt;
    const QRectF deckChip = deckChipRect();
    const QSizeF s = chipSize(tempoChipFont(), tempoText(*bpm));
    return QRectF(QPointF(deckChip.right() + headerSpacing, headerPadding), s);
}

// Loading is tested before analysing, and both before the empty deck, so a deck that is busy
// before its track counts as loaded reports the work. An empty result means there is nothing to
// say.
QString ScrollingWaveformView::placeholderText() const {
    if (deck_.isLoading()) return QStringLiteral("Decoding audio…");
    if (deck_.isAnalyzingWaveform()) return QStringLiteral("Drawing waveform…");
    if (!deck_.hasTrack()) return QStringLiteral("Load a track to see its waveform");
    return {};
}

void ScrollingWaveformView::paintOverlay(QPainter& p) const {
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) return;

    // The played half.
    if (deck_.hasTrack() && deck_.waveform->has_value())
        p.fillRect(QRectF(0, 0, w / 2, h), QColor::fromRgbF(0, 0, 0, float(playedShade)));

    // The playhead stands in the centre.
    const QColor accent = Theme::deckAccent(deck_.id);
    const double cx = w / 2;
    // Two points wide around cx, the place where sync puts the deck's current time.
    p.fillRect(QRectF(cx - 1, 0, 2, h), Qt::white);
    p.fillRect(QRectF(cx - 6, 0, 12, 2), accent);
    p.fillRect(QRectF(cx - 6, h - 2, 12, 2), accent);

    // Header chips.
    drawChip(p, deckChipRect(), deckChipFont(), QStringLiteral("DECK ") + deck_.label, active_ ? Qt::black : accent,
             active_ ? accent : QColor::fromRgbF(0, 0, 0, 0.55f));
    if (const auto r = tempoChipRect())
        drawChip(p, *r, tempoChipFont(), tempoText(*deck_.effectiveBPM()), Theme::labelText(),
                 QColor::fromRgbF(0, 0, 0, 0.55f));

    // The placeholder, when there is nothing to draw yet.
    if (deck_.hasTrack() && deck_.waveform->has_value()) return;
    const QString text = placeholderText();
    if (text.isEmpty()) return;
    const bool busy = deck_.isLoading() || deck_.isAnalyzingWaveform();
    const QColor ink = busy ? Theme::labelText() : Theme::dimText();
    const QFontMetricsF m(placeholderFont());
    // Symbol and text are centred as one group. In a view 800 wide with text of 182, x0 is (800 -
    // 18 - 182) / 2 = 300, the symbol is centred at 306 and the text starts at 318.
    const double symbol = busy ? 18 : 0;
    const double textW = m.horizontalAdvance(text);
    const double x0 = (w - symbol - textW) / 2;
    const QPointF mid(x0 + 6, h / 2);
    if (deck_.isLoading()) drawHourglass(p, mid, ink);
    else if (deck_.isAnalyzingWaveform()) drawWaveSymbol(p, mid, ink);
    p.setFont(placeholderFont());
    p.setPen(ink);
    p.drawText(QPointF(x0 + symbol, h / 2 - m.height() / 2 + m.ascent()), text);
}

// ---- input ------------------------------------------------------------------------

void ScrollingWaveformView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    pressX_ = e->position().x();
    // An empty anchor means the press still counts as a click; mouseMoveEvent fills it once a drag
    // begins.
    dragAnchor_.reset();
}

void ScrollingWaveformView::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const double width = this->width();
    // Tested on every move, so a drag stops seeking if the deck starts to play under it.
    if (!deck_.hasTrack() || deck_.isPlaying() || width <= 0) return;
    const double dx = e->position().x() - pressX_;
    if (!dragAnchor_) {
        if (std::abs(dx) < 2) return; // still a click
        if (onActivate) onActivate();
        // Later moves are measured from this time and the press position, not from the previous
        // move, so errors do not add up and returning the mouse returns the track.
        dragAnchor_ = deck_.currentTime();
    }
    const double pps = pxPerSecond();
    if (!(pps > 0) || !std::isfinite(pps)) return;
    // The picture follows the hand, so dragging right goes back in time: 50 points at 100 points
    // per second from second 30 seeks to 29.5. The target is not limited to the track here.
    if (actions.seek) actions.seek(*dragAnchor_ - dx / pps);
}

void ScrollingWaveformView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    // No drag began, so this was a click. That includes a longer movement over a playing deck,
    // which activates the deck but leaves its position alone.
    if (!dragAnchor_) {
        if (onActivate) onActivate();
        const double width = this->width();
        const double pps = pxPerSecond();
        // The offset from the centre line gives the time clicked: at 100 points per second in a
        // view 1000 wide, x = 700 lies 2 seconds after the playhead.
        if (width > 0 && !deck_.isPlaying() && pps > 0 && std::isfinite(pps) && actions.moveStoppedPlayhead)
            actions.moveStoppedPlayhead(deck_.currentTime() + (e->position().x() - width / 2) / pps, true);
    }
    dragAnchor_.reset();
}

bool ScrollingWaveformView::onScroll(double dx, double dy) {
    const double pps = pxPerSecond();
    if (!deck_.hasTrack() || deck_.isPlaying() || width() <= 0 || !(pps > 0) || !std::isfinite(pps)) return false;
    // One axis decides, the one with the larger movement and the horizontal one on a tie, so a
    // slanted gesture is not counted twice.
    const double delta = std::abs(dx) >= std::abs(dy) ? dx : dy;
    // Negated to match dragging: a delta of 50 at 100 points per second moves back half a second.
    if (actions.scrollStoppedPlayhead) actions.scrollStoppedPlayhead(-delta / pps);
    return true;
}

void ScrollingWaveformView::wheelEvent(QWheelEvent* e) {
    catchScroll(e, [this](double dx, double dy) { return onScroll(dx, dy); });
}

} // namespace qf
