/*
 * Builds the mixer panel for two decks: a strip of knobs, fader, meter and cue button for each,
 * the headphone mix, and the crossfader with its curve menu. Knobs and faders are tied to the
 * model through bindings, while buttons and label clicks call setters or flip published values.
 * Changes come back by two paths: a deck's changed signal refreshes its own strip, and the host's
 * observer refreshes the mixer, which passes cue availability down to the strips. Layout is worked
 * out by hand in full-size points, so the height sums and the placing code must agree.
 */
#include "ZentropeUI/DeckViews/MixerView.h"

#include "ZentropeUI/AppModel/AppMixerHost.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

QColor grayShade(double v) { return QColor::fromRgbF(float(v), float(v), float(v)); }

// A decibel figure for help texts: "0 dB" within 0.05 dB, else printf's
// "%+.0f dB" ("+0 dB", "-26 dB"), written without the C locale.
QString decibels(double db) {
    if (std::abs(db) < 0.05) return QStringLiteral("0 dB");
    const QString n = QString::number(db, 'f', 0);
    // number() writes a minus sign but no plus, so the plus is added here: 6 becomes "+6 dB".
    return (n.startsWith(u'-') ? n : u'+' + n) + QStringLiteral(" dB");
}

const QString fourOutputHelp = QStringLiteral("Headphone cue needs an interface with 4 outputs, like the DDJ-SB2");

} // namespace

// ---- channel fader ------------------------------------------------------------------

ChannelFader::ChannelFader(ThemeColor accent, QWidget* parent) : ValueControl(0, parent), accent_(std::move(accent)) {}

void ChannelFader::paintControl(QPainter& p, QSizeF size) const {
    const double h = size.height(), cx = size.width() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
    p.drawRoundedRect(QRectF(cx - 2.5, 0, 5, h), 3, 3);
    // The cap's top edge runs from 0 at value 1 down to travel(h) at value 0, so 0.5 puts it
    // halfway. Dragging divides by the same travel, which keeps the cap level with the pointer.
    const QRectF cap(cx - 16, travel(h) * (1 - value()), 32, capHeight);
    QLinearGradient g(cap.topLeft(), cap.bottomLeft());
    g.setColorAt(0, grayShade(0.34));
    g.setColorAt(1, grayShade(0.17));
    p.setBrush(g);
    p.drawRoundedRect(cap, 4, 4);
    p.setBrush(accent_());
    p.drawRect(QRectF(cap.left(), cap.center().y() - 1, cap.width(), 2));
}

// y grows downward, so an upward drag has a negative offset and raises the value: with a travel of
// 100, moving up 25 from 0.5 gives 0.75. The offset is added to the starting value, so it must be
// measured from the start of the drag, not from the last event.
double ChannelFader::dragValue(double start, QPointF t) const {
    return std::clamp(start - t.y() / travel(fullSize().height()), 0.0, 1.0);
}

void ChannelFader::stepUp() { edit(std::min(value() + accessibleStep, 1.0)); }
void ChannelFader::stepDown() { edit(std::max(value() - accessibleStep, 0.0)); }

QString ChannelFader::accessibleValue() const {
    // Because of the cut, 0.999 reads as 99 percent and 100 appears only at the very top.
    return QString::number(int(value() * 100)) + QStringLiteral(" percent"); // cut toward zero
}

// ---- crossfader ---------------------------------------------------------------------

HorizontalCrossfader::HorizontalCrossfader(ThemeColor leftColor, ThemeColor rightColor, QWidget* parent)
    : ValueControl(-1, parent), left_(std::move(leftColor)), right_(std::move(rightColor)) {
    setToolTip(QStringLiteral("Crossfader \u2014 double-click to centre"));
    setAccessibleName(QStringLiteral("Crossfader"));
}

void HorizontalCrossfader::paintControl(QPainter& p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    const QRectF track(0, (h - 5) / 2, w, 5);
    QLinearGradient g(track.topLeft(), track.topRight());
    QColor l = left_(), r = right_();
    l.setAlphaF(0.5f);
    r.setAlphaF(0.5f);
    g.setColorAt(0, l);
    g.setColorAt(0.5, QColor::fromRgbF(0, 0, 0, 0.7f));
    g.setColorAt(1, r);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.3f));
    p.drawRect(QRectF(w * 0.5, (h - 12) / 2, 1, 12));
    // Maps -1..1 onto the travel: -1 gives 0, 0 gives half of it and 1 all of it. The cap is drawn
    // after the centre mark and so covers it when centred.
    const QRectF cap(travel(w) * (value() + 1) * 0.5, 0, capWidth, h);
    QLinearGradient cg(cap.topLeft(), cap.bottomLeft());
    cg.setColorAt(0, grayShade(0.36));
    cg.setColorAt(1, grayShade(0.18));
    p.setBrush(cg);
    p.drawRoundedRect(cap, 4, 4);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
    p.drawRect(QRectF(cap.center().x() - 1, cap.top(), 2, cap.height()));
}

double HorizontalCrossfader::dragValue(double start, QPointF t) const {
    // The factor 2 is the width of the range -1..1: with a travel of 200, moving 50 to the right
    // from 0 gives 0.5.
    const double v = std::clamp(start + 2 * t.x() / travel(fullSize().width()), -1.0, 1.0);
    // The detent returns exactly 0, which is what lights the mixer's centre light. It tests the
    // value worked out from the start of the drag, so small moves don't get stuck: once the
    // pointer is far enough away, the fader leaves the centre.
    return std::abs(v) < snap ? 0 : v;
}

// Assistive steps have no detent.
void HorizontalCrossfader::stepUp() { edit(std::min(value() + accessibleStep, 1.0)); }
void HorizontalCrossfader::stepDown() { edit(std::max(value() - accessibleStep, -1.0)); }

QString HorizontalCrossfader::accessibleValue() const {
    const double v = value();
    // Both limits are exclusive, so -0.05 and 0.05 themselves still read as the centre.
    if (v < -0.05) return QStringLiteral("Toward A");
    if (v > 0.05) return QStringLiteral("Toward B");
    return QStringLiteral("Center");
}

// ---- cue button ---------------------------------------------------------------------

CueButton::CueButton(DeckViewModel& deck, QWidget* parent) : PaintedButton(parent), deck_(deck) {
    setAccessibleName(QStringLiteral("Cue Deck ") + deck.label);
    // Flips the deck's value and leaves the button's look alone; the strip calls refresh() when
    // the deck reports a change.
    connect(this, &QAbstractButton::clicked, this, [this] { deck_.cueEnabled = !deck_.cueEnabled(); });
    refresh();
}

void CueButton::setAvailable(bool available) {
    available_ = available;
    refresh();
}

// Runs on two occasions: when availability is set, and when the owning strip refreshes after a
// deck change. The on state is read from the deck each time, so there is no copy here to fall out
// of step.
void CueButton::refresh() {
    setDrawOpacity(available_ ? 1 : 0.5); // still toggles: the choice waits for a 4-output device
    setToolTip(available_ ? QStringLiteral("Cue Deck ") + deck_.label + QStringLiteral(" in the headphones (before the fader)")
                          : fourOutputHelp);
    setAccessibleDescription(deck_.cueEnabled() ? QStringLiteral("On") : QStringLiteral("Off"));
    update();
}

void CueButton::paintControl(QPainter& p, QSizeF size) const {
    const bool on = deck_.cueEnabled();
    // The face keeps its fixed size in the middle of whatever room the layout gives the widget.
    const QRectF r((size.width() - faceWidth) / 2, (size.height() - faceHeight) / 2, faceWidth, faceHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::cueColor : Theme::panelRaised());
    p.drawRoundedRect(r, 5, 5);
    p.setPen(QPen(on ? Theme::cueColor : Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    const QColor ink = on ? QColor(Qt::black) : Theme::deckAccent(deck_.id);
    const QFont letter = Theme::font(11, Theme::Weight::heavy);
    const double lw = QFontMetricsF(letter).horizontalAdvance(deck_.label);
    // Centres the icon (10), the gap (2) and the letter as one group: a letter 8 wide makes a
    // group of 20, starting 10 left of the centre. The text below begins at x + 12 for the same
    // reason.
    const double x = r.center().x() - (10 + 2 + lw) / 2;
    drawSymbol(p, Symbol::headphones, QRectF(x, r.center().y() - 5, 10, 10), ink);
    p.setFont(letter);
    p.setPen(ink);
    p.drawText(QRectF(x + 12, r.top(), lw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, deck_.label);
}

// ---- channel strip ----------------------------------------------------------------

QString ChannelStripView::eqHelp(const QString& label, double value, bool killed) {
    // The two halves of the knob have different scales: -1 reads as -26 dB, but 0.5 as +3 dB and 1
    // as +6 dB. A killed band shows no figure, though its knob keeps its value.
    const QString state = killed ? QStringLiteral("killed") : decibels(value < 0 ? value * 26 : value * 6);
    return label + u' ' + state + QStringLiteral(" \u2014 click the label to kill, double-click the knob to reset");
}

QString ChannelStripView::trimHelp(double trim) {
    // One scale serves both directions here, so 0.5 reads as +6 dB and -0.5 as -6 dB.
    return QStringLiteral("Trim ") + decibels(12 * trim) + QStringLiteral(" \u2014 double-click to reset");
}

namespace {
// The order has to match the band and kill arrays in the constructor and in refresh(), because one
// index runs through them all.
constexpr std::array<const char*, 3> bandLabels = {"HI", "MID", "LOW"};
} // namespace

ChannelStripView::ChannelStripView(DeckViewModel& deck, bool mirrored, bool cueAvailable, QWidget* parent)
    : QWidget(parent), deck_(deck), mirrored_(mirrored) {
    const ThemeColor accent = ThemeColor::deckAccent(deck.id);
    knobs_[trimRow] = new Knob(QStringLiteral("TRIM"), accent, true, 0, knobSize, this);
    knobs_[trimRow]->setBinding(deck.trim.binding());
    // Pointers to the deck's own values let one loop build all three bands. They stay in use by
    // the label actions after the constructor returns, so the deck must outlive the strip.
    const std::array<Published<double>*, 3> bands = {&deck.eqHigh, &deck.eqMid, &deck.eqLow};
    const std::array<Published<bool>*, 3> kills = {&deck.killHigh, &deck.killMid, &deck.killLow};
    for (std::size_t i = 0; i < 3; ++i) {
        const QString label = QString::fromLatin1(bandLabels[i]);
        Knob* k = knobs_[highRow + i] = new Knob(label, accent, true, 0, knobSize, this);
        k->setBinding(bands[i]->binding());
        // A pointer local to this pass, captured by value, so each label flips its own band's
        // kill.
        Published<bool>* kill = kills[i];
        k->setLabelAction([kill] { *kill = !(*kill)(); },
                          QStringLiteral("Kill ") + label + QStringLiteral(" (silence this band): click the label"));
    }
    knobs_[filterRow] = new Knob(QStringLiteral("FILTER"), Theme::rollColor, true, 0, knobSize, this);
    knobs_[filterRow]->setBinding(deck.filter.binding());
    knobs_[filterRow]->setToolTip(QStringLiteral(
        "Filter \u2014 left: low-pass, right: high-pass. Snaps off at the centre (green light)."));
    fader_ = new ChannelFader(accent, this);
    fader_->setBinding(deck.volume.binding());
    fader_->setToolTip(QStringLiteral("Deck ") + deck.label + QStringLiteral(" volume \u2014 double-click to snap to the middle"));
    fader_->setAccessibleName(QStringLiteral("Deck ") + deck.label + QStringLiteral(" volume"));
    meter_ = new LevelMeterView(&deck.meter, this);
    meter_->setToolTip(QStringLiteral("Deck ") + deck.label + QStringLiteral(" level, before the fader"));
    cue_ = new CueButton(deck, this);
    cue_->setAvailable(cueAvailable);
    connect(&deck_, &ObservableObject::changed, this, &ChannelStripView::refresh);
    // Sets the first tooltips and kill colours without waiting for a deck change. It reaches the
    // knobs, the fader and the cue button, so it must come after they are made.
    refresh();
}

// The fader and cue rows hold no knob and give null, so callers must check.
Knob* ChannelStripView::knob(Row row) const { return row <= filterRow ? knobs_[std::size_t(row)] : nullptr; }

void ChannelStripView::setCueAvailable(bool available) { cue_->setAvailable(available); }

void ChannelStripView::refresh() {
    const ThemeColor accent = ThemeColor::deckAccent(deck_.id);
    knobs_[trimRow]->setToolTip(trimHelp(deck_.trim()));
    const std::array<double, 3> values = {deck_.eqHigh(), deck_.eqMid(), deck_.eqLow()};
    const std::array<bool, 3> killed = {deck_.killHigh(), deck_.killMid(), deck_.killLow()};
    for (std::size_t i = 0; i < 3; ++i) {
        Knob* k = knobs_[highRow + i];
        // The accent is set on every pass, not just when a kill begins, so lifting the kill brings
        // the deck's colour back.
        k->setAccent(killed[i] ? ThemeColor(Theme::systemRed) : accent);
        k->setLabelLit(killed[i]);
        k->setToolTip(eqHelp(QString::fromLatin1(bandLabels[i]), values[i], killed[i]));
    }
    for (Knob* k : knobs_) k->update();
    fader_->update();
    cue_->refresh();
}

// Seven rows need six gaps: five knobs, the fader at its minimum, and the cue button. The knobs
// share one size, so the first one's height stands for all five.
double ChannelStripView::naturalHeight() const {
    return 5 * knobs_[trimRow]->sizeHint().height() + faderMinimum + CueButton::faceHeight + 6 * rowSpacing;
}

// Knob rows and the cue row at their natural heights; the fader row takes the rest.
QRectF ChannelStripView::rowRect(Row row) const {
    const double knobH = knobs_[trimRow]->sizeHint().height();
    // The fader gets its minimum plus whatever height is left over: with a natural height of 400
    // and a minimum of 80, a strip 450 high gives it 130. In a strip 350 high it stays at 80 and
    // the lower rows run past the bottom edge.
    const double faderH = std::max(faderMinimum, fullSizeOf(this).height() - naturalHeight() + faderMinimum);
    double y = 0;
    // Adds up the rows above this one, each with its gap. Any row but the fader counts as a knob's
    // height, so the cue row has to stay last in the enum.
    for (int r = 0; r < row; ++r) y += (r == faderRow ? faderH : knobH) + rowSpacing;
    const double h = row == faderRow ? faderH : row == cueRow ? CueButton::faceHeight : knobH;
    return {0, y, stripWidth, h};
}

QRectF ChannelStripView::mainRect(Row row) const {
    const QRectF r = rowRect(row);
    // Mirroring swaps the two columns. With the left strip plain and the right one mirrored, the
    // meters sit at the mixer's outer edges and the knobs face the middle.
    return {mirrored_ ? 0 : sideColumn + columnSpacing, r.top(), knobColumn, r.height()};
}

QRectF ChannelStripView::sideRect(Row row) const {
    const QRectF r = rowRect(row);
    return {mirrored_ ? knobColumn + columnSpacing : 0, r.top(), sideColumn, r.height()};
}

void ChannelStripView::resizeEvent(QResizeEvent*) { relayout(); }

void ChannelStripView::relayout() {
    for (int r = trimRow; r <= filterRow; ++r) placeFull(knobs_[std::size_t(r)], mainRect(Row(r)));
    const QRectF f = mainRect(faderRow);
    placeFull(fader_, QRectF(f.center().x() - faderWidth / 2, f.top(), faderWidth, f.height()));
    // The side column is filled only beside the fader, so the meter always has the fader's height.
    const QRectF m = sideRect(faderRow);
    placeFull(meter_, QRectF(m.center().x() - meterWidth / 2, m.top(), meterWidth, m.height()));
    placeFull(cue_, mainRect(cueRow));
}

// ---- curve menu button --------------------------------------------------------------

CurveMenuButton::CurveMenuButton(QWidget* parent) : PaintedButton(parent) {
    setToolTip(QStringLiteral("Crossfader curve: Smooth (long blends), Blend (both full in the centre), Scratch Cut"));
}

// The width follows the text, so a new curve title needs a fresh layout; MixerView::refresh() ends
// with one.
QSizeF CurveMenuButton::naturalSize() const {
    const QFontMetricsF m(Theme::labelFont());
    return {m.horizontalAdvance(text()) + 8, m.height() + 2};
}

void CurveMenuButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    if (isDown()) p.setOpacity(0.6);
    p.setFont(Theme::labelFont());
    p.setPen(Theme::labelText());
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text());
    p.restore();
}

// ---- mixer ----------------------------------------------------------------------------

MixerView::MixerView(AppModel& app, QWidget* parent)
    : MixerView(std::make_unique<AppMixerHost>(app), app.deckA(), app.deckB(), parent) {}

MixerView::MixerView(std::unique_ptr<MixerHost> own, DeckViewModel& deckA, DeckViewModel& deckB, QWidget* parent)
    : MixerView(*own, deckA, deckB, parent) {
    // The delegated constructor has already stored a reference to the host. Moving the pointer
    // doesn't move the host itself, so that reference stays good.
    own_ = std::move(own);
}

MixerView::~MixerView() = default;

MixerView::MixerView(MixerHost& model, DeckViewModel& deckA, DeckViewModel& deckB, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("mixer"));
    title_ = new PaintedText(QStringLiteral("MIXER"), Theme::labelFont(), ThemeColor::labelText(), Qt::AlignLeft | Qt::AlignVCenter,
                             this);
    quantize_ = new ChipButton(QStringLiteral("QUANTIZE"), ThemeColor::of(ThemePalette::Role::play), true, this);
    quantize_->setToolTip(QStringLiteral("Quantize \u2014 snap hot cues, loops and jumps to the beat grid"));
    quantize_->setAccessibleName(QStringLiteral("Quantize"));
    connect(quantize_, &QAbstractButton::clicked, this, [this] { model_.setQuantize(!model_.quantize()); });

    strips_[0] = new ChannelStripView(deckA, false, model.isCueAvailable(), this);
    strips_[1] = new ChannelStripView(deckB, true, model.isCueAvailable(), this);

    phones_ = new SymbolButton(Symbol::headphones, 12, [] { return Theme::labelText(); }, this);
    // The button class is used here only as a picture: clicks pass through it, and it is hidden
    // from assistive tools.
    phones_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromAccessibility(phones_);
    cueMix_ = new Knob(QStringLiteral("CUE MIX"), Theme::cueColor, true, 0, 30, this);
    cueMix_->setBinding(model.headphoneMix());

    crossfader_ = new HorizontalCrossfader(ThemeColor::deckAccent(deckA.id), ThemeColor::deckAccent(deckB.id), this);
    crossfader_->setBinding(model.crossfader());
    const QFont letter = Theme::font(10, Theme::Weight::heavy);
    letterA_ = new PaintedText(QStringLiteral("A"), letter, ThemeColor::deckAccent(deckA.id), Qt::AlignCenter, this);
    letterB_ = new PaintedText(QStringLiteral("B"), letter, ThemeColor::deckAccent(deckB.id), Qt::AlignCenter, this);
    centre_ = new ZeroLight(5, this);
    curve_ = new CurveMenuButton(this);
    menu_ = new QMenu(this);
    // The entries are rebuilt just before showing, so the titles and the check mark are current
    // each time.
    connect(menu_, &QMenu::aboutToShow, this, &MixerView::refreshMenu);
    connect(curve_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(curve_->mapToGlobal(QPoint(0, curve_->height()))); });

    model_.observe(this, [this] { refresh(); });
    // Needs every child above in place, since refresh() touches the strips, knobs and crossfader
    // and then lays them all out.
    refresh();
}

// Fills the menu without showing it. Each call clears the old entries, so an action kept from an
// earlier call must not be used again.
QMenu* MixerView::curveMenu() {
    refreshMenu();
    return menu_;
}

void MixerView::refreshMenu() {
    menu_->clear();
    const QStringList titles = model_.crossfaderCurveTitles();
    for (int i = 0; i < titles.size(); ++i) {
        // The check mark is part of the title text, so code that matches an entry by its title
        // must allow for the suffix.
        const QString check = i == model_.crossfaderCurve() ? QStringLiteral("  \u2713") : QString();
        menu_->addAction(titles[i] + check, this, [this, i] { model_.setCrossfaderCurve(i); });
    }
}

void MixerView::refresh() {
    const bool cueAvailable = model_.isCueAvailable();
    quantize_->setOn(model_.quantize());
    quantize_->setAccessibleDescription(model_.quantize() ? QStringLiteral("On") : QStringLiteral("Off"));
    for (ChannelStripView* s : strips_) s->setCueAvailable(cueAvailable);

    const double mix = cueMix_->value();
    // Both ends have a small zone: below -0.95 reads CUE, above 0.95 reads MASTER, and the limits
    // themselves still read BLEND.
    cueMix_->setValueText(mix < -0.95 ? QStringLiteral("CUE") : mix > 0.95 ? QStringLiteral("MASTER")
                                                                           : QStringLiteral("BLEND"));
    cueMix_->setToolTip(cueAvailable ? QStringLiteral("Headphones: left = cued decks only, right = master only "
                                                      "(double-click for the middle)")
                                     : fourOutputHelp);
    cueMix_->setDrawOpacity(cueAvailable ? 1 : 0.4); // still operable

    // The tolerance lets a tiny rounding remainder still count as centred.
    centre_->setOn(std::abs(crossfader_->value()) < 1e-9);
    crossfader_->update();
    const QStringList titles = model_.crossfaderCurveTitles();
    const int curve = model_.crossfaderCurve();
    // An index outside the title list leaves the button blank instead of reading past the end.
    curve_->setText(curve >= 0 && curve < titles.size() ? titles[curve].toUpper() : QString());
    relayout();
}

double MixerView::fullHeight() const {
    const double strips = std::max(strips_[0]->naturalHeight(), 0.0);
    const double block = crossfaderHeight + 3 + curve_->naturalSize().height();
    // Has to match the sums in relayout(): two paddings, the header, the strips, the crossfader
    // block and two gaps. The 3 inside the block is the gap between the crossfader and the row of
    // letters.
    return 2 * padding + quantize_->sizeHint().height() + strips + block + 2 * spacing;
}

// Rounds up, so a fraction of a point is not cut from the bottom row.
QSize MixerView::sizeHint() const { return {int(panelWidth), int(std::ceil(fullHeight()))}; }

void MixerView::resizeEvent(QResizeEvent*) { relayout(); }

void MixerView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const double x0 = padding, w = std::max(full.width() - 2 * padding, 0.0);
    const QSize chip = quantize_->sizeHint();
    placeFull(title_, QRectF(x0, padding, w - chip.width(), chip.height()));
    placeFull(quantize_, QRectF(x0 + w - chip.width(), padding, chip.width(), chip.height()));

    const double stripsY = padding + chip.height() + spacing;
    const double block = crossfaderHeight + 3 + curve_->naturalSize().height();
    // The strips take all the height the fixed parts leave, and their faders stretch with it.
    // Below the natural height they stop shrinking, and the crossfader block is pushed down past
    // the panel's edge.
    const double stripsH = std::max(full.height() - stripsY - spacing - block - padding, strips_[0]->naturalHeight());
    placeFull(strips_[0], QRectF(x0, stripsY, ChannelStripView::stripWidth, stripsH));
    placeFull(strips_[1], QRectF(x0 + w - ChannelStripView::stripWidth, stripsY, ChannelStripView::stripWidth, stripsH));

    // The headphone column in the middle.
    const double mx = x0 + (w - masterWidth) / 2;
    placeFull(phones_, QRectF(mx + (masterWidth - 16) / 2, stripsY + 2, 16, 16));
    const QSize knob = cueMix_->sizeHint();
    placeFull(cueMix_, QRectF(mx + (masterWidth - knob.width()) / 2, stripsY + 2 + 16 + spacing, knob.width(),
                              knob.height()));

    const double cy = stripsY + stripsH + spacing;
    placeFull(crossfader_, QRectF(x0, cy, w, crossfaderHeight));
    const double ry = cy + crossfaderHeight + 3;
    const QSizeF curve = curve_->naturalSize();
    const QSizeF a = letterA_->naturalSize(), b = letterB_->naturalSize();
    placeFull(letterA_, QRectF(x0, ry, a.width() + 1, curve.height()));
    const QSize light = centre_->sizeHint();
    placeFull(centre_, QRectF(x0 + a.width() + 1 + 4, ry + (curve.height() - light.height()) / 2, light.width(),
                              light.height()));
    // Centred on the panel's width alone, so the letters and the light on either side don't shift
    // it.
    placeFull(curve_, QRectF(x0 + (w - curve.width()) / 2, ry, curve.width(), curve.height()));
    // Starts one point further left to make up for the extra point of width, so its right edge
    // lands exactly on x0 + w.
    placeFull(letterB_, QRectF(x0 + w - b.width() - 1, ry, b.width() + 1, curve.height()));
}

void MixerView::paintEvent(QPaintEvent*) { paintPanelCard(this, radius, Theme::stroke, 1); }

} // namespace qf
