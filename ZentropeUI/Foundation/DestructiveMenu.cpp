/*
 * Recolours flagged items through the palette of their style option, so the style still does the
 * drawing.
 */
#include "ZentropeUI/Foundation/DestructiveMenu.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QStyleOptionMenuItem>

namespace qf {

void DestructiveMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    // The base call comes first because it fills the palette changed below.
    QMenu::initStyleOption(option, action);
    if (!action || !action->property("destructive").toBool()) return;
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        option->palette.setColor(QPalette::Active, role, Theme::systemRed);
        option->palette.setColor(QPalette::Inactive, role, Theme::systemRed);
    }
}

} // namespace qf
