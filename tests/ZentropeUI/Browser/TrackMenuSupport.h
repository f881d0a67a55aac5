#pragma once
// Reading the track menu: its pure items as one line each, and the open
// popup's actions chosen with the keys a user presses.
#include "ZentropeUI/Browser/TrackMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace qf::test {

// "text [hint]", "—" for a divider, "text ▸" for a submenu, "(destructive)" after.
inline QString describe(const TrackMenuItem& item) {
    switch (item.kind) {
    case TrackMenuItem::Kind::divider: return QStringLiteral("\u2014");
    case TrackMenuItem::Kind::submenu: return item.text + QStringLiteral(" \u25b8");
    case TrackMenuItem::Kind::action: break;
    }
    QString s = item.text;
    if (!item.hint.isEmpty()) s += QStringLiteral(" [") + item.hint + u']';
    if (item.destructive) s += QStringLiteral(" (destructive)");
    return s;
}

inline QStringList describe(const std::vector<TrackMenuItem>& items) {
    QStringList out;
    for (const auto& i : items) out << describe(i);
    return out;
}

inline const TrackMenuItem* findItem(const std::vector<TrackMenuItem>& items, const QString& text) {
    for (const auto& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

inline QMenu* openPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The text of an action as shown, before the hint's tab.
inline QString shownText(const QAction* a) { return a->text().section(u'\t', 0, 0); }

inline QAction* actionIn(QMenu* menu, const QString& shown) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && shownText(a) == shown) return a;
    return nullptr;
}

// Walks the open popup along `path` (texts as shown, "&" doubled) with the
// keys: Right opens a submenu, Return chooses the last item. Fails the test
// when an item is missing.
inline bool choose(const QStringList& path) {
    QMenu* menu = openPopup();
    for (int i = 0; i < path.size(); ++i) {
        QAction* a = actionIn(menu, path[i]);
        EXPECT_TRUE(a) << "no item " << path[i].toStdString();
        if (!a) return false;
        menu->setActiveAction(a);
        if (i + 1 < path.size()) {
            QTest::keyClick(menu, Qt::Key_Right);
            menu = a->menu();
            EXPECT_TRUE(menu && menu->isVisible()) << path[i].toStdString();
            if (!menu) return false;
        } else {
            QTest::keyClick(menu, Qt::Key_Return);
        }
    }
    return true;
}

} // namespace qf::test
