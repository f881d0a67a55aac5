#pragma once
// A list of painted rows on the panel colour that the DJ reorders by
// dragging, removes from with Delete or Backspace and opens a row menu on.
// A drag is a copy: Qt removes nothing, and the owner's model, changed by
// the drop, resets the list. Main thread.
#include <QListView>

class QMenu;

namespace qf {

class PanelListView : public QListView {
    Q_OBJECT
public:
    // The menu for a list row (deleted when closed); none for a row without one.
    virtual QMenu* makeRowMenu(int row) = 0;

protected:
    explicit PanelListView(QWidget* parent = nullptr);
    // Delete or Backspace: removes the selected rows, if any.
    virtual void removeSelected() = 0;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

} // namespace qf
