/*
 * Shows the library's search scope, BPM range, key, genre and energy criteria as one row of
 * controls and turns clicks into a new filter. A handler copies the model's filter, changes its
 * part and passes the copy to write(), which assigns it only if it differs and then calls
 * refresh(). refresh() goes the other way: it reads the filter, the decks and the key notation and
 * sets the faces, chips, match count and Clear button. Menus are filled from aboutToShow and so
 * show the state at opening. Typed BPM texts stay local until applyBPM() reads them.
 */
#include "ZentropeUI/Browser/FilterBar.h"

#include "ZentropeUI/Browser/BrowserBars.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace qf {

namespace {
constexpr double captionGap = 4;
const QString checkMark = QStringLiteral("  \u2713");

const QFont& captionFont() {
    static const QFont f = Theme::font(9, Theme::Weight::bold);
    return f;
}
const QFont& valueFont() {
    static const QFont f = Theme::font(11, Theme::Weight::semibold);
    return f;
}

QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The menu starts empty and belongs to the button. InstantPopup opens it on the press, and the
// caller connects aboutToShow to the method that fills it.
QMenu* instantMenu(QToolButton* button) {
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return menu;
}
} // namespace

// ---------------------------------------------------------------- face

FilterMenuButton::FilterMenuButton(const QString& caption, QWidget* parent) : QToolButton(parent), caption_(caption) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(caption);
}

void FilterMenuButton::setValue(const QString& value, bool active) {
    // refresh() calls this on every library or deck change, so equal input returns before any
    // layout or repaint. A changed value can change the width, hence updateGeometry() as well as
    // update().
    if (value == value_ && active == active_) return;
    value_ = value;
    active_ = active;
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

QSize FilterMenuButton::sizeHint() const {
    // Caption, gap and value side by side, rounded up so no glyph is cut, plus a point at each
    // end. With a caption of 30 and a value of 40.2 the sum is 74.2 and the width 77; valueRect()
    // then starts at 35 and has 42 left.
    const double w = QFontMetricsF(captionFont()).horizontalAdvance(caption_) + captionGap +
                     QFontMetricsF(valueFont()).horizontalAdvance(value_);
    return {int(std::ceil(w)) + 2, int(std::ceil(QFontMetricsF(valueFont()).height())) + 6};
}

QRectF FilterMenuButton::valueRect() const {
    // The leading 1 matches the caption's left edge in paintEvent(); change one and the other must
    // follow, and sizeHint() with them.
    const double x = 1 + QFontMetricsF(captionFont()).horizontalAdvance(caption_) + captionGap;
    return QRectF(x, 0, width() - x, height());
}

// Texts from data are drawn as plain text, never as markup or mnemonics.
void FilterMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isDown()) p.setOpacity(0.7);
    p.setFont(captionFont());
    p.setPen(Theme::dimText());
    p.drawText(QRectF(1, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    p.setFont(valueFont());
    p.setPen(active_ ? Theme::deckA() : Theme::labelText());
    p.drawText(valueRect(), Qt::AlignLeft | Qt::AlignVCenter, value_);
}

// ---------------------------------------------------------------- bar

FilterBar::FilterBar(LibraryViewModel& library, Decks decks, DisplaySettings& display, QWidget* parent)
    : QWidget(parent), library_(library), decks_(std::move(decks)), display_(display) {
    setObjectName(QStringLiteral("filterBar"));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);

    scope_ = new FilterMenuButton(QStringLiteral("SEARCH IN"), this);
    scope_->setToolTip(QStringLiteral("Which field the search box looks in"));
    connect(instantMenu(scope_), &QMenu::aboutToShow, this, &FilterBar::fillScopeMenu);
    row->addWidget(scope_);

    auto* bpm = new QWidget(this);
    auto* bpmRow = new QHBoxLayout(bpm);
    bpmRow->setContentsMargins(0, 0, 0, 0);
    bpmRow->setSpacing(4);
    auto dim = [] { return Theme::dimText(); };
    bpmRow->addWidget(new PaintedText(QStringLiteral("BPM"), captionFont(), dim, Qt::AlignCenter, bpm));
    min_ = makeField(QStringLiteral("min"));
    bpmRow->addWidget(min_);
    bpmRow->addWidget(new PaintedText(QStringLiteral("\u2013"), Theme::font(11, Theme::Weight::regular), dim,
                                      Qt::AlignCenter, bpm));
    max_ = makeField(QStringLiteral("max"));
    bpmRow->addWidget(max_);
    halfDouble_ = new ChipButton(QStringLiteral("\u00BD\u00D72"), ThemeColor::of(ThemePalette::Role::deckA), false, bpm);
    halfDouble_->setToolTip(QStringLiteral("Also match half/double time (e.g. 87 BPM matches 170\u2013178)"));
    // The click inverts the flag in the filter, not the chip; refresh() then sets the chip from
    // the filter.
    connect(halfDouble_, &QAbstractButton::clicked, this, [this] {
        TrackFilter f = library_.filter();
        f.includeHalfDouble = !f.includeHalfDouble;
        write(f);
    });
    bpmRow->addWidget(halfDouble_);
    for (DeckViewModel* deck : decks_) {
        auto* chip = new ChipButton(QStringLiteral("\u2248") + deck->label, ThemeColor::deckAccent(deck->id), false, bpm);
        chip->setToolTip(QStringLiteral("BPM within \u00B14 % of Deck ") + deck->label +
                         QStringLiteral(" (mixable without a bridge)"));
        chip->setAccessibleName(QStringLiteral("Near Deck ") + deck->label);
        QPointer<DeckViewModel> guarded(deck);
        connect(chip, &QAbstractButton::clicked, this, [this, guarded] {
            if (guarded) nearDeck(*guarded);
        });
        // A deck gaining a tempo enables its chip without any library change.
        connect(deck, &ObservableObject::changed, this, &FilterBar::refresh);
        bpmRow->addWidget(chip);
        // Pushed in deck order, because refresh() pairs deckChips_[i] with decks_[i].
        deckChips_.push_back(chip);
    }
    row->addWidget(bpm);

    key_ = new FilterMenuButton(QStringLiteral("KEY"), this);
    key_->setToolTip(QStringLiteral("Show only keys that mix harmonically (Camelot neighbours)"));
    connect(instantMenu(key_), &QMenu::aboutToShow, this, &FilterBar::fillKeyMenu);
    row->addWidget(key_);
    genre_ = new FilterMenuButton(QStringLiteral("GENRE"), this);
    connect(instantMenu(genre_), &QMenu::aboutToShow, this, &FilterBar::fillGenreMenu);
    row->addWidget(genre_);
    energy_ = new FilterMenuButton(QStringLiteral("ENERGY"), this);
    connect(instantMenu(energy_), &QMenu::aboutToShow, this, &FilterBar::fillEnergyMenu);
    row->addWidget(energy_);
    row->addStretch(1);

    count_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), dim, Qt::AlignRight | Qt::AlignVCenter,
                             this);
    count_->setObjectName(QStringLiteral("matchCount"));
    row->addWidget(count_);
    clear_ = new PillButton(QStringLiteral("Clear Filters"), this);
    connect(clear_, &QAbstractButton::clicked, this, &FilterBar::clearFilters);
    row->addWidget(clear_);

    // Both signals end in refresh(), as the decks' do above: the filter and the match count come
    // from the library, the key notation from the display settings.
    connect(&library_, &ObservableObject::changed, this, &FilterBar::refresh);
    connect(&display_, &ObservableObject::changed, this, &FilterBar::refresh);
    syncFields();
    refresh();
}

QLineEdit* FilterBar::makeField(const QString& placeholder) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("bpm.") + placeholder);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(QStringLiteral("BPM ") + placeholder);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedSize(42, 22);
    field->setFont(Theme::font(11, Theme::Weight::regular));
    field->setFrame(false);
    field->setFocusPolicy(Qt::ClickFocus);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 89); border: none; border-radius: 5px;"
                                        " padding: 0; }"));
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::dimText());
    field->setPalette(pal);
    // Return applies the texts; both fields share the slot, so Return in either one applies the
    // two bounds together.
    connect(field, &QLineEdit::returnPressed, this, &FilterBar::applyBPM);
    return field;
}

// Only a different value is assigned: an unchanged filter rebuilds nothing
// and keeps the typed texts.
void FilterBar::write(const TrackFilter& filter) {
    if (filter == library_.filter()) return;
    library_.filter = filter;
    refresh();
}

// If the result differs from the current filter, refresh() writes the stored bounds back into the
// fields, replacing what was typed.
void FilterBar::applyBPM() { write(BrowserBars::appliedBPM(library_.filter(), min_->text(), max_->text())); }

void FilterBar::syncFields() {
    const TrackFilter& f = library_.filter();
    // Remembers which filter the texts belong to; refresh() compares against it and rewrites the
    // fields only when the filter has moved on.
    synced_ = f;
    min_->setText(BrowserBars::bpmFieldText(f.bpmMin));
    max_->setText(BrowserBars::bpmFieldText(f.bpmMax));
}

void FilterBar::nearDeck(const DeckViewModel& deck) {
    // Two cases do nothing: a deck whose track has no BPM, and a tempo for which no range comes
    // back. refresh() tests the same two to enable the chip, so keep them in step.
    if (!deck.trackBPM()) return;
    const auto range = BrowserBars::nearDeck(deck.effectiveBPM());
    if (!range) return;
    TrackFilter f = library_.filter();
    // Both bounds go into one copy and one write, so the list is never filtered with a new minimum
    // and the old maximum.
    f.bpmMin = range->first;
    f.bpmMax = range->second;
    write(f);
}

void FilterBar::setEnergy(std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
    // Both bounds are replaced, even by nothing: "5 or more" after "Low (1–3)" gives a minimum of
    // 5 and no maximum, not the range 5 to 3.
    TrackFilter f = library_.filter();
    f.energyMin = min;
    f.energyMax = max;
    write(f);
}

void FilterBar::clearFilters() {
    library_.clearFilters();
    // The texts are cleared by hand because refresh() leaves them alone when the filter did not
    // change, as with a number typed but not yet applied.
    min_->clear();
    max_->clear();
    refresh();
}

void FilterBar::refresh() {
    const TrackFilter& f = library_.filter();
    // A different filter, from here or anywhere, replaces what was typed.
    if (synced_ != f) syncFields();
    scope_->setValue(fromView(TrackFilter::rawValue(f.field)), f.field != TrackFilter::Field::all);
    halfDouble_->setOn(f.includeHalfDouble);
    // Chip i belongs to deck i. A deck whose track has no BPM is passed as nullopt, whatever its
    // effective tempo, just as nearDeck() turns it away.
    for (std::size_t i = 0; i < decks_.size(); ++i)
        deckChips_[i]->setEnabled(BrowserBars::nearDeck(decks_[i]->trackBPM() ? decks_[i]->effectiveBPM()
                                                                                : std::nullopt)
                                      .has_value());
    const KeyNotation notation = display_.keyNotation();
    key_->setValue(f.compatibleWith ? QStringLiteral("\u2248 ") + BrowserBars::keyText(*f.compatibleWith, notation)
                                    : QStringLiteral("Any"),
                   f.compatibleWith.has_value());
    genre_->setValue(BrowserBars::genreSummary(f.genres), !f.genres.empty());
    energy_->setValue(BrowserBars::energySummary(f.energyMin, f.energyMax), f.energyMin || f.energyMax);
    const bool active = library_.effectiveFilter().isActive();
    // The count text is set even while hidden, so it is current the moment a criterion makes it
    // visible.
    count_->setText(BrowserBars::matchCount(std::int64_t(library_.filteredTracks().size())));
    count_->setVisible(active);
    clear_->setVisible(active);
}

void FilterBar::fillScopeMenu() {
    QMenu* menu = scope_->menu();
    // Rebuilt on each opening, so the check mark follows the filter even when it was changed
    // elsewhere.
    menu->clear();
    for (TrackFilter::Field field : TrackFilter::allFields) {
        const QString title = fromView(TrackFilter::rawValue(field));
        QAction* a = menu->addAction(field == library_.filter().field ? title + checkMark : title);
        connect(a, &QAction::triggered, this, [this, field] {
            TrackFilter f = library_.filter();
            f.field = field;
            write(f);
        });
    }
}

void FilterBar::fillKeyMenu() {
    QMenu* menu = key_->menu();
    menu->clear();
    const KeyNotation notation = display_.keyNotation();
    auto setKey = [this](std::optional<MusicalKey> key) {
        TrackFilter f = library_.filter();
        f.compatibleWith = key;
        write(f);
    };
    connect(menu->addAction(QStringLiteral("Any key")), &QAction::triggered, this, [setKey] { setKey(std::nullopt); });
    for (DeckViewModel* deck : decks_) {
        if (!deck->track()) continue;
        const auto key = BrowserBars::deckKey(*deck->track());
        // Decks without a track or a key get no entry. The key is copied into the handler, so the
        // entry means the key in its title even if the deck loads another track meanwhile.
        if (!key) continue;
        const QString title = QStringLiteral("Compatible with Deck ") + deck->label + QStringLiteral(" (") +
                              BrowserBars::keyText(*key, notation) + QStringLiteral(")");
        connect(menu->addAction(BrowserBars::menuTitle(title)), &QAction::triggered, this,
                [setKey, key] { setKey(key); });
    }
    QMenu* all = menu->addMenu(QStringLiteral("Compatible with\u2026"));
    // Minor before major for each number, so the submenu runs 1A, 1B, 2A and so on to 12B.
    for (int n = 1; n <= 12; ++n)
        for (bool minor : {true, false}) {
            const auto key = MusicalKey::fromCamelot(n, minor);
            if (!key) continue;
            connect(all->addAction(bothTexts(*key, notation)), &QAction::triggered, this,
                    [setKey, key] { setKey(key); });
        }
}

void FilterBar::fillGenreMenu() {
    QMenu* menu = genre_->menu();
    menu->clear();
    connect(menu->addAction(QStringLiteral("All genres")), &QAction::triggered, this, [this] {
        TrackFilter f = library_.filter();
        f.genres.clear();
        write(f);
    });
    menu->addSeparator();
    for (const std::string& genre : library_.allGenres()) {
        const QString title = BrowserBars::menuTitle(QString::fromStdString(genre));
        const bool on = library_.filter().genres.contains(genre);
        connect(menu->addAction(on ? title + checkMark : title), &QAction::triggered, this, [this, genre] {
            TrackFilter f = library_.filter();
            // A click toggles: erase() returns 0 when the genre was not in the set, and then it is
            // inserted. With House set, Techno makes two, and House again leaves Techno alone.
            if (!f.genres.erase(genre)) f.genres.insert(genre);
            write(f);
        });
    }
}

void FilterBar::fillEnergyMenu() {
    QMenu* menu = energy_->menu();
    menu->clear();
    using Bound = std::optional<std::int64_t>;
    auto item = [this, menu](const QString& title, Bound min, Bound max) {
        connect(menu->addAction(title), &QAction::triggered, this, [this, min, max] { setEnergy(min, max); });
    };
    item(QStringLiteral("Any energy"), std::nullopt, std::nullopt);
    item(QStringLiteral("Low (1\u20133)"), 1, 3);
    item(QStringLiteral("Medium (4\u20136)"), 4, 6);
    item(QStringLiteral("High (7\u201310)"), 7, 10);
    menu->addSeparator();
    // These leave the maximum open. An entry replaces both bounds, so it does not combine with the
    // ranges above.
    for (int n = 2; n <= 9; ++n) item(QString::number(n) + QStringLiteral(" or more"), n, std::nullopt);
}

} // namespace qf
