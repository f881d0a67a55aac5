/*
 * Builds one deck's card, places its parts by hand and reports clicks on it as activation. The
 * model's changed signal runs refresh, which updates the transport and jog controls, lays
 * everything out again and brings the error alert in line with the model. Layout and natural
 * height depend on each other through the width: relayout records the width given to the pads, and
 * fullHeight uses it to learn how tall they are. Mouse events of the card and its descendant
 * widgets pass through eventFilter, which calls onActivate when a left click ends inside the card.
 */
#include "ZentropeUI/DeckViews/DeckPanelView.h"

#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/BeatGridTools.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"
#include "ZentropeUI/DeckViews/PerformancePadsView.h"
#include "ZentropeUI/DeckViews/StemsView.h"
#include "ZentropeUI/DeckViews/TrackHeaderView.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Foundation/PanelBorder.h"
#include "ZentropeUI/Skins/DeckSkinView.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace qf {

DeckPanelView::DeckPanelView(DeckViewModel& deck, bool mirrored, DeckActions actions, QWidget* parent,
                             FrameClock& clock, LayoutSettings& layout)
    : QWidget(parent), deck_(deck), mirrored_(mirrored), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("deck.") + deck.label);
    header_ = new TrackHeaderView(deck, this);
    overview_ = new OverviewWaveformView(deck, layout, this, clock);
    // onSync is looked up at the click, so the host may set it after construction; while it is
    // empty the click does nothing.
    tempo_ = new TempoSectionView(deck, actions_, [this] {
        if (onSync) onSync();
    }, this);
    platter_ = new JogPlatterView(deck, this, clock);
    jog_ = new ChipButton(QStringLiteral("VINYL"), ThemeColor::deckAccent(deck.id), false, this);
    jog_->setToolTip(QStringLiteral(
        "VINYL: touching the platter scratches. CDJ: the platter nudges (pitch bends) the tempo."));
    // The click writes only the mode. The chip's text and lit state follow in refresh.
    connect(jog_, &QAbstractButton::clicked, this, [this] {
        deck_.jogMode = deck_.jogMode() == DeckViewModel::JogMode::vinyl ? DeckViewModel::JogMode::cdj
                                                                          : DeckViewModel::JogMode::vinyl;
    });
    time_ = new TimeReadoutView(deck, this, clock);
    cue_ = new TransportButton(QStringLiteral("CUE"), ThemeColor::of(ThemePalette::Role::cue), transportSize, this);
    cue_->setToolTip(QStringLiteral("Cue (C) \u2014 while playing: return to the cue point and stop. While "
                                    "stopped: set the cue point here."));
    cue_->setAccessibleName(QStringLiteral("Cue"));
    // The cue and play entries are called without a check for empty, and an empty std::function
    // throws, so the actions passed in must have both filled.
    connect(cue_, &QAbstractButton::clicked, this, [this] { actions_.cue(); });
    play_ = new TransportButton(QString(), ThemeColor::of(ThemePalette::Role::play), transportSize, this);
    play_->setSymbol(Symbol::play, 20);
    play_->setToolTip(QStringLiteral("Play / Pause (Space acts on the active deck)"));
    connect(play_, &QAbstractButton::clicked, this, [this] { actions_.togglePlay(); });
    grid_ = new GridButton(deck, this);
    stems_ = new StemsView(deck, mirrored, this);
    pads_ = new PerformancePadsView(deck, this);
    // A header that moves to two lines (or back) makes the card taller.
    pads_->onHeightChange = [this] {
        // relayout shares out the present height at once; updateGeometry makes the surrounding
        // layout ask sizeHint again, and a new height then comes back through resizeEvent.
        relayout();
        updateGeometry();
    };

    // The skin under the controls, the accent border over them.
    skin_ = new DeckCardSkin(this, deck.id, radius, [this] {
        QColor border = Theme::deckAccent(deck_.id);
        border.setAlphaF(float(borderOpacity()));
        return border;
    }, [this] { return borderWidth(); });

    const QString letter = TutorialTargets::deckLetter(deck.id);
    TutorialTargets::add(overview_, "overview." + letter);
    TutorialTargets::add(time_, "time." + letter);
    TutorialTargets::add(cue_, "cue." + letter);
    TutorialTargets::add(play_, "play." + letter);

    // This covers the children made so far; later ones are picked up through ChildAdded in
    // eventFilter.
    watch(this);
    // Connected after the children are made, so the grid chip's own refresh on this signal runs
    // first and relayout measures it with its new BPM text. The direct call comes last because
    // refresh uses nearly every child.
    connect(&deck_, &ObservableObject::changed, this, &DeckPanelView::refresh);
    refresh();
}

DeckPanelView::~DeckPanelView() {
    // Cuts the alert's connections to the panel, so none of its signals reaches members that are
    // being destroyed.
    if (alert_) alert_->disconnect(this);
}

// Looks at direct children alone: a widget of that name nested deeper is not found, and the result
// is then null.
QWidget* DeckPanelView::slot(const QString& name) const {
    return findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

void DeckPanelView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    refresh();
}

void DeckPanelView::refresh() {
    setAccessibleName(QStringLiteral("Deck ") + deck_.label + (active_ ? QStringLiteral(", active") : QString()));
    const bool hasTrack = deck_.hasTrack();
    const bool playing = deck_.isPlaying();
    cue_->setEnabled(hasTrack);
    play_->setEnabled(hasTrack);
    play_->setActive(playing);
    play_->setSymbol(playing ? Symbol::pause : Symbol::play, 20);
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    const bool vinyl = deck_.jogMode() == DeckViewModel::JogMode::vinyl;
    jog_->setText(vinyl ? QStringLiteral("VINYL") : QStringLiteral("CDJ"));
    jog_->setOn(vinyl);
    // Needed on model changes too, not just on a resize: the jog chip is placed by its size hint,
    // which can change between "VINYL" and "CDJ", and so is the grid chip.
    relayout();
    update();
    if (skin_) skin_->border()->update();
    presentError();
}

// Keeps at most one alert in step with the model: no message closes it, a first message opens it,
// and a different message replaces the text of the open one.
void DeckPanelView::presentError() {
    const std::optional<QString>& message = deck_.errorMessage();
    if (!message) {
        if (alert_) alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = openPlainAlert(this, QStringLiteral("Couldn\u2019t load track"), *message, [this] {
            // The pointer is cleared before the message. Clearing the message can lead back here
            // through refresh, which must then find no alert to close a second time.
            alert_ = nullptr;
            deck_.errorMessage = std::nullopt;
        });
    } else if (alert_->text() != *message) {
        alert_->setText(*message);
    }
}

double DeckPanelView::headerHeight() { return TrackHeaderView::fullHeight(); }

// The tallest of the three columns sets the row: with 150, 190 and 170 it is 190. The three gaps
// lie between header, overview, row and pads.
double DeckPanelView::fullHeight() const {
    const double controls = TimeReadoutView::readoutHeight + columnSpacing + transportSize + columnSpacing + stemsHeight;
    const double platterColumn = platterSide + platterSpacing + jog_->sizeHint().height();
    const double row = std::max({tempo_->naturalHeight(), platterColumn, controls});
    return 2 * padding + headerHeight() + overviewHeight + row + padsHeightNow() + 3 * columnSpacing;
}

// Before the first layout the width is unknown: the one-line height.
double DeckPanelView::padsHeightNow() const {
    return pads_ && padsWidth_ > 0 ? pads_->heightFor(padsWidth_) : padsHeight;
}

// The full height; the deck row reads it as the panel's own (its width is the row's).
QSize DeckPanelView::sizeHint() const { return {0, int(std::ceil(fullHeight()))}; }

void DeckPanelView::resizeEvent(QResizeEvent*) { relayout(); }

// The column top to bottom; the deck row takes any height beyond the natural one.
void DeckPanelView::relayout() {
    const QSizeF full = fullSizeOf(this);
    const double x0 = padding, w = std::max(full.width() - 2 * padding, 0.0);
    double y = padding;
    const double headerH = headerHeight();
    placeFull(header_, QRectF(x0, y, w, headerH));
    y += headerH + columnSpacing;
    placeFull(overview_, QRectF(x0, y, w, overviewHeight));
    y += overviewHeight + columnSpacing;
    // Stored before any height is asked for, since padsHeightNow, and fullHeight through it,
    // measure the pads at this width. An old width would give the row the wrong share.
    padsWidth_ = w;
    pads_->setFitWidth(w);
    const double padsH = padsHeightNow();
    // The first value is the height left over, the second the row's natural height. If 332 are
    // left and 300 are natural, the row gets 332 and the pads end at the bottom padding. If only
    // 282 are left, it keeps 300 and the pads run 18 too low.
    const double rowH = std::max(full.height() - padding - padsH - columnSpacing - y,
                                 fullHeight() - 2 * padding - headerH - overviewHeight - padsH -
                                     3 * columnSpacing);

    const double tempoW = TempoSectionView::columnWidth;
    // The controls absorb changes of width, since the tempo column and platter are fixed. Below
    // controlsMinimum they stop shrinking and the row grows wider than w.
    const double controlsW = std::max(w - tempoW - platterSide - 2 * rowSpacing, controlsMinimum);
    // Deck A: tempo, platter, controls; deck B the mirror: the tempo column
    // on the screen's outer edge, the controls facing the mixer.
    const double tempoX = mirrored_ ? x0 + controlsW + platterSide + 2 * rowSpacing : x0;
    const double platterX = mirrored_ ? x0 + controlsW + rowSpacing : x0 + tempoW + rowSpacing;
    const double controlsX = mirrored_ ? x0 : x0 + tempoW + platterSide + 2 * rowSpacing;

    // The tempo column takes the whole row height; the platter and the controls keep their own
    // height and are centred in it.
    placeFull(tempo_, QRectF(tempoX, y, tempoW, rowH));

    const QSize chip = jog_->sizeHint();
    const double platterColumn = platterSide + platterSpacing + chip.height();
    const double py = y + (rowH - platterColumn) / 2;
    placeFull(platter_, QRectF(platterX, py, platterSide, platterSide));
    placeFull(jog_, QRectF(platterX + (platterSide - chip.width()) / 2, py + platterSide + platterSpacing,
                           chip.width(), chip.height()));

    const double controlsH = TimeReadoutView::readoutHeight + columnSpacing + transportSize + columnSpacing + stemsHeight;
    double cy = y + (rowH - controlsH) / 2;
    placeFull(time_, QRectF(controlsX, cy, controlsW, TimeReadoutView::readoutHeight));
    cy += TimeReadoutView::readoutHeight + columnSpacing;
    // The transport buttons on the platter side, the grid chip on the mixer side.
    const double cueX = mirrored_ ? controlsX + controlsW - 2 * transportSize - transportSpacing : controlsX;
    const QSize gridChip = grid_->sizeHint();
    const double gridX = mirrored_ ? controlsX : controlsX + controlsW - gridChip.width();
    const double glow = (cue_->sizeHint().width() - transportSize) / 2; // the frame's room for the glow
    // The frame is larger than the visible button by the glow on each side. With a hint of 64 and
    // a button of 52 the glow is 6, so the frame starts 6 further left and up and is 64 wide,
    // which leaves the button itself exactly at cueX.
    placeFull(cue_, QRectF(cueX - glow, cy - glow, transportSize + 2 * glow, transportSize + 2 * glow));
    placeFull(play_, QRectF(cueX + transportSize + transportSpacing - glow, cy - glow, transportSize + 2 * glow,
                            transportSize + 2 * glow));
    placeFull(grid_, QRectF(gridX, cy + (transportSize - gridChip.height()) / 2, gridChip.width(), gridChip.height()));
    cy += transportSize + columnSpacing;
    placeFull(stems_, QRectF(controlsX, cy, controlsW, stemsHeight));

    placeFull(pads_, PerformancePadsView::outerRect(QRectF(x0, y + rowH + columnSpacing, w, padsH)));
}

void DeckPanelView::paintEvent(QPaintEvent*) { paintPanelFill(this, radius); }

// ---- activation ---------------------------------------------------------------------

// Every widget in the card reports its presses and releases here; the
// filter only looks, so the control under the pointer still gets its click.
void DeckPanelView::watch(QObject* object) {
    // Goes down the whole subtree, because a widget may arrive with children already in it.
    // Installing the same filter twice on an object does not make it run twice.
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

bool DeckPanelView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A widget can be announced while its constructor is still running. Children it makes
        // after that raise their own ChildAdded on it, which this filter then sees.
        watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress:
    // The second press of a double click comes as MouseButtonDblClick, not as a press, so without
    // this case its release would not count.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = true;
        break;
    case QEvent::MouseButtonRelease: {
        // A release ignored by a control reaches the filter again on each
        // parent: only its first sighting counts.
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressed_ || e->button() != Qt::LeftButton) break;
        pressed_ = false;
        // The event's local position belongs to the watched widget, so the global one is mapped
        // into the card. A press dragged out of the card and released there clears pressed_ but
        // activates nothing.
        const QPoint at = mapFromGlobal(e->globalPosition().toPoint());
        if (rect().contains(at) && onActivate) onActivate();
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qf
