/*
 * Builds and runs the sheet in which the user edits the tags of one or more tracks. The
 * constructor lays out a row for each tag field, and load fills the rows from the library's
 * current tracks. User changes go through edited into state_, from which refreshState derives the
 * placeholders and whether Save is enabled. save turns state_ into a single editTags call for the
 * tracks still in the library. Cancel, Escape, the close button and Save ask to close through
 * onClose_; the sheet itself goes away through dismiss, which sets dismissing_ so that reject and
 * closeEvent let the close pass.
 */
#include "ZentropeUI/Browser/TagEditorView.h"

#include "ZentropeUI/Browser/TrackTable.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qf {

namespace {

constexpr int columnSpacing = 10, rowSpacing = 8, editorSpacing = 6, yearWidth = 80;
constexpr int commentMinLines = 2, commentMaxLines = 4;

// Formats a colour for a style sheet, with alpha as a fraction: an alpha of 60 becomes 60/255,
// written 0.235. QString::number ignores the user's locale, so the decimal mark stays a point and
// can't be taken for a separator.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// One line of tertiary text, shortened in the middle when it doesn't fit.
class MiddleElidedText : public QWidget {
public:
    explicit MiddleElidedText(QWidget* parent) : QWidget(parent) {
        setFont(Theme::font(11, Theme::Weight::regular));
        // The horizontal hint is ignored, so a long file name can't widen the sheet. The height
        // has to be set by hand, since a plain QWidget has no size hint of its own.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font()).height());
    }
    void setText(const QString& text) {
        // refreshHeader runs on every library change, so an unchanged name returns here without a
        // repaint.
        if (text == text_) return;
        text_ = text;
        // Painted text is invisible to assistive tools; the accessible name carries it, in full
        // length.
        setAccessibleName(text);
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Theme::dimText());
        // The text is shortened at paint time for the current width, so text_ and text() keep the
        // whole name.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    QString text_;
};

// The Genre field's menu button: a circled down-chevron, no arrow, no border.
class GenreButton : public QToolButton {
public:
    explicit GenreButton(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setPopupMode(QToolButton::InstantPopup);
        // Without focus the button stays out of the Tab order, and a click leaves the keyboard in
        // the field being edited.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                     "QToolButton::menu-indicator { image: none; width: 0; }"));
    }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    // This replaces the style's own painting, so the change of ink while pressed is the button's
    // only visible feedback.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor ink = isDown() ? Theme::text() : Theme::labelText();
        drawIcon(p, u"chevron.down.circle", QRectF(1, 1, width() - 2, height() - 2), ink);
    }
};

} // namespace

// The sheet keeps ids, not tracks, and looks them up again each time, so tracks that leave the
// library drop out of the header and of the save.
TagEditorView::TagEditorView(LibraryViewModel& library, std::vector<std::int64_t> ids, std::function<void()> onClose,
                             QWidget* parent)
    : QDialog(parent), library_(&library), ids_(std::move(ids)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("tagEditor"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    setFixedWidth(sheetWidth);

    // Qt's own widgets take the theme's inks.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel());
    pal.setColor(QPalette::WindowText, Theme::text());
    pal.setColor(QPalette::Base, Theme::panelIsLight() ? QColor(255, 255, 255) : QColor(0, 0, 0, 90));
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::dimText());
    pal.setColor(QPalette::Button, Theme::panelRaised());
    pal.setColor(QPalette::ButtonText, Theme::text());
    pal.setColor(QPalette::Highlight, Theme::deckA());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    const QColor border = Theme::panelIsLight() ? QColor(0, 0, 0, 60) : QColor(255, 255, 255, 46);
    const QString fieldStyle = QStringLiteral("border: 1px solid %1; border-radius: 5px; padding: 3px 5px;"
                                              " background: %2; color: %3;")
                                   .arg(rgba(border), rgba(pal.color(QPalette::Base)), rgba(Theme::text()));
    // The disabled rule comes last because it weighs the same as the default rule, and the later
    // one wins: a disabled Save looks disabled although it is the default button.
    const QString buttonStyle =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 4px 14px; }"
                       "QPushButton:default { background: %4; color: white; border-color: %4; }"
                       "QPushButton:disabled { background: %1; color: %5; border-color: %3; }")
            .arg(rgba(Theme::panelRaised()), rgba(Theme::text()), rgba(border), rgba(Theme::deckA()),
                 rgba(Theme::dimText()));
    // Within a rule the later padding wins, so the comment box gets 0 1px in place of the 3px 5px
    // in fieldStyle.
    setStyleSheet(QStringLiteral("QLineEdit { %1 } QPlainTextEdit { %1 padding: 0 1px; } ").arg(fieldStyle) +
                  buttonStyle);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(regionSpacing);
    // The layout keeps the sheet at its size hint, so the height follows the comment box and the
    // file name line as they change. The note and the file name have a fixed width of sheetWidth
    // less both paddings, which holds the hint at the sheet's width.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // The header: the title, and for one track its file name right under it.
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    title_ = new PaintedText(QString(), Theme::font(13, Theme::Weight::bold), [] { return Theme::text(); },
                             Qt::AlignLeft | Qt::AlignVCenter, this);
    title_->setObjectName(QStringLiteral("tagEditorTitle"));
    header->addWidget(title_);
    fileName_ = new MiddleElidedText(this);
    fileName_->setObjectName(QStringLiteral("tagEditorFileName"));
    fileName_->setFixedWidth(sheetWidth - 2 * padding);
    header->addWidget(fileName_);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(columnSpacing);
    grid->setVerticalSpacing(rowSpacing);
    const QFont fieldFont = Theme::font(12, Theme::Weight::regular);
    int row = 0;
    for (Field f : TagEditing::fields) {
        auto* label = new PaintedText(TagEditing::label(f), Theme::font(12, Theme::Weight::regular),
                                      [] { return Theme::labelText(); }, Qt::AlignRight | Qt::AlignVCenter, this);
        auto* line = new QHBoxLayout;
        line->setSpacing(editorSpacing);
        if (f == Field::comment) {
            comment_ = new QPlainTextEdit(this);
            comment_->setObjectName(QStringLiteral("tag.Comment"));
            comment_->setAccessibleName(TagEditing::label(f));
            comment_->setFont(fieldFont);
            comment_->setTabChangesFocus(true);
            comment_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            comment_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // The filter sees Return before the box does, which would otherwise insert a line
            // break.
            comment_->installEventFilter(this);
            // textChanged also fires for text set by code, hence the loading_ check. The height is
            // fitted in both cases.
            connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
                fitComment();
                if (!loading_) edited(Field::comment, comment_->toPlainText());
            });
            line->addWidget(comment_, 1);
            grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        } else {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("tag.") + TagEditing::label(f));
            edit->setAccessibleName(TagEditing::label(f));
            edit->setFont(fieldFont);
            // textEdited fires for the user's typing and not for setText, so load needs no guard
            // for the line edits.
            connect(edit, &QLineEdit::textEdited, this, [this, f](const QString& text) { edited(f, text); });
            fields_[f] = edit;
            if (f == Field::year) {
                edit->setFixedWidth(yearWidth);
                line->addWidget(edit);
                line->addStretch(1);
            } else {
                line->addWidget(edit, 1);
            }
            // For the other fields the list is empty, so they get no button; neither does Genre in
            // a library without known genres. The list is read once, when the sheet is built.
            const auto genres = f == Field::genre ? library.knownGenres() : std::vector<std::string>();
            if (!genres.empty()) {
                auto* button = new GenreButton(this);
                button->setObjectName(QStringLiteral("genreMenu"));
                button->setToolTip(QStringLiteral("Pick a genre already in your library"));
                button->setAccessibleName(QStringLiteral("Pick a genre already in your library"));
                auto* menu = new QMenu(button);
                TrackTable::styleMenu(*menu);
                for (std::size_t i = 0; i < genres.size() && i < std::size_t(genreMenuLimit); ++i) {
                    const QString genre = QString::fromStdString(genres[i]);
                    QString text = genre;
                    // A single & would mark a shortcut letter in a menu, so "R&B" is passed as
                    // "R&&B" and shows as "R&B". replace changes text in place; genre stays
                    // unescaped for the handler.
                    QAction* a = menu->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
                    connect(a, &QAction::triggered, this, [this, edit, genre] {
                        // setText doesn't emit textEdited, so the pick has to be reported by hand
                        // to mark the field touched.
                        edit->setText(genre);
                        edited(Field::genre, genre);
                    });
                }
                button->setMenu(menu);
                genreButton_ = button;
                line->addWidget(button, 0, Qt::AlignVCenter);
            }
            grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addLayout(line, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* note = new QLabel(QStringLiteral("Changes are saved in your library. The music files themselves aren\u2019t changed."),
                            this);
    note->setObjectName(QStringLiteral("tagEditorNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(Theme::font(11, Theme::Weight::regular));
    QPalette notePal = note->palette();
    notePal.setColor(QPalette::WindowText, Theme::dimText());
    note->setPalette(notePal);
    note->setFixedWidth(sheetWidth - 2 * padding);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog are auto-default, so a focused Cancel would otherwise take over Return
    // from Save.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &TagEditorView::save);
    for (QPushButton* b : {cancel_, save_}) {
        b->setFont(Theme::font(12, Theme::Weight::regular));
        b->setMinimumWidth(76);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    // This must come after all the widgets exist, since load writes to the fields, the comment box
    // and the Save button.
    load();
    refreshHeader();
    // Library changes refresh the header alone. Loading the fields again here would wipe out what
    // the user has typed.
    connect(&library, &ObservableObject::changed, this, &TagEditorView::refreshHeader);
    if (auto* first = fields_[Field::title]) first->setFocus();
}

TagEditorView::~TagEditorView() = default;

std::vector<LibraryTrack> TagEditorView::tracks() const {
    if (!library_) return {};
    return TagEditing::tracks(*library_, ids_);
}

void TagEditorView::load() {
    // setPlainText emits textChanged; without the flag the comment would count as touched and Save
    // would be enabled on opening.
    loading_ = true;
    state_ = TagEditing::load(tracks());
    for (auto [f, edit] : fields_) edit->setText(state_.value(f));
    comment_->setPlainText(state_.value(Field::comment));
    loading_ = false;
    refreshState();
    fitComment();
}

// The count is of tracks still in the library: if two of three selected tracks are removed, the
// title turns to "Edit Tags" and the remaining file name appears.
void TagEditorView::refreshHeader() {
    const auto shown = tracks();
    const QString title = TagEditing::title(shown.size());
    title_->setText(title);
    setWindowTitle(title);
    auto* name = static_cast<MiddleElidedText*>(fileName_);
    name->setText(shown.size() == 1 ? TagEditing::fileName(shown.front()) : QString());
    name->setVisible(shown.size() == 1);
}

QString TagEditorView::titleText() const { return title_->text(); }
QString TagEditorView::fileNameText() const {
    // isVisibleTo leaves out whether the sheet itself is on screen, so the name can be read before
    // it is shown.
    return fileName_->isVisibleTo(this) ? static_cast<MiddleElidedText*>(fileName_)->text() : QString();
}

// The comment box isn't in fields_, so asking for Field::comment gives null.
QLineEdit* TagEditorView::field(Field f) const {
    auto it = fields_.find(f);
    return it == fields_.end() ? nullptr : it->second;
}

void TagEditorView::edited(Field f, const QString& text) {
    state_.edit(f, text);
    refreshState();
}

void TagEditorView::refreshState() {
    const QString mixed = QStringLiteral("Mixed");
    for (auto [f, edit] : fields_) edit->setPlaceholderText(state_.isMixed(f) ? mixed : QString());
    comment_->setPlaceholderText(state_.isMixed(Field::comment) ? mixed : QString());
    // Save depends on touched fields, not on differences: typing a letter and deleting it again
    // leaves Save enabled, and TagEditing::save then drops the unchanged field.
    save_->setEnabled(!state_.touched.empty());
}

void TagEditorView::save() {
    // This is the condition that disables the button, repeated for calls that don't come from it.
    if (state_.touched.empty()) return;
    const auto shown = tracks();
    // With every track gone there is nothing to write, and no empty undo step.
    if (library_ && !shown.empty()) {
        std::vector<std::int64_t> ids;
        ids.reserve(shown.size());
        // The ids come from the tracks found just now, not from ids_, so removed tracks aren't
        // passed on.
        for (const auto& t : shown) ids.push_back(t.id);
        library_->editTags(TagEditing::save(state_), ids);
    }
    if (onClose_) onClose_();
}

void TagEditorView::dismiss() {
    // The flag has to be set before close(): that call runs closeEvent, and QDialog's version
    // calls reject in turn. Both would otherwise just ask the presenter again and leave the sheet
    // open.
    dismissing_ = true;
    // The owner is taken before closing, so the sheet isn't read afterwards, and the QPointer
    // turns null if that window is destroyed meanwhile.
    QPointer<QWidget> owner = parentWidget() ? parentWidget()->window() : nullptr;
    close();
    // The keys go back to the window under the sheet (its menu shortcuts need it active).
    if (owner && owner->isVisible()) owner->activateWindow();
}

void TagEditorView::reject() {
    // Escape: the presenter closes the sheet.
    if (dismissing_) {
        QDialog::reject();
        return;
    }
    if (onClose_) onClose_();
}

void TagEditorView::closeEvent(QCloseEvent* event) {
    if (dismissing_) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the sheet open until the presenter calls dismiss.
    event->ignore();
    if (onClose_) onClose_();
}

bool TagEditorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == comment_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Return breaks the line; Return alone saves, as in every other field.
            if (key->modifiers() & Qt::ShiftModifier)
                comment_->textCursor().insertText(QStringLiteral("\n"));
            else if (save_->isEnabled())
                save();
            // The key is swallowed even while Save is disabled, so plain Return doesn't break the
            // line then either.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TagEditorView::fitComment() {
    // The wrapped lines, laid out at the field's width, from 2 up to 4; then it scrolls.
    int lines = 0;
    // Each block is one paragraph; one not laid out yet reports no lines and counts as one. A
    // paragraph wrapped to three lines plus a short one makes 4, the full height without a scroll
    // bar. A fifth line leaves the height at 4 and allows the bar, while a single line still gets
    // the height of 2.
    for (QTextBlock b = comment_->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    commentLines_ = std::clamp(lines, commentMinLines, commentMaxLines);
    const QFontMetrics m(comment_->font());
    const int margins = int(2 * comment_->document()->documentMargin()) + 2 * comment_->frameWidth() + 8;
    comment_->setFixedHeight(commentLines_ * m.lineSpacing() + margins);
    // This tests the unclamped count, since commentLines_ can't exceed the maximum.
    comment_->setVerticalScrollBarPolicy(lines > commentMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TagEditorView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A new width can wrap the comment differently, so the height is fitted again after each
    // resize.
    fitComment();
}

void TagEditorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
}

} // namespace qf
