/*
 * Drives the open panel at two levels: the static OpenPanel calls against recording services, and
 * the system panel through its real QFileDialog. The fixture fills a temporary folder, opens a
 * panel with choose() and collects each completion in answers_, so a test can tell no answer from
 * one answer or several. Tests find the visible dialog with openDialog(), set its folder, pick a
 * file and accept or reject it. A second fixture redirects the home folder and the defaults to
 * check where a panel starts.
 */
#include "Core/Process.h"
#include "Desktop/RecordingServices.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Foundation/OpenPanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>

namespace {

using namespace qf;

// The system panel under test lives as long as the fixture, and its completions write into
// answers_, so dialogs have to be closed in TearDown, before the members go.
class OpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = QString::fromStdString(tmp_.path().string());
        for (const char* name : {"IMG_0042.JPG", "b.png", "c.png", "notes.txt", "song.wav"}) touch(name);
        // A folder with a picture's suffix: its name passes the filter, so a test can check that
        // it is still not handed back as a file.
        QDir().mkpath(folder_ + "/pictures.png");
    }
    void TearDown() override {
        // Closes dialogs a failed test may have left open, so that openDialog() in the next test
        // doesn't find them.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QApplication::processEvents();
    }
    QString touch(const QString& name) {
        QFile f(folder_ + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    }
    // Calls the system panel and records each completion.
    void choose(const std::vector<OpenPanel::FileType>& types, bool multiple) {
        // Title and message get the same text, as OpenPanel::chooseFiles does with its one title.
        panels_->chooseFiles({"Choose a Picture", "Choose a Picture", "Use Picture", types, multiple},
                             [this](QStringList files) { answers_.push_back(files); });
    }
    static QFileDialog* openDialog() {
        // Asks for visible dialogs, because a finished one may still exist until its deletion is
        // processed.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    // Types names into the dialog's name field, as a user would.
    static void type(QFileDialog* dialog, const QString& text) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }

    TempDir tmp_{"qf-open-panel"};
    QString folder_;
    std::unique_ptr<desktop::Panels> panels_ = desktop::makeSystemPanels();
    std::vector<QStringList> answers_;
};

TEST_F(OpenPanelTest, TheFakeReceivesTitleTwicePromptTypesAndMultiple) {
    // OpenPanel::chooseFiles takes no panels argument, so the recording services have to exist
    // before the call for the request to land in them.
    desktop::RecordingServices services;
    int calls = 0;
    OpenPanel::chooseFiles("Choose Sounds", "Add", {OpenPanel::audio()}, true, [&](QStringList) { ++calls; });
    ASSERT_EQ(services.panels.calls.size(), 1u);
    const desktop::OpenRequest& r = services.panels.calls[0].request;
    EXPECT_EQ(r.title, QStringLiteral("Choose Sounds"));
    EXPECT_EQ(r.message, QStringLiteral("Choose Sounds"));
    EXPECT_EQ(r.prompt, QStringLiteral("Add"));
    EXPECT_EQ(r.types, std::vector<OpenPanel::FileType>{OpenPanel::audio()});
    EXPECT_TRUE(r.multiple);
    // No value stands for a cancelled panel; the caller's completion must then stay uncalled.
    services.panels.respond(std::nullopt);
    EXPECT_EQ(calls, 0);
    // Paths come back unchanged, whatever they hold.
    const QString hostile = QStringLiteral("/music/a;b $(rm -rf x)\nc.WAV");
    OpenPanel::chooseFiles("Choose Sounds", "Add", {OpenPanel::audio()}, false, [&](QStringList files) {
        ++calls;
        EXPECT_EQ(files, QStringList{hostile});
    });
    // Two paths go in and one comes out: .WAV matches the audio type in spite of its case, and the
    // .txt path is dropped even though the panel returned it.
    services.panels.respond(QStringList{hostile, "/music/readme.txt"});
    EXPECT_EQ(calls, 1);
}

TEST_F(OpenPanelTest, TheTypesReadAsFiltersAndMatchInAnyCase) {
    const auto audio = OpenPanel::audio();
    EXPECT_EQ(audio.nameFilter(), QStringLiteral("Audio (*.mp3 *.m4a *.aac *.mp4 *.wav *.wave *.aif *.aiff *.aifc *.flac *.caf)"));
    EXPECT_TRUE(audio.matches("/x/Song.FLAC"));
    EXPECT_FALSE(audio.matches("/x/Song.ogg"));
    // "wav" here is the whole file name with no dot before it, so it isn't a suffix.
    EXPECT_FALSE(audio.matches("/x/wav"));
    const auto images = OpenPanel::images();
    EXPECT_TRUE(images.extensions.contains("png"));
    EXPECT_TRUE(images.extensions.contains("jpg"));
    EXPECT_TRUE(images.matches("/x/IMG_0042.JPG"));
}

TEST_F(OpenPanelTest, WithAWindowItReturnsAtOnceAndAnswersLater) {
    QMainWindow window;
    window.show();
    choose({OpenPanel::images()}, false);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a Picture"));
    auto* message = dialog->findChild<QLabel*>("qf_panelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Choose a Picture"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Use Picture"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->nameFilters(), QStringList{OpenPanel::images().nameFilter()});
    // The call has come back while the dialog is still open, so there can't be an answer yet.
    EXPECT_TRUE(answers_.empty());

    dialog->setDirectory(folder_);
    dialog->selectFile(folder_ + "/b.png");
    // QFileDialog declares accept() protected. Calling through the public QDialog base still
    // dispatches to QFileDialog's version, with its checks of the chosen name.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], QStringList{folder_ + "/b.png"});
    // Lets pending work run, to show that closing the dialog brings no second completion.
    QApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(OpenPanelTest, WithoutAnyWindowAQueuedAcceptAnswersBeforeReturning) {
    bool sawDialog = false;
    // Without a window the call blocks in its own event loop. The timer has to be queued before
    // choose(), so that it fires inside that loop and ends the dialog; queued afterwards, it would
    // come too late.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = openDialog();
        if (!dialog) return;
        sawDialog = dialog->windowModality() == Qt::ApplicationModal && dialog->parentWidget() == nullptr;
        dialog->setDirectory(folder_);
        dialog->selectFile(folder_ + "/c.png");
        static_cast<QDialog*>(dialog)->accept();
    });
    choose({OpenPanel::images()}, false);
    EXPECT_TRUE(sawDialog);
    // No events are processed here: the answer must already be present when choose() returns.
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], QStringList{folder_ + "/c.png"});
}

TEST_F(OpenPanelTest, CancelAnEmptyAcceptOrAnotherTypeCallNothing) {
    QMainWindow window;
    window.show();
    choose({OpenPanel::images()}, false);
    ASSERT_NE(openDialog(), nullptr);
    openDialog()->reject();

    choose({OpenPanel::images()}, false);
    openDialog()->setDirectory(folder_);
    // The qualified call runs QDialog's own done() and skips QFileDialog's checks, so the dialog
    // ends as accepted with no file chosen and the panel has to handle that itself.
    openDialog()->QDialog::done(QDialog::Accepted); // nothing selected

    choose({OpenPanel::images()}, false);
    openDialog()->setDirectory(folder_);
    // QFileDialog takes an existing file typed by name even when the filter hides it, so the type
    // check has to happen again on the result.
    type(openDialog(), "notes.txt"); // typed by hand past the filter
    static_cast<QDialog*>(openDialog())->accept();

    choose({OpenPanel::images()}, false);
    openDialog()->setDirectory(folder_);
    openDialog()->selectFile(folder_ + "/pictures.png"); // a folder
    openDialog()->QDialog::done(QDialog::Accepted);

    choose({OpenPanel::images()}, false);
    ASSERT_NE(openDialog(), nullptr);
    // The dialog is the window's child and goes with it. That counts as a cancel, so answers_ is
    // still empty after all five rounds.
    window.close(); // the window goes while the panel is open
    QApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(answers_.empty());
}

TEST_F(OpenPanelTest, MultipleDecidesHowManyFilesComeBack) {
    QMainWindow window;
    window.show();
    choose({OpenPanel::images()}, true);
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_EQ(openDialog()->fileMode(), QFileDialog::ExistingFiles);
    openDialog()->setDirectory(folder_);
    // QFileDialog reads several names from one field when each is in double quotes; the answer
    // keeps the order typed.
    type(openDialog(), "\"b.png\" \"c.png\"");
    static_cast<QDialog*>(openDialog())->accept();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], (QStringList{folder_ + "/b.png", folder_ + "/c.png"}));
}

TEST_F(OpenPanelTest, ACameraNameInUpperCaseIsListedAndComesBack) {
    const QString hostile = touch("a;b $(x)\nc.png");
    QMainWindow window;
    window.show();
    choose({OpenPanel::images()}, false);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder_);
    auto* list = dialog->findChild<QAbstractItemView*>("listView");
    ASSERT_NE(list, nullptr);
    // Reads the rows below the list's root index, which are the names shown for the current folder
    // after filtering.
    auto listed = [&] {
        QStringList names;
        auto* model = list->model();
        for (int r = 0; r < model->rowCount(list->rootIndex()); ++r)
            names << model->index(r, 0, list->rootIndex()).data().toString();
        return names;
    };
    // The folder is read on the model's own thread: wait, bounded generously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().contains("IMG_0042.JPG"); }, 20000)) << listed().join(",").toStdString();
    // This absence means something because the upper-case picture has already appeared, so the
    // listing has been read.
    EXPECT_FALSE(listed().contains("notes.txt"));
    // Once the folder is listed, a selection is what the name field holds.
    type(dialog, "IMG_0042.JPG");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], QStringList{folder_ + "/IMG_0042.JPG"});

    choose({OpenPanel::images()}, false);
    openDialog()->setDirectory(folder_);
    // The name holds a semicolon, a blank and a line break. It is selected by its full path and
    // must come back as one unchanged entry.
    openDialog()->selectFile(hostile);
    static_cast<QDialog*>(openDialog())->accept();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[1], QStringList{hostile});
}

} // namespace

namespace {

// HOME and XDG_CONFIG_HOME in a folder of the test's, and defaults in memory.
class OpenPanelStart : public OpenPanelTest {
protected:
    void SetUp() override {
        OpenPanelTest::SetUp();
        // Kept in the order HOME, XDG_CONFIG_HOME; TearDown puts them back by index.
        saved_ = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME")};
        home_ = QString::fromStdString(homeDir_.path().string());
        // panels_ was made by its member initialiser, before this runs, so the start folder has to
        // be looked up when a panel opens and not when the panels are made.
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_ + "/.config").toUtf8());
        QDir().mkpath(home_ + "/Music");
        UserDefaults::setStandardForTesting(defaults_.get());
    }
    void TearDown() override {
        OpenPanelTest::TearDown();
        // The override points into defaults_, so it is cleared before that member is destroyed.
        UserDefaults::setStandardForTesting(nullptr);
        qputenv("HOME", saved_[0]);
        qputenv("XDG_CONFIG_HOME", saved_[1]);
    }
    // Where the system panel titled `title` opens; it is cancelled again.
    QString startOf(const char* title) {
        panels_->chooseFiles({title, title, "Open", {OpenPanel::images()}, false}, [](QStringList) {});
        QFileDialog* dialog = openDialog();
        // An empty text means no dialog appeared, and it matches none of the folders the test
        // expects.
        if (!dialog) return {};
        const QString at = dialog->directory().absolutePath();
        dialog->reject();
        QApplication::processEvents();
        return at;
    }
    TempDir homeDir_{"qf-open-panel-home"};
    QString home_;
    std::unique_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
    std::array<QByteArray, 2> saved_;
};

} // namespace

// The panel opens where a panel of its title last chose a file, else in
// Music, else at home; never in the working directory.
TEST_F(OpenPanelStart, APanelStartsWhereItsTitleLastChose) {
    QMainWindow window;
    window.show();
    // The in-memory defaults start empty, so no title has a folder yet and Music is used.
    EXPECT_EQ(startOf("Choose a Picture"), home_ + "/Music");

    choose({OpenPanel::images()}, false);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder_);
    dialog->selectFile(folder_ + "/b.png");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers_.size(), 1u);
    QApplication::processEvents();

    EXPECT_EQ(startOf("Choose a Picture"), QDir(folder_).absolutePath());
    EXPECT_EQ(startOf("Choose Sounds"), home_ + "/Music") << "kept per title";
    // The same lookup without opening a dialog, used below while the folders disappear one by one.
    EXPECT_EQ(desktop::openPanelStartFolder("Choose a Picture"), QDir(folder_).absolutePath());
    // The remembered folder goes first and Music second, so each removal exposes the next
    // fallback: chosen folder, then Music, then home.
    ASSERT_TRUE(QDir(folder_).removeRecursively());
    EXPECT_EQ(desktop::openPanelStartFolder("Choose a Picture"), home_ + "/Music") << "a folder gone since";
    ASSERT_TRUE(QDir(home_ + "/Music").removeRecursively());
    EXPECT_EQ(desktop::openPanelStartFolder("Choose a Picture"), QDir(home_).absolutePath());
}
