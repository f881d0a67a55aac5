#pragma once
// The root view of the main window, top to bottom: the header, the
// waveforms (above or below the decks), the deck row (deck A, the mixer,
// deck B) drawn at one scale, the library handle and the library. Until
// their views exist each place is an empty slot of the right size. It
// presents the app model's notice, restore question, file importer, keyboard
// shortcuts sheet and welcome tour and takes dropped
// files on each deck and on the rest of the window. Main thread.
#include "ZentropeUI/DeckViews/WaveformZoom.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Shell/FileChooser.h"
#include "ZentropeUI/Shell/MainLayout.h"
#include "ZentropeUI/Shell/MainViewHost.h"
#include "ZentropeUI/Shell/ResizeHandle.h"
#include "ZentropeUI/Shell/TourAnchors.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>

#include <QMessageBox>

class QDialog;
class QShortcut;

namespace qf {



// A place of the window: a panel card drawn at the scale of its scope until
// a view is set into it, then that view filling it. `fullHeight` is its
// height at scale 1 (0: no height of its own); a view's own size hint
// (its full height) replaces it.
class SlotView : public QWidget {
    Q_OBJECT
public:
    SlotView(const QString& name, int fullHeight, std::function<QColor()> fill, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The slot takes the view as its child; the slot keeps its name, drop
    // target and tour anchor.
    void setContent(QWidget* view);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // A content's new size hint goes on up.
    bool event(QEvent* e) override;

private:
    int fullHeight_;
    std::function<QColor()> fill_;
    QPointer<QWidget> content_;
};

// Deck A, the mixer (200 points) and deck B, 10 points apart, laid out at
// full size (the width divided by the scale) and placed scaled.
class DeckRow : public QWidget {
    Q_OBJECT
public:
    DeckRow(QWidget* parent = nullptr);
    ScaleScope& scope() { return *scope_; }
    SlotView* deck(int i) const { return decks_[std::size_t(i)]; }
    SlotView* mixer() const { return mixer_; }
    // The row's height at scale 1: the tallest of its three parts.
    int fullHeight() const;
    // Places the parts for an on-screen width at the scope's scale.
    void place(int width);

protected:
    // A deck card's new height goes on up to the main view.
    bool event(QEvent* e) override;

private:
    ScaleScope* scope_;
    std::array<SlotView*, 2> decks_{};
    SlotView* mixer_ = nullptr;
};

class OutputBannerView;
class WelcomeTourOverlay;
namespace tutorial {
class TutorialOverlay;
}

class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int deckSlotHeight = 480; // the empty deck slot's full height
    // The output banner's top, below the view's top.
    static constexpr int bannerTop = 50;
    // The banner's entrance and exit; tests set 0.
    static inline int bannerMotionMs = 200;

    MainView(MainViewHost& host, LayoutSettings& layout, QWidget* parent = nullptr);
    ~MainView() override;

    // The slots, for the views that fill them and for tests.
    QWidget* headerSlot() const { return header_; }
    // Puts the header bar into the header's place.
    void setHeaderView(QWidget* view);
    QWidget* waveformSlot() const { return waveforms_; }
    // Deck i's place in the waveform stack (0 above, 1 below).
    QWidget* waveformStrip(int i) const { return strips_[std::size_t(i)]; }
    // Puts a deck's waveform view into its place (the view takes over the
    // slot's geometry; the empty slot goes).
    void setWaveform(int i, QWidget* view);
    // The seconds both waveforms show.
    WaveformZoom& waveformZoom() { return zoom_; }
    QWidget* topLine() const { return topLine_; }
    DeckRow* deckRow() const { return row_; }
    SlotView* deckSlot(int i) const { return row_->deck(i); }
    SlotView* mixerSlot() const { return row_->mixer(); }
    // Sets the deck panels and the mixer into the deck row's slots and lays
    // the window out for their height.
    void setDeckViews(QWidget* deckA, QWidget* mixer, QWidget* deckB);
    QWidget* librarySlot() const { return library_; }
    // Puts the library panel into the library's place (the view takes it;
    // the empty slot goes).
    void setLibraryView(QWidget* view);
    ResizeHandle* waveformHandle() const { return waveHandle_; }
    ResizeHandle* libraryHandle() const { return libHandle_; }

    TourAnchors& tourAnchors() { return anchors_; }
    QHash<TourAnchor, QRect> anchors() const { return anchors_.collect(this); }

    // The deck row's scale of the last layout pass.
    double deckScale() const { return scale_; }
    // The header's measured height (38 until it reports).
    void setHeaderHeight(double height);

    // The library's "import folder" action: the importer in library mode.
    void importFolder();
    // The shown presentations, or null.
    QMessageBox* noticeAlert() const { return alert_; }
    QMessageBox* restoreQuestion() const { return restoreBox_; }
    FileChooser* chooser() const { return chooser_; }
    // The keyboard shortcuts sheet's dialog while it stands.
    QDialog* shortcutsSheet() const { return shortcuts_; }
    // The output banner (hidden while none stands or while it moves), the
    // picture that moves in its place, and its motion (0 … 1, shown).
    OutputBannerView* outputBanner() const { return banner_; }
    QWidget* bannerGhost() const { return ghost_; }
    QVariantAnimation& bannerMotion() { return bannerMotion_; }
    double bannerProgress() const { return bannerProgress_; }
    // Return while a `back` banner shows (and no tour step does).
    QShortcut* switchBackShortcut() const { return switchBack_; }
    // The welcome tour, above the content and below the banner.
    WelcomeTourOverlay* tourOverlay() const { return tour_; }
    // A recorded tutorial's overlay, above the tour; only with "--tutorial".
    tutorial::TutorialOverlay* tutorialOverlay() const { return tutorial_; }

    // Lays the slots out for the current size and settings.
    void relayout();
    // Off: this view shows no notice, restore question, importer or
    // shortcuts sheet (a second view on the same model, such as a
    // developer still, leaves them to the main window). On by default.
    void setPresentsDialogs(bool presents) { presentsDialogs_ = presents; }
    bool presentsDialogs() const { return presentsDialogs_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // A deck card that changed its height lays the window out again.
    bool event(QEvent* e) override;

private:
    void present();
    void presentNotice();
    void presentRestoreQuestion();
    void presentImporter();
    void presentShortcuts();
    void presentBanner();
    void placeBanner();
    void moveBanner(bool entering);

    MainViewHost& host_;
    LayoutSettings& layout_;
    mainlayout::HandleDrags drags_;
    double headerHeight_ = mainlayout::headerDefault;
    double scale_ = 1;
    int reportedRowHeight_ = 0;
    TourAnchors anchors_;

    QWidget* header_;
    QWidget* topLine_;
    QWidget* waveforms_;
    std::array<QWidget*, 2> strips_{};
    WaveformZoom zoom_;
    ResizeHandle* waveHandle_;
    DeckRow* row_;
    ResizeHandle* libHandle_;
    QWidget* library_;

    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> restoreBox_;
    QPointer<FileChooser> chooser_;
    QPointer<QDialog> shortcuts_;

    OutputBannerView* banner_ = nullptr;
    QWidget* ghost_ = nullptr;
    QPixmap ghostPicture_;
    QVariantAnimation bannerMotion_;
    double bannerProgress_ = 0;
    bool bannerEntering_ = false;
    QShortcut* switchBack_ = nullptr;
    WelcomeTourOverlay* tour_ = nullptr;
    tutorial::TutorialOverlay* tutorial_ = nullptr;
    bool presentsDialogs_ = true;
};

} // namespace qf
