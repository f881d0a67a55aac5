// The folder chooser and the two-button question the watched folder uses,
// offscreen: their settings, presentation and answers.
#include "Core/Process.h"
#include "Desktop/Alerts.h"
#include "Desktop/DesktopServices.h"
#include "Desktop/Panels.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qf;

// Finds an open dialog by its type, since the calls under test hand back no pointer to it. The
// visibility check skips dialogs already answered, which may live on hidden under their parent, so
// each test keeps at most one dialog of a type open. Null means none is visible.
template <typename T>
T* shown() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Closes what a test left open, then runs pending events. Tests call it before returning because
// the answer callbacks hold the local vector by reference.
void closeAll() {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
}

TEST(WatchPanels, TheFolderChooserShowsFoldersOnlyAndAnswersOnce) {
    TempDir tmp("qf-watch-panel");
    const QString folder = QString::fromStdString(tmp.path().string());
    // The folder must really exist: a file dialog in Directory mode refuses to accept a path that
    // does not.
    QDir().mkpath(folder + "/Incoming");
    QMainWindow window;
    window.show();
    std::vector<QString> answers;
    auto panels = desktop::makeSystemPanels();
    panels->chooseFolder({"Watch a Folder for New Music", "New music lands here.", "Watch", folder},
                         [&](QString chosen) { answers.push_back(chosen); });
    auto* dialog = shown<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    // No window was passed in, so the panels found the visible main window themselves.
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Watch a Folder for New Music"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Watch"));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(folder).absolutePath());
    auto* message = dialog->findChild<QLabel*>("qf_panelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("New music lands here."));
    EXPECT_TRUE(answers.empty()); // returned at once

    dialog->selectFile(folder + "/Incoming");
    // QFileDialog makes accept protected. Calling it through QDialog gets past that, and virtual
    // dispatch still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    // No events run between accepting and this check, so the answer has to arrive during the
    // accept call itself.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], folder + "/Incoming");

    // Cancelling answers nothing.
    panels->chooseFolder({"t", "m", "Watch", folder}, [&](QString chosen) { answers.push_back(chosen); });
    ASSERT_NE(shown<QFileDialog>(), nullptr);
    static_cast<QDialog*>(shown<QFileDialog>())->reject();
    EXPECT_EQ(answers.size(), 1u);

    // No window: application-modal, still returning at once.
    window.hide();
    panels->chooseFolder({"t", "m", "Watch", folder}, [&](QString chosen) { answers.push_back(chosen); });
    ASSERT_NE(shown<QFileDialog>(), nullptr);
    EXPECT_EQ(shown<QFileDialog>()->windowModality(), Qt::ApplicationModal);
    closeAll();
}

TEST(WatchPanels, TheQuestionIsPlainTextWithTheAcceptButtonAsDefault) {
    QMainWindow window;
    window.show();
    std::vector<bool> answers;
    // The tags in the title are deliberate: rich text would turn them into bold type, while plain
    // text must show them as typed. A folder's name can hold such characters.
    desktop::ask(&window, {"Now watching “<b>In</b>”", "It already has 12 audio files.", "Import All 12", "Only New Music"},
                 [&](bool accepted) { answers.push_back(accepted); });
    auto* box = shown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("Now watching “<b>In</b>”"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("It already has 12 audio files."));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Import All 12"));
    // Escape must count as an answer of false, unlike the cancelled folder chooser, which calls
    // nothing back.
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);

    desktop::ask(&window, {"q", "i", "Import It", "Only New Music"}, [&](bool accepted) { answers.push_back(accepted); });
    ASSERT_NE(shown<QMessageBox>(), nullptr);
    // Clicking the default button stands for pressing Return, so the accepting answer is the one
    // Return gives.
    shown<QMessageBox>()->defaultButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1]);

    // No window: application-modal.
    window.hide();
    // Here the caller passes the parent, so null alone makes the question application-modal.
    desktop::ask(nullptr, {"q", "i", "Import It", "Only New Music"}, [&](bool accepted) { answers.push_back(accepted); });
    ASSERT_NE(shown<QMessageBox>(), nullptr);
    EXPECT_EQ(shown<QMessageBox>()->windowModality(), Qt::ApplicationModal);
    closeAll();
}

} // namespace
