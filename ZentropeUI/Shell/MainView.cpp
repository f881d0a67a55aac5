/*
 * Builds the main window from slots, places them by hand without a Qt layout, and keeps the banner
 * and dialogs in step with the host. Size, settings, header height and deck row height all lead to
 * relayout(), which stores the measured row height, derives the scale and then places the parts
 * from top to bottom. The resize handles write to the settings, whose change signal leads back to
 * relayout(). Host changes arrive at present(), which compares what should show with what does. A
 * dialog that closes clears its own pointer first and then reports to the host.
 */
#include "ZentropeUI/Shell/MainView.h"

#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/PlainAlert.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/TutorialOverlaySource.h"
#include "ZentropeUI/Shell/FileChooser.h"
#include "ZentropeUI/Shell/OutputBannerView.h"
#include "ZentropeUI/Shell/ShortcutsView.h"
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace qf {

namespace ml = mainlayout;

namespace {

// The banner's picture while it moves: drawn at the motion's opacity.
class BannerGhost : public QWidget {
public:
    // Holds references, not copies: the owner changes the picture and the progress in place, and a
    // call to update() is enough to show them. Both must outlive any painting.
    BannerGhost(const QPixmap& picture, const double& progress, QWidget* parent)
        : QWidget(parent), picture_(picture), progress_(progress) {
        // Mouse events go to whatever lies under the moving picture, so it never blocks a click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Progress doubles as opacity, so the picture fades in as it slides down and fades out as
        // it slides up.
        p.setOpacity(std::clamp(progress_, 0.0, 1.0));
        p.drawPixmap(0, 0, picture_);
    }

private:
    const QPixmap& picture_;
    const double& progress_;
};

} // namespace

// ---- slots ------------------------------------------------------------------

SlotView::SlotView(const QString& name, int fullHeight, std::function<QColor()> fill, QWidget* parent)
    : QWidget(parent), fullHeight_(fullHeight), fill_(std::move(fill)) {
    setObjectName(name);
}

// The width is 0 because whoever places the slot decides it. content_ is a QPointer, so if the
// view is destroyed elsewhere the slot falls back to its own full height.
QSize SlotView::sizeHint() const { return QSize(0, content_ ? content_->sizeHint().height() : fullHeight_); }

void SlotView::setContent(QWidget* view) {
    if (content_) content_->deleteLater();
    content_ = view;
    // Reparenting hides a widget in Qt, so the show() below is needed even for a view that was
    // visible before.
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    update();
}

// With no Qt layout here, a child's updateGeometry() only posts a LayoutRequest to its parent.
// Passing it on carries a deck view's new height from the slot to the DeckRow and on to
// MainView::event, which decides whether to lay out again.
bool SlotView::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(e);
}

bool DeckRow::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(e);
}

void SlotView::resizeEvent(QResizeEvent*) {
    if (content_) content_->setGeometry(rect());
}

// Draws only for an empty slot that has a fill. The painter is scaled, so the size is divided by
// the same factor and the fill still covers the whole widget: 300 pixels at scale 0.5 are drawn as
// 600 units.
void SlotView::paintEvent(QPaintEvent*) {
    if (!fill_ || content_) return;
    QPainter p(this);
    const double s = ScaleScope::scaleFor(this);
    p.scale(s, s);
    p.fillRect(QRectF(0, 0, width() / s, height() / s), fill_());
}

DeckRow::DeckRow(QWidget* parent) : QWidget(parent), scope_(new ScaleScope(this)) {
    const auto panel = [] { return Theme::panel(); };
    decks_[0] = new SlotView(QStringLiteral("deckA"), MainView::deckSlotHeight, panel, this);
    mixer_ = new SlotView(QStringLiteral("mixer"), MainView::deckSlotHeight, panel, this);
    decks_[1] = new SlotView(QStringLiteral("deckB"), MainView::deckSlotHeight, panel, this);
}

// The final 0 guards against negative hints: a plain widget without a layout reports -1, and the
// row's height must not go below zero.
int DeckRow::fullHeight() const {
    return std::max({decks_[0]->sizeHint().height(), mixer_->sizeHint().height(), decks_[1]->sizeHint().height(), 0});
}

// Works in full-size units and scales each rectangle at the end. A width of 1076 at scale 1 gives
// decks of (1076 - 200 - 20) / 2 = 428, the mixer at x 438 and deck B at 648. At scale 0.5 the
// same width counts as 2152, so each deck is 966 units, or 483 on screen. The scope's scale must
// be set before this runs.
void DeckRow::place(int width) {
    const double s = scope_->scale();
    const double full = std::max(width / s, 1.0);
    const double deckWidth = std::max((full - ml::mixerWidth - 2 * ml::rowGap) / 2, 0.0);
    const double h = fullHeight();
    decks_[0]->setGeometry(scope_->scaled(QRectF(0, 0, deckWidth, h)));
    mixer_->setGeometry(scope_->scaled(QRectF(deckWidth + ml::rowGap, 0, ml::mixerWidth, h)));
    decks_[1]->setGeometry(scope_->scaled(QRectF(deckWidth + 2 * ml::rowGap + ml::mixerWidth, 0, deckWidth, h)));
}

// ---- the view -----------------------------------------------------------------

MainView::MainView(MainViewHost& host, LayoutSettings& layout, QWidget* parent)
    : QWidget(parent), host_(host), layout_(layout), drags_(layout) {
    setMinimumSize(1100, 640);
    const auto panel = [] { return Theme::panel(); };
    const auto stroke = [] { return Theme::stroke; };
    header_ = new SlotView(QStringLiteral("header"), 0, {}, this);
    topLine_ = new SlotView(QStringLiteral("topLine"), 1, stroke, this);
    // The stack's own fill shows in the point between the two waveforms.
    waveforms_ = new SlotView(QStringLiteral("waveforms"), 0, stroke, this);
    // The strips are children of the stack, so their geometry is relative to it and they hide
    // along with it.
    for (std::size_t i = 0; i < strips_.size(); ++i)
        strips_[i] = new SlotView(QStringLiteral("wave.%1").arg(i == 0 ? u'A' : u'B'), 0, panel, waveforms_);
    // The waveform position is read on each move, not once here, so the drag direction follows the
    // current setting.
    waveHandle_ = new ResizeHandle(
        QStringLiteral("Drag to make the waveforms taller or shorter. Double-click for the default height."),
        [this](double dy) { drags_.waveformDrag(dy, layout_.waveformPosition() == WaveformPosition::top); },
        [this] { drags_.end(); }, [this] { drags_.waveformReset(); }, this);
    row_ = new DeckRow(this);
    // The empty places until views fill them.
    for (int i = 0; i < 2; ++i) {
        TutorialTargets::add(strips_[std::size_t(i)], "wave." + TutorialTargets::deckLetter(i));
        TutorialTargets::add(row_->deck(i), "deck." + TutorialTargets::deckLetter(i));
    }
    // The drag begins from scale_, the scale on screen. That can be lower than the user's stored
    // bound when the library needs its minimum, and starting from the bound would make the decks
    // jump.
    libHandle_ = new ResizeHandle(QStringLiteral("Drag up to make the library bigger and the decks smaller, down for "
                                                 "the opposite. Double-click for full-size decks."),
                                  [this](double dy) { drags_.libraryDrag(dy, scale_); }, [this] { drags_.end(); },
                                  [this] { drags_.libraryReset(); }, this);
    library_ = new SlotView(QStringLiteral("library"), 0, panel, this);

    // The deck and mixer anchors stay valid when views are set in, because the slots remain. The
    // library's slot is deleted, so setLibraryView() has to register its anchor again.
    anchors_.add(TourAnchor::waveforms, waveforms_);
    anchors_.add(TourAnchor::deckA, row_->deck(0));
    anchors_.add(TourAnchor::mixer, row_->mixer());
    anchors_.add(TourAnchor::deckB, row_->deck(1));
    anchors_.add(TourAnchor::library, library_);

    for (int i = 0; i < 2; ++i) {
        installFileDrop(row_->deck(i), [this, i](const QList<QUrl>& urls) {
            host_.loadFile(urls.first(), i); // further files are ignored
            return true;
        });
    }
    // Anything without a drop target of its own ends up here.
    installFileDrop(this, [this](const QList<QUrl>& urls) { return host_.handleDrop(urls); });

    // The tour gets a callback rather than rectangles, so it can collect the anchors as they stand
    // after each layout.
    tour_ = new WelcomeTourOverlay(host_, [this] { return anchors(); }, this);
    // A recorded tutorial's drawing, above the tour and below the banner.
    if (DevFlags::tutorial()) {
        const tutorial::OverlaySource source = tutorial::directorSource();
        tutorial_ = new tutorial::TutorialOverlay(*source.object, source.read, this);
    }
    banner_ = new OutputBannerView(this);
    banner_->hide();
    banner_->onSwitchBack = [this] { host_.switchBackToChosenOutput(); };
    banner_->onDismiss = [this] { host_.dismissOutputBanner(); };
    ghost_ = new BannerGhost(ghostPicture_, bannerProgress_, this);
    ghost_->hide();
    // One cubic segment from (0, 0) to (1, 1): the motion starts fast and slows down towards its
    // end.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    bannerMotion_.setEasingCurve(easeOut);
    connect(&bannerMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        bannerProgress_ = v.toDouble();
        placeBanner();
    });
    // Runs when a motion reaches its end, not when moveBanner() stops one early. After an entrance
    // the real banner takes the picture's place; after an exit both stay hidden.
    connect(&bannerMotion_, &QVariantAnimation::finished, this, [this] {
        ghost_->hide();
        if (bannerEntering_ && banner_->banner()) banner_->show();
        placeBanner();
    });
    // Disabled until a banner that offers the way back stands, so that Return otherwise keeps its
    // usual meaning in the window.
    switchBack_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    switchBack_->setContext(Qt::WindowShortcut);
    switchBack_->setEnabled(false);
    connect(switchBack_, &QShortcut::activated, this, [this] {
        // The banner widget is hidden while its picture moves, so Return does nothing until the
        // entrance has finished.
        if (banner_->isVisible() && banner_->banner() && banner_->banner()->isBack()) host_.switchBackToChosenOutput();
    });

    connect(&layout_, &ObservableObject::changed, this, &MainView::relayout);
    host_.observe(this, [this] { present(); });
    // Comes last because the layout touches every slot, the tour and the banner, which must exist
    // by now.
    relayout();
    presentBanner();
}

void MainView::setHeaderView(QWidget* view) {
    // The cast holds because header_ stays the SlotView made in the constructor; unlike library_
    // and the strips, it is never replaced.
    static_cast<SlotView*>(header_)->setContent(view);
    setHeaderHeight(view->sizeHint().height());
}

MainView::~MainView() = default;

void MainView::setDeckViews(QWidget* deckA, QWidget* mixer, QWidget* deckB) {
    row_->deck(0)->setContent(deckA);
    row_->mixer()->setContent(mixer);
    row_->deck(1)->setContent(deckB);
    // Registers the names again for the views themselves, which now stand where the empty slots
    // were.
    TutorialTargets::add(deckA, QStringLiteral("deck.A"));
    TutorialTargets::add(deckB, QStringLiteral("deck.B"));
    // The empty places' height was only a stand-in: the views' own height
    // replaces it even where it is lower.
    layout_.restartDeckMeasurement();
    // Zero makes the relayout below report the row's height even if it equals the last one, since
    // the stored measurement has just been restarted.
    reportedRowHeight_ = 0;
    relayout();
}

void MainView::setWaveform(int i, QWidget* view) {
    if (i < 0 || i >= int(strips_.size()) || !view) return;
    QWidget*& strip = strips_[std::size_t(i)];
    // Setting the same view again must stop here, or the delete below would destroy the view being
    // installed.
    if (strip == view) return;
    view->setParent(waveforms_);
    // Takes over the old strip's place before that strip is deleted. `strip` refers to the array
    // element, so the assignment below updates strips_ itself.
    view->setGeometry(strip->geometry());
    view->show();
    delete strip;
    strip = view;
    TutorialTargets::add(view, "wave." + TutorialTargets::deckLetter(i));
    relayout();
}

void MainView::setHeaderHeight(double height) {
    // Written as a negation so that NaN is refused too. A header view without a size hint reports
    // -1 and leaves the previous height in force.
    if (!(height >= 0) || height == headerHeight_) return;
    headerHeight_ = height;
    relayout();
}

void MainView::resizeEvent(QResizeEvent*) { relayout(); }

// Children ask for layout often (a control shown or hidden); only a new deck
// row height lays the window out again.
bool MainView::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest && row_->fullHeight() != reportedRowHeight_) relayout();
    return QWidget::event(e);
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

void MainView::setLibraryView(QWidget* view) {
    if (!view || view == library_) return;
    const QRect place = library_->geometry();
    delete library_;
    library_ = view;
    view->setParent(this);
    view->setGeometry(place);
    view->show();
    anchors_.add(TourAnchor::library, library_);
    relayout();
}

// Walks down the window with y as the top of the next free space. With the waveforms hidden, a
// header of 38 and a row of 480, the top line is at 38, the row at 38 + 1 + 10 = 49 and the
// library handle at 49 + 480 + 4 = 533.
void MainView::relayout() {
    const int W = width();
    const int H = height();
    // The row reports its full height; a new value is stored under the
    // conditions it was measured in.
    const int rowFull = row_->fullHeight();
    if (rowFull != reportedRowHeight_) {
        // Recorded before the settings are told: if they signal a change at once, the nested
        // relayout finds the height already reported and doesn't report it again.
        reportedRowHeight_ = rowFull;
        layout_.acceptDeckHeight(rowFull, ml::layoutKey(QSizeF(size()), layout_));
    }
    // Has to follow the report above, because the scale depends on the row's natural height in the
    // settings. The scope gets the scale before place() reads it.
    scale_ = ml::deckScale(ml::scaleInputs(H, headerHeight_, layout_));
    row_->scope().setScale(scale_);

    const bool visible = layout_.waveformsVisible();
    const bool top = layout_.waveformPosition() == WaveformPosition::top;
    const int waveH = int(std::lround(layout_.waveformHeight()));
    // Two waveforms and the gap between them: a height of 80 makes a stack of 161.
    const int stackH = 2 * waveH + int(ml::waveformGap);
    const int pad = int(ml::sidePadding);
    const int inner = std::max(W - 2 * pad, 1);

    auto placeStack = [&](int x, int y, int w) {
        waveforms_->setGeometry(x, y, w, stackH);
        strips_[0]->setGeometry(0, 0, w, waveH);
        strips_[1]->setGeometry(0, waveH + int(ml::waveformGap), w, waveH);
        // Full width under the header; a rounded card between the paddings below the decks.
        clipToRoundedRect(waveforms_, top ? 0 : ml::belowStackRadius);
    };

    int y = 0;
    const int headerH = int(std::lround(headerHeight_));
    header_->setGeometry(0, y, W, headerH);
    y += headerH;
    if (visible && top) {
        placeStack(0, y, W);
        y += stackH;
        waveHandle_->setGeometry(0, y, W, ResizeHandle::height);
        y += ResizeHandle::height;
    } else {
        topLine_->setGeometry(0, y, W, 1);
        y += 1;
    }
    // The line separates the header from the decks only where no waveform stack sits directly
    // beneath the header.
    topLine_->setVisible(!(visible && top));

    y += int(ml::deckTopPadding);
    const double natural = layout_.naturalDeckHeight();
    // Once measured, the stored height is scaled: 480 at 0.7 gives 336. Before that the row's own
    // full height is used unscaled.
    const int rowH = natural > 0 ? int(std::lround(scale_ * natural)) : rowFull;
    row_->setGeometry(pad, y, inner, rowH);
    row_->place(inner);
    y += rowH;

    if (visible && !top) {
        y += int(ml::handleTopPadding);
        waveHandle_->setGeometry(0, y, W, ResizeHandle::height);
        y += ResizeHandle::height;
        placeStack(pad, y, inner);
        y += stackH;
    }
    waveforms_->setVisible(visible);
    waveHandle_->setVisible(visible);

    y += int(ml::handleTopPadding);
    libHandle_->setGeometry(0, y, W, ResizeHandle::height);
    y += ResizeHandle::height;
    // The minimum wins when less room is left, and the library then reaches beyond the bottom
    // padding.
    const int libraryH = std::max(int(LayoutSettings::libraryMinimum), H - y - int(ml::libraryBottomPadding));
    library_->setGeometry(pad, y, inner, libraryH);
    // Views set in later are raised over the tour; the banner goes over it.
    if (tour_) {
        // Each raise puts a widget on top of its siblings, so the order of these calls is the
        // stacking order: tour, tutorial, banner. The refresh waits until the slots have their new
        // geometry.
        tour_->raise();
        tour_->refresh();
    }
    if (tutorial_) {
        tutorial_->setGeometry(rect());
        tutorial_->raise();
    }
    placeBanner();
    update();
}

// ---- presentations -----------------------------------------------------------

void MainView::present() {
    if (presentsDialogs_) {
        presentNotice();
        presentRestoreQuestion();
        presentImporter();
        presentShortcuts();
    }
    presentBanner();
}

// ---- the output banner ---------------------------------------------------------

void MainView::presentBanner() {
    const std::optional<OutputBanner> banner = host_.outputBanner();
    // A banner counts as standing from the start of its entrance, though the widget is hidden
    // while moving. Once an exit begins both tests fail, so further calls don't restart the exit,
    // and a new banner enters afresh.
    const bool standing = banner_->banner().has_value() && (banner_->isVisible() || bannerEntering_);
    if (banner) {
        const bool changed = banner_->banner() != banner;
        banner_->setBanner(*banner, host_.currentOutputName());
        // While a tour step shows, Return is the tour card's.
        switchBack_->setEnabled(banner->isBack() && !TourStep::shows(host_.tourStep()));
        if (!standing) moveBanner(true);
        else if (changed) placeBanner();
        return;
    }
    switchBack_->setEnabled(false);
    if (standing) moveBanner(false);
}

void MainView::moveBanner(bool entering) {
    bannerMotion_.stop();
    bannerEntering_ = entering;
    const double from = entering ? 0 : 1, to = entering ? 1 : 0;
    // No layout manages the banner, so its size is set here, before it is centred and its picture
    // taken.
    banner_->resize(banner_->sizeHint());
    placeBanner();
    // Without a duration the end state is set at once, with no picture and no finished signal to
    // wait for.
    if (bannerMotionMs <= 0) {
        bannerProgress_ = to;
        banner_->setVisible(entering);
        ghost_->hide();
        placeBanner();
        return;
    }
    // The picture of its last look moves; the banner itself waits.
    ghostPicture_ = banner_->grab();
    ghost_->resize(banner_->size());
    banner_->hide();
    ghost_->show();
    ghost_->raise();
    bannerProgress_ = from;
    bannerMotion_.setDuration(bannerMotionMs);
    bannerMotion_.setStartValue(from);
    bannerMotion_.setEndValue(to);
    bannerMotion_.start();
    placeBanner();
}

void MainView::placeBanner() {
    if (!banner_) return;
    const QSize size = banner_->size();
    const int x = (width() - size.width()) / 2;
    // The widget's margin for its shadow is subtracted, so that the card itself, not the shadow,
    // begins at bannerTop.
    const int restY = bannerTop - OutputBannerView::shadowRadius;
    banner_->move(x, restY);
    banner_->raise();
    // From just above the top edge to its place.
    const int hiddenY = -size.height();
    // Progress 0 puts the picture's bottom edge at the view's top, 1 puts it at rest. With a
    // height of 60 and restY 30, progress 0.5 gives -60 + 90 * 0.5 = -15.
    ghost_->move(x, int(std::lround(hiddenY + (restY - hiddenY) * bannerProgress_)));
    ghost_->raise();
    // The opacity changes with the progress, and a move alone need not repaint the widget.
    ghost_->update();
}

void MainView::presentNotice() {
    const std::optional<QString> notice = host_.notice();
    if (!notice) {
        if (alert_) alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = openPlainAlert(this, QStringLiteral("Quillfen Pro"), *notice, [this] {
            // Cleared before the host is told, so that a present() brought on by setNotice()
            // doesn't find the closing alert and treat it as open.
            alert_ = nullptr;
            host_.setNotice(std::nullopt);
        });
    } else if (alert_->text() != *notice) {
        // A changed notice replaces the text of the open alert instead of stacking a second one.
        alert_->setText(*notice);
    }
}

namespace {

QString restoreMessage(const SessionSnapshot& offer) {
    return QStringLiteral("Quillfen Pro didn\u2019t quit normally last time. Load the tracks back where they were "
                          "(paused)?\n\n") +
           offer.summary();
}

} // namespace

void MainView::presentRestoreQuestion() {
    const std::optional<SessionSnapshot> offer = host_.restoreOffer();
    if (!offer) {
        if (restoreBox_) restoreBox_->close();
        return;
    }
    if (restoreBox_) {
        restoreBox_->setInformativeText(restoreMessage(*offer));
        return;
    }
    auto* box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Quillfen Pro"));
    // Titles are outside text: markup in one shows as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Pick up where you left off?"));
    box->setInformativeText(restoreMessage(*offer));
    // setTextFormat() above covers only the main text. The informative text has its own label,
    // which Qt creates in setInformativeText(), so the lookup by its internal name must come after
    // that call.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* restore = box->addButton(QStringLiteral("Restore Decks"), QMessageBox::AcceptRole);
    QPushButton* fresh = box->addButton(QStringLiteral("Start Fresh"), QMessageBox::RejectRole);
    box->setDefaultButton(restore);
    // Escape and closing the window count as Start Fresh.
    box->setEscapeButton(fresh);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    restoreBox_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, restore] {
        // Reset first, because restoring or declining may lead back into presentRestoreQuestion()
        // while this box still exists.
        restoreBox_ = nullptr;
        // The offer as it stands now; one cleared meanwhile restores nothing.
        const std::optional<SessionSnapshot> current = host_.restoreOffer();
        if (box->clickedButton() == restore && current)
            host_.restoreSession(*current);
        else if (current)
            host_.declineSessionRestore();
    });
    box->open();
}

void MainView::presentShortcuts() {
    if (!host_.showShortcuts()) {
        if (shortcuts_) shortcuts_->close();
        return;
    }
    if (shortcuts_) return;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* sheet = new ShortcutsView(dialog);
    dialog->setFixedSize(sheet->sizeHint());
    // Done (also Return) accepts; Escape and the window manager reject.
    connect(sheet, &ShortcutsView::doneClicked, dialog, &QDialog::accept);
    // Accepting, rejecting and the close() above all end in finished, so the host's flag is
    // cleared whichever way the sheet goes.
    connect(dialog, &QDialog::finished, this, [this] {
        shortcuts_ = nullptr;
        host_.setShowShortcuts(false);
    });
    shortcuts_ = dialog;
    dialog->open();
}

void MainView::importFolder() {
    // The mode is set before the importer is presented, because presentImporter() reads it once,
    // when it creates the chooser; an open chooser doesn't pick up a later change.
    host_.setImporterMode(ImporterMode::importToLibrary());
    host_.setImporterPresented(true);
}

void MainView::presentImporter() {
    if (!host_.isImporterPresented()) {
        if (chooser_) chooser_->reject();
        return;
    }
    if (chooser_) return;
    auto* dialog = new FileChooser(host_.importerMode(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen files go to the host as the success value of the std::expected; this path never
    // passes on an error.
    connect(dialog, &FileChooser::chosen, this,
            [this](const QList<QUrl>& urls) { host_.handleImport(std::expected<QList<QUrl>, QString>(urls)); });
    // Runs after a choice and after a cancel alike, so the host's flag doesn't stay set and reopen
    // the chooser on the next present().
    connect(dialog, &QDialog::finished, this, [this] {
        chooser_ = nullptr;
        host_.setImporterPresented(false);
    });
    chooser_ = dialog;
    dialog->open();
}

} // namespace qf
