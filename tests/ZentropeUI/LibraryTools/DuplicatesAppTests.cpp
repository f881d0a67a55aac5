// The duplicates sheet in the real window (AppHarness, the app's own
// library file, generated WAV copies): shown over the main window when
// "Find Duplicates…" sets showDuplicates, merging through the window's undo
// manager, and gone again with "Done".
#include "../support/AppTestSupport.h"
#include "../support/Screenshot.h"
#include "../support/UndoSteps.h"
#include "../../Platform/MediaFixtures.h"

#include "Desktop/RecordingServices.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/LibraryTools/DuplicatesView.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace duplicates_app {
namespace {

using namespace qf;

// Settles twice because the pass over Qt's events can queue more work. A sheet that is opening or
// closing is only in its final state after the second round.
void settleShown() {
    test::settle();
    QApplication::processEvents();
    test::settle();
}

// The main window with its library view, plus the undo steps of the base. Members are built from
// top to bottom and each leans on those above it: app and library are references into what the
// harness holds, layout refers to the store, and view and views take both. Keep that order when
// adding a member.
struct DuplicatesWindow : test::UndoSteps {
    DuplicatesWindow() {
        view.resize(1512, 944);
        app.setUndoManager(&undo);
    }
    // Detaches the undo manager while app is still alive, before the members are destroyed.
    ~DuplicatesWindow() { app.setUndoManager(nullptr); }

    test::AppHarness h;
    AppModel& app = h.build();
    LibraryViewModel& library = app.library();
    TempDir music{"qf-duplicates-music"};
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);
    desktop::RecordingServices services;

    // One song as a FLAC-named and a WAV copy: real files, same length.
    std::vector<LibraryTrack> addCopies(const std::string& title) {
        std::vector<LibraryTrack> out;
        for (const char* ext : {".wav", ".mp3"}) {
            const auto path = music / (title + ext);
            // Both files get the same WAV samples whatever their extension. What makes them
            // duplicates is the metadata set by hand below: equal title, artist and length.
            test::writeWav(path, test::sinePcm(22050));
            ImportedMetadata meta(title);
            meta.artist = "Artist";
            meta.duration = 60;
            meta.fileSize = 5'000'000;
            auto t = library.repository().insert(path.string(), meta, libraryNow());
            EXPECT_TRUE(t);
            // A failed insert fails the test but is not dereferenced, so the returned list may be
            // shorter than two.
            if (t) out.push_back(*t);
        }
        return out;
    }
};

TEST(DuplicatesApp, TheSheetStandsOverTheWindowAndMergesWithUndo) {
    DuplicatesWindow w;
    auto one = w.addCopies("One");
    auto two = w.addCopies("Two");
    // The rows went straight into the repository, so the model has to read them before the sheet
    // can group them.
    w.library.reload();
    w.view.show();
    settleShown();
    ASSERT_TRUE(w.views.library);
    EXPECT_FALSE(w.views.library->duplicatesSheet());

    w.library.showDuplicates = true; // what Library ▸ "Find Duplicates…" does
    settleShown();
    DuplicatesView* sheet = w.views.library->duplicatesSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), w.view.window());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->model().groups.size(), 2u);
    test::takeScreenshot(*sheet, sheet->size(), "duplicates/window-sheet");

    // The click returns with the question still open, so the box can be looked up among the
    // top-level windows and answered from here.
    sheet->mergeAllButton()->click();
    QMessageBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
    ASSERT_TRUE(box);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Merge All") b->click();
    settleShown();
    // Two songs with two copies each make four rows; one extra leaves per song, so two remain.
    EXPECT_EQ(w.library.tracks().size(), 2u);
    EXPECT_EQ(sheet->emptyState()->title(), "All tidy");

    sheet->doneButton()->click();
    settleShown();
    EXPECT_FALSE(w.library.showDuplicates());
    EXPECT_FALSE(w.views.library->duplicatesSheet());
    // Undone after the sheet has closed, so the step must not depend on the sheet.
    w.undoStep();
    EXPECT_EQ(w.library.tracks().size(), 4u) << "one undo brings every copy back";
}

} // namespace
} // namespace duplicates_app
