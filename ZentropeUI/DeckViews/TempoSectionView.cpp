// The clock and the tempo column of a deck panel.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// printf's "%+.Nf": a sign always, "-0.0" kept as written.
QString signedFixed(double v, int decimals) {
    // A negative number brings its own sign, so only a missing one is added: 2.5 gives "+2.5" and
    // 0 gives "+0.0".
    const QString text = QString::number(v, 'f', decimals);
    return text.startsWith(u'-') ? text : u'+' + text;
}

const QColor keyLockBlue = QColor::fromRgbF(0.25f, 0.6f, 1.0f);

} // namespace

// Edges rounded one by one, as the scope does, so neighbours share edges and
// a size survives a fractional origin.
void placeFull(QWidget* child, const QRectF& full) {
    // The rectangle is in the parent's coordinates, so the parent's scale applies and not the
    // child's.
    const double s = ScaleScope::scaleFor(child->parentWidget());
    const auto edge = [s](double v) { return int(std::lround(v * s)); };
    // QRect's two-point form takes the last pixel inside, hence the - 1. At scale 1.5 a span from
    // 5 to 15 has edges 7.5 and 22.5, rounded to 8 and 23, and covers pixels 8 to 22.
    child->setGeometry(QRect(QPoint(edge(full.left()), edge(full.top())),
                             QPoint(edge(full.right()) - 1, edge(full.bottom()) - 1)));
}

// Turns a widget's pixel size back into the full-size points that the layout code counts in, the
// opposite way to placeFull.
QSizeF fullSizeOf(const QWidget* w) { return QSizeF(w->size()) / ScaleScope::scaleFor(w); }

namespace {
// Leaves the painter scaled and antialiased, so a caller goes on drawing in full-size points with
// the rectangle it gets back.
QRectF panelFill(QPainter& p, QWidget* w, double radius) {
    p.setRenderHint(QPainter::Antialiasing);
    const double s = ScaleScope::scaleFor(w);
    p.scale(s, s);
    const QRectF card(QPointF(0, 0), fullSizeOf(w));
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel());
    p.drawRoundedRect(card, radius, radius);
    return card;
}
} // namespace

// Opens its own painter on the widget, so it has to be called from that widget's paint event,
// while no other painter is active on it. The same goes for paintPanelCard.
void paintPanelFill(QWidget* w, double radius) {
    QPainter p(w);
    panelFill(p, w, radius);
}

void paintPanelCard(QWidget* w, double radius, const QColor& border, double lineWidth) {
    QPainter p(w);
    const QRectF card = panelFill(p, w, radius);
    p.setPen(QPen(border, lineWidth));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the line: for a line of 1 and a
    // radius of 8, an inset of 0.5 and a radius of 7.5.
    const double in = lineWidth / 2; // the outline inside the edge
    p.drawRoundedRect(card.adjusted(in, in, -in, -in), radius - in, radius - in);
}

// ---- time readout -----------------------------------------------------------------

const QFont& TimeReadoutView::clockFont() {
    static const QFont f = Theme::font(24, Theme::Weight::semibold);
    return f;
}

TimeReadoutView::TimeReadoutView(DeckViewModel& deck, QWidget* parent, FrameClock& clock)
    : QWidget(parent), deck_(deck) {
    // Both canvases draw in full-size points under the row's scale.
    const auto drawText = [](QWidget* canvas, QPainter& p, QSizeF size, const QString& text, const QColor& color,
                             Qt::Alignment align) {
        // The size arrives in the canvas's pixels. Once the painter is scaled it has to be divided
        // by the same factor: at scale 2, 200 pixels are a box 100 points wide.
        const double s = ScaleScope::scaleFor(canvas);
        p.scale(s, s);
        p.setFont(clockFont());
        p.setPen(color);
        p.drawText(QRectF(QPointF(0, 0), size / s), int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    };
    // The two times come from closures that read the deck at each draw, so they follow the frame
    // clock without a signal. The total is plain text that changes only through refresh.
    elapsed_ = new FrameCanvas(
        FrameClock::Rate::quarterRate, {},
        [this] { return QStringLiteral("Elapsed ") + TimeFormat::spoken(deck_.currentTime()); }, this, clock);
    elapsed_->setDraw([this, drawText](QPainter& p, QSizeF size) {
        drawText(elapsed_, p, size, elapsedText(), Theme::text(), Qt::AlignLeft);
    });
    remaining_ = new FrameCanvas(
        FrameClock::Rate::quarterRate, {},
        [this] { return QStringLiteral("Remaining ") + TimeFormat::spoken(std::max(remaining(), 0.0)); }, this, clock);
    remaining_->setDraw([this, drawText](QPainter& p, QSizeF size) {
        drawText(remaining_, p, size, remainingText(), remainingColor(), Qt::AlignRight);
    });
    total_ = new PaintedText(totalText(), Theme::font(12, Theme::Weight::medium), ThemeColor::labelText(),
                             Qt::AlignLeft | Qt::AlignTop, this);
    connect(&deck_, &ObservableObject::changed, this, &TimeReadoutView::refresh);
}

// Goes below 0 when the playhead passes the end. The shown and spoken texts clamp it; the colour
// test uses it as it is, so the red stays on.
double TimeReadoutView::remaining() const { return deck_.duration() - deck_.currentTime(); }

QString TimeReadoutView::elapsedText() const { return TimeFormat::clock(deck_.currentTime()); }

QString TimeReadoutView::remainingText() const {
    return QStringLiteral("\u2212") + TimeFormat::clock(std::max(remaining(), 0.0));
}

QColor TimeReadoutView::remainingColor() const {
    // Without the duration test an empty deck, with 0 left of 0, would show red.
    return deck_.duration() > 0 && remaining() < 30 ? Theme::systemRed : Theme::labelText();
}

QString TimeReadoutView::totalText() const { return QStringLiteral("/ ") + TimeFormat::minutes(deck_.duration()); }

// A new total may have another width, which moves both itself and the remaining time, so the row
// is laid out again.
void TimeReadoutView::refresh() {
    total_->setText(totalText());
    elapsed_->update();
    remaining_->update();
    relayout();
}

void TimeReadoutView::resizeEvent(QResizeEvent*) { relayout(); }

// The items on one line; the spacer takes what the width leaves. The total
// sits on the canvases' baseline.
void TimeReadoutView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const QSizeF totalSize = total_->naturalSize();
    placeFull(elapsed_, QRectF(0, 0, elapsedWidth, canvasHeight));
    // The total sits at the right edge, but never so far left that the remaining time would run
    // into the elapsed time and the smallest gap. In a row too narrow for that, it goes past the
    // right edge instead. The three spacings lie between the four items, counting the spacer as
    // one.
    const double totalX = std::max(full.width() - totalSize.width(),
                                   elapsedWidth + 3 * spacing + minimumGap + remainingWidth);
    placeFull(remaining_, QRectF(totalX - spacing - remainingWidth, 0, remainingWidth, canvasHeight));
    // Placing the top one ascent above the canvases' baseline lines up two fonts of different
    // sizes, which centring would not do.
    const double ascent = QFontMetricsF(total_->font()).ascent();
    placeFull(total_, QRectF(totalX, canvasBaseline() - ascent, totalSize.width() + 1, totalSize.height()));
}

// ---- SYNC -------------------------------------------------------------------------

SyncButton::SyncButton(ThemeColor accent, QWidget* parent) : PaintedButton(parent), accent_(std::move(accent)) {
    setText(QStringLiteral("SYNC"));
}

void SyncButton::setOn(bool on) {
    // The section's refresh calls this on every deck change, so an unchanged state costs no
    // repaint.
    if (on == on_) return;
    on_ = on;
    update();
}

void SyncButton::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    // Disabled wins over pressed, so the two fades never multiply.
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    else if (isDown()) p.setOpacity(0.75);
    const QColor accent = accent_();
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? accent : QColor::fromRgbF(0, 0, 0, 0.45f));
    p.drawRoundedRect(r, 8, 8);
    p.setPen(QPen(on_ ? accent : QColor::fromRgbF(1, 1, 1, 0.14f), 1));
    p.setBrush(Qt::NoBrush);
    // The 1-point outline runs half a point inside the edge, and its radius shrinks by the same
    // half to stay parallel to the fill's 8.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.setFont(Theme::font(14, Theme::Weight::heavy));
    p.setPen(on_ ? QColor(Qt::black) : Theme::text());
    p.drawText(r, Qt::AlignCenter, text());
    p.restore();
}

// ---- tempo readout ------------------------------------------------------------------

namespace {
const QFont& readoutFont() {
    static const QFont f = Theme::font(11, Theme::Weight::semibold);
    return f;
}
} // namespace

TempoReadout::TempoReadout(QWidget* parent) : PaintedButton(parent) {}

// The natural width follows the text, so whoever sets a reading must also lay the readout out
// again, as TempoSectionView::refresh does at its end.
void TempoReadout::setReading(const QString& text, ThemeColor color) {
    setText(text);
    color_ = std::move(color);
    update();
}

// Adds 4 points of room at each side and 1 above and below, which also widens the area that takes
// clicks.
QSizeF TempoReadout::naturalSize() const {
    const QFontMetricsF m(readoutFont());
    return {m.horizontalAdvance(text()) + 8, m.height() + 2};
}

void TempoReadout::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (isDown()) p.setOpacity(0.6);
    p.setFont(readoutFont());
    p.setPen(color_());
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text());
    p.restore();
}

// ---- tempo section ----------------------------------------------------------------

TempoSectionView::TempoSectionView(DeckViewModel& deck, DeckActions actions, std::function<void()> onSync,
                                   QWidget* parent)
    : QWidget(parent), deck_(deck), actions_(std::move(actions)) {
    // The children are built first, then the deck's signal is connected, and refresh comes last
    // because it touches nearly all of them.
    const ThemeColor accent = ThemeColor::deckAccent(deck.id);
    sync_ = new SyncButton(accent, this);
    sync_->setToolTip(QStringLiteral("Sync (match this deck's tempo and beat to the master deck). The first deck "
                                     "synced to becomes MASTER."));
    // The callback moves into the connection and lives as long as it does. An empty one makes the
    // button do nothing.
    connect(sync_, &QAbstractButton::clicked, this, [onSync = std::move(onSync)] {
        if (onSync) onSync();
    });
    master_ = new PaintedText(QStringLiteral("MASTER"), Theme::font(9, Theme::Weight::heavy), Qt::black,
                              Qt::AlignCenter, this);
    master_->setCapsule(accent, 4);
    // The colour is a function read at paint time, so a track coming or going needs a repaint but
    // no new colour. The key lock symbol further down works the same way.
    bpm_ = new PaintedText(QStringLiteral("--"), Theme::font(20, Theme::Weight::bold),
                           [this] { return deck_.hasTrack() ? Theme::text() : Theme::dimText(); }, Qt::AlignCenter,
                           this);
    readout_ = new TempoReadout(this);
    readout_->setToolTip(QStringLiteral("Tempo change. Click for the fader range (±8 / ±16 / ±50 %)."));
    menu_ = new QMenu(this);
    // The entries are built anew just before each opening, so the tick shows the range of that
    // moment and not of the last change.
    connect(menu_, &QMenu::aboutToShow, this, &TempoSectionView::refreshMenu);
    // The menu opens with its top left corner at the readout's lower left. popup returns at once,
    // so the click handler doesn't wait for a choice.
    connect(readout_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(readout_->mapToGlobal(QPoint(0, readout_->height()))); });

    fader_ = new VerticalFader(accent, 22, this);
    fader_->setBinding(actions_.faderPosition);
    fader_->setToolTip(
        QStringLiteral("Tempo \u2014 down = faster. Snaps to 0 at the centre (green light). Double-click to reset."));
    keyLock_ = new SymbolButton(Symbol::musicNote, 13,
                                [this] { return deck_.keyLock() ? keyLockBlue : Theme::dimText(); }, this);
    keyLock_->setToolTip(QStringLiteral("Key lock (K) \u2014 keep the original pitch when the tempo changes"));
    keyLock_->setAccessibleName(QStringLiteral("Key lock"));
    connect(keyLock_, &QAbstractButton::clicked, this, [this] { actions_.toggleKeyLock(); });

    const auto secondary = [] { return Theme::labelText(); };
    minus_ = new SymbolButton(Symbol::minus, 15, secondary, this);
    minus_->setToolTip(QStringLiteral("Tempo \u22120.1 % (Alt for 0.01 %)"));
    minus_->setAccessibleName(QStringLiteral("Tempo down"));
    connect(minus_, &QAbstractButton::clicked, this, [this] { actions_.nudgeTempo(false); });
    plus_ = new SymbolButton(Symbol::plus, 15, secondary, this);
    plus_->setToolTip(QStringLiteral("Tempo +0.1 % (Alt for 0.01 %)"));
    plus_->setAccessibleName(QStringLiteral("Tempo up"));
    connect(plus_, &QAbstractButton::clicked, this, [this] { actions_.nudgeTempo(true); });

    master_->raise(); // hangs over the button's edge
    connect(&deck_, &ObservableObject::changed, this, &TempoSectionView::refresh);
    refresh();
}

QMenu* TempoSectionView::rangeMenu() {
    // Filled here as well, since a caller may look through the menu without opening it, and then
    // aboutToShow never fires.
    refreshMenu();
    return menu_;
}

void TempoSectionView::refreshMenu() {
    // Also deletes the actions the menu owns, together with their closures, so entries don't pile
    // up from one opening to the next.
    menu_->clear();
    for (TempoRange r : TempoRanges::allCases) {
        const QString check = r == deck_.tempoRange() ? QStringLiteral("  \u2713") : QString();
        // The range is captured by value, because the loop variable is long gone when the entry is
        // picked.
        menu_->addAction(TempoRanges::label(r) + check, this, [this, r] {
            // The order matters: the unchanged percentage is set again so that the deck applies it
            // under the range just stored.
            deck_.tempoRange = r;
            deck_.setTempo(deck_.tempoPercent()); // into the new range
        });
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Reset Tempo"), this, [this] { actions_.resetTempo(); });
}

// Copies the deck's state into the controls and lays the column out last, since new texts and the
// badge change the sizes and offsets used there.
void TempoSectionView::refresh() {
    const bool hasTrack = deck_.hasTrack();
    sync_->setOn(deck_.syncEnabled());
    sync_->setEnabled(hasTrack);
    master_->setVisible(deck_.isSyncMaster());
    const std::optional<double> bpm = deck_.effectiveBPM();
    // A missing tempo and one that isn't finite both read as two dashes.
    bpm_->setText(bpm && std::isfinite(*bpm) ? QString::number(*bpm, 'f', 1) : QStringLiteral("--"));
    // The colour depends on whether a track is loaded, which can change while the text stays the
    // same.
    bpm_->update();
    const double t = deck_.tempoPercent();
    // The tolerance hides only rounding residue. A real 0.04 also reads "0.0 %" but keeps the
    // accent, which tells it apart from a true zero.
    readout_->setReading(QString::number(t, 'f', 1) + QStringLiteral(" %"),
                         std::abs(t) < 1e-9 ? ThemeColor::labelText() : ThemeColor::deckAccent(deck_.id));
    // Speaks the sign and the word, so 2.5 is announced as "+2.5 percent".
    fader_->setAccessibleTexts(QStringLiteral("Tempo"), signedFixed(t, 1) + QStringLiteral(" percent"));
    fader_->update();
    keyLock_->setAccessibleDescription(deck_.keyLock() ? QStringLiteral("On") : QStringLiteral("Off"));
    keyLock_->update();
    minus_->setEnabled(hasTrack);
    plus_->setEnabled(hasTrack);
    relayout();
}

namespace {
constexpr double faderRowSpacing = 2, fineSpacing = 14, fineSide = 21;
}

// Adds up the same rows and gaps as relayout, with the fader at its minimum. A row changed in one
// must change in the other, or the column's height no longer fits its contents.
double TempoSectionView::naturalHeight() const {
    return syncHeight + spacing + (deck_.isSyncMaster() ? 4 : 0) + bpm_->naturalSize().height() + spacing +
           readout_->naturalSize().height() + spacing + faderMinimum + spacing + fineSide;
}

void TempoSectionView::resizeEvent(QResizeEvent*) { relayout(); }

void TempoSectionView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const double w = columnWidth;
    placeFull(sync_, QRectF(0, 0, w, syncHeight));
    const QSizeF badge = master_->naturalSize();
    // The badge's lower edge is always 5 points below the button's, whatever the badge's height,
    // so a taller badge grows upwards over the button.
    placeFull(master_, QRectF((w - badge.width()) / 2, syncHeight + 5 - badge.height(), badge.width(), badge.height()));

    // While the badge shows, the rows below move down 4 points to make room for its overhang.
    double y = syncHeight + spacing + (deck_.isSyncMaster() ? 4 : 0);
    const double bpmH = bpm_->naturalSize().height();
    placeFull(bpm_, QRectF(0, y, w, bpmH));
    y += bpmH + spacing;
    const QSizeF r = readout_->naturalSize();
    placeFull(readout_, QRectF((w - r.width()) / 2, y, r.width(), r.height()));
    y += r.height() + spacing;

    // The fader takes the height left over by the fixed rows: with 200 points below y, that is 200
    // less one spacing and the 21 of the fine buttons. In a column too short for this it keeps its
    // minimum, and the buttons run over the bottom.
    const double faderH = std::max(faderMinimum, full.height() - y - spacing - fineSide);
    const double faderW = fader_->sizeHint().width(), lockW = keyLock_->sizeHint().width();
    // The fader and the lock are centred as a pair, so the fader alone stands left of the column's
    // middle.
    const double rowX = (w - faderW - faderRowSpacing - lockW) / 2;
    placeFull(fader_, QRectF(rowX, y, faderW, faderH));
    // The lock is a square of its hint's width, centred on the fader's height.
    placeFull(keyLock_, QRectF(rowX + faderW + faderRowSpacing, y + (faderH - lockW) / 2, lockW, lockW));
    y += faderH + spacing;

    // The pair is 2 × 21 + 14 = 56 points wide and centred as one.
    const double fineX = (w - 2 * fineSide - fineSpacing) / 2;
    placeFull(minus_, QRectF(fineX, y, fineSide, fineSide));
    placeFull(plus_, QRectF(fineX + fineSide + fineSpacing, y, fineSide, fineSide));
}

} // namespace qf
