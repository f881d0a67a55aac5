#pragma once
// A menu whose items carrying the "destructive" property (true) are drawn
// in the system red: removing or deleting reads as such. Main thread.
#include <QMenu>

namespace qf {

class DestructiveMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

} // namespace qf
