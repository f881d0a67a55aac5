/*
 * Drives the main view on a fake host and in-memory settings, then checks geometry, settings and
 * the calls the host received. Most tests build a fresh Fixture, change a setting or host state,
 * settle where a setting must reach the layout, and read the result back. Input goes in as
 * synthetic Qt events: handle drags, file drops, clicks and keys. Dialogs follow host state, so
 * tests set a notice, an offer or an importer flag, act on the box that appears, and check that
 * answering it clears that state. FileDrop and TourAnchors are also tested alone on bare widgets.
 */
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "FakeMainViewHost.h"
#include "../support/WidgetTestSupport.h"
#include "ZentropeUI/Shell/FileChooser.h"
#include "ZentropeUI/Foundation/FileDrop.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QMimeData>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using qf::test::FakeMainViewHost;

// Members are declared in order of dependence: the layout is built on the store, and the view on
// the host and layout. Destruction runs in reverse, so the view goes before what it was given. The
// view is not shown here, which is why tests ask isVisibleTo(&view) instead of isVisible().
struct Fixture {
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    FakeMainViewHost host;
    MainView view{host, layout};

    explicit Fixture(QSize size = QSize(1512, 944)) { resize(size); }
    void resize(QSize size) {
        view.resize(size);
        settle();
    }
    // Setting changes reach the view through the main queue.
    void settle() {
        // Draining one batch may queue another, so this repeats until a drain reports nothing,
        // with a cap of five rounds so that work which keeps requeuing itself cannot hang the
        // test.
        for (int i = 0; i < 5 && MainQueue::drain() > 0;) ++i;
        // Laying out directly means the geometry is current on return, without waiting for an
        // event loop.
        view.relayout();
    }
};

// The vertical sums for a 944-point window: the header ends at 38, the waveforms at 38 + 161 =
// 199, their handle at 199 + 9 = 208, and the deck row starts 10 below at 218. QRect::right() and
// bottom() are one less than the true edge, hence the + 1 and - 1 terms.
TEST(MainView, EverySlotIsInPlaceWithWaveformsOnTop) {
    Fixture f;
    const int W = 1512;
    EXPECT_EQ(f.view.headerSlot()->geometry(), QRect(0, 0, W, 38));
    EXPECT_EQ(f.view.waveformSlot()->geometry(), QRect(0, 38, W, 161)); // two 80-point strips and a point
    EXPECT_EQ(f.view.waveformHandle()->geometry(), QRect(0, 199, W, 9));
    // With the waveforms directly under the header the separating line is hidden; it shows once
    // they are moved or switched off.
    EXPECT_FALSE(f.view.topLine()->isVisibleTo(&f.view));
    const QRect row = f.view.deckRow()->geometry();
    EXPECT_EQ(row.topLeft(), QPoint(12, 218));
    EXPECT_EQ(row.width(), W - 24);
    EXPECT_DOUBLE_EQ(f.view.deckScale(), 1); // 944 leaves room for full-size decks
    EXPECT_DOUBLE_EQ(f.layout.naturalDeckHeight(), MainView::deckSlotHeight);
    const QRect a = f.view.deckSlot(0)->geometry(), m = f.view.mixerSlot()->geometry(),
                b = f.view.deckSlot(1)->geometry();
    EXPECT_EQ(m.width(), 200);
    // Slot positions are relative to the deck row, not the window, so deck A starts at 0 although
    // the row itself starts at 12.
    EXPECT_EQ(a.left(), 0);
    EXPECT_EQ(m.left() - a.right() - 1, 10);
    EXPECT_EQ(b.left() - m.right() - 1, 10);
    EXPECT_EQ(b.right() + 1, row.width());
    EXPECT_EQ(a.width(), b.width());
    const QRect handle = f.view.libraryHandle()->geometry();
    EXPECT_EQ(handle.top(), row.bottom() + 1 + 4);
    const QRect library = f.view.librarySlot()->geometry();
    EXPECT_EQ(library.top(), handle.bottom() + 1);
    EXPECT_EQ(library.left(), 12);
    EXPECT_EQ(library.bottom() + 1, 944 - 12);
    EXPECT_GE(library.height(), 150);
}

// At 640 points high the full-size row and the 150-point library minimum do not both fit, so the
// decks give way, down to half size: the 200-point mixer becomes 100 wide.
TEST(MainView, ShortWindowsScaleTheDeckRowDownToHalf) {
    Fixture f(QSize(1400, 640));
    EXPECT_DOUBLE_EQ(f.view.deckScale(), 0.5);
    EXPECT_EQ(f.view.mixerSlot()->width(), 100);
    EXPECT_EQ(f.view.deckRow()->height(), MainView::deckSlotHeight / 2);
    EXPECT_GE(f.view.librarySlot()->height(), 150);
    // The scale applies to widgets inside the deck row only; the library keeps its normal size
    // however small the decks get.
    EXPECT_DOUBLE_EQ(ScaleScope::scaleFor(f.view.deckSlot(1)), 0.5);
    EXPECT_DOUBLE_EQ(ScaleScope::scaleFor(f.view.librarySlot()), 1);
    // With 2000 points there is ample room, so the user's setting is what counts: spare height
    // does not push the scale past 0.7.
    f.layout.deckScale = 0.7;
    f.resize(QSize(1400, 2000));
    EXPECT_DOUBLE_EQ(f.view.deckScale(), 0.7);
}

TEST(MainView, WaveformsBelowOrHidden) {
    Fixture f;
    f.layout.waveformPosition = WaveformPosition::belowDecks;
    f.settle();
    EXPECT_EQ(f.view.topLine()->geometry(), QRect(0, 38, 1512, 1));
    const QRect row = f.view.deckRow()->geometry();
    // The header ends at 38, the line takes one point and the gap ten: 38 + 1 + 10 = 49.
    EXPECT_EQ(row.top(), 49);
    EXPECT_EQ(f.view.waveformHandle()->geometry().top(), row.bottom() + 1 + 4);
    // Below the decks the waveforms sit inside the side paddings, 1512 - 2 × 12 = 1488 wide, where
    // on top they span the full window.
    EXPECT_EQ(f.view.waveformSlot()->geometry(), QRect(12, f.view.waveformHandle()->geometry().bottom() + 1, 1488, 161));
    EXPECT_TRUE(f.view.anchors().contains(TourAnchor::waveforms));

    f.layout.waveformsVisible = false;
    f.settle();
    EXPECT_FALSE(f.view.waveformHandle()->isVisibleTo(&f.view));
    EXPECT_FALSE(f.view.waveformSlot()->isVisibleTo(&f.view));
    // The line stays even though the position is still belowDecks and there are no waveforms to
    // show.
    EXPECT_TRUE(f.view.topLine()->isVisibleTo(&f.view));
    EXPECT_EQ(f.view.topLine()->height(), 1);
    const auto anchors = f.view.anchors();
    // A hidden area must have no anchor, or the tour would point at something that is not on
    // screen.
    EXPECT_FALSE(anchors.contains(TourAnchor::waveforms));
    for (auto anchor : {TourAnchor::deckA, TourAnchor::mixer, TourAnchor::deckB, TourAnchor::library})
        EXPECT_TRUE(anchors.contains(anchor));
    EXPECT_EQ(anchors.value(TourAnchor::mixer).size(), QSize(200, MainView::deckSlotHeight));
}

// The handle moves the edge of two stacked strips while the setting is the height of one, so a
// drag changes the setting by half its distance. Which way it grows depends on the side of the
// decks the waveforms are on.
TEST(MainView, WaveformHandleDragsAndResets) {
    Fixture f;
    ResizeHandle* handle = f.view.waveformHandle();
    // The offsets count from the press, not from each other: the last one, 20, gives 80 + 20 / 2 =
    // 90. Adding up the steps would give 95.
    test::drag(handle, QPointF(700, 4), {QPointF(0, 10), QPointF(0, 20)});
    EXPECT_DOUBLE_EQ(f.layout.waveformHeight(), 90); // on top: down grows
    f.settle();
    f.layout.waveformPosition = WaveformPosition::belowDecks;
    // Back to 80, so the next drag starts from a known height: 80 - 20 / 2 = 70.
    f.layout.waveformHeight = 80.0;
    f.settle();
    test::drag(handle, QPointF(700, 4), {QPointF(0, 20)});
    EXPECT_DOUBLE_EQ(f.layout.waveformHeight(), 70); // below: down shrinks
    // Far overshoots in both directions show the limits of the strip height, 44 and 160.
    test::drag(handle, QPointF(700, 4), {QPointF(0, 1000)});
    EXPECT_DOUBLE_EQ(f.layout.waveformHeight(), 44);
    test::drag(handle, QPointF(700, 4), {QPointF(0, -1000)});
    EXPECT_DOUBLE_EQ(f.layout.waveformHeight(), 160);
    test::doubleClick(handle, QPointF(700, 4));
    EXPECT_DOUBLE_EQ(f.layout.waveformHeight(), 80);
}

// Dragging up by 96 takes 0.2 off the scale of 1. The setting changes at once; the view's own
// scale follows after the queue is drained. A double click restores full size.
TEST(MainView, LibraryHandleScalesTheDecks) {
    Fixture f;
    ResizeHandle* handle = f.view.libraryHandle();
    test::drag(handle, QPointF(700, 4), {QPointF(0, -96)}); // 96 / 480 = 0.2
    EXPECT_DOUBLE_EQ(f.layout.deckScale(), 0.8);
    f.settle();
    EXPECT_DOUBLE_EQ(f.view.deckScale(), 0.8);
    test::doubleClick(handle, QPointF(700, 4));
    EXPECT_DOUBLE_EQ(f.layout.deckScale(), 1);
}

TEST(MainView, TheResizeCursorBelongsToTheHandleAlone) {
    Fixture f;
    f.view.show();
    ResizeHandle* handle = f.view.waveformHandle();
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeVerCursor);
    // The enter event is sent by hand, so hovering does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 4), QPointF(5, 4), handle->mapToGlobal(QPointF(5, 4)));
    QApplication::sendEvent(handle, &enter);
    EXPECT_TRUE(handle->hovering());
    // Hidden while hovered: it never gets its leave, and nothing else
    // carries its cursor.
    f.layout.waveformsVisible = false;
    f.settle();
    EXPECT_FALSE(handle->isVisible());
    // Setting the cursor on the window instead of the handle would leave the resize shape behind
    // once the handle disappears. The attribute shows that the view has no cursor of its own, and
    // the library shows that none is inherited.
    EXPECT_FALSE(f.view.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(f.view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.view.librarySlot()->cursor().shape(), Qt::ArrowCursor);
}

// The caller owns the result. Drag events keep only a bare pointer to it, so it has to outlive
// every event built on it.
QMimeData* urls(const QList<QUrl>& list) {
    auto* mime = new QMimeData;
    mime->setUrls(list);
    return mime;
}

// A drop at the widget's middle; true when accepted.
bool drop(QWidget* target, const QList<QUrl>& list) {
    std::unique_ptr<QMimeData> mime(urls(list));
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drop is sent even when the enter was refused, so the return value reports the drop
    // handler's own decision and not just the earlier refusal.
    QDropEvent event(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    // A drag without a local file is refused as soon as it enters.
    if (localFileUrls(mime.get()).isEmpty()) {
        EXPECT_FALSE(enter.isAccepted());
    }
    return event.isAccepted();
}

TEST(MainView, DeckDropsLoadTheFirstLocalFileOnly) {
    Fixture f;
    const QList<QUrl> three = {QUrl::fromLocalFile("/music/a.mp3"), QUrl::fromLocalFile("/music/b.mp3"),
                               QUrl::fromLocalFile("/music/c.mp3")};
    EXPECT_TRUE(drop(f.view.deckSlot(1), three));
    ASSERT_EQ(f.host.loads.size(), 1u);
    // The host gets the file with a zero-based deck index, so 1 is the right-hand deck. The other
    // two files are ignored, not queued.
    EXPECT_EQ(f.host.loads[0], std::make_pair(three[0], 1));

    // One of these has the file scheme but names another host, so looking at the scheme alone
    // would let it through.
    for (const char* remote : {"http://example.com/a.mp3", "https://example.com/b.flac", "ftp://host/c.wav",
                               "smb://nas/share/d.mp3", "file://otherhost/e.mp3", "data:audio/wav;base64,AAAA"})
        EXPECT_FALSE(drop(f.view.deckSlot(0), {QUrl(remote)})) << remote;
    EXPECT_FALSE(drop(f.view.deckSlot(0), {}));
    // Still the single load from the first drop: refused drops must not reach the host.
    EXPECT_EQ(f.host.loads.size(), 1u);

    // A remote link ahead of a file: the file is the first local one.
    EXPECT_TRUE(drop(f.view.deckSlot(0), {QUrl("http://example.com/x.mp3"), QUrl::fromLocalFile("/music/d.wav")}));
    EXPECT_EQ(f.host.loads.back(), std::make_pair(QUrl::fromLocalFile("/music/d.wav"), 0));
}

// A drop on the window itself passes the whole list to the host and returns its answer, unlike a
// drop on a deck, which loads a track. Lists without a local file are refused before the host is
// asked.
TEST(MainView, WindowDropsGoToTheModel) {
    Fixture f;
    TempDir dir("qf-drop");
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(drop(&f.view, {folder}));
    ASSERT_EQ(f.host.drops.size(), 1u);
    EXPECT_EQ(f.host.drops[0], QList<QUrl>{folder});
    EXPECT_FALSE(drop(&f.view, {QUrl("https://example.com/list.m3u")}));
    EXPECT_EQ(f.host.drops.size(), 1u);
    f.host.acceptDrops = false; // the model's answer decides
    EXPECT_FALSE(drop(&f.view, {folder}));
    EXPECT_TRUE(f.host.loads.empty());
}

// The hover hook hears a drag of local files come and go, once each way,
// and never a drag that holds none.
TEST(FileDrop, TheHoverHookFollowsADragOfLocalFiles) {
    QWidget target;
    target.resize(100, 100);
    std::vector<bool> heard;
    installFileDrop(&target, [](const QList<QUrl>&) { return true; },
                    [&](bool on) { heard.push_back(on); });
    std::unique_ptr<QMimeData> local(urls({QUrl::fromLocalFile("/music/a.wav")}));
    std::unique_ptr<QMimeData> web(urls({QUrl("https://example.com/a.wav")}));
    const QPoint at(50, 50);
    // Each enter is followed by a move, as in a real drag, so a hook that fired on moves too would
    // add extra entries to the list.
    const auto enter = [&](QMimeData* mime) {
        QDragEnterEvent e(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &e);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &move);
    };
    const auto leave = [&] {
        QDragLeaveEvent e;
        QApplication::sendEvent(&target, &e);
    };

    enter(web.get());
    leave();
    EXPECT_TRUE(heard.empty());
    enter(local.get());
    EXPECT_EQ(heard, std::vector<bool>{true});
    leave();
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    enter(local.get());
    // Qt sends no leave after a drop, so the drop itself must report the end of the hover.
    // Otherwise a highlight tied to the hook would stay on.
    QDropEvent dropped(QPointF(at), Qt::CopyAction, local.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

// QMessageBox guesses the format by default and would render the second text as rich text. The
// format has to be set explicitly, since a notice can contain arbitrary names.
TEST(MainView, NoticeAlertShowsPlainTextAndDismissalClearsIt) {
    for (const QString& text : {QStringLiteral("x"), QStringLiteral("<b>bold</b> <img src=\"a.png\">")}) {
        Fixture f;
        f.host.setNotice(text);
        QMessageBox* alert = f.view.noticeAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowTitle(), "Quillfen Pro");
        EXPECT_EQ(alert->text(), text);
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons()[0]->text(), "OK");
        // Clicking OK must clear the notice on the host as well as close the box, or the next
        // change would bring the alert back.
        alert->buttons()[0]->click();
        EXPECT_FALSE(f.host.notice());
        EXPECT_FALSE(f.view.noticeAlert());
    }
}

// A crashed run's offer: deck B held `title` at 2:05.
SessionSnapshot offerOf(const std::string& title) {
    SessionSnapshot s;
    // Fixed, so two offers built a second apart still compare equal.
    s.savedAt = QDateTime(QDate(2026, 3, 14), QTime(21, 5, 0), QTimeZone::utc());
    SessionDeckState d;
    d.deck = 1;
    d.trackID = 7;
    d.path = "/m/a.mp3";
    d.title = title;
    // Shown as whole minutes and seconds with the fraction dropped: 125.4 is 2 × 60 + 5, so 2:05.
    d.position = 125.4;
    s.decks.push_back(d);
    return s;
}

// Qt keeps the informative text in a separate internal label, found here by its object name. It is
// null until such text has been set.
QLabel* informativeLabel(QMessageBox* box) { return box->findChild<QLabel*>("qt_msgbox_informativelabel"); }

TEST(MainView, RestoreQuestionShowsTheOfferAsPlainText) {
    for (const std::string& title : {std::string("Intro"), std::string("<b>Intro</b>\nTwo")}) {
        Fixture f;
        EXPECT_FALSE(f.view.restoreQuestion());
        f.host.setRestoreOffer(offerOf(title));
        QMessageBox* box = f.view.restoreQuestion();
        ASSERT_TRUE(box);
        EXPECT_EQ(f.view.findChildren<QMessageBox*>().size(), 1);
        EXPECT_EQ(box->windowTitle(), "Quillfen Pro");
        EXPECT_EQ(box->text(), "Pick up where you left off?");
        const QString summary = "Deck B: " + QString::fromStdString(title) + " at 2:05";
        EXPECT_EQ(box->informativeText(), QString("Quillfen Pro didn\u2019t quit normally last time. Load the tracks "
                                                  "back where they were (paused)?\n\n") +
                                              summary);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        ASSERT_TRUE(informativeLabel(box));
        // The track title lands in the informative text, so checking the main text's format is not
        // enough.
        EXPECT_EQ(informativeLabel(box)->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), "Restore Decks");
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::AcceptRole);
        EXPECT_EQ(box->escapeButton()->text(), "Start Fresh");
        EXPECT_EQ(box->buttonRole(qobject_cast<QAbstractButton*>(box->escapeButton())), QMessageBox::RejectRole);
        // A second change of the model shows no second box.
        f.host.announce();
        // The same pointer as before, so the open question was kept and not replaced by a new one.
        EXPECT_EQ(f.view.restoreQuestion(), box);
    }
}

// The keys go to the box itself and act through its default and escape buttons. Either answer
// clears the offer and closes the question, but only Return hands the snapshot back to the host.
TEST(MainView, ReturnRestoresTheOfferAndEscapeStartsFresh) {
    {
        Fixture f;
        f.host.setRestoreOffer(offerOf("Intro"));
        QTest::keyClick(f.view.restoreQuestion(), Qt::Key_Return);
        ASSERT_EQ(f.host.restored.size(), 1u);
        EXPECT_EQ(f.host.restored[0], offerOf("Intro"));
        EXPECT_EQ(f.host.declines, 0);
        EXPECT_FALSE(f.host.restoreOffer());
        EXPECT_FALSE(f.view.restoreQuestion());
    }
    {
        Fixture f;
        f.host.setRestoreOffer(offerOf("Intro"));
        QTest::keyClick(f.view.restoreQuestion(), Qt::Key_Escape);
        EXPECT_TRUE(f.host.restored.empty());
        EXPECT_EQ(f.host.declines, 1);
        EXPECT_FALSE(f.host.restoreOffer());
        EXPECT_FALSE(f.view.restoreQuestion());
    }
}

TEST(MainView, AnOfferClearedByTheModelClosesTheQuestion) {
    Fixture f;
    f.host.setRestoreOffer(offerOf("Intro"));
    // A QPointer turns null when the box is destroyed, so it can be checked after the view has let
    // go of it.
    QPointer<QMessageBox> box = f.view.restoreQuestion();
    ASSERT_TRUE(box);
    f.host.setRestoreOffer(std::nullopt);
    EXPECT_FALSE(f.view.restoreQuestion());
    EXPECT_FALSE(box && box->isVisible());
    // No event loop is running that would carry out a deleteLater, so the pending deletion is
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box);
    EXPECT_TRUE(f.host.restored.empty());
    // Closing because the model withdrew the offer is not an answer, so it must not be counted as
    // a decline.
    EXPECT_EQ(f.host.declines, 0);
}

TEST(MainView, ImportFolderOpensTheChooserInLibraryMode) {
    Fixture f;
    TempDir dir("qf-import");
    const QString root = QString::fromStdString(dir.path().string());
    QDir(root).mkdir("Crate");
    f.view.importFolder();
    EXPECT_TRUE(f.host.isImporterPresented());
    FileChooser* chooser = f.view.chooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->mode().kind, ImporterMode::Kind::importToLibrary);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
    // The test drives the chooser through QFileDialog calls, which needs Qt's own dialog and not
    // the platform's.
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(chooser->nameFilters().join(' ').contains("*.mp3 *.m4a *.aac *.mp4 *.wav *.wave *.aif *.aiff *.aifc "
                                                          "*.flac *.caf"));
    chooser->setDirectory(root);
    chooser->selectFile("Crate"); // a folder is chosen, not opened
    chooser->accept();
    ASSERT_EQ(f.host.imports.size(), 1u);
    // The import arrives wrapped in a result that may hold no list, so it is checked before being
    // dereferenced.
    ASSERT_TRUE(f.host.imports[0]);
    EXPECT_EQ(*f.host.imports[0], QList<QUrl>{QUrl::fromLocalFile(root + "/Crate")});
    EXPECT_FALSE(f.host.isImporterPresented());
    EXPECT_FALSE(f.view.chooser());
}

TEST(MainView, DeckImporterTakesOneAudioFile) {
    Fixture f;
    TempDir dir("qf-import");
    const QString root = QString::fromStdString(dir.path().string());
    QFile file(root + "/song.flac");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The mode is set before the importer is presented, so it is in place when the chooser opens.
    f.host.setImporterMode(ImporterMode::loadDeck(1));
    f.host.setImporterPresented(true);
    FileChooser* chooser = f.view.chooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    chooser->setDirectory(root);
    chooser->selectFile("song.flac");
    chooser->accept();
    ASSERT_EQ(f.host.imports.size(), 1u);
    EXPECT_EQ(*f.host.imports[0], QList<QUrl>{QUrl::fromLocalFile(root + "/song.flac")});
    // Cancelling reports nothing and ends the presentation.
    f.host.setImporterPresented(true);
    ASSERT_TRUE(f.view.chooser());
    f.view.chooser()->reject();
    EXPECT_EQ(f.host.imports.size(), 1u);
    EXPECT_FALSE(f.host.isImporterPresented());
}

// The root is never shown, so hidden has to mean hidden relative to the root. With isVisible()
// every widget would count as absent.
TEST(TourAnchors, HiddenWidgetsAreAbsentAndTheLaterRegistrationWins) {
    QWidget root;
    root.resize(400, 300);
    auto* first = new QWidget(&root);
    first->setGeometry(10, 10, 50, 50);
    auto* second = new QWidget(&root);
    second->setGeometry(100, 20, 30, 40);
    TourAnchors anchors;
    anchors.add(TourAnchor::toolbar, first);
    anchors.add(TourAnchor::toolbar, second);
    anchors.add(TourAnchor::automix, first);
    EXPECT_EQ(anchors.collect(&root).value(TourAnchor::toolbar), QRect(100, 20, 30, 40));
    second->hide();
    // The later entry only takes precedence while its widget is visible; once hidden, the earlier
    // one answers again.
    EXPECT_EQ(anchors.collect(&root).value(TourAnchor::toolbar), QRect(10, 10, 50, 50));
    // Deleting a registered widget must be harmless: its entries drop out of the result. The
    // toolbar has no fallback left, as the second widget is still hidden.
    delete first;
    const auto left = anchors.collect(&root);
    EXPECT_FALSE(left.contains(TourAnchor::toolbar));
    EXPECT_FALSE(left.contains(TourAnchor::automix));
}

} // namespace
