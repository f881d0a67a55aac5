#pragma once
// The library panel, the lower part of the main window: a rounded frame on
// the panel colour holding the selected browser tab's content. On the
// Library tab that is, first that applies: the history, the empty-library
// placeholder, the no-match placeholder or the track table; a tab's content
// exists only while it is shown. On the Library tab the sidebar stands at
// the left, 210 wide, then a 1-point line. The library's messages show in the
// "Library" alert on every tab; closing it clears the message. The panel
// keeps no state of its own. Main thread.
#include "Model/Published.h"
#include "ZentropeUI/Browser/BrowserTab.h"
#include "ZentropeUI/Browser/FilterBar.h"
#include "ZentropeUI/Browser/LibraryToolbar.h"
#include "ZentropeUI/Browser/LibraryContent.h"
#include "ZentropeUI/Browser/TagEditorView.h"
#include "ZentropeUI/Browser/TrackTable.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/LibraryTools/DuplicatesView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace qf {

class AutomixController;
class LibrarySidebar;
class PillButton;
class PaintedText;

// The centred empty-state placeholder: icon and title as one label, the
// description under it, and an optional row of buttons; laid out by hand
// and painted, in points.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const EmptyState& state, QWidget* parent = nullptr);
    // A button at the end of the row.
    PillButton* addAction(const QString& title, std::function<void()> action);
    QString title() const;
    QString description() const { return description_; }
    QList<PillButton*> actions() const { return actions_; }
    // Where the title and the wrapped description stand; a panel too short
    // for the description leaves it out.
    QRect titleRect() const;
    QRectF descriptionRect() const { return descriptionRect_; }
    bool isDescriptionShown() const { return descriptionShown_; }
    bool isIconShown() const { return iconShown_; }
    // The description's height wrapped at a width.
    double descriptionHeight(double width) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();

    QString iconId_;
    QString description_;
    PaintedText* title_;
    QRectF descriptionRect_;
    bool descriptionShown_ = false;
    bool iconShown_ = true;
    QList<PillButton*> actions_;
};

// The placeholder of an empty library, with its two import buttons.
class EmptyLibraryView : public EmptyStateView {
    Q_OBJECT
public:
    EmptyLibraryView(LibraryViewModel& library, std::function<void()> onImportFolder,
                     std::function<void()> importFromMusicApp, QWidget* parent = nullptr);
};

// What the panel's bars and tabs need beyond the library: one value, so the
// views still to come add theirs here.
struct LibraryPanelContext {
    FilterBar::Decks decks;              // deck order
    DisplaySettings* display = nullptr;  // DisplaySettings::shared() when none
    AutomixController* automix = nullptr; // the track menu's queue; its items do nothing without one
    std::function<void()> onWatchFolder = {}; // the sidebar's watch action (AppModel::chooseWatchFolder)
};

class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    using LoadFn = TrackTable::LoadFn;

    LibraryPanel(LibraryViewModel& library, Binding<BrowserTab> tab, LoadFn onLoad,
                 std::function<void()> onImportFolder, LibraryPanelContext context = {}, QWidget* parent = nullptr);
    ~LibraryPanel() override;

    // Hooks the integrator connects to the app and library models.
    std::function<void()> importFromMusicApp;                 // LibraryViewModel.importFromMusicApp
    std::function<bool(qint64)> isAnalyzing;                  // LibraryViewModel.isAnalyzing
    std::function<void(const std::vector<qint64>&, std::int64_t)> onRate; // LibraryViewModel.setRating

    // What stands in the content area now (null for a tab whose view is not built yet).
    QWidget* content() const { return content_; }
    TrackTable* trackTable() const { return qobject_cast<TrackTable*>(content_); }
    std::optional<LibraryContent> libraryContentShown() const { return shown_; }
    QMessageBox* alert() const { return alert_; }
    // The tag editor sheet while `tagEditorIDs` holds ids.
    TagEditorView* tagEditor() const { return tagEditor_; }
    // The duplicates sheet while `showDuplicates` is on; the Library alert
    // stands over it while it is open.
    DuplicatesView* duplicatesSheet() const { return duplicates_; }
    LibraryToolbar* toolbar() const { return toolbar_; }
    // Present on the track-browsing tabs only.
    FilterBar* filterBar() const { return filterBar_; }
    // Present on the Library tab only, made afresh each time it is shown.
    LibrarySidebar* sidebar() const { return sidebar_; }
    // Where the column of the strip, the filter bar and the content starts.
    int columnLeft() const;
    // The top of the content area, under the strip and the filter bar and their lines.
    int contentTop() const;

    // Brings the content in line with the tab and the library; runs on the
    // library's changes, and the integrator calls it when the tab changes.
    void refresh();

    // The maker of a tab's view, called each time the tab is shown (the view
    // is dropped when another tab is chosen).
    void setTabView(BrowserTab tab, std::function<QWidget*()> make);

    // The "--tab" rule applied to the binding: an unmatched name changes nothing.
    void selectTabNamed(QStringView name);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showContent(QWidget* widget);
    void showFilterBar(bool shown);
    void showSidebar(bool shown);
    void placeContent();
    void presentMessage();
    // One sheet for the ids; closed when they are cleared, made anew when they change.
    void presentTagEditor();
    void presentDuplicates();

    LibraryViewModel& library_;
    Binding<BrowserTab> tab_;
    LoadFn onLoad_;
    std::function<void()> onImportFolder_;
    LibraryPanelContext context_;
    LibraryToolbar* toolbar_ = nullptr;
    FilterBar* filterBar_ = nullptr;
    LibrarySidebar* sidebar_ = nullptr;
    QWidget* content_ = nullptr;
    std::optional<BrowserTab> shownTab_;
    std::optional<LibraryContent> shown_;
    EmptyState shownState_;
    QPointer<QMessageBox> alert_;
    std::map<BrowserTab, std::function<QWidget*()>> tabViews_;
    QPointer<TagEditorView> tagEditor_;
    QPointer<DuplicatesView> duplicates_;
};

} // namespace qf
