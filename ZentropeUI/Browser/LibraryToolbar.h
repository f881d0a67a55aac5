#pragma once
// The tab strip at the top of the library panel: one painted button per
// browser tab, in a strip that scrolls sideways when the column is too
// narrow for all eight, and on the track-browsing tabs the search area at
// its natural size on the right: the column chooser (Library only), the
// track count and the search field. It keeps no state of its own: the tab
// is the panel's binding, the search text, scope, counts and columns are
// the library model's. Main thread.
#include "Model/Published.h"
#include "ZentropeUI/Browser/BrowserTab.h"
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace qf {

// A tab's button: icon, 4, title in 11 semibold, padded 7, 26 high; on a
// raised capsule and in the primary ink while selected.
class TabButton : public PaintedButton {
public:
    TabButton(BrowserTab tab, QWidget* parent = nullptr);
    BrowserTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;
    // Where the capsule is drawn (the whole button but its height's margins).
    QRectF capsuleRect(QSizeF size) const;

private:
    BrowserTab tab_;
    bool selected_ = false;
};

// A plain button showing one icon of `side` points in its colour.
class IconButton : public PaintedButton {
public:
    IconButton(const QString& iconId, double side, ThemeColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString iconId_;
    double side_;
    ThemeColor color_;
};

// The sideways-scrolling strip of tab buttons: the wheel scrolls it.
class TabStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 42}; }

protected:
    void wheelEvent(QWheelEvent* e) override;
};

class LibraryToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 42;

    LibraryToolbar(LibraryViewModel& library, Binding<BrowserTab> tab, QWidget* parent = nullptr);

    // Called after a tab button wrote the binding (the panel follows it).
    std::function<void()> onTabChosen;

    // Brings the highlight, the search area and the texts in line with the
    // tab and the library; scrolls the selected button into view.
    void refresh();

    const QList<TabButton*>& tabButtons() const { return buttons_; }
    TabButton* button(BrowserTab tab) const { return buttons_.at(qsizetype(tab)); }
    TabStrip* strip() const { return strip_; }
    QWidget* searchArea() const { return searchArea_; }
    QToolButton* columnsButton() const { return columns_; }
    PaintedText* countLabel() const { return count_; }
    QLineEdit* searchField() const { return field_; }
    IconButton* clearButton() const { return clear_; }

private:
    BrowserTab currentTab() const;
    void fillColumnsMenu();

    LibraryViewModel& library_;
    Binding<BrowserTab> tab_;
    QList<TabButton*> buttons_;
    TabStrip* strip_;
    QWidget* searchArea_;
    QToolButton* columns_;
    PaintedText* count_;
    QWidget* searchBox_;
    QLineEdit* field_;
    IconButton* clear_;
    std::optional<BrowserTab> scrolledTo_;
};

} // namespace qf
