/*
 * Shows one of three things after a fixed label, picked by the deck's stem status: a painted
 * progress bar with a percentage, a failure line, or chip widgets. A click on a chip goes to the
 * deck, the deck's changed signal runs refresh, and refresh pushes the deck's state back into the
 * chips, places them and asks for a repaint. Positions and widths are worked out from the status
 * on each call rather than stored, so layout and painting agree as long as both use the same
 * helpers.
 */
#include "ZentropeUI/DeckViews/StemsView.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Each value is also the index into chips_, so the three must number 0 to 2. The order on screen
// follows that index, since layout walks chips_ and not this list.
constexpr std::array<Stem, 3> kStripStems = {Stem::vocals, Stem::drums, Stem::instrumental};

// Also the source of the chips' object names and, recased, of their accessible names, so a new
// wording changes those too.
QString stemChipLabel(Stem stem) {
    switch (stem) {
    case Stem::vocals: return QStringLiteral("VOCALS");
    case Stem::drums: return QStringLiteral("DRUMS");
    case Stem::instrumental: return QStringLiteral("INST");
    }
    return {};
}

// The app font's digits are tabular already.
QFont stemStatusFont() { return Theme::font(10, Theme::Weight::medium); }

double stripAdvance(const QFont& f, const QString& s) { return QFontMetricsF(f).horizontalAdvance(s); }

const QString& splitFailedText() {
    static const QString text = QStringLiteral("Couldn\u2019t split this track");
    return text;
}

} // namespace

// The chips must all exist before refresh runs, because it goes through every slot of chips_
// without a null test.
StemsView::StemsView(DeckViewModel& deck, bool alignTrailing, QWidget* parent)
    : PaintedWidget(parent), deck_(deck), alignTrailing_(alignTrailing) {
    setObjectName(QStringLiteral("stems"));
    setAccessibleName(QStringLiteral("Stems"));
    for (Stem stem : kStripStems) {
        auto* chip = new StemChip(stemChipLabel(stem), ThemeColor::deckAccent(deck.id), this);
        chip->setObjectName(QStringLiteral("stem.") + stemChipLabel(stem));
        connect(chip, &QAbstractButton::clicked, this, [this, stem] { deck_.toggleStem(stem, true); });
        chips_[std::size_t(stem)] = chip;
    }
    connect(&deck_, &ObservableObject::changed, this, &StemsView::refresh);
    refresh();
}

// Not being ready comes first: until then the vocals chip doesn't claim that the recording is
// mono.
QString StemsView::chipTooltip(Stem stem, bool ready, bool hasVocalStem) {
    if (!ready) return QStringLiteral("Stems appear a few seconds after a track loads.");
    switch (stem) {
    case Stem::vocals:
        return hasVocalStem ? QStringLiteral("Vocals on/off. Alt-click: vocals only (acapella).")
                            : QStringLiteral("This recording is mono, so the vocals can\u2019t be separated.");
    case Stem::drums: return QStringLiteral("Drums and percussion on/off. Alt-click: drums only.");
    case Stem::instrumental:
        return QStringLiteral("Everything else (bass, piano, horns\u2026) on/off. Alt-click: instrumental only.");
    }
    return {};
}

// Keeps the first letter and lowers the rest, so "VOCALS" becomes "Vocals on" or "Vocals muted".
QString StemsView::accessibleChipName(Stem stem, bool on) {
    const QString label = stemChipLabel(stem);
    return label.left(1) + label.mid(1).toLower() + (on ? QStringLiteral(" on") : QStringLiteral(" muted"));
}

// NaN and infinities give 0, and 1.3 gives 1, so the bar never outgrows its track and the
// percentage stays within 0 to 100.
double StemsView::shownProgress() const {
    const double p = deck_.stemStatus().progress;
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

QString StemsView::statusText() const {
    switch (deck_.stemStatus().kind) {
    case Kind::separating:
        // Cut off rather than rounded: 0.999 reads 99%, so 100% shows only when progress has
        // really reached 1.
        return QStringLiteral("Splitting ") + QString::number(qint64(std::trunc(shownProgress() * 100))) + u'%';
    case Kind::failed: return splitFailedText();
    default: return {};
    }
}

void StemsView::refresh() {
    const Kind kind = deck_.stemStatus().kind;
    const bool ready = kind == Kind::ready;
    // The chips also show, unlit, when there is no split at all. While one runs or after it failed
    // they are hidden, because the painted text takes the same place.
    const bool chips = ready || kind == Kind::none;
    // Disabling the strip disables the chips inside it. The chip's own setEnabled below therefore
    // matters only once the stems are ready, to hold back vocals that don't exist.
    setEnabled(ready);
    for (Stem stem : kStripStems) {
        StemChip* chip = chips_[std::size_t(stem)];
        const bool on = deck_.stemsOn().contains(stem);
        chip->setVisible(chips);
        chip->setLit(on && ready);
        // Struck means muted by choice, so it needs ready stems; before that a chip is merely
        // unlit.
        chip->setStruck(ready && !on);
        chip->setEnabled(stem != Stem::vocals || deck_.hasVocalStem());
        chip->setToolTip(chipTooltip(stem, ready, deck_.hasVocalStem()));
        chip->setAccessibleName(accessibleChipName(stem, on));
    }
    setAccessibleDescription(statusText());
    // A new status changes the content's width but not the widget's size, so Qt sends no resize
    // event. The handler ignores its argument, which makes null fine here.
    resizeEvent(nullptr);
    update();
}

double StemsView::contentWidth() const {
    switch (deck_.stemStatus().kind) {
    case Kind::separating: return barWidth + spacing + progressTextWidth;
    case Kind::failed: return stripAdvance(stemStatusFont(), splitFailedText());
    default: {
        double w = 0;
        for (StemChip* c : chips_) w += c->sizeHint().width();
        // Two gaps between three chips.
        return w + 2 * spacing;
    }
    }
}

QRectF StemsView::labelRect() const {
    const double w = stripAdvance(Theme::labelFont(), QStringLiteral("STEMS"));
    return {startX(), 0, w, stripHeight};
}

// Trailing alignment puts the label and content against the right edge: a total of 240 in a width
// of 300 starts at 60. A total wider than the strip starts at 0 and runs over on the right,
// keeping the label in view.
double StemsView::startX() const {
    if (!alignTrailing_) return 0;
    const double total = stripAdvance(Theme::labelFont(), QStringLiteral("STEMS")) + spacing + contentWidth();
    return std::max(fullSizeOf(this).width() - total, 0.0);
}

QRectF StemsView::barRect() const {
    const QRectF label = labelRect();
    // Centred in the strip: (26 - 4) / 2 puts the bar's top at 11.
    return {label.right() + spacing, (stripHeight - barHeight) / 2, barWidth, barHeight};
}

QSize StemsView::sizeHint() const {
    // Only the label's width is used, not its position, so the hint doesn't depend on the current
    // size.
    return {int(std::ceil(labelRect().width() + spacing + contentWidth())), int(stripHeight)};
}

void StemsView::resizeEvent(QResizeEvent*) {
    double x = labelRect().right() + spacing;
    for (StemChip* c : chips_) {
        const double w = c->sizeHint().width();
        placeFull(c, QRectF(x, (stripHeight - StemChip::chipHeight) / 2, w, StemChip::chipHeight));
        x += w + spacing;
    }
}

void StemsView::paintControl(QPainter& p, QSizeF) const {
    p.save();
    const QRectF label = labelRect();
    p.setFont(Theme::labelFont());
    p.setPen(Theme::labelText());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("STEMS"));
    const Kind kind = deck_.stemStatus().kind;
    if (kind == Kind::separating) {
        const QRectF bar = barRect();
        const double r = barHeight / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
        p.drawRoundedRect(bar, r, r);
        const double filled = bar.width() * shownProgress();
        if (filled > 0) {
            p.setBrush(Theme::deckAccent(deck_.id));
            // The horizontal radius shrinks with a short fill. At 1% the fill is 0.9 wide, so the
            // radius is 0.45 and not the bar's 2.
            p.drawRoundedRect(QRectF(bar.x(), bar.y(), filled, bar.height()), std::min(r, filled / 2), r);
        }
    }
    if (kind == Kind::separating || kind == Kind::failed) {
        // The percentage follows the bar, while the failure has no bar and follows the label
        // directly.
        const double x = kind == Kind::separating ? barRect().right() + spacing : label.right() + spacing;
        const double w = kind == Kind::separating ? progressTextWidth : contentWidth();
        p.setFont(stemStatusFont());
        p.setPen(Theme::labelText());
        p.drawText(QRectF(x, 0, w, stripHeight), Qt::AlignVCenter | Qt::AlignLeft, statusText());
    }
    p.restore();
}

} // namespace qf
