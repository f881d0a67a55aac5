/*
 * Shows the tab's list of drops or sounds and turns clicks, row menus, the Import button and
 * dropped files into model calls. The view holds which list is chosen and whether a drag hovers;
 * the model holds the entries and what is playing. refresh() runs on either's change signal and
 * calls rebuildRows() only when the list on show differs from the copies last built from. rows_
 * and items_ are filled together, so an index means the same entry in both.
 */
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryPane.h"

#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryTexts.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"
#include "ZentropeUI/AnnouncerPanel/AudioFileNames.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThinScrollBars.h"
#include "ZentropeUI/Foundation/WrappedText.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qf {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// An outside name on one line: line breaks read as spaces.
QString oneLine(QString text) {
    // Each break character becomes one space, so the length stays: "A\r\nB" turns into "A", two
    // spaces and "B". U+2028 and U+2029 are Unicode's line and paragraph separators.
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
    return text;
}

const QString& dropsTip() {
    static const QString text = QStringLiteral(
        "Add ready-made drops from audio files (WAV, AIFF, MP3, M4A, FLAC) \u2014 or drag them here");
    return text;
}
const QString& soundsTip() {
    static const QString text =
        QStringLiteral("Add your own sound effects (WAV, AIFF, MP3, M4A, FLAC) \u2014 or drag them here");
    return text;
}

} // namespace

// ---- row ----

AnnouncerLibraryRow::AnnouncerLibraryRow(QString title, QString subtitle, Symbol trailing, QWidget* parent)
    : PaintedButton(parent), title_(oneLine(std::move(title))), subtitle_(oneLine(std::move(subtitle))),
      trailing_(trailing) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAccessibleName(QStringLiteral("Play ") + title_);
}

void AnnouncerLibraryRow::setPlaying(bool playing) {
    // refresh() calls this on every row at each change; the early return keeps rows whose state
    // stands from repainting.
    if (playing == playing_) return;
    playing_ = playing;
    setAccessibleName((playing ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + title_);
    update();
}

QSize AnnouncerLibraryRow::sizeHint() const { return {200, rowHeight}; }

void AnnouncerLibraryRow::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Multiplied rather than set, so an opacity the caller has put on the painter still counts:
    // 0.5 would become 0.375 while pressed. restore() at the end undoes it, along with the pen,
    // brush and font.
    if (isDown()) p.setOpacity(p.opacity() * 0.75);
    QColor fill = playing_ ? Theme::play() : QColor(Qt::black);
    fill.setAlphaF(playing_ ? 0.12f : 0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 7, 7);

    const double mid = size.height() / 2;
    drawSymbol(p, playing_ ? Symbol::stopCircle : Symbol::playCircle,
               QRectF(padding, mid - circleSide / 2.0, circleSide, circleSide), playing_ ? Theme::play() : Theme::warning);
    // Works inwards from the right edge: the text gets what lies between the two symbols less the
    // gaps. A very narrow row would make that negative, hence the floor of 0.
    const double trailingX = size.width() - padding - trailingSide;
    drawSymbol(p, trailing_, QRectF(trailingX, mid - trailingSide / 2.0, trailingSide, trailingSide), Theme::dimText());

    const double textX = padding + circleSide + gap;
    const double textWidth = std::max(0.0, trailingX - gap - textX);
    const QFont titleFont = Theme::font(12, Theme::Weight::semibold);
    const QFont subtitleFont = Theme::font(10, Theme::Weight::regular);
    const QFontMetricsF tm(titleFont), sm(subtitleFont);
    // Centres the two lines as one block. With line heights of 16 and 12 in a row 40 high, top is
    // 20 - 14 = 6, the subtitle starts at 22 and ends at 34.
    const double top = mid - (tm.height() + sm.height()) / 2;
    p.setFont(titleFont);
    p.setPen(Theme::text());
    p.drawText(QRectF(textX, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(title_, Qt::ElideRight, textWidth));
    p.setFont(subtitleFont);
    p.setPen(Theme::dimText());
    p.drawText(QRectF(textX, top + tm.height(), textWidth, sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, sm.elidedText(subtitle_, Qt::ElideRight, textWidth));
    p.restore();
}

// ---- pane ----

const QString& AnnouncerLibraryPane::emptyDropsText() {
    static const QString text = QStringLiteral("Saved drops appear here. Fire them during your set from this list "
                                               "\u2014 or press Import to add drops you already have.");
    return text;
}

AnnouncerLibraryPane::AnnouncerLibraryPane(AnnouncerView& view, AnnouncerViewModel& model, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
    setObjectName(QStringLiteral("announcerLibrary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(headerSpacing);
    dropsChip_ = new ChipButton(QStringLiteral("MY DROPS"), Theme::warning, false, this);
    soundsChip_ = new ChipButton(QStringLiteral("SOUND FX"), Theme::warning, false, this);
    import_ = new PillButton(QStringLiteral("Import"), this);
    import_->setGlyph(QStringLiteral("plus"));
    header->addWidget(dropsChip_);
    header->addWidget(soundsChip_);
    header->addStretch(1);
    header->addWidget(import_);
    column->addLayout(header);
    connect(dropsChip_, &QAbstractButton::clicked, this, [this] { view_.setLibraryTab(0); });
    connect(soundsChip_, &QAbstractButton::clicked, this, [this] { view_.setLibraryTab(1); });
    connect(import_, &QAbstractButton::clicked, this, [this] { chooseFiles(); });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thinScrollBarStyle());
    // The pane paints the drag highlight on itself, behind its children, so the viewport and the
    // content must stay unfilled for it to show through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(rowSpacing);
    empty_ = new WrappedText(Theme::font(11, Theme::Weight::regular), 0, content);
    empty_->setText(emptyDropsText());
    empty_->setColor(Theme::dimText());
    // The order matters to rebuildRows(): it takes item 0 for this spacer and the last item for
    // the stretch, and puts the rows between the empty text and the stretch.
    list_->addSpacing(8);
    list_->addWidget(empty_);
    list_->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(scroll_, 1);

    // The first callback returns whether the drop held anything to import; the second passes the
    // hover to the view, whose change signal brings refresh() and the repaint.
    installFileDrop(
        this, [this](const QList<QUrl>& urls) { return importDropped(urls); },
        [this](bool hovering) { view_.setDropTargeted(hovering); });

    connect(&model_, &ObservableObject::changed, this, &AnnouncerLibraryPane::refresh);
    connect(&view_, &AnnouncerView::viewStateChanged, this, &AnnouncerLibraryPane::refresh);
    refresh();
}

void AnnouncerLibraryPane::refresh() {
    const bool soundFX = view_.libraryTab() != 0;
    dropsChip_->setOn(!soundFX);
    soundsChip_->setOn(soundFX);
    import_->setToolTip(soundFX ? soundsTip() : dropsTip());
    empty_->setColor(Theme::dimText()); // the ink follows the theme
    // Only the list on show is compared. Drops that change while SOUND FX is up cause no rebuild
    // then; going back to MY DROPS differs in the tab flag and rebuilds from the current drops.
    if (shownSoundFX_ != soundFX || (soundFX ? shownCustom_ != model_.customSounds() : shownDrops_ != model_.drops()))
        rebuildRows();
    const std::optional<QString> playing = model_.playingID();
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setPlaying(playing && *playing == items_[i].identity);
    update(); // the drag highlight
}

void AnnouncerLibraryPane::rebuildRows() {
    const bool soundFX = view_.libraryTab() != 0;
    shownSoundFX_ = soundFX;
    // Both lists are copied, whichever is shown: the rows are built from these copies, and
    // refresh() compares the next state against them.
    shownDrops_ = model_.drops();
    shownCustom_ = model_.customSounds();
    for (AnnouncerLibraryRow* row : rows_) {
        // Deletion waits for the event loop, so the old rows are hidden at once; a hidden widget
        // takes no room in the layout it is still part of.
        row->hide();
        row->deleteLater(); // a menu of this row may still be returning
    }
    rows_.clear();
    items_.clear();

    QWidget* content = scroll_->widget();
    const auto add = [&](Item item, const QString& title, const QString& subtitle, Symbol trailing) {
        auto* row = new AnnouncerLibraryRow(title, subtitle, trailing, content);
        items_.push_back(std::move(item));
        rows_.push_back(row);
    };
    if (!soundFX) {
        for (const announcer::SavedDrop& drop : shownDrops_) {
            Item item;
            item.kind = drop.isImported() ? Item::Kind::importedDrop : Item::Kind::composedDrop;
            item.identity = AnnouncerViewModel::playID(drop);
            item.drop = drop;
            add(std::move(item), fromStd(drop.name), dropSubtitle(drop),
                drop.isImported() ? Symbol::waveform : Symbol::megaphone);
        }
    } else {
        for (const announcer::StingerSound stinger : announcer::StingerSound::allCases) {
            Item item;
            item.kind = Item::Kind::stinger;
            item.identity = AnnouncerViewModel::auditionID(announcer::SoundRef::builtin(stinger));
            item.stinger = stinger;
            const std::string_view id = stinger.symbol();
            // The length goes along because a string_view need not end in a null; a name without a
            // symbol falls back to the waveform.
            const std::optional<Symbol> symbol =
                symbolForIcon(QString::fromLatin1(id.data(), qsizetype(id.size())));
            add(std::move(item), fromStd(std::string(stinger.rawValue())), QStringLiteral("Built-in"),
                symbol.value_or(Symbol::waveform));
        }
        for (const announcer::CustomSound& sound : shownCustom_) {
            Item item;
            item.kind = Item::Kind::customSound;
            item.identity = AnnouncerViewModel::auditionID(sound.soundRef());
            item.sound = sound;
            add(std::move(item), fromStd(sound.name()), QStringLiteral("Imported"), Symbol::waveform);
        }
    }
    // The rows go above the trailing stretch; the empty text is the list's
    // only content while there are no drops.
    empty_->setVisible(!soundFX && shownDrops_.empty());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        AnnouncerLibraryRow* row = rows_[i];
        // Goes in just before the stretch, so rows keep their order even while old ones await
        // deletion: spacer, empty text, two old rows and stretch make 5 items, the first new row
        // goes in at 4, the next at 5.
        list_->insertWidget(list_->count() - 1, row);
        // Each click handler holds its own copy: playing may change the model and so rebuild the
        // rows, which clears items_ while the click is still being handled.
        const Item item = items_[i];
        connect(row, &QAbstractButton::clicked, this, [this, item] { click(item); });
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, i](const QPoint& at) {
            const QPointer<AnnouncerLibraryRow> alive(row);
            const auto menu = makeMenu(i);
            // Built-in sounds have an empty menu, so none opens. exec() runs its own event loop,
            // in which the row may be deleted, so nothing uses the row after it.
            if (menu->isEmpty() || !alive) return;
            menu->exec(row->mapToGlobal(at));
        });
    }
    // The spacing above the empty text only counts while it shows.
    if (QLayoutItem* spacer = list_->itemAt(0); spacer && spacer->spacerItem())
        spacer->spacerItem()->changeSize(0, empty_->isVisible() ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // changeSize() does not tell the layout; without this it could go on using cached sizes.
    list_->invalidate();
}

// Each kind reads only the member rebuildRows() filled for it: the drop for both drop kinds, the
// stinger or the sound for the others. A new kind needs a case here and in makeMenu().
void AnnouncerLibraryPane::click(const Item& item) {
    switch (item.kind) {
    case Item::Kind::composedDrop:
    case Item::Kind::importedDrop: model_.play(*item.drop); break;
    case Item::Kind::stinger: model_.audition(announcer::SoundRef::builtin(*item.stinger)); break;
    case Item::Kind::customSound: model_.audition(item.sound->soundRef()); break;
    }
}

std::unique_ptr<QMenu> AnnouncerLibraryPane::makeMenu(std::size_t row) {
    auto menu = std::make_unique<DestructiveMenu>();
    if (row >= items_.size()) return menu;
    const Item item = items_[row];
    // Every action copies what it acts on: the rows may be rebuilt while the
    // menu is open.
    QPointer<AnnouncerViewModel> model(&model_);
    const auto destructive = [](QAction* action) { action->setProperty("destructive", true); };
    switch (item.kind) {
    case Item::Kind::composedDrop:
        // A composed drop gets this entry and then falls through to Delete; an imported one starts
        // at Delete. The guarded pointer makes an action do nothing once the model is gone.
        menu->addAction(QStringLiteral("Edit Settings"), [model, drop = *item.drop] {
            if (model) model->edit(drop);
        });
        [[fallthrough]];
    case Item::Kind::importedDrop:
        destructive(menu->addAction(QStringLiteral("Delete"), [model, drop = *item.drop] {
            if (model) model->deleteDrop(drop);
        }));
        break;
    case Item::Kind::stinger: break;
    case Item::Kind::customSound: {
        const announcer::CustomSound sound = *item.sound;
        menu->addAction(QStringLiteral("Use as Intro"), [model, sound] {
            if (model) model->intro = sound.soundRef();
        });
        menu->addAction(QStringLiteral("Use as Outro"), [model, sound] {
            if (model) model->outro = sound.soundRef();
        });
        menu->addSeparator();
        destructive(menu->addAction(QStringLiteral("Delete"), [model, sound] {
            if (model) model->deleteSound(sound);
        }));
        break;
    }
    }
    return menu;
}

void AnnouncerLibraryPane::chooseFiles() {
    // The list is read now: switching lists while the panel is open changes
    // nothing.
    const bool sounds = view_.libraryTab() != 0;
    // The callback holds no pointer to the pane, only the guarded model and the choice of list, so
    // it doesn't depend on the pane outliving the panel. An empty path list imports nothing.
    QPointer<AnnouncerViewModel> model(&model_);
    OpenPanel::chooseFiles(sounds ? QStringLiteral("Import Sound Effects") : QStringLiteral("Import Drops"),
                           QStringLiteral("Import"), {OpenPanel::audio()}, true, [model, sounds](QStringList paths) {
                               if (!model || paths.isEmpty()) return;
                               QList<QUrl> urls;
                               for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
                               if (sounds) {
                                   model->importSounds(urls);
                               } else {
                                   model->importDrops(urls);
                               }
                           });
}

bool AnnouncerLibraryPane::importDropped(const QList<QUrl>& urls) {
    // If audioFileUrls() keeps two of three dropped files, those two are imported and the result
    // is true; with none kept the model isn't called and the result is false. The list used is the
    // one chosen at the drop.
    const QList<QUrl> kept = audioFileUrls(urls);
    if (kept.isEmpty()) return false;
    if (view_.libraryTab() != 0) {
        model_.importSounds(kept);
    } else {
        model_.importDrops(kept);
    }
    return true;
}

void AnnouncerLibraryPane::paintEvent(QPaintEvent*) {
    // Paints only while the view says files hover; refresh() asks for the repaint at both ends of
    // the drag.
    if (!view_.isDropTargeted()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::warning;
    fill.setAlphaF(0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace qf
