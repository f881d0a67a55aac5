/*
 * Builds the sampler tab and keeps it in step with the sampler model. Data runs in a loop: a
 * click, drag or drop calls the model, its changed signal runs SamplerView::refresh, and that
 * reads the model again and passes the state down to the toolbar and the pad cells. The cells hold
 * a reference to the view and reach the model, library, drops and bridges through it, so the view
 * must outlive them. Menu, file panel and alert callbacks can run later, so they hold guarded
 * pointers and a pad index instead of a cell. Pads count from 0 in the code and from 1 in what the
 * user reads.
 */
#include "ZentropeUI/Sampler/SamplerView.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/Bridges/BridgeViewModel.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {


// A name as a menu item's text: "&" stays an ampersand, not a mnemonic.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// A whole number for a tempo; none when rounding it could overflow.
std::optional<QString> wholeNumber(double v) {
    // The test must come before std::lround, whose result is unspecified when it does not fit a
    // long, and a long may have only 32 bits. The limit of 1e9 stays below 2147483647. So 127.6
    // gives "128", 92.5 gives "93", and NaN, an infinity or 1e9 itself gives none.
    if (!std::isfinite(v) || std::abs(v) >= 1e9) return std::nullopt;
    return QString::number(std::lround(v));
}

// fromStdString decodes the bytes as UTF-8.
QString text(const std::string& s) { return QString::fromStdString(s); }

// Hands over a function instead of a colour already read, so the theme is asked when the function
// is called.
ThemeColor dimInk() {
    return ThemeColor([] { return Theme::dimText(); });
}

} // namespace

// The mask keeps an unchecked index from the bank file inside the table: 9 gives 1 and -1 gives 7.
// The table of cue colours must therefore hold at least eight entries.
QColor padColor(std::int64_t colorIndex) { return Theme::cueColors()[std::size_t(colorIndex & 7)]; }

// A one-shot pad shows no tempo even when it has a BPM: 127.6 reads "128" on a loop and nothing on
// a one-shot.
std::optional<QString> padTempoText(const SamplerPad& pad) {
    if (pad.mode != SamplerPad::Mode::loop || !pad.bpm) return std::nullopt;
    return wholeNumber(*pad.bpm);
}

// ---------------------------------------------------------------- badge

PadBadge::PadBadge(int index, QWidget* parent) : PaintedWidget(parent), index_(index) {
    setFixedSize(18, 18);
    // Mouse events pass through the badge to the cell beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PadBadge::setLook(QColor color, bool empty) {
    // A refresh reaches every cell on any model change, so an unchanged look must return here to
    // avoid a needless repaint.
    if (color == color_ && empty == empty_) return;
    color_ = color;
    empty_ = empty;
    update();
}

void PadBadge::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Multiplies the opacity already on the painter instead of replacing it: an incoming 0.5
    // becomes 0.175 on an empty pad. The save and restore around the drawing give the caller its
    // painter back unchanged.
    p.setOpacity(p.opacity() * (empty_ ? 0.35 : 1.0));
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(QPointF(0, 0), size));
    p.setFont(Theme::font(10, Theme::Weight::heavy));
    p.setPen(Qt::black);
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, QString::number(index_ + 1));
    p.restore();
}

// ---------------------------------------------------------------- trigger

PadTrigger::PadTrigger(QWidget* parent) : PaintedButton(parent) {
    // The Ignored policy lets the cell decide the width, so the 60 in sizeHint is no floor; the
    // height stays fixed at 32.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(int(triggerHeight));
    setMinimumWidth(0);
}

void PadTrigger::setLook(QColor color, bool playing, bool hasSound, Content content) {
    if (color == color_ && playing == playing_ && hasSound == hasSound_ && content == content_) return;
    color_ = color;
    playing_ = playing;
    hasSound_ = hasSound;
    content_ = content;
    update();
}

void PadTrigger::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    if (isDown()) p.setOpacity(p.opacity() * 0.8);
    p.setPen(Qt::NoPen);
    // A playing pad is filled with its own colour, which is why the stop and waveform symbols
    // below are black. The play symbol takes the pad colour, because it stands on the dark fill of
    // a silent pad.
    p.setBrush(playing_ ? color_ : QColor::fromRgbF(0, 0, 0, 0.35f));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(withAlpha(color_, hasSound_ ? 0.6 : 0.15), 1));
    p.setBrush(Qt::NoBrush);
    // The outline is 1 wide and centred on its path, so the path moves in by half of that to keep
    // the whole line inside the widget. The corner radius shrinks by the same 0.5 to stay parallel
    // to the fill.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    const double side = 16;
    // Centres a 16 by 16 box: on a 60 by 32 trigger it starts at (22, 8).
    const QRectF box((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    switch (content_) {
    case Content::dropAudio:
        p.setFont(Theme::font(10, Theme::Weight::regular));
        p.setPen(Theme::dimText());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Drop audio"));
        break;
    case Content::play: drawSymbol(p, Symbol::play, box, color_); break;
    case Content::stop: drawSymbol(p, Symbol::stop, box, Qt::black); break;
    case Content::waveform: drawSymbol(p, Symbol::waveform, box, Qt::black); break;
    case Content::spinner: break; // the spinner child turns over it
    }
    p.restore();
}

// ---------------------------------------------------------------- pad cell

SamplerPadCell::SamplerPadCell(SamplerView& view, int index, FrameClock& clock, QWidget* parent)
    : QWidget(parent), view_(view), index_(index) {
    // With the width ignored here and an equal stretch for each cell in the view's row, the cells
    // share the width evenly, down to the minimum that refresh sets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 0);
    // The header widgets are made without a parent; adding the header to the cell's own column
    // layout makes them children of the cell.
    badge_ = new PadBadge(index);
    name_ = new LineText(QString(), Theme::font(12, Theme::Weight::semibold), dimInk());
    tempo_ = new PaintedText(QString(), Theme::font(9, Theme::Weight::bold), dimInk(), Qt::AlignLeft | Qt::AlignVCenter);
    tempo_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new MenuButton(QStringLiteral("ellipsis.circle"), 15, dimInk());
    menu_->setToolTip(QStringLiteral("Load a sound, rename, recolor or clear this pad"));
    menu_->setAccessibleName(QStringLiteral("Pad %1 menu").arg(index + 1));
    menu_->buildMenu = [this](QMenu& menu) { fillMenu(menu); };
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    header->addWidget(name_, 1, Qt::AlignVCenter);
    header->addWidget(tempo_, 0, Qt::AlignVCenter);
    header->addStretch(0);
    header->addWidget(menu_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    trigger_ = new PadTrigger;
    // The model decides whether a click starts or stops the sound. refresh disables the trigger on
    // an empty or loading pad, so no user click arrives from there.
    connect(trigger_, &QAbstractButton::clicked, this, [this] { view_.sampler().trigger(index_); });
    column->addWidget(trigger_);
    // The spinner is a child of the trigger but in no layout, so this filter is what recentres it
    // when the trigger changes size.
    trigger_->installEventFilter(this);
    spinner_ = new RenderSpinner(clock, trigger_);
    spinner_->setAccessibleName(QStringLiteral("Loading"));
    spinner_->hide();

    footer_ = new QWidget;
    footer_->setFixedHeight(int(footerHeight));
    footer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The mode and sync chips are laid over the footer by hand. Watching its moves and resizes
    // lets placeChips bring them along.
    footer_->installEventFilter(this);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->addStretch(1);
    level_ = new LineSlider(true);
    // The limits of 24 and 70 are repeated in the clamp in placeChips; change them together.
    level_->setMinimumWidth(24);
    level_->setMaximumWidth(70);
    level_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    level_->setToolTip(QStringLiteral("Pad level"));
    level_->setAccessibleName(QStringLiteral("Pad %1 level").arg(index + 1));
    // The slider reads and writes the level through the model, so a repaint is enough to bring it
    // up to date.
    level_->setBinding({[this] { return view_.sampler().pads()[std::size_t(index_)].level; },
                        [this](double v) { view_.sampler().setLevel(index_, v); }});
    footerRow->addWidget(level_, 0, Qt::AlignVCenter);
    column->addWidget(footer_);

    // Children of the cell, not of the 20-high footer: they keep their 24.
    mode_ = new StemChip(QStringLiteral("LOOP"), QColor(), this);
    mode_->setToolTip(QStringLiteral("ONE-SHOT plays once; LOOP repeats until you stop it"));
    // Reads the mode at the moment of the click, so the toggle starts from the model's current
    // state and not from what the chip last showed.
    connect(mode_, &QAbstractButton::clicked, this, [this] {
        const auto& pad = view_.sampler().pads()[std::size_t(index_)];
        view_.sampler().setMode(index_, pad.mode == SamplerPad::Mode::loop ? SamplerPad::Mode::oneShot
                                                                           : SamplerPad::Mode::loop);
    });
    sync_ = new StemChip(QStringLiteral("SYNC"), QColor(), this);
    connect(sync_, &QAbstractButton::clicked, this, [this] {
        view_.sampler().setSync(index_, !view_.sampler().pads()[std::size_t(index_)].sync);
    });

    installFileDrop(this, [this](const QList<QUrl>& urls) { return dropFiles(urls); });
    // Must come last: refresh touches the children created above.
    refresh();
}

// Reads the pad's state once, derives the flags from it and pushes them into the children. The
// order matters at the end: chip texts and visibility are set first, then the minimum width is
// computed from them, then the chips are placed.
void SamplerPadCell::refresh() {
    const SamplerViewModel& sampler = view_.sampler();
    const SamplerPad& pad = sampler.pads()[std::size_t(index_)];
    const bool empty = pad.isEmpty();
    const bool playing = sampler.playing().contains(index_);
    const bool loading = sampler.loading().contains(index_);
    const bool loop = pad.mode == SamplerPad::Mode::loop;
    const QColor color = padColor(pad.colorIndex);
    // The cell paints only the frame and the glow itself, and these depend on colour and playing
    // alone. The children repaint through their own setters.
    if (color != color_ || playing != playing_) {
        color_ = color;
        playing_ = playing;
        update();
    }
    badge_->setLook(color, empty);
    name_->setText(empty ? QStringLiteral("Empty") : pad.name);
    name_->setStyle(Theme::font(12, Theme::Weight::semibold),
                    empty ? dimInk() : ThemeColor([] { return Theme::text(); }));
    const auto tempo = padTempoText(pad);
    tempo_->setText(tempo.value_or(QString()));
    tempo_->setVisible(tempo.has_value());

    // The first match wins: loading beats playing, and playing beats idle. A playing loop shows
    // stop, a playing one-shot shows the waveform, and a loaded silent pad shows play. An empty
    // pad keeps "Drop audio" unless something is loading on it.
    PadTrigger::Content content = PadTrigger::Content::dropAudio;
    if (loading) content = PadTrigger::Content::spinner;
    else if (!empty && playing) content = loop ? PadTrigger::Content::stop : PadTrigger::Content::waveform;
    else if (!empty) content = PadTrigger::Content::play;
    trigger_->setLook(color, playing, !empty, content);
    trigger_->setEnabled(!loading && !empty);
    trigger_->setToolTip(empty  ? QStringLiteral("Drop a sound here or use the \u22EF menu")
                         : loop ? QStringLiteral("Start / stop the loop")
                                : QStringLiteral("Play"));
    trigger_->setAccessibleName(QStringLiteral("Sampler pad ") + QString::number(index_ + 1) + QLatin1Char(' ') +
                                (empty ? QStringLiteral("empty") : pad.name));
    spinner_->setVisible(loading);
    centreSpinner();

    mode_->setVisible(!empty);
    mode_->setText(loop ? QStringLiteral("LOOP") : QStringLiteral("1-SHOT"));
    mode_->setAccessibleName(mode_->text());
    mode_->setColor(color);
    mode_->setLit(loop);
    sync_->setVisible(!empty && loop);
    sync_->setColor(color);
    // A pad's sync flag starts as true, so the flag alone would light the chip on a loop without a
    // BPM, which has no tempo to follow. Both conditions are needed.
    sync_->setLit(pad.sync && pad.bpm.has_value());
    sync_->setEnabled(pad.bpm.has_value());
    sync_->setToolTip(pad.bpm ? QStringLiteral("Follow the playing deck\u2019s tempo (pitch kept)")
                              : QStringLiteral("This sound isn\u2019t a whole number of bars, so it can\u2019t follow "
                                               "the tempo"));
    level_->setEnabled(!empty);
    level_->update();
    // The policy ignores hints: the floor is set outright.
    setMinimumWidth(minimumSizeHint().width());
    // A chip that appears, disappears or changes its text need not move the footer, so the event
    // filter alone would miss it.
    placeChips();
}

// Adds both paddings, each shown chip with its gap of 6, and the slider's minimum. With two chips
// 40 wide that is 12 + 46 + 46 + 24 = 128.
QSize SamplerPadCell::minimumSizeHint() const {
    // Never narrower than the chips and the shortest slider.
    int chips = 0;
    // isHidden reports the chip's own setting. isVisible would also be false while the window is
    // not yet shown, and the width would come out too small.
    if (!mode_->isHidden()) chips += mode_->sizeHint().width() + 6;
    if (!sync_->isHidden()) chips += sync_->sizeHint().width() + 6;
    return {int(2 * padding) + chips + level_->minimumWidth(), QWidget::minimumSizeHint().height()};
}

void SamplerPadCell::placeChips() {
    const QRect footer = footer_->geometry();
    // QRect::center rounds down on an even height, hence the + 1. A footer 20 high at y 50 has its
    // centre at 59, so the midline is 60, and a chip 24 high starts at 48 and reaches 2 beyond the
    // footer on both sides.
    const int y = footer.center().y() + 1 - int(StemChip::chipHeight) / 2;
    int x = footer.x();
    for (StemChip* chip : {mode_, sync_}) {
        // A hidden chip takes no room, so the one after it moves up to the left.
        if (chip->isHidden()) continue;
        chip->setGeometry(x, y, chip->sizeHint().width(), int(StemChip::chipHeight));
        // The chips and the footer are siblings that overlap, so the chips have to be brought to
        // the front to stay visible and clickable.
        chip->raise();
        x += chip->width() + 6;
    }
    // The slider starts after the chips.
    const int room = std::max(footer.width() - (x - footer.x()), 0);
    // A footer 120 wide with 92 taken by chips leaves a slider of at most 28; with 200 it stops at
    // 70. The lower bound keeps the maximum from falling below the slider's minimum of 24.
    level_->setMaximumWidth(std::clamp(room, 24, 70));
}

bool SamplerPadCell::eventFilter(QObject* watched, QEvent* event) {
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if (watched == footer_ && moved) placeChips();
    if (watched == trigger_ && moved) centreSpinner();
    // The filter only watches: the events go on to the footer and the trigger, which still need
    // them.
    return QWidget::eventFilter(watched, event);
}

// Works in the trigger's coordinates, since the spinner is its child.
void SamplerPadCell::centreSpinner() {
    spinner_->move((trigger_->width() - spinner_->width()) / 2, (trigger_->height() - spinner_->height()) / 2);
}

void SamplerPadCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panelRaised());
    p.drawRoundedRect(r, radius, radius);
    // The glow reaches past the trigger's edges, where the trigger could not paint. The cell
    // paints before its children, so the glow ends up behind the button.
    if (playing_) glow_.draw(p, QRectF(trigger_->geometry()), withAlpha(color_, 0.6), PadTrigger::radius, 8);
    // The pen's width sets the inset: 1.5 moves the path in by 0.75, so the thicker playing frame
    // also stays within the cell.
    const double w = playing_ ? 1.5 : 1;
    p.setPen(QPen(playing_ ? color_ : Theme::stroke, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2, radius - w / 2);
}

// Builds the menu from the state at this moment: first the sources to load from, leaving out those
// with nothing to offer, then the editing items if the pad holds a sound. The actions capture the
// pad index and copies of paths and names, so a later change of selection or of the lists does not
// alter what an item loads.
void SamplerPadCell::fillMenu(QMenu& menu) {
    SamplerViewModel& sampler = view_.sampler();
    LibraryViewModel& library = view_.library();
    const SamplerPad pad = sampler.pads()[std::size_t(index_)];
    QPointer<SamplerViewModel> model(&sampler);
    const int i = index_;
    // The menu is the context of the connection, so the actions stop being connected when it is
    // destroyed. Titles come from users and files, hence menuText for all of them.
    const auto add = [&menu](QMenu& into, const QString& title, std::function<void()> action) {
        QAction* item = into.addAction(menuText(title));
        QObject::connect(item, &QAction::triggered, &menu, std::move(action));
        return item;
    };

    // The model is checked again in the inner callback, because it may be gone by the time files
    // are chosen. An empty list loads nothing.
    add(menu, QStringLiteral("Load Audio File\u2026"), [model, i] {
        OpenPanel::chooseFiles(QStringLiteral("Load a sound on pad ") + QString::number(i + 1), QStringLiteral("Load"),
                               {OpenPanel::audio()}, false, [model, i](const QStringList& files) {
                                   if (model && !files.isEmpty()) model->load(i, files.first());
                               });
    });

    // The selection is a set: its first member is the smallest id.
    if (const auto& selection = library.selection(); !selection.empty()) {
        // The selected id may no longer match a track; the item is then left out.
        if (const auto track = library.track(*selection.begin())) {
            const QString title = text(track->title);
            add(menu, QStringLiteral("Load Selected Track (") + title + QLatin1Char(')'),
                [model, i, path = text(track->path), title, bpm = track->displayBPM()] {
                    if (model) model->load(i, path, title, bpm);
                });
        }
    }

    // The source is asked again on each build of the menu, so newly saved drops appear without a
    // signal.
    if (const SavedDrops saved = view_.drops(); !saved.drops.empty()) {
        QMenu* drops = menu.addMenu(QStringLiteral("Announcer Drop"));
        for (const auto& drop : saved.drops)
            add(*drops, drop.name, [model, i, directory = saved.directory, drop] {
                // A name that is not a bare file name never leaves the folder: the load fails as for a missing file.
                if (model) model->load(i, padFilePath(directory, drop.fileName).value_or(QString()), drop.name);
            });
    }

    // The pointer is null when no bridges were given or when they have since been destroyed; both
    // just drop the submenu.
    if (BridgeViewModel* bridges = view_.bridges(); bridges && !bridges->clips().empty()) {
        QMenu* clips = menu.addMenu(QStringLiteral("Bridge Clip (loop)"));
        const QString directory = QString::fromStdString(bridges->clipStore().directory().string());
        for (const auto& clip : bridges->clips()) {
            const QString name = text(clip.name);
            // The label shows the rounded tempo while load gets the exact one: a clip at 127.6
            // reads "128 BPM" but loads with 127.6. A tempo that wholeNumber refuses reads "?".
            add(*clips, name + QStringLiteral(" \u00B7 ") + wholeNumber(clip.bpm).value_or(QStringLiteral("?")) +
                            QStringLiteral(" BPM"),
                [model, i, path = padFilePath(directory, text(clip.fileName)).value_or(QString()), name, bpm = clip.bpm] {
                    if (model) model->load(i, path, name, bpm);
                });
        }
    }

    // An empty pad has nothing to rename, recolour or clear, so its menu ends with the sources.
    if (pad.isEmpty()) return;
    menu.addSeparator();
    // Renaming needs the view's popover, so this action guards the view and not the model.
    QPointer<SamplerView> view(&view_);
    add(menu, QStringLiteral("Rename\u2026"), [view, i] {
        if (view) view->startRename(i);
    });
    QMenu* colors = menu.addMenu(QStringLiteral("Color"));
    const auto& names = Theme::cueColorNames();
    // The position in the name list is stored as the colour index, so the names must stand in the
    // same order as the cue colours that padColor looks up.
    for (std::size_t c = 0; c < names.size(); ++c)
        add(*colors, names[c], [model, i, c] {
            if (model) model->setColor(i, std::int64_t(c));
        });
    QAction* clear = add(menu, QStringLiteral("Clear Pad"), [model, i] {
        if (model) model->clear(i);
    });
    clear->setProperty("destructive", true);
}

// Only the first file counts, since a cell is one pad; the others are ignored.
bool SamplerPadCell::dropFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return false;
    const QUrl& first = urls.first();
    std::optional<QString> name;
    std::optional<double> bpm;
    for (const LibraryTrack& track : view_.library().tracks()) {
        // The first track with the same URL supplies its title and BPM. Without a match both stay
        // absent and the file is loaded by its path alone.
        if (QUrl::fromLocalFile(text(track.path)) != first) continue;
        name = text(track.title);
        bpm = track.displayBPM();
        break;
    }
    view_.sampler().load(index_, first.toLocalFile(), name, bpm);
    return true;
}

// ---------------------------------------------------------------- the view

SamplerView::SamplerView(SamplerViewModel& sampler, LibraryViewModel& library, DropsSource drops,
                         BridgeViewModel* bridges, FrameClock& clock, QWidget* parent)
    : QWidget(parent), sampler_(sampler), library_(library), drops_(std::move(drops)), bridges_(bridges) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    toolbar_ = makeToolbar();
    column->addWidget(toolbar_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < SamplerViewModel::padCount; ++i) {
        // The cell refreshes itself in its constructor, while this view is still half built. That
        // works because refresh asks the view only for the sampler, which the initialiser list has
        // already set.
        cells_[std::size_t(i)] = new SamplerPadCell(*this, i, clock);
        row->addWidget(cells_[std::size_t(i)], 1);
    }
    column->addLayout(row);
    column->addStretch(1);

    scroll_ = new PanelScroll(content, this);
    // Eight loop pads need more than the narrowest window gives: scroll sideways rather than cut the last pads.
    if (QScrollArea* area = scroll_->scrollArea()) area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    makePopover();

    connect(&sampler_, &ObservableObject::changed, this, [this] { refresh(); });
    // The signal reports later changes only, so the first state is read here, after the toolbar
    // and the cells exist.
    refresh();
}

SamplerView::~SamplerView() {
    // The alert is opened on window() and not on this view, so it is deleted explicitly. The
    // guarded pointer is null if it has already gone.
    if (alert_) alert_->deleteLater();
    // The popover is a child window: it must not call back into a view being torn down.
    popover_->onClosed = nullptr;
}

// Calling an empty std::function would throw, so a missing source counts as no drops.
SavedDrops SamplerView::drops() const { return drops_ ? drops_() : SavedDrops{}; }

QWidget* SamplerView::makeToolbar() {
    auto* bar = new QWidget;
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);

    auto* title = new QWidget;
    auto* t = new QHBoxLayout(title);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(4);
    auto* grid = new IconGlyph(QStringLiteral("tab.sampler"), 11, ThemeColor::labelText());
    t->addWidget(grid, 0, Qt::AlignVCenter);
    auto* label = new PaintedText(QStringLiteral("SAMPLER"), Theme::font(11, Theme::Weight::heavy),
                                  ThemeColor::labelText());
    t->addWidget(label, 0, Qt::AlignVCenter);
    h->addWidget(title, 0, Qt::AlignVCenter);

    auto* level = new QWidget;
    auto* l = new QHBoxLayout(level);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* speaker = new SymbolButton(Symbol::speakerWaves, 13, [] { return Theme::dimText(); });
    // The speaker is a button class used as a plain picture; letting the mouse through keeps it
    // from reacting to clicks.
    speaker->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(speaker, 0, Qt::AlignVCenter);
    volume_ = new LineSlider(false);
    volume_->setFixedWidth(120);
    volume_->setToolTip(QStringLiteral("Sampler level"));
    volume_->setAccessibleName(QStringLiteral("Sampler level"));
    volume_->setBinding(sampler_.volume.binding());
    l->addWidget(volume_, 0, Qt::AlignVCenter);
    h->addWidget(level, 0, Qt::AlignVCenter);

    quantize_ = new QCheckBox(QStringLiteral("Start on the beat"));
    quantize_->setFont(Theme::font(11, Theme::Weight::regular));
    // Clicking the box does not take the keyboard focus away from where it was.
    quantize_->setFocusPolicy(Qt::NoFocus);
    QPalette ink = quantize_->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) ink.setColor(role, Theme::text());
    quantize_->setPalette(ink);
    quantize_->setToolTip(QStringLiteral("Pads wait for the next beat of the playing deck, so loops land in time"));
    connect(quantize_, &QCheckBox::toggled, this, [this](bool on) {
        // Writes only a real change, so a box that already agrees with the model causes no further
        // change signal.
        if (sampler_.quantize() != on) sampler_.quantize = on;
    });
    h->addWidget(quantize_, 0, Qt::AlignVCenter);

    h->addStretch(1);
    hint_ = new LineText(QStringLiteral("Drop files or library tracks on a pad \u00B7 SB2 SAMPLER pads: Deck A = 1\u20134, "
                                        "Deck B = 5\u20138"),
                         Theme::font(10, Theme::Weight::regular), dimInk());
    // The hint may shrink to nothing, so its long text does not force the toolbar wider.
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hint_->setMinimumWidth(0);
    h->addWidget(hint_, 0, Qt::AlignVCenter);

    stopAll_ = new ChipButton(QStringLiteral("Stop All"), Theme::recording);
    connect(stopAll_, &QAbstractButton::clicked, this, [this] { sampler_.stopAll(); });
    h->addWidget(stopAll_, 0, Qt::AlignVCenter);
    return bar;
}

void SamplerView::makePopover() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    v->addWidget(new PaintedText(QStringLiteral("Pad name"), Theme::font(13, Theme::Weight::bold),
                                 ThemeColor([] { return Theme::text(); }), Qt::AlignLeft | Qt::AlignVCenter));
    renameField_ = new QLineEdit;
    renameField_->setFixedWidth(220);
    renameField_->setPlaceholderText(QStringLiteral("e.g. Horns, Siren, Conga loop"));
    // textEdited fires for typing but not for setText, which is why startRename fills renameText_
    // itself.
    connect(renameField_, &QLineEdit::textEdited, this, [this](const QString& t) { renameText_ = t; });
    connect(renameField_, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    v->addWidget(renameField_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setDefault(true);
    // In a dialog an auto-default button can take over the Return key; Save is meant to keep it.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelRename(); });
    connect(save_, &QPushButton::clicked, this, [this] { commitRename(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    v->addLayout(buttons);
    popover_ = new Popover(content, this);
    // Covers the ways of closing that do not go through cancelRename, so that no pad is left
    // marked as being renamed.
    popover_->onClosed = [this] { renaming_.reset(); };
}

// An index outside 0 to 7 is ignored before anything changes.
void SamplerView::startRename(int pad) {
    if (pad < 0 || pad >= SamplerViewModel::padCount) return;
    renameText_ = sampler_.pads()[std::size_t(pad)].name;
    renaming_ = pad;
    renameField_->setText(renameText_);
    renameField_->selectAll();
    popover_->openBelow(this);
    // Typing goes to the focused widget of the active window, so the popover is opened and
    // activated before the field takes the focus.
    popover_->activateWindow();
    renameField_->setFocus(Qt::PopupFocusReason);
}

// The name goes to the model as typed, without trimming or a check for empty text. cancelRename
// then clears the pad, so a second call, say from Return and Save together, renames nothing.
void SamplerView::commitRename() {
    if (renaming_) sampler_.rename(*renaming_, renameText_);
    cancelRename();
}

void SamplerView::cancelRename() {
    // Cleared before the popover closes; the reset in onClosed then finds nothing left to do.
    renaming_.reset();
    if (popover_->isOpen()) popover_->close();
}

// Runs on each change the model reports and redoes everything, without asking what changed. The
// comparisons in the setters below keep that cheap.
void SamplerView::refresh() {
    const bool anyPlaying = !sampler_.playing().empty();
    stopAll_->setOn(anyPlaying);
    stopAll_->setEnabled(anyPlaying);
    if (quantize_->isChecked() != sampler_.quantize()) {
        // Without the blocker, setChecked would emit toggled and treat the model's own value as a
        // user's click.
        const QSignalBlocker block(quantize_);
        quantize_->setChecked(sampler_.quantize());
    }
    volume_->update();
    for (SamplerPadCell* cell : cells_) cell->refresh();
    presentMessage();
}

void SamplerView::presentMessage() {
    QPointer<SamplerViewModel> model(&sampler_);
    // The callback clears the message in the model, so later refreshes do not bring the same alert
    // back.
    showPlainAlert(alert_, window(), QStringLiteral("Sampler"), sampler_.message(), [model] {
        if (model) model->message = std::nullopt;
    });
}

} // namespace qf
