/*
 * Checks the desktop services in two ways: the system clipboard, trash, file manager and save
 * panel run against Qt and real files, and recording fakes behind services() show what a caller's
 * arguments look like on arrival. Test files live beside Qt's generic data folder, so the tests
 * depend on the environment pointing that folder at a home of their own. One awkward name runs
 * through several path tests, so quoting, splitting or trimming on the way shows as a mismatch.
 * The last tests cover reduced motion, read from a KDE settings file, injected by a test, or taken
 * from the system.
 */
#include "Core/MainQueue.h"
#include "Desktop/DesktopServices.h"
#include "Desktop/RecordingServices.h"
#include "Desktop/ReducedMotion.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qf;
using namespace qf::desktop;

namespace {

// The path that must travel untouched: shell syntax and a newline.
const QString kHostileName = QStringLiteral("a;b $(rm -rf x) `c`\nd “e” …");

// A data folder of /tmp/h/share gives /tmp/h: absolutePath() drops the last component whether or
// not it exists.
QString testHome() {
    // The per-process data folder's parent: the test's own home.
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).absolutePath();
}

// Parent folders are made first, since opening a file does not create them. A failed open is
// recorded without stopping the test. The QFile closes on return, so the caller can move or read
// the file at once.
QString makeFile(const QString& folder, const QString& name, const QByteArray& bytes = "x") {
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(Desktop, TheClipboardHoldsTheTextUnderTheOffscreenPlatform) {
    auto clipboard = makeSystemClipboard();
    clipboard->setText(QStringLiteral("Tracklist 2026-03-01\n1. A – B"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("Tracklist 2026-03-01\n1. A – B"));
    // Reading Qt's own clipboard shows that the text got past the wrapper.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Tracklist 2026-03-01\n1. A – B"));
}

TEST(Desktop, AFileLandsInTheFreedesktopTrashOfTheDataFolder) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The trash is expected below this folder, so a data folder elsewhere ends the test before a
    // file is moved.
    ASSERT_TRUE(dataHome.startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));
    const QString path = makeFile(testHome() + "/music", kHostileName, "audio");
    auto trash = makeSystemTrash();
    auto moved = trash->moveToTrash(path);
    ASSERT_TRUE(moved.has_value()) << moved.error().description();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(moved->startsWith(dataHome + "/Trash/files/")) << moved->toStdString();
    QFile inTrash(*moved);
    ASSERT_TRUE(inTrash.open(QIODevice::ReadOnly));
    EXPECT_EQ(inTrash.readAll(), QByteArray("audio"));
    // The freedesktop layout pairs an entry in files with a record of the same name in info. The
    // name comes from the returned path, so it may differ from the original one.
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/info/" + QFileInfo(*moved).fileName() + ".trashinfo"));

    auto missing = trash->moveToTrash(testHome() + "/music/none.mp3");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().description().find("none.mp3"), std::string::npos);
}

TEST(Desktop, WithoutASessionBusTheRevealOpensTheFolder) {
    // No socket exists at this path, so a bus connection fails and the injected opener has to do
    // the work.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qf-test-bus");
    const QString folder = testHome() + "/" + kHostileName;
    const QString a = makeFile(folder, QStringLiteral("one.mp3"));
    const QString b = makeFile(folder, QStringLiteral("two;$(x).mp3"));
    std::vector<QUrl> opened;
    auto fileManager = makeSystemFileManager([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    fileManager->showItems({a, b});
    // Runs whatever waits on the main queue, as the opener may be called from there and not inside
    // showItems().
    MainQueue::drain();
    ASSERT_EQ(opened.size(), 1u) << "one folder, opened once";
    EXPECT_TRUE(opened[0].isLocalFile());
    // Going back from URL to path undoes the encoding, so the spaces, quotes and newline must all
    // match.
    EXPECT_EQ(opened[0].toLocalFile(), folder);
}

TEST(Desktop, WithoutASessionBusAFolderOpensItself) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qf-test-bus");
    const QString folder = testHome() + "/" + kHostileName;
    makeFile(folder, QStringLiteral("one.mp3"));
    std::vector<QUrl> opened;
    auto fileManager = makeSystemFileManager([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    fileManager->openFolder(folder);
    MainQueue::drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), folder) << "the folder, not its parent";
}

TEST(Desktop, FakesReceiveHostilePathsAsOneUnchangedArgument) {
    // The fakes answer through services() while this object lives, so it comes before the first
    // call.
    RecordingServices fakes;
    const QString path = "/srv/" + kHostileName + "/track.mp3";
    services().fileManager->showItems({path});
    ASSERT_EQ(fakes.fileManager.shown.size(), 1u);
    // A path split at a space or semicolon would give a longer inner list.
    EXPECT_EQ(fakes.fileManager.shown[0], QStringList{path});

    auto moved = services().trash->moveToTrash(path);
    EXPECT_TRUE(moved.has_value());
    EXPECT_EQ(fakes.trash.moved, std::vector<QString>{path});

    services().clipboard->setText(path);
    EXPECT_EQ(fakes.clipboard.text(), path);

    // A cancelled panel also gives an empty optional, so a separate flag is needed to show that
    // the callback ran.
    std::optional<QString> chosen;
    bool answered = false;
    services().savePanel->run(nullptr, {"Export Tracklist", "Tracklist 2026-03-01.csv", {}}, [&](std::optional<QString> p) {
        answered = true;
        chosen = p;
    });
    ASSERT_EQ(fakes.savePanel.calls.size(), 1u);
    EXPECT_EQ(fakes.savePanel.calls[0].request.suggestedName, QStringLiteral("Tracklist 2026-03-01.csv"));
    fakes.savePanel.respond(path);
    EXPECT_TRUE(answered);
    EXPECT_EQ(chosen, std::optional<QString>(path));
}

TEST(Desktop, TheSavePanelIsAWindowModalNonNativeDialogInDocuments) {
    QWidget window;
    window.show();
    const QString folder = testHome() + "/exports";
    QDir().mkpath(folder);
    std::vector<std::optional<QString>> answers;
    auto panel = makeSystemSavePanel();
    panel->run(&window, {"Export Tracklist", "Tracklist 2026-03-01.txt", {"Text (*.txt)"}},
               [&](std::optional<QString> p) { answers.push_back(p); });
    // Found only if the panel makes the window the dialog's parent.
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(documents).exists() ? documents : QDir::homePath());
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), QStringLiteral("Tracklist 2026-03-01.txt"));
    EXPECT_TRUE(answers.empty()) << "the answer comes after run() returns";

    dialog->setDirectory(folder);
    dialog->selectFile(folder + "/night.txt");
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base; being virtual, it still runs the file dialog's own version. The test has not created
    // night.txt, so no overwrite question gets in the way.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<QString>(folder + "/night.txt"));

    panel->run(&window, {"Export Tracklist", "x.txt", {}}, [&](std::optional<QString> p) { answers.push_back(p); });
    QApplication::processEvents();
    // The first dialog may still be a child of the window, so the last one in the list is taken as
    // the dialog of the second run.
    auto dialogs = window.findChildren<QFileDialog*>();
    ASSERT_FALSE(dialogs.isEmpty());
    dialogs.back()->reject();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
}

namespace reduced_motion_tests {

TEST(ReducedMotion, KdeAnimationsOffOnlyAtAFactorOfZero) {
    QTemporaryDir dir;
    struct Case { const char* text; bool off; };
    for (const Case c : {Case{"[KDE]\nAnimationDurationFactor=0\n", true},
                         Case{"[KDE]\nAnimationDurationFactor=0.5\n", false},
                         Case{"[General]\nAnimationDurationFactor=0\n", false}, Case{"[KDE]\n", false},
                         Case{"not an ini file at all", false}}) {
        const QString path = dir.path() + "/kdeglobals";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing writes out the buffered text before kdeAnimationsOff() opens the file by its
        // path.
        file.close();
        EXPECT_EQ(kdeAnimationsOff(path), c.off) << c.text;
    }
    EXPECT_FALSE(kdeAnimationsOff(dir.path() + "/absent"));
    EXPECT_FALSE(kdeAnimationsOff(QString()));
}

TEST(ReducedMotion, AnInjectedAnswerWinsAndTheSystemReadNeverBlocks) {
    bool reduced = true;
    // The lambda reads the local variable by reference, so the second check passes only if
    // reducedMotion() asks again and keeps no earlier answer. It has to be removed before that
    // variable goes away.
    setReducedMotionForTesting([&] { return reduced; });
    EXPECT_TRUE(reducedMotion());
    reduced = false;
    EXPECT_FALSE(reducedMotion());
    setReducedMotionForTesting({});
    // Without a portal answer yet (or a session bus at all) the cached value: off.
    EXPECT_FALSE(reducedMotion());
}

} // namespace reduced_motion_tests
