#pragma once
// The library sidebar, at the Library tab's left: the library's sources
// (All Tracks, Recently Added, History, Needs Attention), the crates and
// smart crates with their counts, the "+" menu, in-place renames, drops of
// files onto plain crates, the smart crate editor's sheet, and at its foot
// the analysis status, the watched-folder row and the two import buttons.
// It keeps four pieces of view state (the crate being renamed and its text,
// the drop target, the editor's draft); every lasting change is a call on
// the library model. Made afresh each time the Library tab is shown. Main
// thread.
#include "ZentropeUI/Browser/SmartCrateDraft.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>


class QScrollArea;
class QToolButton;

namespace qf {

class AnalysisStatusView;
class LibrarySidebar;
class PillButton;
class SmartCrateEditor;
class WatchFolderRow;

// One painted row: icon, title, count, on a rounded rectangle when selected
// (or, for a plain crate under a drag, deck A's colour with its border).
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 26, outside = 6, padding = 10, iconWidth = 16, gap = 8;

    SidebarRow(LibrarySidebar& sidebar, QWidget* parent);
    void setLook(const QString& title, const QString& iconId, std::optional<std::int64_t> count, bool selected);
    QString title() const { return title_; }
    QString iconId() const { return iconId_; }
    std::optional<std::int64_t> count() const { return count_; }
    bool isSelected() const { return selected_; }
    // The title's colour and font as painted now.
    QColor titleColor() const;
    QFont titleFont() const;
    // The rounded rectangle, and where the title goes.
    QRectF backRect() const;
    QRect titleRect() const;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    virtual bool isDropTarget() const { return false; }

    LibrarySidebar& sidebar_;

private:
    QString title_, iconId_;
    std::optional<std::int64_t> count_;
    bool selected_ = false;
};

class CrateRow : public SidebarRow {
    Q_OBJECT
public:
    CrateRow(LibrarySidebar& sidebar, const Crate& crate, QWidget* parent);
    const Crate& crate() const { return crate_; }
    void setCrate(const Crate& crate, std::int64_t count, bool selected);
    // The name field while this crate is renamed.
    QLineEdit* field() const { return field_; }
    void openField(const QString& text);
    void closeField();
    bool isSelectPending() const { return clickTimer_.isActive(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    bool isDropTarget() const override;

private:
    Crate crate_;
    QLineEdit* field_ = nullptr;
    QTimer clickTimer_; // a single click acts once no double click can follow
    bool swallowRelease_ = false; // the release that ends a double click
};

class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    using CrateID = LibraryViewModel::CrateID;
    using Item = LibraryViewModel::SidebarItem;
    static constexpr int width = 210;

    LibrarySidebar(LibraryViewModel& library, std::function<void()> onImportFolder,
                   std::function<void()> onWatchFolder, DisplaySettings& display, QWidget* parent = nullptr);
    ~LibrarySidebar() override;

    // "Music": the exported music library's import (the model's by default).
    std::function<void()> importFromMusicApp;

    // ---- the view state ----
    std::optional<CrateID> editingCrate() const { return editingCrate_; }
    QString editingName() const { return editingName_; }
    std::optional<CrateID> dropTargetCrate() const { return dropTargetCrate_; }
    const std::optional<SmartCrateDraft>& smartEditorDraft() const { return smartEditor_; }
    SmartCrateEditor* smartEditor() const;

    // ---- what the menus and clicks do ----
    void select(const Item& item);
    // "New Crate": made, selected, its name field open.
    void newCrate();
    // "New Smart Crate…", "Edit Rules…" and a double click on a smart crate.
    void newSmartCrate();
    void editSmartCrate(CrateID crate);
    void startRename(CrateID crate);
    void commitRename();
    void cancelRename();
    void deleteCrate(CrateID crate);
    // The editor's completion: an id selects the crate; the sheet closes.
    void editorDone(std::optional<CrateID> crate);
    // A drag over a plain crate, its leaving, and the drop.
    void dragEntered(CrateID crate);
    void dragLeft(CrateID crate);
    void dropped(CrateID crate, const QStringList& paths);

    // ---- parts, for the panel and tests ----
    QList<SidebarRow*> libraryRows() const; // the shown ones, in order
    SidebarRow* libraryRow(const Item& item) const;
    QList<CrateRow*> crateRows() const;
    CrateRow* crateRow(CrateID crate) const;
    QScrollArea* crateList() const { return list_; }
    // The empty-crates hint while there are no crates.
    bool isHintShown() const;
    QString hintText() const;
    QToolButton* plusButton() const { return plus_; }
    QMenu* plusMenu() const { return plusMenu_; }
    void openPlusMenu();
    // The crate context menu while it is open.
    QMenu* crateMenu() const { return crateMenu_; }
    void openCrateMenu(CrateID crate, QPoint globalPos);
    AnalysisStatusView* analysisStatus() const { return status_; }
    WatchFolderRow* watchRow() const { return watch_; }
    PillButton* folderButton() const { return folder_; }
    PillButton* musicButton() const { return music_; }
    // The titles' places: "LIBRARY" and "CRATES".
    QRect libraryTitleRect() const { return libraryTitle_; }
    QRect cratesTitleRect() const { return cratesTitle_; }

    void setEditingName(const QString& text) { editingName_ = text; }
    DisplaySettings& display() const { return display_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void sync();
    void syncCrates();
    void relayout();
    void placeCrates();

    LibraryViewModel& library_;
    std::function<void()> onImportFolder_;
    std::function<void()> onWatchFolder_;
    DisplaySettings& display_;

    std::optional<CrateID> editingCrate_;
    QString editingName_;
    std::optional<CrateID> dropTargetCrate_;
    std::optional<SmartCrateDraft> smartEditor_;
    QPointer<SmartCrateEditor> editor_;

    std::vector<std::pair<Item, SidebarRow*>> libraryRows_;
    QScrollArea* list_;
    QWidget* listContent_;
    std::vector<CrateRow*> crateRows_; // in the model's order
    QToolButton* plus_;
    QPointer<QMenu> plusMenu_;
    QPointer<QMenu> crateMenu_;
    AnalysisStatusView* status_;
    WatchFolderRow* watch_;
    PillButton* folder_;
    PillButton* music_;
    QRect libraryTitle_, cratesTitle_;
    std::array<int, 3> laidOutShape_{-1, -1, -1}; // shown source rows, crate rows, status height
};

} // namespace qf
