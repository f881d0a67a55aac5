#pragma once
// The foot of the library sidebar: the analysis status (a running import
// with its spinner, the analysis queue's "Analyzing n of N" with its stop
// button and an animated bar) and the watched-folder row (an offer to watch
// a folder, or the watched folder's name, notice and menu). Both read the
// library model's published state and call its operations; the sidebar
// calls sync() on the model's changes and lays them out. Main thread.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>



namespace qf {

// A borderless button showing one glyph of drawIcon (and optionally a text
// after it) in a colour read at paint time; it takes no focus.
class SidebarGlyphButton : public QToolButton {
    Q_OBJECT
public:
    SidebarGlyphButton(const QString& iconId, double glyphSize, std::function<QColor()> color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString iconId() const { return iconId_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString iconId_;
    double glyphSize_;
    std::function<QColor()> color_;
};

class AnalysisStatusView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 16, barHeight = 4, partSpacing = 6, barGap = 4, sidePadding = 12;

    explicit AnalysisStatusView(LibraryViewModel& library, QWidget* parent = nullptr);
    // Re-reads the import status and the analysis progress; the bar glides
    // to a changed fraction over 200 ms.
    void sync();
    // The height of the shown parts; 0 with neither.
    int contentHeight() const;

    bool isImportShown() const { return importText_.has_value(); }
    bool isAnalysisShown() const { return analysisText_.has_value(); }
    QString importText() const { return importText_.value_or(QString()); }
    QString analysisText() const { return analysisText_.value_or(QString()); }
    QRect importRowRect() const;
    QRect analysisRowRect() const;
    double barTarget() const { return barTarget_; }
    double barValue() const { return barValue_; }
    SidebarGlyphButton* stopButton() const { return stop_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    LibraryViewModel& library_;
    std::optional<QString> importText_;
    std::optional<QString> analysisText_;
    LibraryViewModel::OptionalProgress shownProgress_;
    bool shownOnce_ = false;
    double barTarget_ = 0, barValue_ = 0;
    QVariantAnimation bar_;
    SidebarGlyphButton* stop_;
};

class WatchFolderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 16, spacing = 5;

    WatchFolderRow(LibraryViewModel& library, std::function<void()> onWatchFolder, QWidget* parent = nullptr);
    void sync();

    bool isWatching() const { return folder_.has_value(); }
    // The name part and the notice part as drawn, before eliding.
    QString nameText() const { return name_; }
    QString noticeText() const { return notice_; }
    QString lineText() const;
    // The line as it fits now, elided at its end.
    QString shownText() const;
    QRect eyeRect() const;
    QRect textRect() const;
    SidebarGlyphButton* menuButton() const { return menuButton_; }
    // The options menu while it is open.
    QMenu* menu() const { return menu_; }
    // Opens the options menu under its button (popup, never exec).
    void openMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LibraryViewModel& library_;
    std::function<void()> onWatchFolder_;
    std::optional<QString> folder_;
    QString name_, notice_;
    bool shownOnce_ = false;
    SidebarGlyphButton* menuButton_;
    QPointer<QMenu> menu_;
};

} // namespace qf
