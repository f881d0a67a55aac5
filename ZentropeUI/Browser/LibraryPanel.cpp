/*
 * Lays out the library browser: toolbar, sidebar, filter bar and one content widget that depends
 * on the tab and the library's state. A library change or a tab choice runs refresh(), which makes
 * or drops the bars and swaps the content through showContent() only when a different one is due.
 * The tag editor, duplicates sheet and message follow the model: its state opens them, and closing
 * one clears that state, whose change signal then tidies up. EmptyStateView draws the
 * placeholders, dropping its description or icon when the panel is too short.
 */
#include "ZentropeUI/Browser/LibraryPanel.h"

#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Browser/LibrarySidebar.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/HistoryView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qf {

namespace {
constexpr double cornerRadius = 12;

} // namespace

// ---------------------------------------------------------------- empty states

namespace {
// The placeholder's column, in points: margins, the icon's place over the
// title, the gaps, the description's widest line, the buttons' row.
constexpr double sideMargin = 24, endMargin = 16, iconSpace = 40, gap = 8, descriptionWidth = 440;
constexpr double buttonsTop = 8, buttonSpacing = 10, tightMargin = 4;

const QFont& descriptionFont() {
    static const QFont f = Theme::font(12, Theme::Weight::regular);
    return f;
}
} // namespace

EmptyStateView::EmptyStateView(const EmptyState& state, QWidget* parent)
    : QWidget(parent), iconId_(state.iconId), description_(state.description) {
    setObjectName(QStringLiteral("emptyState"));
    title_ = new PaintedText(state.title, Theme::font(17, Theme::Weight::bold), [] { return Theme::text(); },
                             Qt::AlignCenter, this);
    setAccessibleName(state.title);
    setAccessibleDescription(state.description);
    relayout();
}

// An empty function is allowed and makes a button that does nothing. A child added to a parent
// already on screen stays hidden until show(), and one more button changes the row's width and
// perhaps its height, hence the relayout.
PillButton* EmptyStateView::addAction(const QString& title, std::function<void()> action) {
    auto* button = new PillButton(title, this);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    actions_.push_back(button);
    button->show();
    relayout();
    return button;
}

QString EmptyStateView::title() const { return title_->text(); }
QRect EmptyStateView::titleRect() const { return title_->geometry(); }

double EmptyStateView::descriptionHeight(double width) const {
    // The height limit of 1e6 leaves the wrapped text unbounded. Font and wrap flag must match
    // paintEvent(), or the space kept would not fit the text drawn.
    const QFontMetricsF m(descriptionFont());
    return std::ceil(m.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, description_).height());
}

void EmptyStateView::resizeEvent(QResizeEvent*) { relayout(); }

// Centred top to bottom: the icon's place, the title, the description
// wrapped to at most 440 points, the buttons at their own size. In a short
// panel the buttons matter more than the explanation, so it goes first.
void EmptyStateView::relayout() {
    const double w = width(), h = height(), cx = w / 2;
    const double dw = std::min(descriptionWidth, std::max(w - 2 * sideMargin, 1.0));
    const double dh = description_.isEmpty() ? 0 : descriptionHeight(dw);
    const QSizeF titleSize = title_->naturalSize();
    double buttonsW = 0, buttonsH = 0;
    for (PillButton* b : actions_) {
        buttonsW += b->sizeHint().width() + (buttonsW > 0 ? buttonSpacing : 0);
        buttonsH = std::max(buttonsH, double(b->sizeHint().height()));
    }
    const double buttonsBlock = actions_.isEmpty() ? 0 : gap + buttonsTop + buttonsH;
    // Under the tab strip and the filter bar a short panel drops the
    // description first, then the icon, then most of its margins.
    iconShown_ = h >= iconSpace + titleSize.height() + buttonsBlock + 2 * endMargin;
    const double icon = iconShown_ ? iconSpace : 0;
    // Say the title is 20 high, the description 30 and the buttons 24, in a panel 400 high: the
    // buttons' block is 40, bare 100, withDescription 138. The block starts at (400 - 138) / 2 =
    // 131, the title at 171, the description at 199, the buttons at 245. At 140 the icon still
    // fits, needing 132, but 138 + 8 does not, so the description goes.
    const double bare = icon + titleSize.height() + buttonsBlock;
    const double withDescription = bare + (dh > 0 ? gap + dh : 0);
    descriptionShown_ = dh > 0 && h >= withDescription + 2 * tightMargin;
    const double block = descriptionShown_ ? withDescription : bare;
    const double margin = h >= block + 2 * endMargin ? endMargin : tightMargin;
    // y is the title's top, below the icon's place. The maximum keeps the block from starting
    // above the panel when there is too little room; it then runs out at the bottom.
    double y = std::max(margin, (h - block) / 2) + icon;
    const double tw = std::min(titleSize.width() + 2, std::max(w - 2 * sideMargin, 1.0));
    title_->setGeometry(QRectF(cx - tw / 2, y, tw, titleSize.height()).toAlignedRect());
    y += titleSize.height();
    descriptionRect_ = QRectF();
    if (descriptionShown_) {
        descriptionRect_ = QRectF(cx - dw / 2, y + gap, dw, dh);
        y += gap + dh;
    }
    double x = cx - buttonsW / 2;
    y += gap + buttonsTop;
    for (PillButton* b : actions_) {
        const QSize size = b->sizeHint();
        b->setGeometry(QRectF(x, y, size.width(), size.height()).toRect());
        x += size.width() + buttonSpacing;
    }
    update();
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (descriptionShown_) {
        p.setFont(descriptionFont());
        p.setPen(Theme::labelText());
        p.drawText(descriptionRect_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description_);
    }
    if (!iconShown_) return;
    // The icon: a simple glyph of our own over the title.
    const QPointF c(width() / 2.0, title_->geometry().top() - 22);
    QColor ink = Theme::dimText();
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // An icon from the icon set wins; the hand-drawn lens and tray serve when the set has none of
    // that id, and the house is the last resort. The glyph, 32 high around a centre 22 above the
    // title, fills 38 to 6 above it, inside the 40 reserved.
    if (hasIcon(iconId_)) {
        p.setPen(Qt::NoPen);
        drawIcon(p, iconId_, QRectF(c.x() - 16, c.y() - 16, 32, 32), ink);
    } else if (iconId_ == u"search") {
        p.drawEllipse(c + QPointF(-3, -3), 10, 10);
        p.drawLine(c + QPointF(4.5, 4.5), c + QPointF(12, 12));
    } else if (iconId_ == u"tray") {
        QPainterPath tray;
        tray.moveTo(c + QPointF(-15, 0));
        tray.lineTo(c + QPointF(-9, -11));
        tray.lineTo(c + QPointF(9, -11));
        tray.lineTo(c + QPointF(15, 0));
        tray.lineTo(c + QPointF(15, 11));
        tray.lineTo(c + QPointF(-15, 11));
        tray.closeSubpath();
        p.drawPath(tray);
        p.drawLine(c + QPointF(-15, 0), c + QPointF(-5, 0));
        p.drawLine(c + QPointF(5, 0), c + QPointF(15, 0));
    } else if (hasIcon(iconId_)) {
        drawIcon(p, iconId_, QRectF(c.x() - 16, c.y() - 16, 32, 32), ink);
    } else {
        drawIcon(p, u"music.note.house", QRectF(c.x() - 16, c.y() - 16, 32, 32), ink);
    }
}

EmptyLibraryView::EmptyLibraryView(LibraryViewModel&, std::function<void()> onImportFolder,
                                   std::function<void()> importFromMusicApp, QWidget* parent)
    : EmptyStateView(emptyLibraryState(), parent) {
    addAction(QStringLiteral("Import Folder\u2026"), std::move(onImportFolder));
    addAction(QStringLiteral("Import from Music Library"), std::move(importFromMusicApp));
}

// ---------------------------------------------------------------- panel

LibraryPanel::LibraryPanel(LibraryViewModel& library, Binding<BrowserTab> tab, LoadFn onLoad,
                           std::function<void()> onImportFolder, LibraryPanelContext context, QWidget* parent)
    : QWidget(parent), library_(library), tab_(std::move(tab)), onLoad_(std::move(onLoad)),
      onImportFolder_(std::move(onImportFolder)), context_(std::move(context)) {
    setObjectName(QStringLiteral("libraryPanel"));
    setMinimumHeight(150);
    // Must come before the first refresh(), which hands *context_.display to the sidebar, the
    // filter bar and the history.
    if (!context_.display) context_.display = &DisplaySettings::shared();
    toolbar_ = new LibraryToolbar(library_, tab_, this);
    toolbar_->onTabChosen = [this] { refresh(); };
    // The message comes last because it is placed over the duplicates sheet, which the call before
    // it may have opened or closed.
    connect(&library_, &ObservableObject::changed, this, [this] {
        refresh();
        presentTagEditor();
        presentDuplicates();
        presentMessage();
    });
    refresh();
    presentTagEditor();
    presentDuplicates();
    presentMessage();
}

// The sheets are children of the window, not of this panel, so they would stay open after it; the
// destructor dismisses them.
LibraryPanel::~LibraryPanel() {
    if (tagEditor_) tagEditor_->dismiss();
    if (duplicates_) duplicates_->dismiss();
}

void LibraryPanel::selectTabNamed(QStringView name) {
    if (auto tab = BrowserTabs::matchingArgument(name)) {
        tab_.set(*tab);
        refresh();
    }
}

void LibraryPanel::refresh() {
    const BrowserTab tab = tab_.get ? tab_.get() : BrowserTab::library;
    showSidebar(tab == BrowserTab::library);
    showFilterBar(BrowserTabs::isTrackBrowsing(tab));
    if (toolbar_) toolbar_->refresh();
    if (tab != BrowserTab::library) {
        // A tab without a maker stays empty until its view exists.
        if (shownTab_ != tab) {
            // A maker runs once on each arrival at its tab, not at every library change; the view
            // is dropped on leaving and made anew next time.
            auto maker = tabViews_.find(tab);
            showContent(maker != tabViews_.end() && maker->second ? maker->second() : nullptr);
        }
        shownTab_ = tab;
        shown_.reset();
        return;
    }
    const LibraryContent kind = libraryContent(library_);
    const EmptyState state = kind == LibraryContent::noMatch ? noMatchState(library_) : EmptyState();
    // A rebuilt table would lose what the widget holds, such as its scroll position, so the same
    // kind is kept. Two no-match states can differ in text: clearing the filter on an empty crate
    // turns "No matches" into "Nothing here yet", and only the texts tell them apart.
    const bool same = shownTab_ == tab && shown_ == kind &&
                      (kind != LibraryContent::noMatch ||
                       (state.title == shownState_.title && state.description == shownState_.description));
    shownTab_ = tab;
    if (same) return;
    shown_ = kind;
    shownState_ = state;
    switch (kind) {
    case LibraryContent::history:
        showContent(new HistoryView(library_, onLoad_, *context_.display));
        break;
    case LibraryContent::emptyLibrary:
        // The callback is looked up at the click, not copied: this can run from the constructor,
        // before an owner can have set the member.
        showContent(new EmptyLibraryView(library_, onImportFolder_, [this] {
            if (importFromMusicApp) importFromMusicApp();
        }));
        break;
    case LibraryContent::noMatch: showContent(new EmptyStateView(state)); break;
    case LibraryContent::table: {
        auto* table = new TrackTable(library_, onLoad_);
        table->automix = context_.automix;
        table->tableModel().isAnalyzing = [this](qint64 id) { return isAnalyzing && isAnalyzing(id); };
        table->onRate = [this](const std::vector<qint64>& ids, std::int64_t rating) {
            if (onRate) onRate(ids, rating);
        };
        showContent(table);
        break;
    }
    }
}

void LibraryPanel::setTabView(BrowserTab tab, std::function<QWidget*()> make) {
    tabViews_[tab] = std::move(make);
    // If the tab is on show, shownTab_ is forgotten so that refresh() runs the new maker at once;
    // otherwise the maker waits for the next visit.
    if (shownTab_ == tab) {
        shownTab_.reset();
        refresh();
    }
}

void LibraryPanel::showContent(QWidget* widget) {
    // The old view is deleted later, not here, since the change may come from one of its own
    // signals, such as a button in it that is still running its handler.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_->setParent(nullptr);
    }
    content_ = widget;
    if (!widget) return;
    widget->setParent(this);
    placeContent();
    widget->show();
}

// Made when a track-browsing tab follows another kind of tab (or at start),
// dropped on the others: its typed texts live as long as it does.
void LibraryPanel::showFilterBar(bool shown) {
    if (shown == (filterBar_ != nullptr)) return;
    if (shown) {
        filterBar_ = new FilterBar(library_, context_.decks, *context_.display, this);
        filterBar_->show();
    } else {
        filterBar_->hide();
        filterBar_->deleteLater();
        // Cleared at once: the widget lives until the event loop runs, but contentTop() and the
        // painting test this pointer to decide whether the bar takes up space.
        filterBar_ = nullptr;
    }
    placeContent();
    update();
}

// Made when the Library tab is shown and dropped on the others, so a
// rename in progress is forgotten with it.
void LibraryPanel::showSidebar(bool shown) {
    if (shown == (sidebar_ != nullptr)) return;
    if (shown) {
        sidebar_ = new LibrarySidebar(library_, onImportFolder_, context_.onWatchFolder, *context_.display, this);
        sidebar_->importFromMusicApp = [this] {
            if (importFromMusicApp)
                importFromMusicApp();
            else
                library_.importFromMusicApp();
        };
        sidebar_->show();
    } else {
        sidebar_->hide();
        sidebar_->deleteLater();
        sidebar_ = nullptr;
    }
    placeContent();
    update();
}

// The outline, the sidebar and its dividing line: a sidebar 200 wide would put the column at 202,
// and without one it starts at 1.
int LibraryPanel::columnLeft() const { return sidebar_ ? 1 + LibrarySidebar::width + 1 : 1; }

int LibraryPanel::contentTop() const {
    // With a toolbar 36 high, say, the content starts at 38, or at 73 when the filter bar adds its
    // 34 and a line. paintEvent() draws the lines in the gaps left here.
    return 1 + LibraryToolbar::height + 1 + (filterBar_ ? FilterBar::height + 1 : 0);
}

// Top to bottom: the strip, a line, the filter bar and a line on the
// browsing tabs, the content. The content stays inside the rounded frame:
// a table full of rows would otherwise paint its square corners over the
// window's background.
void LibraryPanel::placeContent() {
    const QRect whole = rect().adjusted(1, 1, -1, -1);
    if (sidebar_) sidebar_->setGeometry(whole.left(), whole.top(), LibrarySidebar::width, whole.height());
    const QRect inner = whole.adjusted(columnLeft() - 1, 0, 0, 0);
    if (toolbar_) toolbar_->setGeometry(inner.left(), inner.top(), inner.width(), LibraryToolbar::height);
    if (filterBar_)
        filterBar_->setGeometry(inner.left(), 1 + LibraryToolbar::height + 1, inner.width(), FilterBar::height);
    if (!content_) return;
    const int top = contentTop();
    // QRect::bottom() is the last row inside, so the height needs the + 1; a panel shorter than
    // its bars gives 0, not a negative height.
    content_->setGeometry(inner.left(), top, inner.width(), std::max(0, inner.bottom() + 1 - top));
    // The content lies 1 inside the frame, so its corner radius is 1 smaller, 11. The clip is
    // renewed at each placement.
    clipToRoundedBottom(content_, cornerRadius - 1);
}

void LibraryPanel::resizeEvent(QResizeEvent*) { placeContent(); }

void LibraryPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath frame;
    frame.addRoundedRect(r, cornerRadius, cornerRadius);
    p.fillPath(frame, Theme::panel());
    // The 1-point outline inside the rounded rectangle.
    QPainterPath inside;
    inside.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inside);
    // The lines under the strip and under the filter bar.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int stripLine = 1 + LibraryToolbar::height;
    const int left = columnLeft();
    if (sidebar_) p.fillRect(QRect(left - 1, 1, 1, height() - 2), Theme::stroke);
    p.fillRect(QRect(left, stripLine, width() - 1 - left, 1), Theme::stroke);
    if (filterBar_) p.fillRect(QRect(left, stripLine + 1 + FilterBar::height, width() - 1 - left, 1), Theme::stroke);
}

void LibraryPanel::presentTagEditor() {
    const auto& ids = library_.tagEditorIDs();
    // The sheet stays, with its edits, as long as it is for the same tracks. With a sheet for 1
    // and 2 and the ids changed to 3, the old one is dismissed, and the cleared pointer lets the
    // code below open a new one.
    if (tagEditor_ && (!ids || tagEditor_->ids() != *ids)) {
        tagEditor_->dismiss();
        tagEditor_ = nullptr;
    }
    if (!ids || tagEditor_) return;
    QPointer<LibraryViewModel> library(&library_);
    // However the sheet reports it is done, the ids are cleared, and the next
    // change closes it.
    auto* sheet = new TagEditorView(library_, *ids, [library] {
        if (library && library->tagEditorIDs()) library->tagEditorIDs.modify([](auto& ids) { ids.reset(); });
    }, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    tagEditor_ = sheet;
    sheet->open();
}

void LibraryPanel::presentDuplicates() {
    // With the flag off an open sheet is closed; with it on and a sheet open nothing happens, so
    // repeated library changes do not stack sheets.
    if (!library_.showDuplicates()) {
        if (duplicates_) {
            duplicates_->dismiss();
            duplicates_ = nullptr;
        }
        return;
    }
    if (duplicates_) return;
    // Fresh at each opening; every way out clears the flag, and the next
    // change closes it.
    QPointer<LibraryViewModel> library(&library_);
    auto* sheet = new DuplicatesView(library_, [library] {
        if (library && library->showDuplicates()) library->showDuplicates = false;
    }, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    duplicates_ = sheet;
    sheet->open();
}

void LibraryPanel::presentMessage() {
    // However it closes, the message is done. Over the duplicates sheet
    // while it is open, so it can be answered.
    QWidget* over = duplicates_ ? static_cast<QWidget*>(duplicates_.data()) : this;
    showPlainAlert(alert_, over, QStringLiteral("Library"), library_.message(), [this] {
        // Clearing changes the model again, so it is done only while there is a message.
        if (library_.message()) library_.message = std::nullopt;
    });
}

} // namespace qf
