// The sidebar in the real window on the app model (AppHarness, its library
// file, real import and analysis of generated WAVs): a smart crate made in
// the editor and a plain crate filled by a drop are in the file for a second
// reader; a folder watched through the app model's chooser imports and
// analyses a WAV copied into it.
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/AppTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/LibrarySidebar.h"
#include "ZentropeUI/Browser/SidebarFoot.h"
#include "ZentropeUI/Browser/SmartCrateEditor.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;

struct SidebarWindow {
    SidebarWindow() {
        h.extraServices = [this](AppModel::Services& s) {
            s.chooseFolder = [this](const AppModel::FolderRequest&, std::function<void(QString)> done) {
                ++chooserOpened;
                done(answer);
            };
        };
        app = &h.build();
        view = std::make_unique<MainView>(app->mainViewHost(), layout);
        views = installAppViews(*view, *app, layout);
        view->resize(1512, 944);
        view->show();
        test::settle();
    }
    LibrarySidebar& sidebar() { return *views.library->sidebar(); }
    LibraryViewModel& library() { return app->library(); }
    std::filesystem::path wav(const QString& name) {
        const auto path = std::filesystem::path(music.path().toStdString()) / name.toStdString();
        test::writeWav(path, test::sinePcm(44100 * 3));
        return path;
    }

    test::AppHarness h;
    AppModel* app = nullptr;
    QTemporaryDir music;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> view;
    AppViews views;
    QString answer;
    int chooserOpened = 0;
};

TEST(SidebarOnTheApp, CratesMadeInTheWindowAreInTheLibraryFile) {
    SidebarWindow w;
    ASSERT_TRUE(w.views.library && w.views.library->sidebar());
    LibrarySidebar& s = w.sidebar();

    // A smart crate through the editor.
    s.newSmartCrate();
    SmartCrateEditor* e = s.smartEditor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->parentWidget(), w.view->window());
    e->nameField()->selectAll();
    QTest::keyClicks(e->nameField(), "Warm House");
    e->confirmButton()->click();
    test::settle();

    // A plain crate filled by a drop of a generated file.
    s.newCrate();
    test::settle();
    QTest::keyClick(s.crateRow(*s.editingCrate())->field(), Qt::Key_Return);
    const auto plainID = w.library().crates().back().id;
    const auto file = w.wav("Drop.wav");
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(40, 13), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.crateRow(plainID), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(40, 13), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.crateRow(plainID), &drop);
    ASSERT_TRUE(test::pumpUntil([&] { return w.library().count(plainID) == 1; }));
    delete mime;

    // A second reader of the same file.
    auto other = LibraryRepository::open(std::filesystem::path(w.h.folderPath().toStdString()) / "library.sqlite");
    ASSERT_TRUE(other);
    const auto crates = (*other)->allCrates();
    ASSERT_TRUE(crates);
    const Crate* smart = nullptr;
    for (const Crate& c : *crates)
        if (c.name == "Warm House") smart = &c;
    ASSERT_TRUE(smart);
    ASSERT_TRUE(smart->rules);
    EXPECT_EQ(smart->rules->rules.size(), 2u);
    EXPECT_EQ(smart->rules->rules[0].field, SmartRule::Field::genre);
    const auto members = (*other)->trackIDsInCrate(plainID);
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 1u);
    const auto tracks = (*other)->allTracks();
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->front().path, file.string());
}

TEST(SidebarOnTheApp, AWatchedFolderImportsAndAnalysesAWavCopiedIn) {
    SidebarWindow w;
    QTemporaryDir watched;
    w.answer = watched.path();
    LibrarySidebar& s = w.sidebar();
    const auto before = s.libraryRow(LibraryViewModel::SidebarItem::allTracks())->count().value_or(-1);
    QTest::mouseClick(s.watchRow(), Qt::LeftButton, {}, s.watchRow()->textRect().center());
    EXPECT_EQ(w.chooserOpened, 1);
    test::settle();
    ASSERT_TRUE(s.watchRow()->isWatching());
    EXPECT_EQ(s.watchRow()->nameText(), QFileInfo(watched.path()).fileName());
    ASSERT_TRUE(w.library().watcher());

    bool sawImport = false, sawAnalysis = false;
    QObject::connect(&w.library(), &ObservableObject::changed, s.analysisStatus(), [&] {
        sawImport |= s.analysisStatus()->isImportShown();
        sawAnalysis |= s.analysisStatus()->isAnalysisShown();
    });
    const auto made = w.wav("Made.wav");
    std::filesystem::copy_file(made, std::filesystem::path(watched.path().toStdString()) / "New Tune.wav");
    // The inotify stream and the settler's timer run on Qt's event loop.
    ASSERT_TRUE(test::pumpUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return s.libraryRow(LibraryViewModel::SidebarItem::allTracks())->count() == before + 1 &&
               !w.library().analysisProgress() && !w.library().importStatus();
    }));
    EXPECT_TRUE(sawImport);
    EXPECT_TRUE(sawAnalysis);
}

// The sheet keeps its keys: Space on its focused field picker opens the
// picker and never reaches deck A.
TEST(SidebarOnTheApp, SpaceInTheEditorStaysInTheEditor) {
    SidebarWindow w;
    w.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get()));
    w.sidebar().newSmartCrate();
    SmartCrateEditor* e = w.sidebar().smartEditor();
    ASSERT_TRUE(e);
    e->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    QComboBox* picker = e->rows()[0]->fieldPicker;
    picker->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(picker->hasFocus());
    QTest::keyClick(e->windowHandle(), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker->view()->isVisible());
    EXPECT_EQ(w.h.fakes[0]->plays, 0);
    picker->hidePopup();
    e->reject();
    test::settle();
}

} // namespace
