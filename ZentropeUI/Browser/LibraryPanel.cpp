#include "ZentropeUI/Browser/LibraryPanel.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qf {

namespace {
constexpr double cornerRadius = 12;

} // namespace

// ---------------------------------------------------------------- empty states

EmptyStateView::EmptyStateView(const EmptyState& state, QWidget* parent) : QWidget(parent), iconId_(state.iconId) {
    setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(8);
    column->addStretch(1);

    title_ = new QLabel(state.title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(Theme::font(17, Theme::Weight::bold));
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, Theme::text());
    title_->setPalette(pal);
    // Room above the title for the icon, painted by the view.
    column->addSpacing(40);
    column->addWidget(title_);

    description_ = new QLabel(state.description, this);
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setFont(Theme::font(12, Theme::Weight::regular));
    pal.setColor(QPalette::WindowText, Theme::labelText());
    description_->setPalette(pal);
    // An aligned label gets no height for its width, so wrapped lines were
    // cut off: the width is fixed (the window is never narrower) and the
    // height is what the text needs at it.
    description_->setFixedWidth(440);
    description_->setMinimumHeight(description_->heightForWidth(440));
    column->addWidget(description_, 0, Qt::AlignHCenter);

    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(10);
    buttons_->hide();
    column->addWidget(buttons_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

PillButton* EmptyStateView::addAction(const QString& title, std::function<void()> action) {
    auto* button = new PillButton(title, buttons_);
    button->setMinimumHeight(button->sizeHint().height()); // a squeezed capsule is unreadable
    buttons_->layout()->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    actions_.push_back(button);
    buttons_->show();
    return button;
}

void EmptyStateView::resizeEvent(QResizeEvent* e) {
    // In a short panel the buttons matter more than the explanation.
    const int cost = description_->minimumHeight() + layout()->spacing();
    const int withDescription = layout()->minimumSize().height() + (description_->isHidden() ? cost : 0);
    description_->setVisible(height() >= withDescription);
    QWidget::resizeEvent(e);
}

QString EmptyStateView::title() const { return title_->text(); }
QString EmptyStateView::description() const { return description_->text(); }

void EmptyStateView::paintEvent(QPaintEvent*) {
    // The icon: a simple glyph of our own over the title.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, title_->geometry().top() - 22);
    QColor ink = Theme::dimText();
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (iconId_ == u"search") {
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
    } else {
        // A note in a house.
        QPainterPath house;
        house.moveTo(c + QPointF(-15, -2));
        house.lineTo(c + QPointF(0, -15));
        house.lineTo(c + QPointF(15, -2));
        house.moveTo(c + QPointF(-11, -5));
        house.lineTo(c + QPointF(-11, 13));
        house.lineTo(c + QPointF(11, 13));
        house.lineTo(c + QPointF(11, -5));
        p.drawPath(house);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(c.x() - 5, c.y() + 4, 6, 5));
        p.fillRect(QRectF(c.x(), c.y() - 6, 1.8, 13), ink);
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
                           std::function<void()> onImportFolder, QWidget* parent)
    : QWidget(parent), library_(library), tab_(std::move(tab)), onLoad_(std::move(onLoad)),
      onImportFolder_(std::move(onImportFolder)) {
    setObjectName(QStringLiteral("libraryPanel"));
    setMinimumHeight(150);
    connect(&library_, &ObservableObject::changed, this, [this] {
        refresh();
        presentMessage();
    });
    refresh();
    presentMessage();
}

LibraryPanel::~LibraryPanel() = default;

void LibraryPanel::selectTabNamed(QStringView name) {
    if (auto tab = BrowserTabs::matchingArgument(name)) {
        tab_.set(*tab);
        refresh();
    }
}

void LibraryPanel::refresh() {
    const BrowserTab tab = tab_.get ? tab_.get() : BrowserTab::library;
    if (tab != BrowserTab::library) {
        // The other tabs' views come with their own work; until then the tab is empty.
        if (shownTab_ != tab) showContent(nullptr);
        shownTab_ = tab;
        shown_.reset();
        return;
    }
    const LibraryContent kind = libraryContent(library_);
    const EmptyState state = kind == LibraryContent::noMatch ? noMatchState(library_) : EmptyState();
    const bool same = shownTab_ == tab && shown_ == kind &&
                      (kind != LibraryContent::noMatch ||
                       (state.title == shownState_.title && state.description == shownState_.description));
    shownTab_ = tab;
    if (same) return;
    shown_ = kind;
    shownState_ = state;
    switch (kind) {
    case LibraryContent::history: showContent(nullptr); break; // the history view comes with its own work
    case LibraryContent::emptyLibrary:
        showContent(new EmptyLibraryView(library_, onImportFolder_, [this] {
            if (importFromMusicApp) importFromMusicApp();
        }));
        break;
    case LibraryContent::noMatch: showContent(new EmptyStateView(state)); break;
    case LibraryContent::table: {
        auto* table = new TrackTable(library_, onLoad_);
        table->tableModel().isAnalyzing = [this](qint64 id) { return isAnalyzing && isAnalyzing(id); };
        table->onRate = [this](const std::vector<qint64>& ids, std::int64_t rating) {
            if (onRate) onRate(ids, rating);
        };
        showContent(table);
        break;
    }
    }
}

void LibraryPanel::showContent(QWidget* widget) {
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

// The content stays inside the rounded frame: a table full of rows would
// otherwise paint its square corners over the window's background.
void LibraryPanel::placeContent() {
    if (!content_) return;
    content_->setGeometry(rect().adjusted(1, 1, -1, -1));
    clipToRoundedRect(content_, cornerRadius - 1);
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
}

void LibraryPanel::presentMessage() {
    const auto& message = library_.message();
    if (!message) {
        if (alert_) alert_->close();
        return;
    }
    if (alert_) {
        alert_->setText(*message);
        return;
    }
    auto* box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Library"));
    box->setText(*message);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // However it closes, the message is done.
    connect(box, &QDialog::finished, this, [this] {
        if (library_.message()) library_.message = std::nullopt;
    });
    alert_ = box;
    box->open();
}

} // namespace qf
