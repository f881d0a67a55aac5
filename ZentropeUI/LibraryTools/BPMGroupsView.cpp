/*
 * Draws the BPM Groups tab and handles its mouse input. BPMGroupsView creates the model, the
 * toolbar and the tree; the library's changed signal leads to libraryChanged(), which refreshes
 * the model, restores the expansion and chooses between the tree and the empty state. Collapse
 * state lives in the model's `collapsed` set: a click changes the set first, and the tree, the
 * pinned header and the toolbar are then brought in line with it. The delegate paints both rows
 * and headers, and the pinned header borrows its header painting, so the two look alike.
 */
#include "ZentropeUI/LibraryTools/BPMGroupsView.h"

#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/CompactTrackRow.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"
#include "ZentropeUI/LibraryTools/ToolLists.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

namespace qf {

// ---------------------------------------------------------------- delegate

BPMGroupsDelegate::BPMGroupsDelegate(BPMGroupsModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize BPMGroupsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The width is nominal, since drawRow() stretches each row to the viewport. Headers and tracks
    // differ in height, which is why the tree turns uniform row heights off.
    return {200, model_.isSection(index) ? headerHeight : rowHeight};
}

// Lays out from both ends: chevron and title from the left, energy from the right, and the track
// count in what remains. In a rect from 0 to 300 the content runs from 10 to 290 and the title
// starts at 30; an energy text 60 wide moves the right limit to 222.
void BPMGroupsDelegate::paintHeader(QPainter& p, const QRectF& rect, int section) const {
    // The pinned header passes a stored section number, which may be past the end once a regroup
    // leaves fewer sections.
    if (section < 0 || section >= int(model_.sections().size())) return;
    const auto& s = model_.sections()[std::size_t(section)];
    p.save();
    p.fillRect(rect, Theme::panelRaised());
    const QRectF inner = rect.adjusted(padding, 0, -padding, 0);
    const double cy = rect.center().y();
    drawIcon(p, model_.isCollapsed(section) ? u"chevron.right" : u"chevron.down", QRectF(inner.left(), cy - 6, 12, 12),
             Theme::labelText());
    double x = inner.left() + 12 + 8;
    double right = inner.right();
    if (s.energy) {
        const QFont f = Theme::font(10, Theme::Weight::regular);
        p.setFont(f);
        p.setPen(Theme::dimText());
        // Rounded up so that a fraction of a pixel doesn't clip the last character.
        const double w = std::ceil(QFontMetricsF(f).horizontalAdvance(*s.energy));
        p.drawText(QRectF(right - w, rect.top(), w, rect.height()), Qt::AlignRight | Qt::AlignVCenter, *s.energy);
        right -= w + 8;
    }
    const QFont titleFont = Theme::font(12, Theme::Weight::bold);
    p.setFont(titleFont);
    p.setPen(Theme::text());
    // The title gets its natural width or the space left, whichever is smaller. In a very narrow
    // header that space is negative, so the widths are held at zero when drawing.
    const double titleWidth = std::min(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(s.title)), right - x);
    p.drawText(QRectF(x, rect.top(), std::max(0.0, titleWidth), rect.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s.title);
    x += titleWidth + 8;
    p.setFont(Theme::font(11, Theme::Weight::regular));
    p.setPen(Theme::dimText());
    p.drawText(QRectF(x, rect.top(), std::max(0.0, right - x), rect.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(s.rows->size()));
    p.restore();
}

void BPMGroupsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QPainter& p = *painter;
    if (model_.isSection(index)) {
        paintHeader(p, QRectF(option.rect), index.row());
        return;
    }
    const LibraryTrack* track = model_.track(index);
    if (!track) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QString duration = TimeFormat::minutes(track->duration);
    CompactTrackRow::paint(
        p, QRectF(option.rect), *track, model_.library(), durationWidth,
        [&](QPainter& q, const QRectF& r) {
            q.setFont(Theme::font(11, Theme::Weight::regular));
            q.setPen(Theme::dimText());
            q.drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, duration);
        },
        CellPaint::SpinnerClock::shared().phase);
    p.restore();
}

bool BPMGroupsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (!event) return false;
    const LibraryTrack* track = model_.track(index);
    // Uses the same rect and duration width as paint(), so the tooltip areas match what is drawn.
    // A header has no track, which gives an empty tip and hides one still showing from a row.
    const QString tip =
        track ? CompactTrackRow::tooltipAt(event->pos(), QRectF(option.rect), *track, model_.library(), durationWidth)
              : QString();
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---------------------------------------------------------------- pinned header

PinnedSectionHeader::PinnedSectionHeader(BPMGroupsTree& tree) : QWidget(tree.viewport()), tree_(tree) {
    setObjectName(QStringLiteral("pinnedSectionHeader"));
    // Stays hidden until updatePinned() finds a section to pin. As a child of the viewport it lies
    // over the rows and shares their coordinates.
    hide();
}

void PinnedSectionHeader::showSection(std::optional<int> section) {
    if (section != section_) {
        section_ = section;
        update();
    }
    // Set even when the section number is unchanged, because the text also holds the track count
    // and the collapse state.
    setAccessibleName(section ? tree_.groups().accessibleText(*section) : QString());
    setVisible(section.has_value());
}

void PinnedSectionHeader::paintEvent(QPaintEvent*) {
    if (!section_) return;
    QPainter p(this);
    tree_.groupsDelegate()->paintHeader(p, QRectF(rect()), *section_);
}

void PinnedSectionHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && section_) tree_.toggleSection(*section_);
    // Accepted for every button, so the press doesn't pass on to the viewport and act on the row
    // hidden beneath.
    event->accept();
}

// ---------------------------------------------------------------- tree

BPMGroupsTree::BPMGroupsTree(BPMGroupsModel& model, LibraryViewModel& library, TrackActions::LoadFn onLoad,
                             QWidget* parent)
    : QTreeView(parent), model_(model), library_(library), onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("bpmGroupsList"));
    delegate_ = new BPMGroupsDelegate(model_, this);
    setModel(&model_);
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    // With no indentation and no root decoration, the delegate's chevron is the only sign of the
    // two levels.
    setIndentation(0);
    setRootIsDecorated(false);
    // Qt's own click and double-click expansion would bypass the `collapsed` set. setExpanded()
    // still works from code, so toggleSection() and applyCollapsed() stay in charge.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setAllColumnsShowFocus(false);
    setFocusPolicy(Qt::NoFocus);
    ToolLists::style(*this);
    // By item: the scroll range is the row count, so 100,000 rows are laid
    // out without asking each for its height (pixel scrolling asks them all).
    setVerticalScrollMode(ScrollPerItem);
    // Must exist before applyCollapsed() below, which ends by placing it.
    pinned_ = new PinnedSectionHeader(*this);
    // Repaints all visible rows when artwork arrives, without working out which of them show it.
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, viewport(), qOverload<>(&QWidget::update));
    applyCollapsed();
}

// A model reset makes QTreeView forget which items were expanded, so this has to run after each
// regroup or every section would appear closed.
void BPMGroupsTree::applyCollapsed() {
    for (int s = 0; s < model_.rowCount(); ++s) setExpanded(model_.sectionIndex(s), !model_.isCollapsed(s));
    updatePinned();
}

void BPMGroupsTree::toggleSection(int section) {
    if (section < 0 || section >= int(model_.sections().size())) return;
    // The set changes first and isCollapsed() then reads it back, so the tree can't drift from the
    // model.
    LibraryToolsTexts::toggle(model_.collapsed, model_.sections()[std::size_t(section)].key);
    const QModelIndex index = model_.sectionIndex(section);
    setExpanded(index, !model_.isCollapsed(section));
    // The header stays where it was clicked: a pinned one scrolls to its real place.
    if (pinned_->section() == section) scrollTo(index, PositionAtTop);
    viewport()->update();
    // Opening or closing a section can change the row under the top edge without any scrolling, so
    // the pinned header is worked out again here. The callback comes last and sees the finished
    // state.
    updatePinned();
    if (onCollapsedChanged) onCollapsedChanged();
}

void BPMGroupsTree::updatePinned() {
    // The row at the top edge decides. If it is a track, its header has scrolled out of view and
    // gets pinned; if it is a header, that one is already in place and nothing is pinned. Scrolled
    // one item down from the start with section 0 open, the top row is its first track, so section
    // 0 is pinned.
    const QModelIndex top = indexAt(QPoint(1, 0));
    std::optional<int> section;
    if (top.isValid() && !model_.isSection(top)) section = model_.sectionOf(top);
    pinned_->setGeometry(0, 0, viewport()->width(), BPMGroupsDelegate::headerHeight);
    pinned_->showSection(section);
    if (section) pinned_->raise();
}

void BPMGroupsTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The delegate paints the whole row: no branches, no selection or hover.
    QStyleOptionViewItem o = option;
    o.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    delegate_->paint(painter, o, index);
}

void BPMGroupsTree::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class opens its own on the viewport,
        // as a widget allows one active painter at a time.
        QPainter p(viewport());
        p.fillRect(event->rect(), Theme::panel());
    }
    QTreeView::paintEvent(event);
}

void BPMGroupsTree::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Remembered for every button and row, since dragOnMove() and startDrag() need to know where
    // the press began.
    pressed_ = index;
    pressedAt_ = event->position().toPoint();
    if (event->button() == Qt::LeftButton && model_.isSection(index)) {
        // Returns without the base class, so a press on a header starts none of Qt's own press
        // handling.
        toggleSection(index.row());
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void BPMGroupsTree::mouseMoveEvent(QMouseEvent* event) {
    if (ToolLists::dragOnMove(*this, pressed_, pressedAt_, *event)) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void BPMGroupsTree::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        if (const LibraryTrack* t = model_.track(index)) {
            if (onLoad_) onLoad_(*t, std::nullopt);
        } else if (model_.isSection(index)) {
            // The second press of a double click toggles again, as two clicks would.
            toggleSection(index.row());
        }
    }
    // The base class is left out altogether, so Qt's own double-click handling doesn't run on top
    // of the load or toggle.
    event->accept();
}

QMenu* BPMGroupsTree::openMenuAt(QPoint viewportPoint) {
    // Headers and the blank area below the last row have no track, so they open no menu.
    const LibraryTrack* t = model_.track(indexAt(viewportPoint));
    if (!t) return nullptr;
    return ToolLists::popupTrackActions(this, *t, library_, onLoad_, viewport()->mapToGlobal(viewportPoint));
}

void BPMGroupsTree::contextMenuEvent(QContextMenuEvent* event) {
    openMenuAt(viewport()->mapFrom(this, event->pos()));
    event->accept();
}

void BPMGroupsTree::startDrag(Qt::DropActions) {
    // Drags the row that was pressed, not the view's selection, because the model makes no row
    // selectable. The stored index is cleared first, so nothing counts as pressed once the drag
    // begins.
    const QModelIndex index = pressed_;
    pressed_ = QModelIndex();
    ToolLists::dragRow(*this, index);
}

void BPMGroupsTree::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling the viewport carries its child widgets along, so the pinned header has to be put
    // back at the top. The new top row may also belong to another section.
    updatePinned();
}

void BPMGroupsTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // The pinned header spans the viewport and has no layout to widen it.
    updatePinned();
}

// ---------------------------------------------------------------- the tab

BPMGroupsView::BPMGroupsView(LibraryViewModel& library, TrackActions::LoadFn onLoad, QWidget* parent)
    : QWidget(parent), library_(library), onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("bpmGroupsView"));
    // Created first: it groups the tracks in its constructor, and the tree and toolbar below read
    // the result.
    model_ = new BPMGroupsModel(library, this);

    toolbar_ = new QWidget(this);
    auto* h = new QHBoxLayout(toolbar_);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(8);
    auto* band = new PaintedText(QStringLiteral("BAND"), Theme::font(9, Theme::Weight::bold),
                                 [] { return Theme::dimText(); }, Qt::AlignLeft | Qt::AlignVCenter, toolbar_);
    band->setFixedSize(band->naturalSize().toSize() + QSize(2, 0));
    h->addWidget(band);
    // Chip i stands for bandWidths[i]; refreshToolbar() relies on the same pairing to light the
    // current one.
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const double width = BPMGrouping::bandWidths[i];
        auto* chip = new ChipButton(LibraryToolsTexts::chipTitle(width), ThemeColor::of(ThemePalette::Role::deckA),
                                    false, toolbar_);
        chip->setToolTip(LibraryToolsTexts::chipHelp(width));
        chip->setFixedSize(chip->sizeHint());
        // Only the library's width is written here. The bands follow when its changed signal
        // reaches libraryChanged().
        connect(chip, &QAbstractButton::clicked, this, [this, width] { library_.groupWidth = width; });
        h->addWidget(chip);
        chips_[i] = chip;
    }
    collapse_ = new QToolButton(toolbar_);
    collapse_->setObjectName(QStringLiteral("collapseAll"));
    collapse_->setFont(Theme::font(11, Theme::Weight::regular));
    collapse_->setAutoRaise(true);
    collapse_->setFocusPolicy(Qt::NoFocus);
    collapse_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    applyPanelPalette(collapse_);
    connect(collapse_, &QToolButton::clicked, this, [this] {
        // One button does both jobs, and a single collapsed section is enough to make it expand.
        // With one of five sections closed, the first click opens all five and the next closes
        // them all.
        if (model_->collapsed.empty()) model_->collapsed = LibraryToolsTexts::collapseAll(model_->bands());
        else model_->collapsed.clear();
        // The set was changed directly, not through toggleSection(), so onCollapsedChanged doesn't
        // fire and both the tree and the toolbar are updated by hand.
        if (tree_) tree_->applyCollapsed();
        refreshToolbar();
    });
    h->addWidget(collapse_);
    h->addStretch(1);
    summary_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); },
                               Qt::AlignRight | Qt::AlignVCenter, toolbar_);
    h->addWidget(summary_);

    tree_ = new BPMGroupsTree(*model_, library_, onLoad_, this);
    tree_->onCollapsedChanged = [this] { refreshToolbar(); };
    // Noted before connecting, so the first change is compared with the state that showBody()
    // displays below.
    libraryWasEmpty_ = library_.tracks().empty();
    connect(&library_, &ObservableObject::changed, this, &BPMGroupsView::libraryChanged);
    showBody();
    refreshToolbar();
}

void BPMGroupsView::libraryChanged() {
    const bool empty = library_.tracks().empty();
    const bool regrouped = model_->refresh();
    // Needed only after a regroup, since only then did the model reset drop the tree's expansion.
    if (regrouped && tree_) tree_->applyCollapsed();
    // The second test covers a library that gains its first tracks while the filter still hides
    // them: there is nothing to regroup, yet the empty state's wording depends on whether the
    // library has tracks.
    if (regrouped || empty != libraryWasEmpty_) {
        libraryWasEmpty_ = empty;
        showBody();
    }
    refreshToolbar();
}

void BPMGroupsView::refreshToolbar() {
    // Comparing doubles exactly works because a chip stores the very value from this table. A
    // width that is not in it leaves all chips off.
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setOn(library_.groupWidth() == BPMGrouping::bandWidths[i]);
    const QString title = LibraryToolsTexts::collapseButtonTitle(model_->collapsed);
    // The button has a fixed size, so new text needs a new size; unchanged text skips that work on
    // each library change.
    if (collapse_->text() != title) {
        collapse_->setText(title);
        collapse_->setFixedSize(collapse_->sizeHint());
    }
    const QString summary = LibraryToolsTexts::summary(model_->bands().groups.size(), model_->trackCount());
    if (summary_->text() != summary) {
        summary_->setText(summary);
        summary_->setFixedSize(summary_->naturalSize().toSize() + QSize(2, 0));
    }
}

void BPMGroupsView::showBody() {
    const bool none = model_->sections().empty();
    if (none) {
        const EmptyState state = LibraryToolsTexts::groupsEmptyState(library_.tracks().empty());
        // Keeps the current view when its wording still fits, so repeated changes don't rebuild
        // it.
        if (!empty_ || empty_->title() != state.title || empty_->description() != state.description) {
            delete empty_;
            empty_ = new EmptyStateView(state, this);
        }
        empty_->show();
        tree_->hide();
    } else {
        delete empty_;
        // Cleared because placeChildren() and emptyState() take a non-null pointer to mean that
        // the view exists.
        empty_ = nullptr;
        tree_->show();
    }
    // A newly made empty state has no geometry yet, so placement comes after the choice above.
    placeChildren();
}

void BPMGroupsView::placeChildren() {
    toolbar_->setGeometry(0, 0, width(), toolbarHeight);
    // At a height of 400 the body starts at 30 and is 370 high. A tab shorter than the toolbar
    // gets an empty body, not a negative height.
    const QRect body(0, toolbarHeight, width(), std::max(0, height() - toolbarHeight));
    tree_->setGeometry(body);
    if (empty_) empty_->setGeometry(body);
    // An unchanged geometry sends the tree no resize event, so the pinned header is updated
    // explicitly.
    tree_->updatePinned();
}

void BPMGroupsView::resizeEvent(QResizeEvent*) { placeChildren(); }

} // namespace qf
