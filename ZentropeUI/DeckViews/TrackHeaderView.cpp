/*
 * Shows the loaded track of a deck as a row of small painted widgets that hold only what they were
 * last given. TrackHeaderView::refresh is the one place that reads the deck: it turns the track
 * into texts, colours and tooltips, hands them to the parts and then lays the row out, since
 * several parts change width or vanish with their contents. It runs when the deck, the display
 * settings or the library announces a change. The parts skip a repaint when nothing new came in,
 * because such announcements are frequent.
 */
#include "ZentropeUI/DeckViews/TrackHeaderView.h"

#include "ZentropeUI/Browser/TrackCellViews.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/LibraryModel/LibraryLink.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }

// The shared background of the BPM and key boxes. It leaves the pen off, so text drawn after it
// has to set its own.
void fillBox(QPainter& p, QSizeF size) {
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.3));
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
}

const QFont& bpmValueFont() {
    static const QFont f = Theme::font(17, Theme::Weight::semibold);
    return f;
}
const QFont& noticeFont() {
    static const QFont f = Theme::font(10, Theme::Weight::regular);
    return f;
}
const QFont& subtitleFont() {
    static const QFont f = Theme::font(TrackTitleView::subtitleSize, Theme::Weight::regular);
    return f;
}

double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

// Shortens the text with an ellipsis to the rectangle's width, so nothing runs into a neighbour.
// The caller passes only the horizontal alignment; the vertical is always centred.
void drawLine(QPainter& p, const QRectF& r, const QFont& f, const QColor& c, const QString& text, int align) {
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(text, Qt::ElideRight, r.width()));
}

// |percent| above this shows the heard tempo in the accent with the original below.
bool offZero(double tempoPercent) { return std::abs(tempoPercent) > 0.005; }

// The track's own tempo goes before the one from the file tag; with neither the result is empty.
std::optional<double> storedBPM(const LibraryTrack& t) { return t.bpm ? t.bpm : t.tagBPM; }

} // namespace

// ---- letter ----

DeckLetterBadge::DeckLetterBadge(const QString& letter, ThemeColor accent, QWidget* parent)
    : PaintedWidget(parent), letter_(letter), accent_(std::move(accent)) {
    setAccessibleName(QStringLiteral("Deck ") + letter);
}

void DeckLetterBadge::paintControl(QPainter& p, QSizeF size) const {
    p.setPen(Qt::NoPen);
    p.setBrush(accent_());
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    p.setFont(Theme::font(18, Theme::Weight::heavy));
    p.setPen(Qt::black);
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, letter_);
}

// ---- title column ----

TrackTitleView::TrackTitleView(QWidget* parent) : PaintedWidget(parent) {}

void TrackTitleView::setTexts(const QString& title, ThemeColor titleColor, const QString& subtitle) {
    // The deck announces on every poll while playing; repaint only on news.
    const bool same = title == title_ && subtitle == subtitle_ && titleColor() == titleColor_();
    // Stored even when nothing looks different, so that a new colour function is kept although it
    // gives the same colour at this moment.
    title_ = title;
    titleColor_ = std::move(titleColor);
    subtitle_ = subtitle;
    if (same) return;
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    update();
}

// Tries one size after another, from the largest down, until the whole title fits. The minimum is
// returned without measuring; a title still too wide there is cut short by drawLine.
QFont TrackTitleView::titleFont(double width) const {
    for (int px = titleSize; px > titleMinimum; --px) {
        const QFont f = Theme::font(px, Theme::Weight::semibold);
        if (QFontMetricsF(f).horizontalAdvance(title_) <= width) return f;
    }
    return Theme::font(titleMinimum, Theme::Weight::semibold);
}

// Counts the title line at its largest size, so the column's height is the same for all tracks,
// however far a title has shrunk.
double TrackTitleView::naturalHeight() {
    return lineHeight(Theme::font(titleSize, Theme::Weight::semibold)) + spacing + lineHeight(subtitleFont());
}

void TrackTitleView::paintControl(QPainter& p, QSizeF size) const {
    // The title's box also keeps the largest size's height. A shrunken title is centred in it, and
    // the subtitle below doesn't move.
    const double titleH = lineHeight(Theme::font(titleSize, Theme::Weight::semibold));
    const double top = (size.height() - naturalHeight()) / 2;
    drawLine(p, QRectF(0, top, size.width(), titleH), titleFont(size.width()), titleColor_(), title_, Qt::AlignLeft);
    drawLine(p, QRectF(0, top + titleH + spacing, size.width(), lineHeight(subtitleFont())), subtitleFont(),
             Theme::labelText(), subtitle_, Qt::AlignLeft);
}

// ---- notice ----

HeaderNotice::HeaderNotice(QWidget* parent) : PaintedWidget(parent) {
    // Twelve steps of 100 ms each bring the spinner round in 1.2 seconds.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

void HeaderNotice::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
    // The text decides whether the timer runs, so a change to or from empty has to start or stop
    // it.
    follow();
}

// Runs the timer only while there is a visible notice, so an idle header causes no wakeups. A
// timer already running is left alone, because starting it again would restart its interval and
// make the spinner stutter.
void HeaderNotice::follow() {
    const bool run = isVisible() && !text_.isEmpty();
    if (run && !timer_.isActive()) timer_.start();
    else if (!run) timer_.stop();
}

// Visibility also depends on the parents, so the timer follows the show and hide events as well as
// the text.
void HeaderNotice::showEvent(QShowEvent*) { follow(); }
void HeaderNotice::hideEvent(QHideEvent*) { follow(); }

double HeaderNotice::naturalWidth() const {
    // Rounded up, because drawLine would cut a text that is even a fraction wider than its box.
    return spinnerSide + spacing + std::ceil(QFontMetricsF(noticeFont()).horizontalAdvance(text_));
}

void HeaderNotice::paintControl(QPainter& p, QSizeF size) const {
    drawSpinner(p, QPointF(spinnerSide / 2, size.height() / 2), phase_);
    drawLine(p, QRectF(spinnerSide + spacing, 0, size.width() - spinnerSide - spacing, size.height()), noticeFont(),
             Theme::labelText(), text_, Qt::AlignLeft);
}

// ---- BPM box ----

BPMBox::BPMBox(QWidget* parent) : PaintedWidget(parent) {}

// Works like setTexts above. The box's width and height depend on these texts, so the header must
// be laid out after this call.
void BPMBox::setReading(const QString& value, ThemeColor valueColor, const QString& original) {
    const bool same = value == value_ && original == original_ && valueColor() == valueColor_();
    value_ = value;
    valueColor_ = std::move(valueColor);
    original_ = original;
    if (same) return;
    setAccessibleName(QStringLiteral("BPM ") + value + (original.isEmpty() ? QString() : QStringLiteral(", ") + original));
    update();
}

// The third line counts only when there is an original to show, so the box grows while the tempo
// is shifted.
double BPMBox::naturalHeight() const {
    double h = 2 * padding + lineHeight(Theme::labelFont()) + spacing + lineHeight(bpmValueFont());
    if (!original_.isEmpty()) h += spacing + lineHeight(Theme::smallValueFont());
    return h;
}

// The height with all three lines, whatever the present reading. The header's fixed height is
// built on it, so moving the fader never changes the header's size.
double BPMBox::tallestHeight() {
    return 2 * padding + lineHeight(Theme::labelFont()) + spacing + lineHeight(bpmValueFont()) + spacing +
           lineHeight(Theme::smallValueFont());
}

double BPMBox::naturalWidth() const {
    // Measures the value and the original, each in its own font, and takes the wider. The label is
    // left out and relies on the minimum width.
    const double w = std::max(QFontMetricsF(bpmValueFont()).horizontalAdvance(value_),
                              QFontMetricsF(Theme::smallValueFont()).horizontalAdvance(original_));
    return std::max(minimumWidth, std::ceil(w + 2 * padding));
}

void BPMBox::paintControl(QPainter& p, QSizeF size) const {
    fillBox(p, size);
    // Starts from the same sum as naturalHeight, so the lines stay centred in a box taller than
    // needed. The test for the original below has to match the one there.
    double y = (size.height() - naturalHeight()) / 2 + padding;
    const auto line = [&](const QFont& f, const QColor& c, const QString& s) {
        const double h = lineHeight(f);
        drawLine(p, QRectF(0, y, size.width(), h), f, c, s, Qt::AlignHCenter);
        y += h + spacing;
    };
    line(Theme::labelFont(), Theme::labelText(), QStringLiteral("BPM"));
    line(bpmValueFont(), valueColor_(), value_);
    if (!original_.isEmpty()) line(Theme::smallValueFont(), Theme::labelText(), original_);
}

// ---- key box ----

KeyBox::KeyBox(DisplaySettings& settings, QWidget* parent) : PaintedWidget(parent) {
    badge_ = new KeyBadge(this, settings);
}

double KeyBox::naturalWidth() const {
    // A long key name widens the box only up to the badge's limit, and a short one never makes it
    // narrower than the minimum.
    return std::max(minimumWidth, std::min(badge_->naturalSize().width(), badgeLimit));
}

double KeyBox::naturalHeight() { return 2 * padding + lineHeight(Theme::labelFont()) + spacing + KeyBadge::height; }

void KeyBox::resizeEvent(QResizeEvent*) {
    const QSizeF full = fullSizeOf(this);
    // The badge is never wider than the box itself, even when the box has been given less than its
    // natural width.
    const double w = std::min({badge_->naturalSize().width(), badgeLimit, full.width()});
    // Finds the place under the label with the same sum that paintControl uses to draw it; the two
    // must change together, or the badge covers the word.
    const double top = (full.height() - naturalHeight()) / 2 + padding + lineHeight(Theme::labelFont()) + spacing;
    placeFull(badge_, QRectF((full.width() - w) / 2, top, w, KeyBadge::height));
}

void KeyBox::paintControl(QPainter& p, QSizeF size) const {
    fillBox(p, size);
    const double top = (size.height() - naturalHeight()) / 2 + padding;
    drawLine(p, QRectF(0, top, size.width(), lineHeight(Theme::labelFont())), Theme::labelFont(), Theme::labelText(),
             QStringLiteral("KEY"), Qt::AlignHCenter);
}

// ---- the header ----

TrackHeaderView::TrackHeaderView(DeckViewModel& deck, QWidget* parent, DisplaySettings& settings)
    : QWidget(parent), deck_(deck), settings_(settings) {
    setObjectName(QStringLiteral("trackHeader"));
    letter_ = new DeckLetterBadge(deck.label, ThemeColor::deckAccent(deck.id), this);
    cover_ = new ArtworkThumbnail(coverSide, this);
    title_ = new TrackTitleView(this);
    notice_ = new HeaderNotice(this);
    bpm_ = new BPMBox(this);
    // The key box hands the settings on to its badge, so the box has to be built with the same
    // object that the header listens to.
    key_ = new KeyBox(settings_, this);
    energy_ = new StatBox(QStringLiteral("NRG"), QString(), this, energyWidth);
    energy_->setToolTip(QStringLiteral("Energy level 1\u201310 (loudness, rhythmic density, brightness)"));
    connect(&deck_, &ObservableObject::changed, this, &TrackHeaderView::refresh);
    // The badge follows the notation itself; a change may resize it.
    connect(&settings_, &ObservableObject::changed, this, &TrackHeaderView::refresh);
    // Comes last, since it fills every part built above and lays them out.
    refresh();
}

KeyBadge* TrackHeaderView::keyBadge() const { return key_->badge(); }

double TrackHeaderView::fullHeight() {
    // Uses the tallest form of each part, so the height can be asked for without a track or even a
    // header.
    return std::ceil(std::max({DeckLetterBadge::side, coverSide, TrackTitleView::naturalHeight(),
                               BPMBox::tallestHeight(), KeyBox::naturalHeight()}));
}

// The analysis queue announces on the link: the notice goes when the queue
// lets the track go.
void TrackHeaderView::followLibrary() {
    // Called at each refresh, so the deck's library may be set or replaced at any time. An
    // unchanged one returns here, which keeps the connection from being made twice.
    if (library_ == deck_.library) return;
    // Without this the old library would go on refreshing the header after the switch.
    if (library_) library_->disconnect(this);
    library_ = deck_.library;
    if (library_) connect(library_, &ObservableObject::changed, this, &TrackHeaderView::refresh);
}

QString TrackHeaderView::titleFor(const std::optional<LibraryTrack>& track) {
    return track ? CellPaint::oneLine(track->title) : QStringLiteral("No track loaded");
}

// Artist and genre are joined by a dot, and an empty one is left out along with its dot. A track
// with only a genre shows just that; one with neither shows "Unknown artist".
QString TrackHeaderView::subtitleFor(const std::optional<LibraryTrack>& track) {
    if (!track) return QStringLiteral("Drag a track here from the library");
    QStringList parts;
    for (const std::string* s : {&track->artist, &track->genre})
        if (!s->empty()) parts << CellPaint::oneLine(*s);
    return parts.isEmpty() ? QStringLiteral("Unknown artist") : parts.join(QStringLiteral(" \u00B7 "));
}

QString TrackHeaderView::bpmValueText() const {
    // The tempo heard counts only when the track has a BPM of its own; otherwise the box shows the
    // placeholder, which refresh then compares against.
    const auto heard = deck_.trackBPM() ? deck_.effectiveBPM() : std::nullopt;
    if (!heard || !std::isfinite(*heard)) return TrackCells::missing;
    // Relies on trackBPM having a value only while a track is loaded.
    const bool live = deck_.track()->isLiveTempo();
    // A live tempo is marked as approximate and loses a decimal: 124 reads "~124.0" there and
    // "124.00" otherwise.
    return live ? QStringLiteral("~") + QString::number(*heard, 'f', 1) : QString::number(*heard, 'f', 2);
}

QString TrackHeaderView::bpmHelp() const {
    const auto& t = deck_.track();
    if (!t) return QStringLiteral("BPM");
    // The order of the tests decides: a tag waiting for analysis comes before a live tempo, and
    // that before a grid edited by hand. What remains is described as detected.
    if (!t->bpm && t->tagBPM) return QStringLiteral("BPM from the file tag \u2014 analysis pending");
    if (t->isLiveTempo()) return LiveTempoText::help(*t);
    if (t->gridEdited) return QStringLiteral("BPM (edited by you). Shows the tempo after the fader.");
    return QStringLiteral("Detected BPM. Shows the tempo after the fader; the small number is the original.");
}

void TrackHeaderView::refresh() {
    // First, so that the library connected to is the one the artwork path below is read from.
    followLibrary();
    const auto& t = deck_.track();
    title_->setTexts(titleFor(t), t ? ThemeColor([] { return Theme::text(); }) : ThemeColor([] { return Theme::dimText(); }),
                     subtitleFor(t));

    cover_->setVisible(t.has_value());
    // An empty path covers three cases: no track, a track without artwork, and a deck without a
    // library.
    cover_->setPath(t && t->hasArtwork && deck_.library ? deck_.library->artworkPath(*t) : std::nullopt);

    // Loading wins when both are true, as only one notice fits.
    notice_->setText(deck_.isLoading()          ? QStringLiteral("Loading\u2026")
                     : deck_.isTrackAnalyzing() ? QStringLiteral("Analyzing\u2026")
                                                : QString());
    // A hidden notice takes no room in relayout, so its place goes to the title.
    notice_->setVisible(!notice_->text().isEmpty());

    const QString value = bpmValueText();
    // Once the fader has moved, a track stored at 124 and heard at 126.48 shows "126.48" in the
    // accent with "124.00" below. With no tempo to show, the placeholder keeps the normal colour
    // and gets no second line.
    const bool shifted = value != TrackCells::missing && offZero(deck_.tempoPercent());
    const auto stored = t ? storedBPM(*t) : std::nullopt;
    const QString original = shifted && stored ? QString::number(*stored, 'f', 2) : QString();
    bpm_->setReading(value,
                     shifted ? ThemeColor::deckAccent(deck_.id) : ThemeColor([] { return Theme::text(); }),
                     original);
    bpm_->setToolTip(bpmHelp());

    if (t) {
        const auto [key, fromTag] = TrackCells::tableKey(*t);
        key_->badge()->setKey(key, fromTag);
    } else {
        // Clears the badge, so the last track's key doesn't stay behind after an unload.
        key_->badge()->setKey(std::nullopt, true);
    }

    // The box is hidden and not emptied when there is no energy value; its old number stays
    // inside, unseen, until the next one arrives.
    const bool hasEnergy = t && t->energy;
    if (hasEnergy) energy_->setValue(QString::number(qint64(*t->energy)));
    energy_->setVisible(hasEnergy);
    relayout();
}

void TrackHeaderView::resizeEvent(QResizeEvent*) { relayout(); }

// Left to right: letter, cover, title column; right-aligned: notice, BPM,
// key, energy. The title column takes what is left, never pushing them out.
void TrackHeaderView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const double H = full.height();
    // Each part is centred on the row's middle at its own height, so parts of different heights
    // line up.
    const auto centred = [&](QWidget* w, double x, double width, double height) {
        placeFull(w, QRectF(x, (H - height) / 2, width, height));
    };
    double left = 0;
    centred(letter_, left, DeckLetterBadge::side, DeckLetterBadge::side);
    left += DeckLetterBadge::side + spacing;
    // Asks whether the cover would show once the header does. isVisible would be false until the
    // header itself is on screen, and the first layout runs in the constructor.
    if (cover_->isVisibleTo(this)) {
        centred(cover_, left, coverSide, coverSide);
        left += coverSide + spacing;
    }
    // From here on, right is the edge of the free space. Each part first takes its width off it,
    // is placed there, and then takes off one spacing for the next: from 600, a part 40 wide sits
    // at 560.
    double right = full.width();
    if (energy_->isVisibleTo(this)) {
        right -= energyWidth;
        centred(energy_, right, energyWidth, energy_->sizeHint().height());
        right -= spacing;
    }
    // The key and BPM boxes are always placed, even without a track, so the row keeps its shape
    // while they show placeholders.
    const double keyW = key_->naturalWidth();
    right -= keyW;
    centred(key_, right, keyW, KeyBox::naturalHeight());
    right -= spacing;
    const double bpmW = bpm_->naturalWidth();
    right -= bpmW;
    // The height is asked for each time, since the box is taller while the original tempo shows.
    centred(bpm_, right, bpmW, bpm_->naturalHeight());
    right -= spacing;
    if (notice_->isVisibleTo(this)) {
        const double w = notice_->naturalWidth();
        right -= w;
        centred(notice_, right, w, HeaderNotice::spinnerSide);
        right -= spacing;
    }
    // In a header too narrow for all parts, left passes right. The width is then held at 0, so the
    // title vanishes rather than getting a negative rectangle.
    centred(title_, left, std::max(right - left, 0.0), TrackTitleView::naturalHeight());
}

} // namespace qf
