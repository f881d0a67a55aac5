/*
 * Shows groups of duplicate songs as cards in a dialog and passes the user's clicks to the model,
 * which does the merging. The first show fetches the groups, then rebuildBody drops stale cards,
 * positions the rest, updates the texts and builds the cards near the visible area. A merge may
 * put a question first; its answer goes to the model and rebuildBody runs again. The cards sit at
 * computed positions without a layout, so columnHeight, placeCards and buildVisibleCards must add
 * up the same heights and gaps. Closing is requested through onClose_ and carried out by dismiss.
 */
#include "ZentropeUI/LibraryTools/DuplicatesView.h"

#include "Desktop/Alerts.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/LibraryTools/DuplicatesTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>

namespace qf {

namespace DuplicatesLayout {
// Each row brings the gap above it, so 3 copies need 2 * 10 + 24 + 3 * (4 + 20) = 116. This must
// agree with the margins, spacing and fixed heights the card's constructor sets, or rows get
// squeezed or stretched.
int cardHeight(std::size_t copies) {
    return 2 * cardInset + headingHeight + int(copies) * (cardSpacing + rowHeight);
}
} // namespace DuplicatesLayout

namespace {

using namespace DuplicatesLayout;

// The fields' fixed widths after the ring; the folder takes the rest.
constexpr std::array<int, 8> fieldWidths = {34, 40, 70, 44, 66, 50, 58, 56};
// The first field starts at 6 + 12 + 8 = 26 and the folder at 26 + 418 + 8 * 8 = 508, where 418 is
// the sum of the field widths. paintEvent and folderRect both count from these values.
constexpr int ringWidth = 12, rowSpacing = 8, rowInsetX = 6;

// A line break in a tag or file name would make the drawn text run over several lines in a space
// one line high.
QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// The row is one element: its fields as the name, selected while kept.
class CopyRowAccessible : public QAccessibleWidget {
public:
    explicit CopyRowAccessible(DuplicateCopyRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QString text(QAccessible::Text t) const override {
        auto* row = static_cast<DuplicateCopyRow*>(widget());
        if (t == QAccessible::Name)
            return DuplicatesTexts::rowName(row->track(), row->isKeeper(), row->cueCount(), QDir::homePath());
        if (t == QAccessible::Description) return QStringLiteral("Choose this copy to keep");
        return QAccessibleWidget::text(t);
    }
    // A screen reader learns which copy is kept from the selected flag, read live from the row, so
    // nothing has to be stored here when the keeper changes.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<DuplicateCopyRow*>(widget())->isKeeper();
        return s;
    }
};

// The text must equal the class name in Qt's meta-object, namespace included; after a rename the
// rows would silently fall back to Qt's plain widget interface. Null for other classes leaves them
// to Qt's other factories.
QAccessibleInterface* copyRowFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("qf::DuplicateCopyRow") && object && object->isWidgetType())
        return new CopyRowAccessible(static_cast<DuplicateCopyRow*>(object));
    return nullptr;
}

} // namespace

// ---- copy row ----

DuplicateCopyRow::DuplicateCopyRow(const LibraryTrack& track, std::int64_t cues, bool keeper,
                                   std::function<void()> onChoose, QWidget* parent)
    : QWidget(parent), track_(track), cues_(cues), keeper_(keeper), onChoose_(std::move(onChoose)) {
    // The static's initialiser runs once per process, with the first row, so the factory isn't
    // installed again for later rows.
    static const bool installed = [] {
        QAccessible::installFactory(copyRowFactory);
        return true;
    }();
    (void)installed;
    setFixedHeight(rowHeight);
    setCursor(Qt::PointingHandCursor);
}

// The first eight entries line up by index with fieldWidths, and paintEvent styles some by index
// too; the folder has to stay last. An empty format or bit rate keeps its place here, unlike in
// rowName, so the columns stay aligned.
QStringList DuplicateCopyRow::fields() const {
    const QString path = QString::fromStdString(track_.path);
    return {keeper_ ? QStringLiteral("KEEP") : QStringLiteral("extra"),
            DuplicatesTexts::format(path),
            DuplicatesTexts::bitRate(track_.duration, track_.fileSize),
            TimeFormat::minutes(track_.duration),
            DuplicatesTexts::fileSize(track_.fileSize),
            DuplicatesTexts::cues(cues_),
            DuplicatesTexts::stars(track_.rating),
            DuplicatesTexts::plays(track_.playCount),
            DuplicatesTexts::folder(path, QDir::homePath())};
}

// Starts after the eight fixed fields and takes what is left: a row 800 wide gives 800 - 6 - 508 =
// 286. On a row too narrow for them the width is 0 rather than negative. The tooltip test uses the
// same rectangle as the painting.
QRect DuplicateCopyRow::folderRect() const {
    int x = rowInsetX + ringWidth + rowSpacing;
    for (int w : fieldWidths) x += w + rowSpacing;
    return QRect(x, 0, std::max(0, width() - rowInsetX - x), height());
}

void DuplicateCopyRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (keeper_) {
        QColor tint = Theme::play();
        tint.setAlphaF(0.08f);
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(fill, tint);
    }
    const QColor mark = keeper_ ? Theme::play() : Theme::dimText();
    // The 0.75 inset leaves room for half of the 1.3 pen, so the stroke stays inside the 12 pixel
    // ring.
    const QRectF ring(rowInsetX + 0.75, (height() - ringWidth) / 2.0 + 0.75, ringWidth - 1.5, ringWidth - 1.5);
    p.setPen(QPen(mark, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (keeper_) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(ring.center(), ring.width() * 0.27, ring.width() * 0.27);
    }

    const QStringList f = fields();
    const QRect box = rect().adjusted(0, 3, 0, -3);
    int x = rowInsetX + ringWidth + rowSpacing;
    for (int i = 0; i < int(fieldWidths.size()); ++i) {
        QColor ink = Theme::labelText();
        QFont font = Theme::font(11, Theme::Weight::regular);
        if (i == 0) {
            ink = mark;
            font = Theme::font(9, Theme::Weight::bold);
        } else if (i == 1) {
            font = Theme::font(10, Theme::Weight::semibold);
        } else if (i == 6) {
            // Index 6 holds the stars, or the dash of an unrated copy; both get this ink.
            ink = Theme::warning;
        }
        p.setFont(font);
        p.setPen(ink);
        const QRect cell(x, box.top(), fieldWidths[i], box.height());
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(f[i], Qt::ElideRight, cell.width()));
        x += fieldWidths[i] + rowSpacing;
    }
    const QFont font = Theme::font(11, Theme::Weight::regular);
    p.setFont(font);
    p.setPen(Theme::dimText());
    const QRect folder = folderRect().adjusted(0, 3, 0, -3);
    // Elided in the middle, so both the start of the path and the innermost folder stay readable.
    p.drawText(folder, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(oneLine(f.last()), Qt::ElideMiddle, folder.width()));
}

void DuplicateCopyRow::setKeeper(bool keeper) {
    // Choosing a copy calls this on the whole card's rows; the early return repaints just the ones
    // that changed.
    if (keeper_ == keeper) return;
    keeper_ = keeper;
    update();
}

void DuplicateCopyRow::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which leaves the event unaccepted so that the parent can
    // have it.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (onChoose_) onChoose_();
}

bool DuplicateCopyRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // One widget paints all the fields, so Qt can't tell them apart for tooltips. Over the
        // other fields the tip is hidden explicitly, or the folder's could linger while the
        // pointer stays on the row.
        if (folderRect().contains(help->pos())) QToolTip::showText(help->globalPos(), folderTip(), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- card ----

DuplicateCard::DuplicateCard(const DuplicateGroup& group, TrackID keeper, const std::vector<std::int64_t>& cues,
                             std::function<void(TrackID)> onChoose, std::function<void()> onMerge, QWidget* parent)
    : QWidget(parent) {
    // Named after the first track, not the keeper, so the heading stays put when another copy is
    // chosen. An empty group has an empty heading.
    if (!group.tracks.empty()) heading_ = oneLine(DuplicatesTexts::songName(group.tracks.front()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    column->setSpacing(cardSpacing);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::font(12, Theme::Weight::semibold));
    title->setObjectName(QStringLiteral("duplicateHeading"));
    title->setMinimumWidth(1);
    // With the Ignored policy and a minimum of 1, a long title can't push the Merge button out of
    // the card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label has no final width yet, so the limit is worked out from the sheet's width: 860 -
    // 32 - 20 - 90 = 718, the 90 being held back beside the title. A change to the sheet's fixed
    // width has to be made here as well.
    title->setText(QFontMetrics(title->font()).elidedText(heading_, Qt::ElideRight, 860 - 2 * 16 - 2 * cardInset - 90));
    title->setToolTip(heading_);
    heading->addWidget(title, 1);
    merge_ = new QPushButton(QStringLiteral("Merge"), this);
    merge_->setToolTip(QStringLiteral("Keep the chosen copy and fold the others into it"));
    merge_->setAutoDefault(false);
    merge_->setFixedHeight(headingHeight);
    connect(merge_, &QPushButton::clicked, this, [onMerge] {
        if (onMerge) onMerge();
    });
    heading->addWidget(merge_);
    column->addLayout(heading);
    for (std::size_t i = 0; i < group.tracks.size(); ++i) {
        const LibraryTrack& t = group.tracks[i];
        // A missing cue count shows as 0. The id is copied into the callback because the group is
        // just a reference that may not outlive this constructor.
        auto* row = new DuplicateCopyRow(t, i < cues.size() ? cues[i] : 0, t.id == keeper,
                                         [onChoose, id = t.id] { onChoose(id); }, this);
        rows_.push_back(row);
        column->addWidget(row);
    }
    setFixedHeight(cardHeight(group.tracks.size()));
}

void DuplicateCard::setKeeper(TrackID keeper) {
    // Rows are matched by track id, so an id that isn't in the group leaves no row marked.
    for (auto* row : rows_) row->setKeeper(row->track().id == keeper);
}

void DuplicateCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, Theme::panelRaised());
}

// ---- sheet ----

DuplicatesView::DuplicatesView(LibraryViewModel& library, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), library_(library), onClose_(std::move(onClose)),
      model_([lib = QPointer<LibraryViewModel>(&library)](TrackID keep, const std::vector<TrackID>& remove, bool trash) {
          // The model's merge function holds a guarded pointer: once the library is gone a merge
          // reports failure, and the group stays listed instead of the call reaching a dead
          // object.
          return lib ? lib->mergeDuplicates(keep, remove, trash) : LibraryViewModel::MergeOutcome::failed;
      }) {
    setObjectName(QStringLiteral("duplicatesSheet"));
    setWindowTitle(QStringLiteral("Duplicates"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(860, 560);
    // Qt's own widgets take the theme's inks.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel());
    pal.setColor(QPalette::WindowText, Theme::text());
    pal.setColor(QPalette::Button, Theme::panelRaised());
    pal.setColor(QPalette::ButtonText, Theme::text());
    pal.setColor(QPalette::Base, Theme::panelRaised());
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::Highlight, Theme::play());
    setPalette(pal);
    setAutoFillBackground(true);
    const QColor border = Theme::panelIsLight() ? QColor(0, 0, 0, 60) : QColor(255, 255, 255, 46);
    // Colours are written with their alpha, which the half-transparent border needs. The
    // subtitle's rule names an object, so it outranks the general QLabel colour.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                 " padding: 3px 14px; } QPushButton:disabled { color: %4; }"
                                 " QScrollArea, #duplicatesColumn { background: transparent; }"
                                 " QLabel, QCheckBox { color: %2; } #duplicatesSubtitle { color: %5; }")
                      .arg(pal.color(QPalette::Button).name(QColor::HexArgb), Theme::text().name(QColor::HexArgb),
                           border.name(QColor::HexArgb), Theme::dimText().name(QColor::HexArgb),
                           Theme::labelText().name(QColor::HexArgb)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Duplicates"), this);
    title->setFont(Theme::font(13, Theme::Weight::bold));
    titles->addWidget(title);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    subtitle_->setFont(Theme::font(11, Theme::Weight::regular));
    subtitle_->setObjectName(QStringLiteral("duplicatesSubtitle"));
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    header->addSpacing(12);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, [this] {
        // Only asks for closing; the sheet stays open until dismiss is called.
        if (onClose_) onClose_();
    });
    header->addWidget(done_, 0, Qt::AlignTop);
    outer->addLayout(header);

    auto divider = [this] {
        auto* line = new QWidget(this);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, Theme::stroke);
        line->setPalette(pal);
        return line;
    };
    outer->addWidget(divider());

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // placeCards sizes the column itself, to the full height of all groups. The scroll bar
    // therefore covers the whole list even where no card has been built, and the scroll area must
    // not resize the column.
    scroll_->setWidgetResizable(false);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("duplicatesColumn"));
    scroll_->setWidget(column_);
    // The cards' width follows the viewport's, which changes when the vertical scroll bar comes or
    // goes although the dialog has a fixed size.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleCards(); });
    outer->addWidget(scroll_, 1);
    // Starts without a title, so the first sync finds a difference and puts the proper text in. It
    // shares the stretch with the scroll area, and sync shows one of the two at a time.
    empty_ = new EmptyStateView(EmptyState{QStringLiteral("checkmark.circle"), QString(), QString()}, this);
    outer->addWidget(empty_, 1);

    outer->addWidget(divider());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(12);
    trash_ = new QCheckBox(QStringLiteral("Also move the extra files to the Trash"), this);
    trash_->setFont(Theme::font(12, Theme::Weight::regular));
    trash_->setToolTip(QStringLiteral("Off: the extra copies only leave the library and the files stay where they are. "
                                      "On: the files go to the Trash too (you can put them back from there)."));
    connect(trash_, &QCheckBox::toggled, this, [this](bool on) { model_.trashFiles = on; });
    footer->addWidget(trash_);
    footer->addStretch(1);
    mergeAll_ = new QPushButton(this);
    mergeAll_->setFont(Theme::font(12, Theme::Weight::regular));
    mergeAll_->setAutoDefault(false);
    connect(mergeAll_, &QPushButton::clicked, this, [this] {
        model_.pressMergeAll();
        askMergeAll();
    });
    footer->addWidget(mergeAll_);
    outer->addLayout(footer);
    // Has to come after all the widgets sync touches exist. The model is still empty here, so the
    // empty state is what shows until the groups are fetched.
    sync();
}

void DuplicatesView::showEvent(QShowEvent* event) {
    // Found once, when first shown; later changes wait for the next opening.
    if (!refreshed_) {
        refreshed_ = true;
        model_.refresh(library_.findDuplicates());
        rebuildBody();
    }
    QDialog::showEvent(event);
    // Covers a sheet that is shown again, where the fetch and rebuildBody are skipped.
    buildVisibleCards();
}

void DuplicatesView::dismiss() {
    // Must be set before close(), or closeEvent would ignore the event and run onClose_ instead of
    // closing.
    dismissing_ = true;
    // Taken before closing and guarded, since the owner may be gone by the time it is activated.
    QPointer<QWidget> owner = parentWidget() ? parentWidget()->window() : nullptr;
    close();
    if (owner && owner->isVisible()) owner->activateWindow();
}

void DuplicatesView::reject() {
    // QDialog's own closeEvent calls reject() on a visible dialog, so a dismissal passes through
    // here too. Without this test it would run onClose_ again and the sheet would stay open.
    if (dismissing_) return QDialog::reject();
    if (onClose_) onClose_();
}

void DuplicatesView::closeEvent(QCloseEvent* event) {
    if (dismissing_) return QDialog::closeEvent(event);
    event->ignore();
    if (onClose_) onClose_();
}

bool DuplicatesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeCards();
        buildVisibleCards();
    }
    // The resize is watched, not consumed, so the viewport still handles it.
    return QDialog::eventFilter(watched, event);
}

DuplicateCard* DuplicatesView::card(std::int64_t groupID) const {
    auto it = cards_.find(groupID);
    // Null both for a group whose card isn't built yet and for a card already destroyed, since the
    // map holds guarded pointers.
    return it == cards_.end() ? nullptr : it->second.data();
}

// Groups of 2 and 3 copies give 2 * 16 + 92 + 10 + 116 = 250. The gap counts between cards only,
// and an empty list has height 0, without the insets.
int DuplicatesView::columnHeight() const {
    int h = 2 * columnInset;
    for (std::size_t i = 0; i < model_.groups.size(); ++i)
        h += cardHeight(model_.groups[i].tracks.size()) + (i > 0 ? columnSpacing : 0);
    return model_.groups.empty() ? 0 : h;
}

void DuplicatesView::sync() {
    subtitle_->setText(model_.subtitle());
    mergeAll_->setText(model_.mergeAllTitle());
    mergeAll_->setEnabled(!model_.groups.empty());
    const bool any = !model_.groups.empty();
    scroll_->setVisible(any);
    empty_->setVisible(!any);
    if (!any) {
        const EmptyState state = model_.merged > 0
                                     ? EmptyState{QStringLiteral("checkmark.circle"), QStringLiteral("All tidy"),
                                                  QStringLiteral("Every song is in the library once now.")}
                                     : EmptyState{QStringLiteral("checkmark.circle"), QStringLiteral("No duplicates"),
                                                  QStringLiteral("No song is in your library more than once.")};
        // The title alone tells the two states apart, so the widget is replaced only when the
        // state changes, as when the last group has been merged.
        if (empty_->title() != state.title) {
            auto* fresh = new EmptyStateView(state, this);
            // The layout hands back the old widget's item, which is ours to delete.
            delete static_cast<QVBoxLayout*>(layout())->replaceWidget(empty_, fresh);
            empty_->deleteLater();
            empty_ = fresh;
            // A child created after its parent was shown starts hidden, and the setVisible call
            // above reached the old widget.
            empty_->show();
        }
    }
}

void DuplicatesView::rebuildBody() {
    // The cards of groups that left go; those still listed keep their state.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (!model_.group(it->first)) {
            // A Merge click arrives from a button inside this very card, so the card must outlive
            // the signal; deleteLater waits for the event loop. Erasing the entry at once keeps
            // the later steps from finding it.
            if (it->second) it->second->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // Positions come first, because the column's new height sets the scroll range that
    // buildVisibleCards then reads.
    placeCards();
    sync();
    buildVisibleCards();
}

void DuplicatesView::placeCards() {
    const int width = scroll_->viewport()->width();
    column_->resize(width, columnHeight());
    int y = columnInset;
    for (const auto& g : model_.groups) {
        const int h = cardHeight(g.tracks.size());
        // Unbuilt cards are skipped but y still moves past them, so their space stays reserved and
        // a card built later fits in without moving its neighbours.
        if (auto* c = card(g.id())) c->setGeometry(columnInset, y, width - 2 * columnInset, h);
        y += h + columnSpacing;
    }
}

void DuplicatesView::buildVisibleCards() {
    // Building reads cues from the repository, so nothing is built while the sheet is hidden.
    if (model_.groups.empty() || !isVisible()) return;
    const int viewport = scroll_->viewport()->height();
    const int top = scroll_->verticalScrollBar()->value();
    // Within one viewport of the visible area.
    const int from = top - viewport, to = top + 2 * viewport;
    const int width = scroll_->viewport()->width();
    int y = columnInset;
    for (const auto& g : model_.groups) {
        const int h = cardHeight(g.tracks.size());
        // y only grows from group to group, so nothing further down can be in range.
        if (y > to) break;
        // Existing cards are kept even when far out of view, so scrolling back reads no cues
        // again.
        if (y + h >= from && !card(g.id())) {
            std::vector<std::int64_t> cues;
            for (const auto& t : g.tracks) {
                auto read = library_.repository().cues(t.id);
                ++cueReads_;
                // A failed read counts as no cues, which keeps the counts in step with the tracks
                // by index.
                cues.push_back(read ? std::int64_t(read->size()) : 0);
            }
            // The callbacks run long after this loop, when g may refer to a group that has moved
            // or left the model's list, so they hold the id instead.
            const std::int64_t id = g.id();
            auto* c = new DuplicateCard(
                g, model_.keeper(g), cues,
                [this, id](TrackID track) {
                    model_.choose(id, track);
                    // The card is looked up by id because it doesn't exist yet when this callback
                    // is made.
                    if (auto* c = card(id)) c->setKeeper(track);
                },
                [this, id] {
                    model_.pressMerge(id);
                    // pressMerge either leaves a pending question or has already tried the merge.
                    // In the first case the rebuild waits for the answer.
                    if (model_.pendingTrash) askTrash();
                    else rebuildBody();
                },
                column_);
            c->setGeometry(columnInset, y, width - 2 * columnInset, h);
            // Needed because the column is already visible, and children added later start hidden.
            c->show();
            cards_[id] = c;
        }
        y += h + columnSpacing;
    }
}

void DuplicatesView::askTrash() {
    // The answer is handled through a guarded pointer, in case the sheet has been destroyed by
    // then. A refusal also goes to the model, and the body is rebuilt either way.
    desktop::ask(this, model_.trashQuestion(), [self = QPointer<DuplicatesView>(this)](bool accepted) {
        if (!self) return;
        self->model_.answerTrash(accepted);
        self->rebuildBody();
    });
}

void DuplicatesView::askMergeAll() {
    // pressMergeAll leaves this false when no group is listed, so no question appears for an empty
    // list.
    if (!model_.confirmAll) return;
    desktop::ask(this, model_.mergeAllQuestion(), [self = QPointer<DuplicatesView>(this)](bool accepted) {
        if (!self) return;
        self->model_.answerMergeAll(accepted);
        self->rebuildBody();
    });
}

} // namespace qf
