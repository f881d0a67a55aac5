/*
 * Builds the themes window as three columns (templates, deck skins, colours) and keeps it in step
 * with the shared ThemeStore. Template and colour commands write to the store, whose changed
 * signal runs refresh; that re-reads the store and pushes its state into the existing widgets, so
 * the handlers do not update them. The selected role lives in the view instead, so selectRole
 * calls refresh itself. The build functions must finish before the first refresh, which uses their
 * widgets unchecked. One window instance is kept across closing and reopening until it is
 * destroyed.
 */
#include "ZentropeUI/Skins/ThemeEditorView.h"

#include "ZentropeUI/Foundation/DestructiveMenu.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/Skins/ColorEditor.h"
#include "ZentropeUI/Skins/SkinEditor.h"
#include "ZentropeUI/Skins/ThemeEditorRules.h"
#include "ZentropeUI/Skins/ThemeWindowStyle.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qf {

namespace S = ThemeWindowStyle;

namespace themeeditor {
using Role = ThemePalette::Role;

constexpr int themesWidth = 230, skinsWidth = 330, columnPadding = 14;

// The rectangle shrinks by half the pen width, so the 1-wide stroke lies wholly inside r, and the
// radius shrinks by the same 0.5 to keep the corners parallel to a fill of the full radius. The
// painter's pen and brush stay changed afterwards.
void strokeInsideShape(QPainter& p, const QRectF& r, double radius, const QColor& color) {
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

QIcon symbolIcon(Symbol symbol) {
    // 32 by 32 device pixels at ratio 2, so the drawing below works in 16 by 16 units and the
    // symbol keeps a margin of 2 on each side.
    QPixmap pm(QSize(16, 16) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawSymbol(p, symbol, QRectF(2, 2, 12, 12), QColor(0xEB, 0xEB, 0xEB));
    p.end();
    QIcon icon(pm);
    // A second, fainter drawing (alpha 100 of 255) serves the disabled state, so Qt uses it rather
    // than deriving a greyed icon from the normal one.
    QPixmap off(pm.size());
    off.setDevicePixelRatio(2);
    off.fill(Qt::transparent);
    QPainter o(&off);
    o.setRenderHint(QPainter::Antialiasing);
    drawSymbol(o, symbol, QRectF(2, 2, 12, 12), QColor(0xEB, 0xEB, 0xEB, 100));
    o.end();
    icon.addPixmap(off, QIcon::Disabled);
    return icon;
}

// A thin line between the columns.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::stroke); }
};

// Behind the template list: a rounded plate a little lighter than the panel.
class ListPlate : public QWidget {
public:
    explicit ListPlate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = Theme::panelRaised();
        fill.setAlphaF(0.5f);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// One template: the whole row one flat button.
class TemplateRow : public QWidget {
public:
    explicit TemplateRow(QWidget* parent) : QWidget(parent), swatch_(new TemplateSwatch(this)) {
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        swatch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The row keeps its own copy of the template, so a click or menu acts on what the row last
    // showed and does not depend on its place in the store's list.
    void set(const ThemeTemplate& t, bool current) {
        template_ = t;
        current_ = current;
        swatch_->setTemplate(t);
        subtitle_ = ThemeRules::templateSubtitle(t);
        setAccessibleName(t.name);
        setProperty("current", current);
        update();
    }
    const ThemeTemplate& templ() const { return template_; }
    bool isCurrent() const { return current_; }
    const QString& subtitle() const { return subtitle_; }
    std::function<void()> onClick;
    std::function<void(QPoint)> onMenu;

protected:
    void resizeEvent(QResizeEvent*) override { swatch_->setGeometry(6, (height() - 18) / 2, 34, 18); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (pressed_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.06f));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        // Margin 6, swatch 34 and gap 8 put the text at 48; the current row gives up another 22 on
        // the right for the checkmark and its gap. At a width of 194 the text gets 140, or 118
        // with the mark.
        const double left = 6 + 34 + 8, right = width() - 6 - (current_ ? 14 + 8 : 0);
        const double w = std::max(right - left, 0.0);
        const QFont nameFont = Theme::font(12, Theme::Weight::semibold);
        const QFont subFont = Theme::font(9, Theme::Weight::regular);
        const QFontMetricsF nm(nameFont), sm(subFont);
        // simplified() folds line breaks and runs of spaces into single spaces, so the name stays
        // on one line before it is cut to fit.
        const QString name = nm.elidedText(template_.name.simplified(), Qt::ElideRight, w);
        // Name and subtitle are centred as one block with 1 between them. An empty subtitle adds
        // neither height nor gap, which leaves the name centred alone.
        const double total = nm.height() + (subtitle_.isEmpty() ? 0 : 1 + sm.height());
        double y = (height() - total) / 2;
        p.setFont(nameFont);
        p.setPen(Theme::text());
        p.drawText(QRectF(left, y, w, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!subtitle_.isEmpty()) {
            y += nm.height() + 1;
            p.setFont(subFont);
            p.setPen(S::dimInk());
            p.drawText(QRectF(left, y, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(subtitle_, Qt::ElideRight, w));
        }
        if (current_) drawSymbol(p, Symbol::checkmark, QRectF(width() - 6 - 14, (height() - 14) / 2.0, 14, 14), Theme::play());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        pressed_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release counts only after a left press on this same row; letting go outside the row
        // still clears the pressed look but does not click.
        if (e->button() != Qt::LeftButton || !pressed_) return;
        pressed_ = false;
        update();
        // The callback comes last, after pressed_ is cleared, because it can change the store and
        // so make refresh drop this very row.
        if (rect().contains(e->position().toPoint()) && onClick) onClick();
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (onMenu) onMenu(e->globalPos());
    }

private:
    TemplateSwatch* swatch_;
    ThemeTemplate template_;
    bool current_ = false;
    bool pressed_ = false;
    QString subtitle_;
};

// One palette role: chip, title, the changed mark.
class RoleRow : public QWidget {
public:
    RoleRow(Role role, QWidget* parent) : QWidget(parent), role_(role) {
        setFixedSize(190, 26);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(ThemePalette::title(role));
    }
    Role role() const { return role_; }
    bool selected = false;
    // Read from the store at each call, so the row holds no colour of its own that could go stale.
    bool changed() const { return ThemeStore::shared().current().palette[role_] != ThemeRules::defaultHex(role_); }
    std::function<void()> onClick;
    // The tooltip has to be pushed here, while the chip and the dot look up the store whenever the
    // row paints.
    void refresh() {
        setToolTip(changed() ? QStringLiteral("Changed from Quillfen Default") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::panelRaised());
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QRectF chip(8, (height() - 16) / 2.0, 22, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeStore::shared().current().palette.color(role_));
        p.drawRoundedRect(chip, 4, 4);
        strokeInsideShape(p, chip, 4, QColor::fromRgbF(1, 1, 1, 0.25f));
        p.setFont(Theme::font(12, Theme::Weight::regular));
        p.setPen(Theme::text());
        // The dot's room is set aside whether or not it is drawn, so the title does not shift when
        // a colour changes: 190 - 30 - 8 - 8 - 5 - 8 = 131.
        p.drawText(QRectF(chip.right() + 8, 0, width() - chip.right() - 8 - 8 - 5 - 8, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, ThemePalette::title(role_));
        if (changed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::cue());
            p.drawEllipse(QRectF(width() - 8 - 5, (height() - 5) / 2.0, 5, 5));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The position test lets the user cancel a click by dragging off the row before letting
        // go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    }

private:
    Role role_;
};

// Fixed in size so that the layout can pin it to the top, beside the first line of a warning that
// may wrap.
class WarningGlyph : public QWidget {
public:
    explicit WarningGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawSymbol(p, Symbol::warning, QRectF(rect()).adjusted(1, 1, -1, -1), Theme::warning);
    }
};

// A popover's content: a headline, a 220-wide field, Cancel and the default button.
struct NamePopover {
    // The struct owns nothing. The field and both buttons are children of content and are deleted
    // with it.
    QWidget* content;
    QLineEdit* field;
    QPushButton* cancel;
    QPushButton* confirm;
};

// Only builds the widgets: content has no parent yet, so the caller must hand it to an owner, and
// must also connect the buttons and the Return key.
NamePopover namePopover(const QString& headline, const QString& placeholder, const QString& confirmText) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QLabel* title = S::label(headline, Theme::font(13, Theme::Weight::bold), content);
    S::setInk(title, QColor(0xEB, 0xEB, 0xEB));
    column->addWidget(title);
    auto* field = new QLineEdit(content);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(220);
    field->setFont(Theme::font(13, Theme::Weight::regular));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    auto* confirm = new QPushButton(confirmText, content);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    S::applyToTree(content);
    return {content, field, cancel, confirm};
}

} // namespace themeeditor

using namespace themeeditor;

// ---- the swatch -----------------------------------------------------------------

TemplateSwatch::TemplateSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(34, 18); }

void TemplateSwatch::setTemplate(const ThemeTemplate& t) {
    template_ = t;
    update();
}

void TemplateSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The clip rounds the outer corners, so the four colour bands below can be plain rectangles,
    // each 34 / 4 = 8.5 wide.
    QPainterPath clip;
    clip.addRoundedRect(r, 4, 4);
    p.setClipPath(clip);
    const Role roles[] = {Role::panel, Role::deckA, Role::deckB, Role::cue};
    const double w = r.width() / 4;
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(r.left() + i * w, r.top(), w, r.height()), template_.palette.color(roles[i]));
    // The outline is already inset and rounded by itself, so it is drawn without the clip, which
    // could trim its corners.
    p.setClipping(false);
    strokeInsideShape(p, r, 4, QColor::fromRgbF(1, 1, 1, 0.2f));
}

// ---- the view -------------------------------------------------------------------

ThemeEditorView::ThemeEditorView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(1140, 660);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildThemes());
    row->addWidget(new Divider(this));
    row->addWidget(buildSkins());
    row->addWidget(new Divider(this));
    // The other two columns have fixed widths, so the stretch gives this one the rest: 1140 - 230
    // - 330 - 2 for the dividers = 578.
    row->addWidget(buildColors(), 1);
    // Connected after the three columns exist, since refresh uses their widgets. The direct call
    // that follows fills them for the first time, as no change has been signalled yet.
    connect(&ThemeStore::shared(), &ObservableObject::changed, this, &ThemeEditorView::refresh);
    refresh();
}

ThemeEditorView::~ThemeEditorView() {
    // The popovers are windows of their own.
    delete savePopover_;
    // Deleted in the destructor's body, while the members still exist, because this popover's
    // onClosed callback reaches into renaming_.
    delete renamePopover_;
}

QWidget* ThemeEditorView::sectionTitle(const QString& title, const QString& intro, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* t = S::label(title, Theme::font(11, Theme::Weight::heavy), box);
    QLabel* i = S::label(intro, Theme::font(10, Theme::Weight::regular), box);
    i->setWordWrap(true);
    column->addWidget(t);
    column->addWidget(i);
    // Both labels are remembered because refresh sets their ink again each time; a heading made
    // without this function would not follow a palette change.
    titles_.push_back(t);
    intros_.push_back(i);
    return box;
}

QWidget* ThemeEditorView::buildThemes() {
    themesColumn_ = new QWidget(this);
    themesColumn_->setFixedWidth(themesWidth);
    auto* column = new QVBoxLayout(themesColumn_);
    column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column->setSpacing(10);
    column->addWidget(sectionTitle(QStringLiteral("THEMES"),
                                   QStringLiteral("Save the current look as a template and bring it back any time."),
                                   themesColumn_));
    auto* plate = new ListPlate(themesColumn_);
    auto* plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(4, 4, 4, 4);
    rowsArea_ = new QScrollArea(plate);
    rowsArea_->setFrameShape(QFrame::NoFrame);
    rowsArea_->setWidgetResizable(true);
    rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsHost_ = new QWidget;
    auto* rows = new QVBoxLayout(rowsHost_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // This stretch must stay the last item: refresh inserts each new row at index rows_.size(),
    // just ahead of it, which keeps a short list packed at the top.
    rows->addStretch(1);
    // setWidget takes ownership of the host and switches its background fill on, so the fills can
    // be turned off only after this call.
    rowsArea_->setWidget(rowsHost_);
    // The scroll area fills its widget and viewport; the plate shows through.
    rowsHost_->setAutoFillBackground(false);
    rowsArea_->viewport()->setAutoFillBackground(false);
    rowsArea_->setAutoFillBackground(false);
    plateLayout->addWidget(rowsArea_);
    column->addWidget(plate, 1);

    save_ = new QPushButton(symbolIcon(Symbol::plus), QStringLiteral("Save as New Theme\u2026"), themesColumn_);
    update_ = new QPushButton(symbolIcon(Symbol::trayArrowDown), QString(), themesColumn_);
    update_->setToolTip(QString::fromUtf8(ThemeRules::updateHelp));
    // Keeps a long template name from widening the button past the column's inner width, 230 - 28
    // = 202; refresh shortens the label as well.
    update_->setMaximumWidth(themesWidth - 2 * columnPadding);
    default_ = new QPushButton(symbolIcon(Symbol::arrowUturnBackward), QStringLiteral("Back to Quillfen Default"),
                               themesColumn_);
    for (QPushButton* b : {save_, update_, default_}) column->addWidget(b, 0, Qt::AlignLeft);
    connect(save_, &QPushButton::clicked, this, [this] { openSave(); });
    connect(update_, &QPushButton::clicked, this, [] {
        ThemeStore& store = ThemeStore::shared();
        // refresh enables this button only while the current id belongs to a saved template, so a
        // click passes an id that the store had in its list.
        store.update(store.current().id);
    });
    connect(default_, &QPushButton::clicked, this, [] { ThemeStore::shared().applyDefault(); });

    const NamePopover saving = namePopover(QStringLiteral("Theme name"), QStringLiteral("e.g. Boricua Night"),
                                           QStringLiteral("Save"));
    savePopover_ = new Popover(saving.content, this);
    saveField_ = saving.field;
    // Shared by the Save button and the Return key, so both ways of confirming do the same.
    const auto doSave = [this] {
        ThemeStore::shared().saveCurrent(saveField_->text());
        savePopover_->hide();
    };
    connect(saving.confirm, &QPushButton::clicked, this, doSave);
    connect(saveField_, &QLineEdit::returnPressed, this, doSave);
    connect(saving.cancel, &QPushButton::clicked, savePopover_, &QWidget::hide);

    const NamePopover renaming = namePopover(QStringLiteral("Rename theme"), QStringLiteral("Name"),
                                             QStringLiteral("Rename"));
    renamePopover_ = new Popover(renaming.content, this);
    renameField_ = renaming.field;
    const auto doRename = [this] {
        // The template the popover opened for, whatever the list did since.
        if (renaming_) ThemeStore::shared().rename(renaming_->id, renameField_->text());
        // Cleared before hiding, so that a second confirmation finds no template and renames
        // nothing.
        renaming_.reset();
        renamePopover_->hide();
    };
    connect(renaming.confirm, &QPushButton::clicked, this, doRename);
    connect(renameField_, &QLineEdit::returnPressed, this, doRename);
    connect(renaming.cancel, &QPushButton::clicked, renamePopover_, &QWidget::hide);
    // Apart from doRename, this callback is the one place that clears renaming_; Cancel's own
    // handler merely hides the popover.
    renamePopover_->onClosed = [this] { renaming_.reset(); };

    S::applyToTree(themesColumn_);
    return themesColumn_;
}

void ThemeEditorView::openSave() {
    // Emptied at each opening, so a name typed and then cancelled does not come back.
    saveField_->clear();
    savePopover_->openBelow(save_);
    saveField_->setFocus();
}

void ThemeEditorView::startRename(const ThemeTemplate& t) {
    renameField_->setText(t.name);
    // Kept as a copy, because the rename happens later, when the user confirms, and the list may
    // have changed by then.
    renaming_ = t;
    // The row is looked up by id, since positions can shift while the menu is open. If no row
    // shows the template any more, the popover opens below the whole column.
    QWidget* anchor = themesColumn_;
    for (QWidget* r : rows_)
        if (static_cast<TemplateRow*>(r)->templ().id == t.id) anchor = r;
    renamePopover_->openBelow(anchor);
    renameField_->setFocus();
    renameField_->selectAll();
}

void ThemeEditorView::startDelete(const ThemeTemplate& t) {
    // The old dialog has to close before deleting_ is set: closing it emits finished, whose
    // handler resets deleting_ and would otherwise wipe the new template.
    if (deleteDialog_) deleteDialog_->close();
    deleting_ = t;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Template names are free text, so plain format shows any markup in them literally instead of
    // rendering it.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    // The name is cut in the middle at 320 pixels, which keeps its start and end visible and tells
    // apart names that share a long beginning.
    const QString name = QFontMetrics(box->font()).elidedText(t.name.simplified(), Qt::ElideMiddle, 320);
    box->setText(QStringLiteral("Delete \u201C") + name + QStringLiteral("\u201D?"));
    box->setInformativeText(QStringLiteral("The current look stays on screen; only the saved template goes."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape deletes by
    // accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    S::applyToTree(box);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove && deleting_) ThemeStore::shared().remove(deleting_->id);
        deleting_.reset();
    });
    // Covers a dialog that ends without a button click. After a click the reset has already
    // happened, and doing it twice is harmless.
    connect(box, &QDialog::finished, this, [this] { deleting_.reset(); });
    deleteDialog_ = box;
    // open() returns at once instead of waiting for an answer, which is why the template is held
    // in deleting_ and not in a local variable.
    box->open();
}

// Gives null for an index out of range and for built-in templates, which can be neither renamed
// nor deleted. Otherwise the caller must show the menu, since it deletes itself when it closes.
QMenu* ThemeEditorView::contextMenuFor(int i) {
    if (i < 0 || i >= int(rows_.size())) return nullptr;
    // A copy, because the row can be given another template, or be removed, while the menu is
    // open; both actions capture this copy.
    const ThemeTemplate t = static_cast<TemplateRow*>(rows_[std::size_t(i)])->templ();
    if (t.isBuiltIn()) return nullptr;
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this, t] { startRename(t); });
    QAction* del = menu->addAction(QStringLiteral("Delete\u2026"), this, [this, t] { startDelete(t); });
    del->setProperty("destructive", true);
    S::applyTo(menu);
    return menu;
}

int ThemeEditorView::templateRowCount() const { return int(rows_.size()); }
QWidget* ThemeEditorView::templateRow(int i) const { return rows_.at(std::size_t(i)); }

QWidget* ThemeEditorView::buildSkins() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column->setSpacing(14);
    column->addWidget(sectionTitle(QStringLiteral("DECK SKINS"),
                                   QStringLiteral("Artwork waving like cloth behind each deck. Controls stay on top "
                                                  "and readable."),
                                   content));
    // Editors exist for decks 0 and 1 only; skinEditor answers null for any other index.
    for (int deck = 0; deck < 2; ++deck) {
        skins_[deck] = new SkinEditor(deck, content);
        column->addWidget(skins_[deck]);
    }
    column->addStretch(1);
    skinScroll_ = new PanelScroll(content, this);
    skinScroll_->setFixedWidth(skinsWidth);
    if (skinScroll_->scrollArea()) S::applyToTree(skinScroll_->scrollArea());
    return skinScroll_;
}

SkinEditor* ThemeEditorView::skinEditor(int deck) const { return deck >= 0 && deck < 2 ? skins_[deck] : nullptr; }

QWidget* ThemeEditorView::buildColors() {
    colorsHost_ = new QWidget(this);
    auto* column = new QVBoxLayout(colorsHost_);
    column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column->setSpacing(12);
    column->addWidget(sectionTitle(QStringLiteral("COLORS"),
                                   QStringLiteral("Pick a part of the app, then a color: wheel, hex code or swatch."),
                                   colorsHost_));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* roles = new QVBoxLayout;
    roles->setSpacing(4);
    for (Role role : ThemePalette::allRoles) {
        auto* r = new RoleRow(role, colorsHost_);
        r->onClick = [this, role] { selectRole(role); };
        // roleRow() indexes this list by the role's enum value, so allRoles must list the roles in
        // enum order, or it would return the wrong row.
        roleRows_.push_back(r);
        roles->addWidget(r);
    }
    roles->addStretch(1);
    row->addLayout(roles);
    // A lasting container for the colour editor, so makeColorEditor can replace the editor without
    // touching the layout of the row around it.
    editorSlot_ = new QWidget(colorsHost_);
    auto* slot = new QVBoxLayout(editorSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(editorSlot_, 1, Qt::AlignTop);
    column->addLayout(row);

    warningRow_ = new QWidget(colorsHost_);
    auto* warn = new QHBoxLayout(warningRow_);
    warn->setContentsMargins(0, 0, 0, 0);
    warn->setSpacing(6);
    warn->addWidget(new WarningGlyph(warningRow_), 0, Qt::AlignTop);
    warning_ = S::label(QString(), Theme::font(11, Theme::Weight::regular), warningRow_);
    warning_->setWordWrap(true);
    S::setInk(warning_, Theme::warning);
    warn->addWidget(warning_, 1);
    column->addWidget(warningRow_);
    column->addStretch(1);
    // Comes after the slot and its layout are built, because the new editor is placed into them.
    makeColorEditor();
    return colorsHost_;
}

QWidget* ThemeEditorView::roleRow(Role role) const { return roleRows_.at(std::size_t(role)); }

void ThemeEditorView::selectRole(Role role) {
    // Clicking the selected role again keeps the present editor, and with it any text typed but
    // not yet submitted.
    if (role == role_) return;
    // role_ changes first, since both calls below read it: one to build the editor, the other to
    // mark the selected row.
    role_ = role;
    makeColorEditor();
    refresh();
}

// The editor's identity is the role: a new role gets a fresh editor, so
// text typed and not submitted goes with the old one.
void ThemeEditorView::makeColorEditor() {
    delete colorEditor_;
    // The callback reads role_ when it runs, not when it is made. That stays correct because
    // selectRole replaces the editor whenever it changes role_.
    colorEditor_ = new ColorEditor(role_, ThemeStore::shared().current().palette[role_],
                                   [this](QString text) { ThemeStore::shared().setColor(role_, text); }, editorSlot_);
    editorSlot_->layout()->addWidget(colorEditor_);
    // A widget created under a parent that is already visible starts hidden, so an editor made
    // after the window opened needs this call.
    colorEditor_->show();
}

// Adjusts the list instead of rebuilding it: rows are reused by position, added or dropped at the
// end, then each is given its template. With five rows and four templates, the fifth row goes and
// the first four take new content, whichever template was removed.
void ThemeEditorView::refresh() {
    ThemeStore& store = ThemeStore::shared();
    const ThemeRules::TemplateButtons buttons = ThemeRules::templateButtons(store);
    const std::vector<ThemeTemplate> templates = store.templates();
    auto* rowsLayout = static_cast<QVBoxLayout*>(rowsHost_->layout());
    while (rows_.size() < templates.size()) {
        auto* r = new TemplateRow(rowsHost_);
        rowsLayout->insertWidget(int(rows_.size()), r);
        const int index = int(rows_.size());
        // Captures the row and not a template, so a click applies whatever the row shows at that
        // moment. The row owns this handler, so r cannot outlive it.
        r->onClick = [r] { ThemeStore::shared().apply(r->templ()); };
        // The index captured here stays right for the row's whole life, because rows are added and
        // removed only at the end of rows_.
        r->onMenu = [this, index](QPoint at) {
            if (QMenu* menu = contextMenuFor(index)) menu->popup(at);
        };
        rows_.push_back(r);
    }
    while (rows_.size() > templates.size()) {
        QWidget* r = rows_.back();
        rows_.pop_back();
        // Hidden at once, so the layout closes the gap now although the deletion waits for the
        // event loop.
        r->hide();
        r->deleteLater(); // it may be handling the click that removed it
    }
    // When currentRow is empty, the comparison is false for each template and no row gets the
    // checkmark.
    for (std::size_t i = 0; i < templates.size(); ++i)
        static_cast<TemplateRow*>(rows_[i])->set(templates[i], buttons.currentRow == templates[i].id);

    update_->setEnabled(buttons.updateEnabled);
    // Leaves 230 - 28 - 16 - 28 = 158 for the text. Cutting in the middle keeps the word "Update"
    // and the closing quotation mark.
    const int textRoom = themesWidth - 2 * columnPadding - 16 - 28;
    update_->setText(update_->fontMetrics().elidedText(buttons.updateLabel, Qt::ElideMiddle, textRoom));
    default_->setEnabled(buttons.backToDefaultEnabled);

    for (SkinEditor* e : skins_) e->refresh();

    for (QWidget* w : roleRows_) {
        auto* r = static_cast<RoleRow*>(w);
        r->selected = r->role() == role_;
        r->refresh();
    }
    // This also runs after the editor's own commit, so the editor gets back the very text it has
    // just sent.
    if (colorEditor_) colorEditor_->setHex(store.current().palette[role_]);
    const std::optional<QString> warning = ThemeRules::contrastWarning(store.current().palette);
    warning_->setText(warning.value_or(QString()));
    // Without a warning the whole row is hidden, glyph included, so it takes no space under the
    // colours.
    warningRow_->setVisible(warning.has_value());

    for (QLabel* t : titles_) S::setInk(t, S::ink(0.7, 0.7));
    for (QLabel* i : intros_) S::setInk(i, S::dimInk());
    update();
}

void ThemeEditorView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::panel()); }

// ---- the window -----------------------------------------------------------------

namespace {
// The QPointer turns null by itself when the view is deleted, so neither window() nor show() can
// be left with a dangling pointer.
QPointer<ThemeEditorView>& theWindow() {
    static QPointer<ThemeEditorView> window;
    return window;
}
std::function<void(QWidget&)>& makeHook() {
    static std::function<void(QWidget&)> hook;
    return hook;
}
} // namespace

void ThemeWindow::setOnMake(std::function<void(QWidget&)> onMake) { makeHook() = std::move(onMake); }

ThemeEditorView* ThemeWindow::window() { return theWindow(); }

void ThemeWindow::show() {
    QPointer<ThemeEditorView>& w = theWindow();
    // Built on the first call only. Closing merely hides the window, so a later call brings back
    // the same view with its selected role.
    if (!w) {
        w = new ThemeEditorView;
        w->setWindowTitle(QString::fromUtf8(title));
        // CustomizeWindowHint drops the default title bar buttons, leaving those named here. There
        // is no maximise button, in keeping with the fixed size set below.
        w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->setFixedSize(1140, 660);
        // A hook, if set, runs once per new window, before it is first shown, and takes over its
        // placement. Otherwise the window is centred in the primary screen's free area: 1920 by
        // 1040 at the origin puts its corner at (390, 190).
        if (makeHook()) {
            makeHook()(*w);
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), w->size());
            frame.moveCenter(screen->availableGeometry().center());
            w->move(frame.topLeft());
        }
    }
    w->show();
    // show() does nothing for a window that is already visible, so raising and activating it is
    // what brings one hidden behind others to the front.
    w->raise();
    w->activateWindow();
}

// Deleting null is harmless, so this may be called before any show(). Afterwards the pointer is
// null and the next show() builds a new window; the hook stays set.
void ThemeWindow::destroy() { delete theWindow().data(); }

} // namespace qf
