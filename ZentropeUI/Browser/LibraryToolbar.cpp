/*
 * Paints the tab buttons in a strip that scrolls sideways and keeps the search area beside them in
 * step with the chosen tab and the library model. Clicks and edits are written outward, to the tab
 * binding or the model, and refresh() reads both back into the widgets; it runs after a tab click,
 * after a clear and on the model's changed signal. A tab changed elsewhere through the binding
 * shows only at the next refresh(). The tab buttons measure and paint with one shared font and the
 * same paddings, which have to stay in agreement.
 */
#include "ZentropeUI/Browser/LibraryToolbar.h"

#include "ZentropeUI/Browser/BrowserBars.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace qf {

namespace {
constexpr double tabPadding = 7, tabHeight = 26, iconGap = 4;

// Built on the first call, since a font made during static initialisation would come before the
// application object.
const QFont& tabFont() {
    static const QFont f = Theme::font(11, Theme::Weight::semibold);
    return f;
}

double iconSide() { return std::round(QFontMetricsF(tabFont()).height() * 0.8); }

// A widget on a rounded fill, the search field's ground.
class FilledBox : public QWidget {
public:
    FilledBox(double radius, QColor fill, QWidget* parent = nullptr) : QWidget(parent), radius_(radius), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.fillPath(path, fill_);
    }

private:
    double radius_;
    QColor fill_;
};

// The frameless field's own inks, read from the theme when it is styled.
void styleField(QLineEdit* field) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::dimText());
    field->setPalette(pal);
}
} // namespace

// ---------------------------------------------------------------- tab button

TabButton::TabButton(BrowserTab tab, QWidget* parent) : PaintedButton(parent), tab_(tab) {
    setObjectName(QStringLiteral("tab.") + BrowserTabs::title(tab));
    // The title is the accessible name; the help is what the pointer shows.
    setAccessibleName(BrowserTabs::title(tab));
    setToolTip(BrowserTabs::help(tab));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize TabButton::sizeHint() const {
    // Mirrors the layout in paintControl(): padding, icon, gap, title, padding. With an icon of 11
    // and a title 40.3 wide this is 7 + 11 + 4 + 40.3 + 7 = 69.3, rounded up to 70 so the title is
    // not cut.
    const double w = tabPadding + iconSide() + iconGap + QFontMetricsF(tabFont()).horizontalAdvance(BrowserTabs::title(tab_)) +
                     tabPadding;
    return {int(std::ceil(w)), int(tabHeight)};
}

QRectF TabButton::capsuleRect(QSizeF size) const { return QRectF(QPointF(0, 0), size); }

void TabButton::paintControl(QPainter& p, QSizeF size) const {
    if (selected_) {
        const QRectF r = capsuleRect(size);
        QPainterPath capsule;
        // Half the height as the radius makes the ends half circles, 13 for a height of 26.
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, Theme::panelRaised());
    }
    const QColor ink = selected_ ? Theme::text() : Theme::dimText();
    const double side = iconSide();
    drawIcon(p, BrowserTabs::iconId(tab_), QRectF(tabPadding, (size.height() - side) / 2, side, side), ink);
    p.setFont(tabFont());
    p.setPen(ink);
    const double x = tabPadding + side + iconGap;
    p.drawText(QRectF(x, 0, size.width() - x, size.height()), Qt::AlignLeft | Qt::AlignVCenter,
               BrowserTabs::title(tab_));
}

// ---------------------------------------------------------------- icon button

IconButton::IconButton(const QString& iconId, double side, ThemeColor color, QWidget* parent)
    : PaintedButton(parent), iconId_(iconId), side_(side), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QSize IconButton::sizeHint() const { return {int(std::ceil(side_)), int(std::ceil(side_))}; }

void IconButton::paintControl(QPainter& p, QSizeF size) const {
    QColor ink = color_();
    if (isDown()) ink = ink.lighter(140);
    drawIcon(p, iconId_, QRectF(QPointF(0, 0), size), ink);
}

// ---------------------------------------------------------------- strip

TabStrip::TabStrip(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The bars are hidden, not gone: the horizontal one still holds the range and position that
    // wheelEvent() and ensureWidgetVisible() work with.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // The button row is widened to the viewport when there is room; when there is not, it keeps
    // its minimum size and can be scrolled.
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(LibraryToolbar::height);
}

QSize TabStrip::sizeHint() const { return widget() ? QSize(widget()->sizeHint().width(), LibraryToolbar::height) : QSize(); }

// Either wheel axis moves the strip sideways; nothing to scroll leaves the
// event to the parent.
void TabStrip::wheelEvent(QWheelEvent* e) {
    QScrollBar* bar = horizontalScrollBar();
    const QPoint delta = e->angleDelta();
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (bar->maximum() <= 0 || steps == 0) {
        e->ignore();
        return;
    }
    // One wheel notch is 120 units and moves the strip 40 pixels. Multiplying before dividing
    // keeps small trackpad steps: 15 units give 600 / 120 = 5 pixels, where 15 / 120 would be 0. A
    // positive delta scrolls left, and the bar clamps the value to its range.
    bar->setValue(bar->value() - steps * 40 / 120);
    e->accept();
}

// ---------------------------------------------------------------- toolbar

LibraryToolbar::LibraryToolbar(LibraryViewModel& library, Binding<BrowserTab> tab, QWidget* parent)
    : QWidget(parent), library_(library), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("libraryToolbar"));
    setFixedHeight(height);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);

    strip_ = new TabStrip(this);
    auto* buttonsRow = new QWidget;
    buttonsRow->setAutoFillBackground(false);
    auto* buttons = new QHBoxLayout(buttonsRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    for (BrowserTab t : BrowserTabs::allCases()) {
        auto* b = new TabButton(t, buttonsRow);
        // The binding is written first, so that onTabChosen and refresh() find the new tab in it.
        // The setter and onTabChosen may both be unset.
        connect(b, &QAbstractButton::clicked, this, [this, t] {
            if (tab_.set) tab_.set(t);
            if (onTabChosen) onTabChosen();
            refresh();
        });
        buttons->addWidget(b, 0, Qt::AlignVCenter);
        // button() uses the tab's enum value as an index into this list, so allCases() has to give
        // the tabs in enum order, without gaps.
        buttons_.push_back(b);
    }
    buttons->addStretch(1);
    strip_->setWidget(buttonsRow);
    // The strip shows the panel through it (setWidget turns the fill on).
    buttonsRow->setAutoFillBackground(false);
    buttonsRow->setAttribute(Qt::WA_NoSystemBackground);
    // Only the strip stretches, so a narrow panel takes width from the tabs and leaves the search
    // area at its natural size.
    row->addWidget(strip_, 1);
    row->addSpacing(4); // with the row's spacing, the 12-point gap before the search area

    searchArea_ = new QWidget(this);
    searchArea_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* area = new QHBoxLayout(searchArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(4);

    columns_ = new QToolButton(searchArea_);
    columns_->setObjectName(QStringLiteral("columnsButton"));
    columns_->setText(QStringLiteral("Columns"));
    columns_->setToolTip(QStringLiteral("Show or hide track browser columns (or right-click any column header)"));
    columns_->setPopupMode(QToolButton::InstantPopup);
    columns_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    columns_->setAutoRaise(true);
    columns_->setFocusPolicy(Qt::NoFocus);
    columns_->setFont(tabFont());
    columns_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 2px; background: transparent; }"
                                           "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(columns_);
    // Filled anew at each opening, so the check marks match the model even if the columns were
    // changed elsewhere.
    connect(menu, &QMenu::aboutToShow, this, &LibraryToolbar::fillColumnsMenu);
    columns_->setMenu(menu);
    area->addWidget(columns_, 0, Qt::AlignVCenter);

    count_ = new PaintedText(QString(), Theme::font(11, Theme::Weight::regular), [] { return Theme::dimText(); },
                             Qt::AlignLeft | Qt::AlignVCenter, searchArea_);
    count_->setObjectName(QStringLiteral("trackCount"));
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    area->addWidget(count_, 0, Qt::AlignVCenter);

    searchBox_ = new FilledBox(7, QColor(0, 0, 0, 89), searchArea_);
    searchBox_->setFixedHeight(28);
    auto* box = new QHBoxLayout(searchBox_);
    box->setContentsMargins(10, 0, 10, 0);
    box->setSpacing(6);
    auto* magnifier = new IconButton(QStringLiteral("magnifyingglass"), 12, ThemeColor([] { return Theme::dimText(); }),
                                     searchBox_);
    // The magnifier is a button only for its painting; mouse events go through it to the box
    // beneath.
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifier->setAccessibleName(QString());
    box->addWidget(magnifier, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(searchBox_);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setAccessibleName(QStringLiteral("Search"));
    field_->setFrame(false);
    // Only a click gives it the focus: at start the keys stay the decks' shortcuts.
    field_->setFocusPolicy(Qt::ClickFocus);
    field_->setFixedWidth(165);
    field_->setFont(Theme::font(12, Theme::Weight::regular));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    styleField(field_);
    box->addWidget(field_, 0, Qt::AlignVCenter);
    clear_ = new IconButton(QStringLiteral("xmark.circle.fill"), 13, ThemeColor([] { return Theme::dimText(); }),
                            searchBox_);
    clear_->setObjectName(QStringLiteral("clearSearch"));
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->hide();
    box->addWidget(clear_, 0, Qt::AlignVCenter);
    area->addWidget(searchBox_, 0, Qt::AlignVCenter);
    row->addWidget(searchArea_, 0, Qt::AlignVCenter);

    // Every edit is the model's search text at once; the model's text comes
    // back only when it differs, so the cursor stays where it is.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited comes from the user's editing and not from setText(), so refresh() can write
        // the model's text into the field without it coming back here.
        library_.searchText = text;
        clear_->setVisible(!text.isEmpty());
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // The field itself is emptied by refresh(), which finds that its text differs from the
        // model's.
        library_.searchText = QString();
        refresh();
    });
    connect(&library_, &ObservableObject::changed, this, &LibraryToolbar::refresh);
    // No signal has come yet, so the first state is read here; this also scrolls the starting tab
    // into view, as scrolledTo_ is still empty.
    refresh();
}

BrowserTab LibraryToolbar::currentTab() const { return tab_.get ? tab_.get() : BrowserTab::library; }

void LibraryToolbar::refresh() {
    const BrowserTab tab = currentTab();
    for (TabButton* b : buttons_) b->setSelected(b->tab() == tab);
    const bool browsing = BrowserTabs::isTrackBrowsing(tab);
    searchArea_->setVisible(browsing);
    // While the area is hidden its contents are left as they were; the refresh that follows a
    // switch to a browsing tab brings them up to date.
    if (browsing) {
        columns_->setVisible(tab == BrowserTab::library);
        // Drawn at the screen's pixel ratio: 14 points at a ratio of 2 make a pixmap of 28 by 28
        // pixels. Redrawing it here lets its colour follow the theme.
        QPixmap icon(QSize(14, 14) * devicePixelRatio());
        icon.setDevicePixelRatio(devicePixelRatio());
        icon.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is copied into the icon.
            QPainter p(&icon);
            drawIcon(p, u"tablecells", QRectF(0, 0, 14, 14), Theme::labelText());
        }
        columns_->setIcon(QIcon(icon));
        QPalette pal = columns_->palette();
        pal.setColor(QPalette::ButtonText, Theme::labelText());
        columns_->setPalette(pal);
        const auto n = tab == BrowserTab::library ? library_.visibleTracks().size() : library_.filteredTracks().size();
        count_->setText(BrowserBars::trackCount(std::int64_t(n)));
        const QString& text = library_.searchText();
        if (field_->text() != text) field_->setText(text);
        field_->setPlaceholderText(BrowserBars::searchPlaceholder(library_.filter().field));
        styleField(field_);
        clear_->setVisible(!text.isEmpty());
    }
    // Scrolls only when the tab has changed; otherwise each model change would pull the strip back
    // from where the user had wheeled it.
    if (scrolledTo_ != tab) {
        scrolledTo_ = tab;
        // Pending layouts are carried out first, the toolbar's and then the button row's, because
        // ensureWidgetVisible() goes by the widgets' present geometry.
        layout()->activate();
        strip_->widget()->layout()->activate();
        strip_->ensureWidgetVisible(button(tab), 0, 0);
    }
}

void LibraryToolbar::fillColumnsMenu() {
    QMenu* menu = columns_->menu();
    // clear() deletes the old actions, which the menu owns, and their connections with them, so
    // reopening does not connect a column twice.
    menu->clear();
    for (const auto& [id, title] : LibraryViewModel::optionalColumns()) {
        QAction* action = menu->addAction(QString::fromUtf8(title.data(), qsizetype(title.size())));
        action->setCheckable(true);
        // Set before toggled is connected, so filling the menu does not write the columns back to
        // the model.
        action->setChecked(library_.isColumnVisible(id));
        // The action outlives this loop, so its handler keeps its own copy of the id.
        const std::string column(id);
        connect(action, &QAction::toggled, this, [this, column](bool on) { library_.setColumn(column, on); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Show All Columns")), &QAction::triggered, this, [this] {
        for (const auto& entry : LibraryViewModel::optionalColumns()) library_.setColumn(entry.first, true);
    });
}

} // namespace qf
