/*
 * Shows the import and analysis progress and the folder being watched, each with a small painted
 * glyph button. Each view's sync() copies what it needs from the library model, returns early when
 * nothing has changed, and otherwise brings its button, geometry and painting in line. The model
 * is not followed here, so sync() has to be called after it changes. Painting and layout work from
 * the copies, while button and menu actions go straight to the model or to the given callback.
 */
#include "ZentropeUI/Browser/SidebarFoot.h"

#include "Desktop/DesktopServices.h"
#include "ZentropeUI/Browser/SidebarTexts.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QEasingCurve>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace qf {

namespace {
// Turning the text into escaped rich text lets a long tooltip wrap, and a folder name with < or &
// in it still shows as written.
QString footTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }
} // namespace

// ---------------------------------------------------------------- glyph button

SidebarGlyphButton::SidebarGlyphButton(const QString& iconId, double glyphSize, std::function<QColor()> color, QWidget* parent)
    : QToolButton(parent), iconId_(iconId), glyphSize_(glyphSize), color_(std::move(color)) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
}

QSize SidebarGlyphButton::sizeHint() const {
    // Two pixels of margin on each side of the glyph: size 12 gives a button of 16 by 16.
    const int side = int(std::ceil(glyphSize_)) + 4;
    if (text().isEmpty()) return {side, side};
    // The title is measured in the font paintEvent() draws with, not in the widget's own, or the
    // width would not fit it.
    const QFontMetrics m(Theme::font(12, Theme::Weight::regular));
    return {side + 4 + m.horizontalAdvance(text()) + 2, std::max(side, m.height() + 4)};
}

void SidebarGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = color_ ? color_() : Theme::labelText();
    // This replaces the tool button's own painting, so the disabled and pressed looks have to be
    // made here, by fading the colour.
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4f);
    if (isDown()) c.setAlphaF(c.alphaF() * 0.7f);
    const double side = glyphSize_;
    const double y = (height() - side) / 2;
    const double x = text().isEmpty() ? (width() - side) / 2 : 2;
    drawIcon(p, iconId_, QRectF(x, y, side, side), c);
    if (!text().isEmpty()) {
        p.setFont(Theme::font(12, Theme::Weight::regular));
        p.setPen(c);
        p.drawText(QRectF(x + side + 4, 0, width() - x - side - 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }
}

// ---------------------------------------------------------------- analysis status

namespace {
const QFont& statusFont() {
    static const QFont f = Theme::font(11, Theme::Weight::regular);
    return f;
}
} // namespace

AnalysisStatusView::AnalysisStatusView(LibraryViewModel& library, QWidget* parent)
    : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("analysisStatus"));
    stop_ = new SidebarGlyphButton(QStringLiteral("xmark.circle.fill"), 12, [] { return Theme::dimText(); }, this);
    stop_->setToolTip(QStringLiteral("Stop analyzing (already analyzed tracks are kept)"));
    stop_->setAccessibleName(QStringLiteral("Stop analysis"));
    stop_->hide();
    connect(stop_, &QAbstractButton::clicked, this, [this] { library_.cancelAnalysis(); });
    bar_.setDuration(200);
    bar_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&bar_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        barValue_ = v.toDouble();
        update();
    });
    // The import row's spinner turns on the table's clock.
    auto& clock = CellPaint::SpinnerClock::shared();
    // The timer is shared and runs on without an import, so the one row is repainted only while it
    // is shown. The connection ends with this view.
    connect(&clock.timer, &QTimer::timeout, this, [this] {
        if (importText_ && isVisible()) update(importRowRect());
    });
    if (!clock.timer.isActive()) clock.timer.start();
    sync();
}

void AnalysisStatusView::sync() {
    const auto& import = library_.importStatus();
    const auto& shownProgress = library_.analysisProgress();
    // Returns early when neither value differs from the copies. The first pass runs regardless,
    // since an idle model can equal the empty starting values.
    if (shownOnce_ && import == importText_ && shownProgress == shownProgress_) return;
    shownOnce_ = true;
    shownProgress_ = shownProgress;
    importText_ = import;
    const auto& progress = library_.analysisProgress();
    const bool wasShown = analysisText_.has_value();
    if (progress) {
        const auto n = SidebarTexts::analysisNumbers(progress->done, progress->total);
        analysisText_ = n.text();
        if (n.fraction != barTarget_ || !wasShown) {
            // A bar that was already shown glides from where it stands now, even in the middle of
            // an animation; a new one appears at its fraction without a run from zero. Going from
            // 0.25 to 0.5 animates, while a first value of 0.5 is set at once.
            const double from = wasShown ? barValue_ : n.fraction;
            barTarget_ = n.fraction;
            bar_.stop();
            if (from == barTarget_) {
                barValue_ = barTarget_;
            } else {
                bar_.setStartValue(from);
                bar_.setEndValue(barTarget_);
                bar_.start();
            }
        }
    } else {
        analysisText_.reset();
        bar_.stop();
        barTarget_ = barValue_ = 0;
    }
    stop_->setVisible(analysisText_.has_value());
    // An import row above pushes the analysis row down, so the stop button is placed again even
    // when the view's size is unchanged.
    place();
    update();
}

// Zero when idle. The gap between the parts counts only when both are shown; analysisRowRect() and
// paintEvent() have to add up the same parts.
int AnalysisStatusView::contentHeight() const {
    int h = 0;
    if (importText_) h += rowHeight;
    if (analysisText_) h += (h > 0 ? partSpacing : 0) + rowHeight + barGap + barHeight;
    return h;
}

QRect AnalysisStatusView::importRowRect() const {
    if (!importText_) return {};
    return QRect(sidePadding, 0, std::max(0, width() - 2 * sidePadding), rowHeight);
}

QRect AnalysisStatusView::analysisRowRect() const {
    if (!analysisText_) return {};
    const int top = importText_ ? rowHeight + partSpacing : 0;
    return QRect(sidePadding, top, std::max(0, width() - 2 * sidePadding), rowHeight);
}

void AnalysisStatusView::resizeEvent(QResizeEvent*) { place(); }

void AnalysisStatusView::place() {
    const QRect row = analysisRowRect();
    if (row.isEmpty()) return;
    const QSize s = stop_->sizeHint();
    // QRect's right() is one less than left plus width, hence the first 1. The 2 pushes the
    // button's clear margin past the row, so the glyph itself ends at the row's edge.
    stop_->setGeometry(row.right() + 1 - s.width() + 2, row.center().y() - s.height() / 2 + 1, s.width(), s.height());
}

void AnalysisStatusView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(statusFont());
    const QFontMetricsF m(statusFont());
    if (importText_) {
        const QRect r = importRowRect();
        drawSpinner(p, QPointF(r.left() + 5, r.center().y() + 0.5), CellPaint::SpinnerClock::shared().phase);
        p.setPen(Theme::labelText());
        const QRectF text(r.left() + 16, r.top(), r.width() - 16, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m.elidedText(*importText_, Qt::ElideRight, text.width()));
    }
    if (analysisText_) {
        const QRect r = analysisRowRect();
        p.setPen(Theme::labelText());
        const QRectF text(r.left(), r.top(), r.width() - stop_->width() - 4, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m.elidedText(*analysisText_, Qt::ElideRight, text.width()));
        // The bar: its track, then the fraction in deck A's colour.
        const QRectF track(r.left(), r.bottom() + 1 + barGap, r.width(), barHeight);
        QColor groove = Theme::dimText();
        groove.setAlphaF(groove.alphaF() * 0.35f);
        p.setPen(Qt::NoPen);
        p.setBrush(groove);
        p.drawRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
        // Clamped so that a value outside 0 to 1 does not draw past the groove; at 0 there is no
        // fill.
        const double f = std::clamp(barValue_, 0.0, 1.0);
        if (f > 0) {
            p.setBrush(Theme::deckA());
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * f, barHeight), barHeight / 2.0,
                              barHeight / 2.0);
        }
    }
}

// ---------------------------------------------------------------- watched folder

namespace {
const QFont& watchFont() {
    static const QFont f = Theme::font(10, Theme::Weight::regular);
    return f;
}
constexpr double eyeSize = 9;
} // namespace

WatchFolderRow::WatchFolderRow(LibraryViewModel& library, std::function<void()> onWatchFolder, QWidget* parent)
    : QWidget(parent), library_(library), onWatchFolder_(std::move(onWatchFolder)) {
    setObjectName(QStringLiteral("watchFolderRow"));
    menuButton_ = new SidebarGlyphButton(QStringLiteral("ellipsis.circle"), 11, [] { return Theme::labelText(); }, this);
    menuButton_->setToolTip(QStringLiteral("Watched folder options"));
    menuButton_->setAccessibleName(QStringLiteral("Watched folder options"));
    connect(menuButton_, &QAbstractButton::clicked, this, &WatchFolderRow::openMenu);
    sync();
}

void WatchFolderRow::sync() {
    // A missing notice counts as an empty one, which is also how it is stored. The first pass runs
    // regardless, so that the unwatched text and tooltip get set.
    if (shownOnce_ && folder_ == library_.watchedFolder() && notice_ == library_.watchNotice().value_or(QString()))
        return;
    shownOnce_ = true;
    folder_ = library_.watchedFolder();
    if (folder_) {
        name_ = SidebarTexts::folderName(*folder_);
        notice_ = library_.watchNotice().value_or(QString());
        setToolTip(footTip(SidebarTexts::watchTooltip(*folder_)));
        setCursor(Qt::ArrowCursor);
    } else {
        name_ = QString::fromUtf8(SidebarTexts::unwatchedText);
        notice_.clear();
        setToolTip(footTip(QString::fromUtf8(SidebarTexts::unwatchedTooltip)));
        // The open menu acts on a folder that is no longer watched.
        if (menu_) menu_->close();
    }
    menuButton_->setVisible(folder_.has_value());
    // The handler does not use its event, so it can place the button without a real resize;
    // textRect() goes by the button's position.
    resizeEvent(nullptr);
    update();
}

QString WatchFolderRow::lineText() const {
    return notice_.isEmpty() ? name_ : name_ + QStringLiteral(" \u00B7 ") + notice_;
}

QRect WatchFolderRow::eyeRect() const {
    return QRect(0, int((height - eyeSize) / 2), int(eyeSize) + 1, int(eyeSize) + 1);
}

QRect WatchFolderRow::textRect() const {
    const int left = int(eyeSize) + 1 + spacing;
    // The text gives way to the menu button only while a folder is watched; otherwise the button
    // is hidden and the row's whole width is free.
    const int right = folder_ ? menuButton_->geometry().left() - spacing : width();
    return QRect(left, 0, std::max(0, right - left), height);
}

QString WatchFolderRow::shownText() const {
    return QFontMetricsF(watchFont()).elidedText(lineText(), Qt::ElideRight, textRect().width());
}

void WatchFolderRow::resizeEvent(QResizeEvent*) {
    const QSize s = menuButton_->sizeHint();
    // As with the stop button, the extra 2 puts the clear margin outside the row and the glyph at
    // its right edge.
    menuButton_->setGeometry(width() - s.width() + 2, (height - s.height()) / 2, s.width(), s.height());
}

// A release outside the row does nothing, so a press can be called off by dragging away. With a
// folder watched the click is left to the base class.
void WatchFolderRow::mouseReleaseEvent(QMouseEvent* event) {
    // Unwatched, the whole row is the button.
    if (!folder_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (onWatchFolder_) onWatchFolder_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WatchFolderRow::openMenu() {
    if (!folder_) return;
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied, so the action shows the folder the menu was opened for even if the row changes
    // meanwhile.
    const QString folder = *folder_;
    // Guards the menu's handlers if the model is destroyed while the menu is still open.
    QPointer<LibraryViewModel> library(&library_);
    connect(menu->addAction(QStringLiteral("Import Everything in It Now")), &QAction::triggered, this, [library] {
        if (library) library->importWatchedFolderNow();
    });
    connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this, [folder] {
        if (auto* files = desktop::services().fileManager) files->showItems({folder});
    });
    connect(menu->addAction(QStringLiteral("Change Folder\u2026")), &QAction::triggered, this, [this] {
        if (onWatchFolder_) onWatchFolder_();
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Stop Watching")), &QAction::triggered, this, [library] {
        if (library) library->stopWatching();
    });
    // Kept so that sync() and the next opening can close this menu; it deletes itself on closing.
    menu_ = menu;
    menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
}

void WatchFolderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawIcon(p, folder_ ? u"eye.fill" : u"eye", QRectF(eyeRect()).adjusted(0, 0, -1, -1),
             folder_ ? Theme::deckA() : Theme::dimText());
    p.setFont(watchFont());
    const QRect r = textRect();
    if (!folder_) {
        p.setPen(Theme::dimText());
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shownText());
        return;
    }
    // One run in two colours, elided at its end as a whole.
    const QString shown = shownText();
    const QFontMetricsF m(watchFont());
    // lineText() begins with the name, so the name's length is where the colours change. With the
    // name Music, a shown text of Mus and an ellipsis is 4 characters, fewer than 5, and counts as
    // all name; a longer text splits after the fifth.
    const qsizetype nameChars = std::min(shown.size(), name_.size());
    // An elided name keeps its ellipsis in the name's colour.
    const QString namePart = shown.left(nameChars == shown.size() ? shown.size() : nameChars);
    p.setPen(Theme::labelText());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, namePart);
    if (shown.size() > namePart.size()) {
        p.setPen(Theme::dimText());
        const double x = r.left() + m.horizontalAdvance(namePart);
        p.drawText(QRectF(x, r.top(), r.right() + 1 - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   shown.mid(namePart.size()));
    }
}

} // namespace qf
