/*
 * Paints and runs the library's left column: the source rows, the crate list with in-place
 * renaming and file drops, and a foot with the analysis status, the watch folder and two import
 * buttons. The library model holds the selection, the crates and the counts; clicks and menu
 * actions write to the model, its change signal runs sync, and sync writes the state back into the
 * rows. Crate rows turn mouse, key and drag events into calls on the sidebar, which keeps the
 * single rename, drop highlight and rule editor. Positions are worked out by hand: relayout places
 * the column, and placeCrates stacks the crate rows inside the scroll area.
 */
#include "ZentropeUI/Browser/LibrarySidebar.h"
#include "ZentropeUI/Foundation/ThinScrollBars.h"

#include "ZentropeUI/Browser/SidebarActions.h"
#include "ZentropeUI/Browser/SidebarFoot.h"
#include "ZentropeUI/Browser/SidebarTexts.h"
#include "ZentropeUI/Browser/SmartCrateEditor.h"
#include "ZentropeUI/Browser/TrackTable.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <array>
#include <utility>

namespace qf {

// Null while no rule editor is open; newSmartCrate and editSmartCrate test the same pointer to
// keep to one sheet.
SmartCrateEditor* LibrarySidebar::smartEditor() const { return editor_; }

namespace {

// Built on the first call, not at program start, so the font is made once the application is up;
// measuring and painting then share one object.
const QFont& sidebarSectionFont() {
    static const QFont f = Theme::font(10, Theme::Weight::bold);
    return f;
}
const QFont& sidebarCountFont() {
    static const QFont f = Theme::font(11, Theme::Weight::regular);
    return f;
}
const QFont& sidebarHintFont() {
    static const QFont f = Theme::font(11, Theme::Weight::regular);
    return f;
}
// The line height of the section font with 4 above and 4 below; relayout starts the title's text 4
// down to match.
int sectionHeight() { return 4 + QFontMetrics(sidebarSectionFont()).height() + 4; }

// Turns the text into rich text with its special characters escaped: Qt wraps long rich tooltips
// onto several lines, and a crate name holding "<" or "&" shows as typed.
QString sidebarTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

// Painted, measured and returned by hintText from this one string, so the reserved height fits
// what is drawn.
const QString emptyCratesHint = QStringLiteral("Make crates to group tracks for a gig or a style.");
constexpr int sidebarRowSpacing = 2, hintPadX = 12, hintPadY = 4;

// The crate list's content: the rows stacked 2 apart, or the hint.
class CrateListContent : public QWidget {
public:
    using QWidget::QWidget;
    bool showHint = false;
    // Set to placeCrates: the scroll area sizes this widget, so the rows must follow its width
    // from here.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
    void paintEvent(QPaintEvent*) override {
        if (!showHint) return;
        QPainter p(this);
        p.setFont(sidebarHintFont());
        p.setPen(Theme::dimText());
        // The insets match those in hintHeight; if they differed, the text would wrap at another
        // width than the one measured and could be cut off.
        p.drawText(rect().adjusted(hintPadX, hintPadY, -hintPadX, -hintPadY), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   emptyCratesHint);
    }
};

// The height the hint needs at a given panel width. At 210 wide the text wraps within 210 - 24 =
// 186, and 8 is added for the padding above and below. The 10000 is only a roomy limit for the
// measuring, and the lower bound of 1 keeps the wrap width positive in a very narrow panel.
int hintHeight(int width) {
    const QFontMetrics m(sidebarHintFont());
    return m.boundingRect(QRect(0, 0, std::max(1, width - 2 * hintPadX), 10000), Qt::TextWordWrap, emptyCratesHint)
               .height() +
           2 * hintPadY;
}

// The in-place name field: Return commits, Escape cancels, losing the
// focus does neither.
class RenameField : public QLineEdit {
public:
    RenameField(std::function<void()> onCancel, QWidget* parent) : QLineEdit(parent), onCancel_(std::move(onCancel)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Accepted here so that Escape does not travel on to the parent widgets, where it could
        // close or cancel something else.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            // Leads to cancelRename and closeField, which drop this very field; it is deleted only
            // later, so returning from here is still valid, but nothing more should be done with
            // it.
            if (onCancel_) onCancel_();
            return;
        }
        // Return goes through the base class, which emits returnPressed; openField connects that
        // to commitRename.
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> onCancel_;
};

} // namespace

// ---------------------------------------------------------------- rows

SidebarRow::SidebarRow(LibrarySidebar& sidebar, QWidget* parent) : QWidget(parent), sidebar_(sidebar) {
    setFocusPolicy(Qt::NoFocus);
}

// An empty count draws no number, while a count of 0 is drawn as "0".
void SidebarRow::setLook(const QString& title, const QString& iconId, std::optional<std::int64_t> count,
                         bool selected) {
    // sync calls this for every row on each library change, so a row whose look is the same must
    // not repaint.
    if (title == title_ && iconId == iconId_ && count == count_ && selected == selected_) return;
    title_ = title;
    iconId_ = iconId;
    count_ = count;
    selected_ = selected;
    setAccessibleName(title);
    update();
}

QColor SidebarRow::titleColor() const { return selected_ ? Theme::text() : Theme::labelText(); }

QFont SidebarRow::titleFont() const {
    return Theme::font(12, selected_ ? Theme::Weight::semibold : Theme::Weight::regular);
}

QRectF SidebarRow::backRect() const { return QRectF(outside, 0, std::max(0, width() - 2 * outside), height); }

// The space between the icon and the count. A wider count takes its width and one gap off the
// right end, so the title never runs under the number. The painted title and the rename field both
// use this rectangle.
QRect SidebarRow::titleRect() const {
    const int left = outside + padding + iconWidth + gap;
    int right = width() - outside - padding;
    if (count_) right -= QFontMetrics(sidebarCountFont()).horizontalAdvance(QString::number(*count_)) + gap;
    return QRect(left, 0, std::max(0, right - left), height);
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the row counts, so a press can be called off by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
        onClick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF back = backRect();
    QPainterPath shape;
    shape.addRoundedRect(back, 6, 6);
    // The drop highlight goes before the selection fill, so a selected crate still shows that it
    // would take the files.
    if (isDropTarget()) {
        QColor fill = Theme::deckA();
        fill.setAlphaF(0.3f);
        p.fillPath(shape, fill);
        QPainterPath border;
        // A 1-point line is drawn centred on its path; moving the path in by half a point, with
        // the radius cut from 6 to 5.5, keeps the whole line inside the fill.
        border.addRoundedRect(back.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
        p.setPen(QPen(Theme::deckA(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(border);
    } else if (selected_) {
        p.fillPath(shape, Theme::panelRaised());
    }
    const QColor ink = titleColor();
    drawIcon(p, iconId_, QRectF(outside + padding, (height - iconWidth) / 2.0, iconWidth, iconWidth).adjusted(1, 1, -1, -1),
             ink);
    if (count_) {
        p.setFont(sidebarCountFont());
        p.setPen(Theme::dimText());
        p.drawText(QRectF(0, 0, width() - outside - padding, height), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(*count_));
    }
    // The rename field has a transparent background, so a title painted under it would show
    // through the text being typed.
    if (auto* crate = qobject_cast<const CrateRow*>(this); crate && crate->field()) return;
    const QFont font = titleFont();
    p.setFont(font);
    p.setPen(ink);
    const QRect r = titleRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(title_, Qt::ElideRight, r.width()));
}

CrateRow::CrateRow(LibrarySidebar& sidebar, const Crate& crate, QWidget* parent)
    : SidebarRow(sidebar, parent), crate_(crate) {
    setAcceptDrops(true);
    clickTimer_.setSingleShot(true);
    // A single click selects only when this timer runs out. The id is read at that moment, and the
    // timer is a member, so it cannot fire after the row is gone.
    connect(&clickTimer_, &QTimer::timeout, this, [this] { sidebar_.select(LibrarySidebar::Item::crate(crate_.id)); });
}

void CrateRow::setCrate(const Crate& crate, std::int64_t count, bool selected) {
    // The constructor already copies the crate, so the first call finds no difference; the test
    // for an empty tooltip is what makes the first one.
    if (crate != crate_ || toolTip().isEmpty()) setToolTip(sidebarTip(SidebarTexts::crateHelp(crate)));
    // Keeps the name as stored: startRename takes its text from here, and only the title shown has
    // its line breaks replaced.
    crate_ = crate;
    // A line break in a name shows as a blank on its one line.
    QString name = QString::fromStdString(crate.name);
    for (QChar& c : name)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    setLook(name, crate.isSmart() ? QStringLiteral("gearshape") : QStringLiteral("shippingbox"), count, selected);
}

bool CrateRow::isDropTarget() const { return sidebar_.dropTargetCrate() == crate_.id; }

// Opens the name field over the title, or reuses it when this row is already being renamed, in
// which case the text starts over. The sidebar holds the edited name; the field only reports what
// is typed.
void CrateRow::openField(const QString& text) {
    if (!field_) {
        field_ = new RenameField([this] { sidebar_.cancelRename(); }, this);
        field_->setFrame(false);
        field_->setPlaceholderText(QStringLiteral("Crate name"));
        field_->setFont(titleFont());
        field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        QPalette pal = field_->palette();
        pal.setColor(QPalette::Text, Theme::text());
        field_->setPalette(pal);
        // textEdited fires for the user's typing but not for setText below, so startRename has to
        // set the starting name itself.
        connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { sidebar_.setEditingName(t); });
        connect(field_, &QLineEdit::returnPressed, this, [this] { sidebar_.commitRename(); });
    }
    field_->setText(text);
    // Places the field at once, since no real resize is coming; the handler does not use its
    // event, so null is fine.
    resizeEvent(nullptr);
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
    update();
}

void CrateRow::closeField() {
    if (!field_) return;
    // Closed from inside the field's own signal: deleted once it returns.
    field_->hide();
    field_->deleteLater();
    // Cleared now, ahead of the deletion, so paintEvent draws the title again and a later
    // openField makes a new field.
    field_ = nullptr;
    update();
}

void CrateRow::resizeEvent(QResizeEvent*) {
    if (!field_) return;
    const QRect r = titleRect();
    // One point further left than the painted title, with the right edge unchanged, and 20 high,
    // centred in the row.
    field_->setGeometry(r.left() - 1, (height - 20) / 2, r.width() + 1, 20);
}

void CrateRow::mousePressEvent(QMouseEvent* event) {
    // A press starts a new click: only the release right after a double click is its end.
    swallowRelease_ = false;
    QWidget::mousePressEvent(event);
}

// Qt sends a double click as press, release, double click, release. The first release starts the
// timer, the double click stops it and sets the flag, and the second release is swallowed here;
// without the flag it would start the timer again and select the crate after all.
void CrateRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && std::exchange(swallowRelease_, false)) return;
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Waits for a second click: a double click never also selects.
        clickTimer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CrateRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button counts; a double click with another button leaves the waiting selection
    // alone.
    if (event->button() != Qt::LeftButton) return;
    clickTimer_.stop();
    swallowRelease_ = true;
    if (crate_.isSmart())
        sidebar_.editSmartCrate(crate_.id);
    else
        sidebar_.startRename(crate_.id);
}

void CrateRow::contextMenuEvent(QContextMenuEvent* event) { sidebar_.openCrateMenu(crate_.id, event->globalPos()); }

void CrateRow::dragEnterEvent(QDragEnterEvent* event) {
    // Smart crates take no files, and neither does a drag without local files. An ignored enter
    // also leaves the highlight unset.
    if (crate_.isSmart() || localFileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    sidebar_.dragEntered(crate_.id);
}

void CrateRow::dragMoveEvent(QDragMoveEvent* event) {
    // The same test as on entering, since accepting or ignoring is settled again for each move;
    // the highlight needs no work here because dragEntered has set it.
    if (crate_.isSmart() || localFileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void CrateRow::dragLeaveEvent(QDragLeaveEvent*) { sidebar_.dragLeft(crate_.id); }

void CrateRow::dropEvent(QDropEvent* event) {
    // Read and tested again at the drop, so that the sidebar is handed only local paths and at
    // least one of them.
    const QList<QUrl> urls = localFileUrls(event->mimeData());
    if (crate_.isSmart() || urls.isEmpty()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile());
    event->acceptProposedAction();
    sidebar_.dropped(crate_.id, paths);
}

// ---------------------------------------------------------------- sidebar

LibrarySidebar::LibrarySidebar(LibraryViewModel& library, std::function<void()> onImportFolder,
                               std::function<void()> onWatchFolder, DisplaySettings& display, QWidget* parent)
    : QWidget(parent), library_(library), onImportFolder_(std::move(onImportFolder)),
      onWatchFolder_(std::move(onWatchFolder)), display_(display) {
    setObjectName(QStringLiteral("librarySidebar"));
    setFocusPolicy(Qt::NoFocus);

    struct Source {
        Item item;
        const char* title;
        const char* icon;
        const char* tip;
    };
    // The order here is the order on screen: relayout stacks the rows as they were added. A null
    // tip leaves the row without a tooltip.
    const Source sources[] = {
        {Item::allTracks(), "All Tracks", "music.note.list", nullptr},
        {Item::recentlyAdded(), "Recently Added", "clock", nullptr},
        {Item::history(), "History", "clock.arrow.circlepath",
         "Every track you played, night by night, with tracklist export"},
        {Item::needsAttention(), "Needs Attention", "exclamationmark.triangle",
         "Tracks that couldn\u2019t be analyzed or have no detectable beat"},
    };
    for (const Source& s : sources) {
        auto* row = new SidebarRow(*this, this);
        row->setLook(QString::fromUtf8(s.title), QString::fromUtf8(s.icon), std::nullopt, false);
        if (s.tip) row->setToolTip(sidebarTip(QString::fromUtf8(s.tip)));
        // Copied for the click handler, which outlives this loop and the local array.
        const Item item = s.item;
        row->onClick = [this, item] { select(item); };
        libraryRows_.emplace_back(item, row);
    }

    plus_ = new SidebarGlyphButton(QStringLiteral("plus"), 11, [] { return Theme::labelText(); }, this);
    plus_->setToolTip(QStringLiteral("New crate"));
    plus_->setAccessibleName(QStringLiteral("New crate"));
    connect(plus_, &QAbstractButton::clicked, this, &LibrarySidebar::openPlusMenu);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
    // The scroll area gives the content its own width and at least its minimum height; placeCrates
    // sets that minimum, and scrolling starts once it is taller than the view.
    list_->setWidgetResizable(true);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    auto* content = new CrateListContent();
    content->setAutoFillBackground(false);
    content->onResize = [this] { placeCrates(); };
    // Must be set before setWidget: that call can resize the content, and the resize runs
    // placeCrates, which reads this pointer.
    listContent_ = content;
    list_->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turns it on; the sidebar's fill shows through

    status_ = new AnalysisStatusView(library_, this);
    watch_ = new WatchFolderRow(library_, [this] {
        if (onWatchFolder_) onWatchFolder_();
    }, this);
    folder_ = new PillButton(QStringLiteral("Folder"), this);
    folder_->setGlyph(QStringLiteral("folder.badge.plus"));
    folder_->setToolTip(QStringLiteral("Import a folder of music (Ctrl+Shift+O)"));
    connect(folder_, &QAbstractButton::clicked, this, [this] {
        if (onImportFolder_) onImportFolder_();
    });
    music_ = new PillButton(QStringLiteral("Music"), this);
    music_->setGlyph(QStringLiteral("music.note.house"));
    music_->setToolTip(QStringLiteral("Import the songs listed in the exported music library"));
    // The hook is looked up at the click, so it can be set after construction; while it is empty,
    // the library's own import runs.
    connect(music_, &QAbstractButton::clicked, this, [this] {
        if (importFromMusicApp)
            importFromMusicApp();
        else
            library_.importFromMusicApp();
    });

    connect(&library_, &ObservableObject::changed, this, &LibrarySidebar::sync);
    // The first fill of counts, crates and selection. It comes last because sync uses the status
    // and watch views made above.
    sync();
}

// The editor is a child of the window, not of this widget, so Qt would not delete it along with
// the sidebar, and its callback would be left pointing at a sidebar that is gone.
LibrarySidebar::~LibrarySidebar() {
    // The sheet belongs to this sidebar's opening; it goes with it.
    if (editor_) delete editor_.data();
}

// Writes only to the model; the rows take on the new selection in sync.
void LibrarySidebar::select(const Item& item) { library_.sidebar = item; }

void LibrarySidebar::newCrate() {
    const auto crate = SidebarActions::newCrate(library_);
    if (!crate) return;
    // The new crate needs its row before renaming can start, as startRename does nothing for an id
    // without one.
    syncCrates();
    startRename(crate->id);
    editingName_ = QString::fromStdString(crate->name);
}

void LibrarySidebar::newSmartCrate() {
    if (editor_) return;
    smartEditor_ = SmartCrateDraft::newCrate();
    // The outcome comes back through editorDone, with no id when there is no crate to report.
    editor_ = new SmartCrateEditor(library_, *smartEditor_, display_, [this](auto id) { editorDone(id); }, window());
    editor_->open();
}

void LibrarySidebar::editSmartCrate(CrateID id) {
    if (editor_) return;
    const auto& crates = library_.crates();
    // Looked up in the model by id, so a request for a crate deleted in the meantime ends quietly.
    auto it = std::find_if(crates.begin(), crates.end(), [&](const Crate& c) { return c.id == id; });
    if (it == crates.end()) return;
    smartEditor_ = SmartCrateDraft::editing(*it);
    editor_ = new SmartCrateEditor(library_, *smartEditor_, display_, [this](auto done) { editorDone(done); }, window());
    editor_->open();
}

// Runs from inside the editor's own callback, so the sheet is hidden and deleted later, not on the
// spot. Clearing the pointer at once lets another editor open.
void LibrarySidebar::editorDone(std::optional<CrateID> crate) {
    SidebarActions::editorDone(library_, crate);
    smartEditor_.reset();
    if (editor_) {
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
    }
}

void LibrarySidebar::startRename(CrateID id) {
    CrateRow* row = crateRow(id);
    if (!row) return;
    // Only one at a time: another rename's text is dropped.
    if (editingCrate_ && *editingCrate_ != id)
        if (CrateRow* old = crateRow(*editingCrate_)) old->closeField();
    // Set before any typing, so that Return on an untouched field commits the old name and not the
    // text of an earlier rename.
    editingName_ = QString::fromStdString(row->crate().name);
    editingCrate_ = id;
    row->openField(editingName_);
}

void LibrarySidebar::commitRename() {
    if (!editingCrate_) return;
    // Both are copied first because cancelRename clears the edited id. The field is closed before
    // the model is told, so a sync that follows the renaming finds no rename open.
    const CrateID id = *editingCrate_;
    const QString name = editingName_;
    cancelRename();
    // The model trims and ignores an empty or unchanged name.
    library_.renameCrate(id, name);
}

void LibrarySidebar::cancelRename() {
    if (!editingCrate_) return;
    if (CrateRow* row = crateRow(*editingCrate_)) row->closeField();
    editingCrate_.reset();
}

void LibrarySidebar::deleteCrate(CrateID id) { library_.deleteCrate(id); }

// Holds in either order of events: with crate 3 lit, entering 5 moves the highlight and repaints
// both rows, and a late leave from 3 is then ignored by dragLeft because the target is 5.
void LibrarySidebar::dragEntered(CrateID id) {
    if (dropTargetCrate_ == id) return;
    const CrateID old = dropTargetCrate_.value_or(0);
    dropTargetCrate_ = id;
    if (CrateRow* row = crateRow(old)) row->update();
    if (CrateRow* row = crateRow(id)) row->update();
}

void LibrarySidebar::dragLeft(CrateID id) {
    if (dropTargetCrate_ != id) return;
    dropTargetCrate_.reset();
    if (CrateRow* row = crateRow(id)) row->update();
}

void LibrarySidebar::dropped(CrateID id, const QStringList& paths) {
    // Qt sends no leave after a drop.
    dragLeft(id);
    library_.addFiles(paths, id);
}

void LibrarySidebar::openPlusMenu() {
    if (plusMenu_) plusMenu_->close();
    auto* menu = new QMenu(this);
    // popup returns at once and the menu outlives this call, so it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("New Crate")), &QAction::triggered, this, &LibrarySidebar::newCrate);
    connect(menu->addAction(QStringLiteral("New Smart Crate\u2026")), &QAction::triggered, this,
            &LibrarySidebar::newSmartCrate);
    plusMenu_ = menu;
    menu->popup(plus_->mapToGlobal(QPoint(0, plus_->height())));
}

// The actions capture the id and not the row: while the menu is open a sync may remove the row,
// and the id is simply looked up again when an action is chosen.
void LibrarySidebar::openCrateMenu(CrateID id, QPoint globalPos) {
    CrateRow* row = crateRow(id);
    if (!row) return;
    if (crateMenu_) crateMenu_->close();
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (row->crate().isSmart())
        connect(menu->addAction(QStringLiteral("Edit Rules\u2026")), &QAction::triggered, this,
                [this, id] { editSmartCrate(id); });
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this, [this, id] { startRename(id); });
    QAction* remove = menu->addAction(QStringLiteral("Delete Crate"));
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this, id] { deleteCrate(id); });
    crateMenu_ = menu;
    menu->popup(globalPos);
}

// Tests isHidden, not isVisible: a row counts as present unless it was hidden itself, so the
// answer also holds before the sidebar is on screen.
QList<SidebarRow*> LibrarySidebar::libraryRows() const {
    QList<SidebarRow*> out;
    for (const auto& [item, row] : libraryRows_)
        if (!row->isHidden()) out.push_back(row);
    return out;
}

SidebarRow* LibrarySidebar::libraryRow(const Item& item) const {
    for (const auto& [i, row] : libraryRows_)
        if (i == item && !row->isHidden()) return row;
    return nullptr;
}

QList<CrateRow*> LibrarySidebar::crateRows() const { return QList<CrateRow*>(crateRows_.begin(), crateRows_.end()); }

CrateRow* LibrarySidebar::crateRow(CrateID id) const {
    for (CrateRow* row : crateRows_)
        if (row->crate().id == id) return row;
    return nullptr;
}

// The cast holds because the constructor makes this widget as a CrateListContent and sets it
// nowhere else in this code.
bool LibrarySidebar::isHintShown() const { return static_cast<CrateListContent*>(listContent_)->showHint; }
QString LibrarySidebar::hintText() const { return isHintShown() ? emptyCratesHint : QString(); }

void LibrarySidebar::sync() {
    const Item selected = library_.sidebar();
    for (auto& [item, row] : libraryRows_) {
        std::optional<std::int64_t> count;
        if (item.kind == Item::Kind::allTracks) count = std::int64_t(library_.tracks().size());
        if (item.kind == Item::Kind::needsAttention) {
            const std::int64_t n = library_.needsAttentionCount();
            count = n;
            // Hidden while nothing needs attention; the selection stays.
            row->setVisible(n >= 1);
        }
        // Title and icon are passed back unchanged; only the count and the selection can differ.
        row->setLook(row->title(), row->iconId(), count, selected == item);
    }
    syncCrates();
    status_->sync();
    watch_->sync();
    // Laid out again only when a part's height or a row comes or goes:
    // analysis results arrive one by one.
    const std::array<int, 3> shape = {int(libraryRows().size()), int(crateRows_.size()), status_->contentHeight()};
    // With 5 crates and no status, going from 0 to 2 tracks needing attention turns {3, 5, 0} into
    // {4, 5, 0} and lays out again; going from 2 to 7 changes only the number. One crate swapped
    // for another leaves the shape equal, which is fine because syncCrates has already placed the
    // rows.
    if (shape != laidOutShape_) relayout();
}

// Matches rows to crates by id and follows the model's order, keeping existing widgets so that an
// open name field or a pending click survives. With rows 1, 2, 3 and crates 3, 1, 4, rows 3 and 1
// are reused, 4 is made, and 2 stays in the old list to be removed.
void LibrarySidebar::syncCrates() {
    const Item selected = library_.sidebar();
    std::vector<CrateRow*> rows;
    std::vector<CrateRow*> old = crateRows_;
    for (const Crate& crate : library_.crates()) {
        auto it = std::find_if(old.begin(), old.end(), [&](CrateRow* r) { return r->crate().id == crate.id; });
        CrateRow* row = nullptr;
        if (it != old.end()) {
            row = *it;
            old.erase(it);
        } else {
            row = new CrateRow(*this, crate, listContent_);
            // A child added to a parent already on screen stays hidden until shown.
            row->show();
        }
        row->setCrate(crate, library_.count(crate.id), selected == Item::crate(crate.id));
        rows.push_back(row);
    }
    crateRows_ = std::move(rows);
    // A crate gone takes its name field and its highlight with it.
    for (CrateRow* row : old) {
        if (editingCrate_ == row->crate().id) editingCrate_.reset();
        if (dropTargetCrate_ == row->crate().id) dropTargetCrate_.reset();
        row->hide();
        // Deleted later because this can run from one of the row's own events, such as a drop that
        // changes the library.
        row->deleteLater();
    }
    auto* content = static_cast<CrateListContent*>(listContent_);
    content->showHint = crateRows_.empty();
    // Called directly, since sync skips relayout when the number of rows is unchanged, even if
    // their order is not.
    placeCrates();
    content->update();
}

void LibrarySidebar::placeCrates() {
    const int w = listContent_->width();
    int y = 0;
    for (CrateRow* row : crateRows_) {
        row->setGeometry(0, y, w, SidebarRow::height);
        y += SidebarRow::height + sidebarRowSpacing;
    }
    // The loop leaves one spacing after the last row, which is taken off again: three rows need
    // three heights plus 4.
    const int needed = crateRows_.empty() ? hintHeight(w) : y - sidebarRowSpacing;
    // A new minimum can resize the content and so call this method again; setting it only when it
    // differs ends that after one more pass.
    if (listContent_->minimumHeight() != needed) listContent_->setMinimumHeight(needed);
}

void LibrarySidebar::resizeEvent(QResizeEvent*) { relayout(); }

// One column from the top: 8, "LIBRARY", the rows 2 apart, 10, the crates'
// header, the list taking what is left; the foot from the bottom. In a
// short panel the list gives way first, to nothing; the foot stays whole.
void LibrarySidebar::relayout() {
    // Recorded on every layout, resizes included, so sync compares against what is really on
    // screen.
    laidOutShape_ = {int(libraryRows().size()), int(crateRows_.size()), status_->contentHeight()};
    const int w = QWidget::width(), h = height();
    const int titleH = sectionHeight();
    const int textH = QFontMetrics(sidebarSectionFont()).height();
    int y = 8;
    libraryTitle_ = QRect(12, y + 4, std::max(0, w - 24), textH);
    y += titleH + sidebarRowSpacing;
    for (auto& [item, row] : libraryRows_) {
        // A hidden row takes no space, so the crates' header moves up by one row.
        if (row->isHidden()) continue;
        row->setGeometry(0, y, w, SidebarRow::height);
        y += SidebarRow::height + sidebarRowSpacing;
    }
    // The loop has already left 2 after the last row, so 8 more makes the gap of 10.
    y += 10 - sidebarRowSpacing;
    const QSize plus = plus_->sizeHint();
    // The header is as tall as the taller of the title and the button, and both are centred in it.
    const int headerH = std::max(titleH, plus.height());
    cratesTitle_ = QRect(12, y + (headerH - textH) / 2, std::max(0, w - 24 - plus.width()), textH);
    plus_->setGeometry(w - 8 - plus.width(), y + (headerH - plus.height()) / 2, plus.width(), plus.height());
    y += headerH + sidebarRowSpacing;
    const int listTop = y;

    const int statusH = status_->contentHeight();
    const int importH = 6 + 30 + 6;
    const int watchH = 4 + WatchFolderRow::height;
    // The status adds its height and a gap only while it has something to show.
    const int footH = (statusH > 0 ? statusH + sidebarRowSpacing : 0) + watchH + sidebarRowSpacing + importH;
    // The list gets what is left between its top and the foot. With a height of 600, a foot of 100
    // and the list at 200, it is 600 - 100 - 2 - 200 = 298 high, and the foot starts at 200 + 298
    // + 2 = 500, exactly 100 from the bottom. Below zero it is held at 0 and hidden, and the foot
    // follows right under the header.
    const int listH = std::max(0, h - footH - sidebarRowSpacing - listTop);
    list_->setGeometry(0, listTop, w, listH);
    list_->setVisible(listH > 0);
    int footY = listTop + listH + sidebarRowSpacing;
    status_->setVisible(statusH > 0);
    status_->setGeometry(0, footY, w, statusH);
    if (statusH > 0) footY += statusH + sidebarRowSpacing;
    watch_->setGeometry(12, footY + 4, std::max(0, w - 24), WatchFolderRow::height);
    footY += watchH + sidebarRowSpacing;
    // Two equal buttons with 8 at each side and 6 between them: at 210 wide each gets (210 - 16 -
    // 6) / 2 = 94, standing at 8 and at 108.
    const int buttonW = std::max(0, (w - 16 - 6) / 2);
    folder_->setGeometry(8, footY + 6, buttonW, 30);
    music_->setGeometry(8 + buttonW + 6, footY + 6, buttonW, 30);
    clipToRoundedRect(this, 11);
    update();
}

void LibrarySidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This fill is also the background of the crate list, whose scroll area, viewport and content
    // do not fill their own.
    p.fillRect(rect(), Theme::panel());
    p.setFont(sidebarSectionFont());
    p.setPen(Theme::dimText());
    p.drawText(libraryTitle_, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LIBRARY"));
    p.drawText(cratesTitle_, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CRATES"));
}

} // namespace qf
