/*
 * Shows one night of played tracks at a time as a header row above a table, or an empty state when
 * there is no night. A library change, a pick in the night menu and an accepted delete all lead to
 * refresh(), which looks up the shown night again, switches the visible widgets and gives the
 * night to the table model. The model keeps its own copy and formats the cells from it on request.
 * Header actions look the night up again when they are triggered, so the view stores no pointer to
 * it. The choice itself is kept in selectedSession as a start time.
 */
#include "ZentropeUI/LibraryTools/HistoryView.h"

#include "Desktop/Alerts.h"
#include "ZentropeUI/Browser/BrowserBars.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Browser/TrackTable.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace qf {

namespace {

using HistoryColumn = HistoryTexts::Column;

// A section number is an index into allColumns, so that array alone sets the order of the table's
// columns. at() throws for a number outside it, which is why headerData() checks its range first.
HistoryColumn historyColumn(int section) { return HistoryTexts::allColumns.at(std::size_t(section)); }

// The button does not take ownership of a menu it is given, so the menu is made its child to be
// destroyed with it. InstantPopup opens the menu on the press itself, and the button then has no
// click action of its own.
QMenu* historyMenu(QToolButton* button) {
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return menu;
}

EmptyState emptyHistoryState() {
    return {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("No history yet"),
            QString::fromUtf8("Tracks you play show up here once they\u2019ve been on air for 30 seconds (playing, "
                              "with the fader up). Each night gets its own tracklist.")};
}

} // namespace

// ---------------------------------------------------------------- table model

HistoryTableModel::HistoryTableModel(DisplaySettings& display, QObject* parent)
    : QAbstractTableModel(parent), display_(display) {}

// Copies the night, so the rows stay valid when the library rebuilds its sessions. Null becomes an
// empty night with no rows. The assignment must stay between the reset calls, because the attached
// view drops its old indexes there.
void HistoryTableModel::setNight(const PlaySession* night) {
    beginResetModel();
    night_ = night ? *night : PlaySession();
    endResetModel();
}

// Null for a row outside the night, including the -1 of an invalid index; data(), loadableTrack()
// and refresh() rely on that instead of checking the range themselves. The pointer is into night_
// and lasts until the next setNight().
const PlayRecord* HistoryTableModel::play(int row) const {
    return row >= 0 && std::size_t(row) < night_.plays.size() ? &night_.plays[std::size_t(row)] : nullptr;
}

// A valid parent is a cell, and cells have no children in a flat table, so both counts are 0
// there.
int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(night_.plays.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(HistoryTexts::allColumns.size());
}

// Texts are made on each request and not cached. A change of key notation therefore needs only a
// repaint, and no new night.
QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    const PlayRecord* p = play(index.row());
    if (!p) return {};
    const HistoryColumn c = historyColumn(index.column());
    if (role == Qt::DisplayRole) {
        switch (c) {
        // The time column is relative to the night, so the night computes it; the played column
        // shows the clock time of the same play.
        case HistoryColumn::time: return QString::fromStdString(night_.elapsed(*p));
        case HistoryColumn::played: return HistoryTexts::playedText(*p);
        // Titles and artists come from track data and may hold line breaks, so they are reduced to
        // one line for the fixed row height.
        case HistoryColumn::title: return CellPaint::oneLine(p->title);
        case HistoryColumn::artist: return CellPaint::oneLine(p->artist);
        case HistoryColumn::bpm: return HistoryTexts::bpmText(p->bpm);
        case HistoryColumn::key: return HistoryTexts::keyText(p->key, display_.keyNotation());
        case HistoryColumn::deck: return HistoryTexts::deckText(p->deck);
        }
    }
    // Title, tempo, key and deck keep the full text colour; the other columns step back in two
    // grades.
    if (role == Qt::ForegroundRole) {
        if (c == HistoryColumn::time || c == HistoryColumn::artist) return Theme::labelText();
        if (c == HistoryColumn::played) return Theme::dimText();
        return Theme::text();
    }
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and roles other than the text get nothing. The sign is tested before the
    // cast, since a negative section would turn into a huge unsigned number.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        std::size_t(section) >= HistoryTexts::allColumns.size())
        return {};
    return HistoryTexts::columnTitle(historyColumn(section));
}

// ---------------------------------------------------------------- header button

HistoryButton::HistoryButton(const QString& iconId, const QString& title, QColor ink, QWidget* parent)
    : QToolButton(parent), iconId_(iconId), ink_(std::move(ink)) {
    setText(title);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize HistoryButton::sizeHint() const {
    // Must measure with the same font that paintEvent() draws with, or the title would be cut or
    // leave a gap. A title 80 wide gives 12 + 84 + 4 = 100; it is drawn from x = 18 to 98, which
    // leaves 2 on the right, as the icon has on the left. Without a title the width is 16.
    const QFontMetrics m(Theme::font(11, Theme::Weight::regular));
    const int label = text().isEmpty() ? 0 : 4 + m.horizontalAdvance(text());
    return {12 + label + 4, 22};
}

void HistoryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The base class paints nothing here, so the lower opacity is what shows that the button is
    // held down.
    if (isDown()) p.setOpacity(0.7);
    // An invalid colour stands for the theme's text colour, which is read at each paint.
    const QColor ink = ink_.isValid() ? ink_ : Theme::text();
    // The 12 px icon is centred vertically: at the hinted height of 22 it starts at y = 5.
    drawIcon(p, iconId_, QRectF(2, (height() - 12) / 2.0, 12, 12), ink);
    if (text().isEmpty()) return;
    p.setFont(Theme::font(11, Theme::Weight::regular));
    p.setPen(ink);
    p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------- view

HistoryView::HistoryView(LibraryViewModel& library, LoadFn onLoad, DisplaySettings& display, QWidget* parent)
    : QWidget(parent), library_(library), onLoad_(std::move(onLoad)), display_(display), model_(display) {
    setObjectName(QStringLiteral("historyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    picker_ = new QToolButton(header_);
    picker_->setAutoRaise(true);
    picker_->setFocusPolicy(Qt::NoFocus);
    picker_->setFont(Theme::font(12, Theme::Weight::semibold));
    picker_->setToolTip(QStringLiteral("Choose a night"));
    const QColor ink = Theme::text();
    // The colour is written into the style sheet as numbers once, when the view is built. The
    // second rule removes the arrow that a tool button with a menu would otherwise draw.
    picker_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: rgba(%1,%2,%3,%4); }"
                                          " QToolButton::menu-indicator { image: none; }")
                               .arg(ink.red())
                               .arg(ink.green())
                               .arg(ink.blue())
                               .arg(ink.alpha()));
    // The items are built each time the menu is about to open, so library changes need not keep
    // the menu up to date.
    connect(historyMenu(picker_), &QMenu::aboutToShow, this, &HistoryView::fillPicker);
    row->addWidget(picker_);
    count_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); },
                             Qt::AlignLeft | Qt::AlignVCenter, header_);
    row->addWidget(count_);
    row->addStretch(1);
    copy_ = new HistoryButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy Tracklist"), QColor(), header_);
    copy_->setToolTip(QString::fromUtf8("Copy \u201C0:00  Artist \u2013 Title\u201D lines, ready to paste under your mix"));
    // The night is looked up at the click and not captured here, so the action works on what is
    // shown then and does nothing without a night. The two export actions below follow the same
    // pattern.
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (const PlaySession* night = shownNight()) library_.copyTracklist(*night);
    });
    row->addWidget(copy_);
    export_ = new HistoryButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"), QColor(), header_);
    QMenu* exports = historyMenu(export_);
    connect(exports->addAction(QString::fromUtf8("Tracklist (Text)\u2026")), &QAction::triggered, this, [this] {
        if (const PlaySession* night = shownNight()) library_.exportSession(*night, false);
    });
    connect(exports->addAction(QString::fromUtf8("Spreadsheet (CSV)\u2026")), &QAction::triggered, this, [this] {
        if (const PlaySession* night = shownNight()) library_.exportSession(*night, true);
    });
    row->addWidget(export_);
    delete_ = new HistoryButton(QStringLiteral("trash"), QString(), Theme::systemRed, header_);
    delete_->setToolTip(QStringLiteral("Delete this night from the history"));
    delete_->setAccessibleName(QStringLiteral("Delete this night"));
    connect(delete_, &QToolButton::clicked, this, &HistoryView::askToDelete);
    row->addWidget(delete_);
    column->addWidget(header_);

    rule_ = new QWidget(this);
    rule_->setFixedHeight(1);
    // A plain widget does not fill itself by default; without this the palette colour set below
    // would not appear and the line would be invisible.
    rule_->setAutoFillBackground(true);
    QPalette line = rule_->palette();
    line.setColor(QPalette::Window, Theme::stroke);
    rule_->setPalette(line);
    column->addWidget(rule_);

    table_ = new QTableView(this);
    table_->setModel(&model_);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setFont(Theme::font(12, Theme::Weight::regular));
    TrackTable::applyTableTheme(*table_);
    table_->setSortingEnabled(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(TrackTable::rowHeight);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* head = table_->horizontalHeader();
    head->setSectionsClickable(false);
    head->setHighlightSections(false);
    // Columns with bounds start at their ideal width and can be dragged. Those without bounds
    // share the remaining width, so the table fills the view.
    for (std::size_t i = 0; i < HistoryTexts::allColumns.size(); ++i) {
        const auto w = HistoryTexts::widths(HistoryTexts::allColumns[i]);
        if (w) {
            head->setSectionResizeMode(int(i), QHeaderView::Interactive);
            head->resizeSection(int(i), w->ideal);
        } else {
            head->setSectionResizeMode(int(i), QHeaderView::Stretch);
        }
    }
    // The header has no bounds per column: a dragged fixed column is held within its own.
    connect(head, &QHeaderView::sectionResized, this, [head](int section, int, int size) {
        // resizeSection() emits this signal again from inside the handler. The second pass finds
        // the width already within its bounds, so held equals size and the recursion ends.
        const int held = HistoryTexts::clampedWidth(historyColumn(section), size);
        if (held != size) head->resizeSection(section, held);
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &HistoryView::showRowMenu);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click names no deck and leaves that choice to the callback, unlike the row
        // menu, which passes 0 or 1.
        if (const auto t = loadableTrack(index.row()); t && onLoad_) onLoad_(*t, std::nullopt);
    });
    column->addWidget(table_, 1);

    empty_ = new EmptyStateView(emptyHistoryState(), this);
    // The table and the empty state have the same stretch factor and are never shown together; a
    // hidden widget takes no room in the layout, so whichever is visible fills the space below.
    column->addWidget(empty_, 1);

    connect(&library_, &LibraryViewModel::changed, this, &HistoryView::refresh);
    connect(&display_, &DisplaySettings::changed, this, [this] {
        emit model_.dataChanged(model_.index(0, 0), model_.index(model_.rowCount() - 1, model_.columnCount() - 1));
    });
    // Must come last, because refresh() uses the header, the line, the table and the empty state
    // created above.
    refresh();
}

// The result is only for use at once: a library change may replace the sessions behind it. Callers
// that wait for the user copy what they need first.
const PlaySession* HistoryView::shownNight() const {
    return HistoryTexts::shownNight(library_.historySessions(), selectedSession);
}

void HistoryView::refresh() {
    const PlaySession* night = shownNight();
    // The pointer serves as the condition: with a night the header, line and table show, without
    // one only the empty state does.
    header_->setVisible(night);
    rule_->setVisible(night);
    table_->setVisible(night);
    empty_->setVisible(!night);
    if (!night) {
        model_.setNight(nullptr);
        return;
    }
    picker_->setText(QString::fromStdString(night->title()));
    count_->setText(HistoryTexts::trackCount(night->plays.size()));
    // A regrouping that leaves the night as it was keeps the table as it is.
    if (model_.rowCount() != int(night->plays.size()) || !model_.play(0) || *model_.play(0) != night->plays.front() ||
        *model_.play(model_.rowCount() - 1) != night->plays.back())
        model_.setNight(night);
}

void HistoryView::fillPicker() {
    QMenu* menu = picker_->menu();
    // Clearing deletes the actions the menu owns, and their connections with them, so repeated
    // openings do not pile up handlers.
    menu->clear();
    for (const PlaySession& night : library_.historySessions()) {
        // The handler keeps the start time by value. A reference or an index could point to
        // another night, or to none, if the sessions change before the pick.
        const LibraryDate start = night.start();
        connect(menu->addAction(BrowserBars::menuTitle(HistoryTexts::pickerItem(night))), &QAction::triggered, this,
                [this, start] {
                    selectedSession = start;
                    refresh();
                });
    }
}

// Empty for a row outside the night, for a play without a track id, and for an id the library no
// longer finds. The double click and the row menu both go through here, so they agree on which
// rows can load.
std::optional<LibraryTrack> HistoryView::loadableTrack(int row) const {
    const PlayRecord* p = model_.play(row);
    if (!p || !p->trackID) return std::nullopt;
    return library_.track(*p->trackID);
}

void HistoryView::showRowMenu(const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    const auto t = index.isValid() ? loadableTrack(index.row()) : std::nullopt;
    // No track to load: no menu at all, not an empty one.
    if (!t || !onLoad_) return;
    // exec() blocks in its own event loop until the menu closes, so the menu can live on the
    // stack. The library may change meanwhile, which is why the handlers hold a copy of the track.
    QMenu menu(this);
    const LibraryTrack track = *t;
    connect(menu.addAction(QStringLiteral("Load on Deck A")), &QAction::triggered, this,
            [this, track] { onLoad_(track, 0); });
    connect(menu.addAction(QStringLiteral("Load on Deck B")), &QAction::triggered, this,
            [this, track] { onLoad_(track, 1); });
    // A scroll area reports the request in its viewport's coordinates, not its own; mapping from
    // the table would shift the menu by the header's height.
    menu.exec(table_->viewport()->mapToGlobal(at));
}

void HistoryView::askToDelete() {
    const PlaySession* night = shownNight();
    if (!night) return;
    // A copy, because the shown night may change while the question is open. The count on the
    // button and the night deleted are then the ones the user was asked about.
    const PlaySession shown = *night;
    desktop::Question q;
    q.text = QStringLiteral("Delete this night from the history?");
    q.informativeText = QString::fromUtf8("The tracks stay in your library. This can\u2019t be undone.");
    q.acceptButton = QStringLiteral("Delete ") + QString::number(shown.plays.size()) + QStringLiteral(" Plays");
    q.rejectButton = QStringLiteral("Cancel");
    q.destructive = true;
    desktop::ask(window(), q, [self = QPointer<HistoryView>(this), shown](bool accepted) {
        // The answer may arrive after the view is destroyed; the guarded pointer is null then and
        // nothing is deleted.
        if (!self || !accepted) return;
        self->library_.deleteHistory(shown);
        // Without a selection the newest remaining night is shown next, or the empty state if this
        // was the last one.
        self->selectedSession.reset();
        self->refresh();
    });
}

} // namespace qf
