// Keyboard shortcuts in a real widget window (offscreen): keys enter through
// the QWindow, so Qt's shortcut map and focus routing run as for a real key.
#include "AppTestSupport.h"
#include "ZentropeUI/Foundation/PlainAlert.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

// The override does not call the base class, which would ignore the event and let it travel on to
// the parent. Each key that gets here is therefore recorded once and stops.
class KeyRecorder final : public QWidget {
public:
    std::vector<int> keys;
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// The field and the recorder are created without a parent; adding them to the layout of `top`
// hands them over to it, and `top` deletes them. `top` is declared first because the action takes
// its address as parent.
struct RoutingWindow {
    QWidget top;
    QLineEdit* field = new QLineEdit;
    KeyRecorder* recorder = new KeyRecorder;
    QAction* save = new QAction("Save", &top);
    int saves = 0;
    RoutingWindow() {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(field);
        layout->addWidget(recorder);
        save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        // A shortcut only works once its action belongs to a widget, and with the default context
        // that widget's window must be active.
        top.addAction(save);
        QObject::connect(save, &QAction::triggered, [this] { ++saves; });
        top.resize(300, 200);
        top.show();
        top.activateWindow();
        // Focus and window shortcuts depend on the window being active, so nothing may be typed
        // before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
    }
    void focus(QWidget* w) {
        w->setFocus();
        QApplication::processEvents();
    }
    // The handle exists only once the widget has a native window, which show() in the constructor
    // creates.
    QWindow* window() { return top.windowHandle(); }
};

TEST(KeyboardRouting, KeysGoToTheDecksButNotOutOfTextFieldsMenusOrShortcuts) {
    AppHarness h;
    auto& app = h.build();
    RoutingWindow w;

    w.focus(w.recorder);
    app.activeDeckIndex = 1;
    QTest::keyClick(w.window(), Qt::Key_C);
    EXPECT_EQ(h.fakes[1]->cues, 1);
    QTest::keyClick(w.window(), Qt::Key_X);
    QTest::keyClick(w.window(), Qt::Key_Up);
    // C is absent because the deck took it. X and Up have no deck action and go on to the focused
    // widget.
    EXPECT_EQ(w.recorder->keys, (std::vector<int>{Qt::Key_X, Qt::Key_Up}));

    QTest::keyClick(w.window(), Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S runs the window's own action. S alone would be the deck's sync key, so the modifier
    // has to keep the deck filter out of it.
    EXPECT_EQ(w.saves, 1);
    QTest::keyClick(w.window(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(w.window(), Qt::Key_Space, Qt::MetaModifier);
    // QTest presses the modifier keys themselves too; they reach the widget as well.
    EXPECT_EQ(w.recorder->keys, (std::vector<int>{Qt::Key_X, Qt::Key_Up, Qt::Key_Control, Qt::Key_Alt, Qt::Key_C,
                                                  Qt::Key_Meta, Qt::Key_Space}));
    EXPECT_EQ(h.fakes[1]->cues, 1);
    EXPECT_EQ(h.fakes[1]->plays, 0);

    w.focus(w.field);
    QTest::keyClick(w.window(), Qt::Key_S);
    QTest::keyClick(w.window(), Qt::Key_Space);
    // Both keys are deck shortcuts, sync and play, but in a text field they must type. A refused
    // sync would also leave a notice, so the missing notice below shows that sync was not even
    // tried.
    EXPECT_EQ(w.field->text(), "s ");
    EXPECT_FALSE(app.deckB().syncEnabled());
    EXPECT_FALSE(app.notice());
    EXPECT_EQ(h.fakes[1]->plays, 0);

    // Focus leaves the text field first, so that the open menu alone is the reason the decks are
    // spared. Right would otherwise skip forward and show up in `seeks`.
    w.focus(w.recorder);
    QMenu menu;
    menu.addAction("One");
    menu.addAction("Two");
    menu.popup(w.top.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(menu.windowHandle(), Qt::Key_Down);
    QTest::keyClick(menu.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(h.fakes[1]->plays, 0);
    EXPECT_TRUE(h.fakes[1]->seeks.empty());
    menu.close();
    QApplication::processEvents();

    // With the model gone the decks no longer take C, so the same key that cued at the start now
    // reaches the widget. The `app` reference must not be used after this.
    h.model.reset();
    QTest::keyClick(w.window(), Qt::Key_C);
    EXPECT_EQ(w.recorder->keys.back(), Qt::Key_C);
}

// Both decks play and an alert is up: Space presses the alert's button and
// the arrows stay in it; neither deck stops or skips.
TEST(KeyboardRouting, AnOpenAlertTakesTheKeys) {
    AppHarness h;
    auto& app = h.build();
    RoutingWindow w;
    w.focus(w.recorder);
    // Both the fake engine and the deck model are marked as playing. A Space that slipped past the
    // alert would then count as a pause, and an arrow as a seek.
    for (int i : {0, 1}) {
        h.fakes[std::size_t(i)]->playing = true;
        app.deck(i).isPlaying = true;
    }
    int closed = 0;
    QMessageBox* box = openPlainAlert(&w.top, QStringLiteral("Deck A"),
                                      QStringLiteral("Both decks are playing. Pause one, or drag the track onto a deck."),
                                      [&] { ++closed; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // The alert may be deleted once it closes. The guarded pointer turns null in that case, so the
    // later check accepts a box that is either gone or hidden.
    const QPointer<QMessageBox> alive(box);
    QTest::keyClick(box->windowHandle(), Qt::Key_Left);
    QTest::keyClick(box->windowHandle(), Qt::Key_Right);
    QTest::keyClick(box->windowHandle(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(closed, 1) << "Space pressed the alert's button";
    for (int i : {0, 1}) {
        EXPECT_TRUE(app.deck(i).isPlaying());
        EXPECT_EQ(h.fakes[std::size_t(i)]->pauses, 0);
        EXPECT_TRUE(h.fakes[std::size_t(i)]->seeks.empty());
    }
    // Closed, the keys are the decks' again.
    QTest::qWait(1);
    QApplication::processEvents();
    EXPECT_TRUE(!alive || !alive->isVisible());
    app.activeDeckIndex = 0;
    QTest::keyClick(w.window(), Qt::Key_Space);
    // Deck A is still marked as playing, so Space toggles it to a pause. This proves that the zero
    // counts above came from the alert and not from a dead shortcut.
    EXPECT_EQ(h.fakes[0]->pauses, 1);
}

} // namespace

