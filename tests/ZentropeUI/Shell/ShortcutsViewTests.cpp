// The keyboard shortcuts sheet: its groups and rows as the DJ reads them,
// the key column and the wrapping of the long action, and the dialog the
// main view presents while the host's flag is set (Done, Return, Escape, a
// flag cleared elsewhere).
#include "FakeMainViewHost.h"
#include "../support/Screenshot.h"

#include "Settings/UserDefaults.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/ShellKeys.h"
#include "ZentropeUI/Shell/ShortcutsView.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace shortcuts_view_tests {
namespace {

using namespace qf;

TEST(ShortcutsView, GroupsAndRowsReadTheLinuxKeys) {
    ShortcutsView view;
    const auto& groups = view.layout().groups;
    ASSERT_EQ(groups.size(), 3u);
    const std::vector<std::pair<QString, std::vector<QString>>> expected = {
        {"DECKS", {"Space", "C", "S", "K", "T", "0", "L", "\u2190 / \u2192", "1 / 2", "Q"}},
        {"LIBRARY",
         {"Shift+\u2190 / Shift+\u2192", "Ctrl+O / Ctrl+Alt+O", "Ctrl+Shift+O", "Ctrl+N", "Ctrl+Shift+K",
          "Ctrl+1 \u2026 Ctrl+6"}},
        {"APP", {"Ctrl+Shift+T", "Ctrl+/", "Ctrl+0"}},
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].title, expected[g].first);
        std::vector<QString> keys;
        for (const auto& row : groups[g].rows) keys.push_back(row.keys);
        EXPECT_EQ(keys, expected[g].second) << g;
        // Rows are told apart by their keys.
        std::set<QString> unique(keys.begin(), keys.end());
        EXPECT_EQ(unique.size(), keys.size());
    }
    EXPECT_EQ(groups[1].rows[1].action, QStringLiteral("Load a file on Deck A / Deck B"));
    EXPECT_EQ(groups[2].rows[1].action, QStringLiteral("This list"));
}

TEST(ShortcutsView, KeyCapsFitTheirColumnAndTheLongActionWraps) {
    ShortcutsView view;
    const auto& l = view.layout();
    const QFontMetricsF keys(ShortcutsView::keyFont());
    double widest = 0;
    for (const auto& g : l.groups)
        for (const auto& r : g.rows) {
            widest = std::max(widest, r.cap.width());
            EXPECT_LE(r.cap.width(), l.keyColumn) << r.keys.toStdString();
            // The action starts after the column and the gap, and stays within 178.
            EXPECT_DOUBLE_EQ(r.actionRect.left(), r.cap.left() + l.keyColumn + 10);
            for (const QString& line : r.lines)
                EXPECT_LE(QFontMetricsF(ShortcutsView::actionFont()).horizontalAdvance(line), 178.0 + 0.5)
                    << line.toStdString();
            EXPECT_EQ(r.lines.join(' '), r.action) << "nothing is cut from " << r.action.toStdString();
        }
    EXPECT_DOUBLE_EQ(l.keyColumn, std::max(92.0, std::ceil(widest)));
    EXPECT_DOUBLE_EQ(l.size.width(), 940 + 3 * (l.keyColumn - 92));
    // The Part's 940 holds while the key column is 92; "Ctrl+O / Ctrl+Alt+O" is wider.
    EXPECT_GT(l.keyColumn, 92);

    const auto& last = l.groups[1].rows.back();
    ASSERT_EQ(last.action, QStringLiteral("Library, BPM Groups, Next Track, Set Planner, Announcer, Sampler"));
    EXPECT_EQ(last.lines.size(), 2);
    // The cap's top sits on the first line: above the second line's top.
    const double lineSpacing = QFontMetricsF(ShortcutsView::actionFont()).lineSpacing();
    EXPECT_LT(last.cap.top(), last.actionRect.top() + lineSpacing);
    EXPECT_GE(last.cap.bottom(), last.actionRect.top());
    // Rows never overlap: each starts 6 below the one above it.
    for (const auto& g : l.groups)
        for (std::size_t i = 1; i < g.rows.size(); ++i)
            EXPECT_GE(std::min(g.rows[i].cap.top(), g.rows[i].actionRect.top()),
                      std::max(g.rows[i - 1].cap.bottom(), g.rows[i - 1].actionRect.bottom()) + 6 - 1e-9);
    EXPECT_GT(l.footer.top(), l.groups[0].rows.back().cap.bottom());
    EXPECT_LE(l.footer.bottom() + 18, l.size.height());
}

// The menu keys on the sheet are the menu bar's sequences written out.
TEST(ShortcutsView, MenuKeysAreTheKeyTablesTexts) {
    const auto& g = ShellKeys::shortcutGroups();
    using namespace ShellKeys;
    EXPECT_EQ(g[1].rows[1].keys, text(loadDeckA()) + " / " + text(loadDeckB()));
    EXPECT_EQ(g[1].rows[2].keys, text(importFolder()));
    EXPECT_EQ(g[1].rows[3].keys, text(newCrate()));
    EXPECT_EQ(g[1].rows[4].keys, text(clearFilters()));
    EXPECT_EQ(g[1].rows[5].keys, text(tab(0)) + QStringLiteral(" \u2026 ") + text(tab(5)));
    EXPECT_EQ(g[2].rows[0].keys, text(themes()));
    EXPECT_EQ(g[2].rows[1].keys, text(shortcuts()));
    EXPECT_EQ(g[2].rows[2].keys, text(mainWindow()));
}

struct SheetWindow {
    SheetWindow() {
        view.resize(1440, 900);
        view.show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    test::FakeMainViewHost host;
    MainView view{host, layout};
    QDialog* sheet() { return view.shortcutsSheet(); }
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

TEST(ShortcutsSheet, ShownWhileTheFlagIsSetAndClosedEveryWay) {
    SheetWindow w;
    EXPECT_EQ(w.sheet(), nullptr);
    w.host.setShowShortcuts(true);
    ASSERT_NE(w.sheet(), nullptr);
    EXPECT_EQ(w.sheet()->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(w.sheet()->windowModality(), Qt::WindowModal);
    auto* done = w.sheet()->findChild<QPushButton*>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    EXPECT_TRUE(done->isDefault());

    // Return: the default button.
    QTest::keyClick(w.sheet(), Qt::Key_Return);
    w.settle();
    EXPECT_FALSE(w.host.showShortcuts());
    EXPECT_EQ(w.sheet(), nullptr);

    w.host.setShowShortcuts(true);
    ASSERT_NE(w.sheet(), nullptr);
    QTest::keyClick(w.sheet(), Qt::Key_Escape);
    w.settle();
    EXPECT_FALSE(w.host.showShortcuts());
    EXPECT_EQ(w.sheet(), nullptr);

    w.host.setShowShortcuts(true);
    ASSERT_NE(w.sheet(), nullptr);
    QTest::mouseClick(w.sheet()->findChild<QPushButton*>(), Qt::LeftButton);
    w.settle();
    EXPECT_FALSE(w.host.showShortcuts());

    // Cleared elsewhere: the dialog goes.
    w.host.setShowShortcuts(true);
    QPointer<QDialog> shown = w.sheet();
    ASSERT_NE(shown, nullptr);
    w.host.setShowShortcuts(false);
    w.settle();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
    EXPECT_EQ(w.sheet(), nullptr);
}

TEST(Screens, ShortcutsSheet) {
    ShortcutsView view;
    const auto shot = test::takeScreenshot(view, view.sizeHint(), QStringLiteral("shell/shortcuts-sheet"));
    const auto& l = view.layout();
    // The panel behind, a key cap's fill, and ink in the long action's second line.
    EXPECT_TRUE(test::isColour(shot.grab, QPoint(4, 4), Theme::panel()));
    const auto& cap = l.groups[0].rows[0].cap;
    EXPECT_TRUE(test::isColour(shot.grab, QPoint(int(cap.left() + 2), int(cap.center().y())), Theme::panelRaised(), 8));
    const auto& last = l.groups[1].rows.back();
    const double line = QFontMetricsF(ShortcutsView::actionFont()).lineSpacing();
    EXPECT_TRUE(test::hasInk(shot.grab,
                             QRect(int(last.actionRect.left()), int(last.actionRect.top() + line),
                                   int(last.actionRect.width()), int(line)),
                             Theme::panel()));
}

} // namespace
} // namespace shortcuts_view_tests
