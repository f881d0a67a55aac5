// The "Themes & Skins" views offscreen on a store over a temporary folder,
// the cloth renderer forced off and a recording open panel: the skin
// editor's rows and flows, the preview's pixels, the template list and its
// buttons, the colour editor's wheel, bar, HEX field and swatches.
#include "../support/Screenshot.h"
#include "../support/WidgetTestSupport.h"
#include "SkinTestSupport.h"

#include "Core/MainQueue.h"
#include "Desktop/RecordingServices.h"
#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/ColorEditor.h"
#include "ZentropeUI/Skins/ClothValues.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/SkinEditor.h"
#include "ZentropeUI/Skins/SkinImages.h"
#include "ZentropeUI/Skins/ThemeEditorView.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace theme_editor_view_tests {

using namespace qf;
using test::pixel;
using test::sendMouse;
using Role = ThemePalette::Role;
using Kind = DeckSkin::Kind;

// Fixture that puts one ThemeStore behind the shared pointer, so editors and previews built in a
// test find it with nothing passed in. SetUp takes the cloth renderer away, and a test that wants
// it must undo that. Member order matters: the store's path comes from dir, so dir is declared
// first and outlives the store. TearDown clears the shared pointer before the store goes and puts
// the standard palette back, since Theme is global and would carry colours into the next test.
struct ThemeViews : ::testing::Test {
    QTemporaryDir dir;
    ThemeStore store{dir.path() + "/Themes"};
    desktop::RecordingServices services;
    int writes = 0;
    void SetUp() override {
        ThemeStore::setShared(&store);
        FlagRenderer::setSharedForTesting(nullptr);
        SkinImages::clearForTesting();
        // Counts willChange signals, which come at once, so a test can compare writes before and
        // after a step without draining the queue.
        QObject::connect(&store, &ObservableObject::willChange, [this] { ++writes; });
    }
    void TearDown() override {
        FlagRenderer::resetSharedForTesting();
        SkinImages::clearForTesting();
        ThemeStore::setShared(nullptr);
        Theme::apply(ThemePalette::standard());
    }
    // The file is written as PNG whatever the name says, and the returned path lies in the folder
    // that goes with the fixture.
    QString picture(const QString& name, QColor color = Qt::white) {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // The name may end in .png while the bytes are plain text, so a refusal has to come from
    // reading the file and not from its extension.
    QString textFile(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not a picture");
        return path;
    }
    // Replaces the whole skin list on a copy of the current template, so palette, id and name
    // stay. The list may be shorter than the number of decks, or empty.
    void setSkins(std::vector<DeckSkin> skins) {
        ThemeTemplate t = store.current();
        t.skins = std::move(skins);
        store.apply(t);
    }
    // The store's changed() comes once per turn of the main queue.
    static void settle() {
        // The queue goes first because its jobs may post Qt events, which the second call then
        // delivers.
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
    // Asks isHidden() and not isVisible(): the editor itself is never shown here, so isVisible()
    // would be false for every row.
    static std::vector<int> shownRows(SkinEditor& e) {
        std::vector<int> rows;
        for (int r = 1; r <= 10; ++r)
            if (!e.row(r)->isHidden()) rows.push_back(r);
        return rows;
    }
};

// Fields other than kind and look keep the DeckSkin defaults, which the comparisons with stored
// skins build on.
DeckSkin skinOf(Kind kind, DeckSkin::Look look = DeckSkin::Look::photo) {
    DeckSkin s;
    s.kind = kind;
    s.look = look;
    return s;
}

// ---- the skin editor -------------------------------------------------------------

TEST_F(ThemeViews, SkinEditorRowsFollowTheSkin) {
    // The number is a deck index from zero. Deck index 5 on a fresh store must read as no skin:
    // the text None and just rows 1 and 2.
    SkinEditor a(0), far(5);
    EXPECT_EQ(shownRows(far), (std::vector<int>{1, 2}));
    EXPECT_EQ(far.kindButton()->text(), QStringLiteral("None"));
    EXPECT_EQ(shownRows(a), (std::vector<int>{1, 2}));
    setSkins({skinOf(Kind::puertoRico)});
    // refresh() is called by hand because the store's changed() waits for the main queue, which
    // this test does not drain.
    a.refresh();
    // Read the three lists together: row 5 belongs to any skin, rows 7 and 8 to cloth, rows 4 and
    // 6 to a plain photo, rows 3 and 9 to a picture in either look. The flag counts as cloth
    // although its look field says photo.
    EXPECT_EQ(shownRows(a), (std::vector<int>{1, 2, 5, 7, 8}));
    EXPECT_EQ(a.kindButton()->text(), QStringLiteral("Puerto Rico Flag"));
    setSkins({skinOf(Kind::image)});
    a.refresh();
    EXPECT_EQ(shownRows(a), (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
    setSkins({skinOf(Kind::image, DeckSkin::Look::cloth)});
    a.refresh();
    EXPECT_EQ(shownRows(a), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
    EXPECT_EQ(a.kindButton()->width(), 170);
}

TEST_F(ThemeViews, StoredValuesOutsideTheControlsShowWithoutWriting) {
    DeckSkin odd = skinOf(Kind::puertoRico);
    odd.intensity = 9;
    odd.wind = 0.5;
    DeckSkin low = skinOf(Kind::puertoRico);
    low.intensity = -3;
    low.wind = 7;
    DeckSkin near = skinOf(Kind::puertoRico);
    near.intensity = 0.9;
    setSkins({odd, low, near});
    // Taken after setSkins, so the count covers just what building the three editors does.
    const int before = writes;
    SkinEditor a(0), b(1), c(2);
    EXPECT_EQ(a.strengthSlider()->value(), a.strengthSlider()->maximum());
    EXPECT_EQ(a.strengthReadout()->text(), QStringLiteral("900%"));
    // A wind of 0.5 falls between two segments and 7 lies past the last, so neither marks one; -1
    // means no selection.
    EXPECT_EQ(a.windPicker()->selected(), -1);
    EXPECT_EQ(b.strengthSlider()->value(), 0);
    EXPECT_EQ(b.strengthReadout()->text(), QStringLiteral("-300%"));
    EXPECT_EQ(b.windPicker()->selected(), -1);
    // The slider's scale is 0.15 + step / 700 * 0.7, so 0.9 lies above the 0.85 of step 700 and
    // the handle stops at the end.
    EXPECT_EQ(c.strengthSlider()->value(), c.strengthSlider()->maximum());
    // Setting a QSlider from code emits valueChanged too. If the editor took that for a user's
    // move, opening it would overwrite 0.9 with the clamped value.
    EXPECT_EQ(writes, before);
    EXPECT_EQ(store.current().skins[2].intensity, 0.9);
    // Choosing a wind stores a whole one.
    const QRectF breeze = a.windPicker()->segmentRect(1, a.windPicker()->size());
    // The picker was never laid out, so it gets a fixed size; the segment rectangle and the click
    // must be worked out for the same 240 by 22.
    a.windPicker()->resize(240, 22);
    const QPointF at = a.windPicker()->segmentRect(2, QSizeF(240, 22)).center();
    (void)breeze;
    sendMouse(a.windPicker(), QEvent::MouseButtonPress, at);
    sendMouse(a.windPicker(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(store.current().skins[0].wind, 2.0);
    EXPECT_EQ(a.windPicker()->selected(), 2);
}

TEST_F(ThemeViews, MyImageAsksOnceAndCancelLeavesTheSkin) {
    SkinEditor b(1);
    // Choosing the image kind stores nothing yet. It opens the panel, which the recording service
    // keeps as a call until respond() answers it.
    b.chooseKind(Kind::image);
    ASSERT_EQ(services.panels.calls.size(), 1u);
    const desktop::OpenRequest& r = services.panels.calls[0].request;
    EXPECT_EQ(r.title, QStringLiteral("Choose an image for Deck B"));
    EXPECT_EQ(r.prompt, QStringLiteral("Use Image"));
    EXPECT_EQ(r.types, std::vector<desktop::FileType>{OpenPanel::images()});
    EXPECT_FALSE(r.multiple);
    // No value stands for Cancel. The button's text is checked as well, since it must not stay on
    // the item that was picked.
    services.panels.respond(std::nullopt);
    EXPECT_EQ(b.skin().kind, Kind::none);
    EXPECT_EQ(b.kindButton()->text(), QStringLiteral("None"));
    // The menu's items are the three kinds.
    QStringList items;
    for (QAction* a : b.kindButton()->menu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"None", "Puerto Rico Flag", QStringLiteral("My Image\u2026")}));
}

TEST_F(ThemeViews, APictureIsCopiedAndKeepsTheOtherSettings) {
    DeckSkin before = skinOf(Kind::none);
    before.intensity = 0.3;
    before.wind = 2;
    before.animate = false;
    before.drift = true;
    // Deck A gets a default skin so that the prepared one lands at index 1, the deck this editor
    // edits.
    setSkins({{}, before});
    SkinEditor b(1);
    b.chooseKind(Kind::image);
    services.panels.respond(QStringList{picture("cover.png")});
    const DeckSkin s = b.skin();
    EXPECT_EQ(s.kind, Kind::image);
    ASSERT_TRUE(s.imageFile);
    EXPECT_TRUE(s.imageFile->endsWith(".png"));
    // The copy does not keep the name cover.png, which has 9 characters: the stored name has 36
    // characters before the 4 of ".png".
    EXPECT_EQ(s.imageFile->size(), 36 + 4);
    EXPECT_TRUE(QFile::exists(store.imagesFolder() + "/" + *s.imageFile));
    EXPECT_EQ(s.intensity, 0.3);
    EXPECT_EQ(s.wind, 2.0);
    EXPECT_FALSE(s.animate);
    EXPECT_TRUE(s.drift);
    EXPECT_FALSE(b.error());

    // A file that is no picture: the error under the controls, the skin as it was.
    b.chooseButton()->click();
    // The name ends in .png on purpose, so the extension alone cannot decide the outcome.
    services.panels.respond(QStringList{textFile("notes.png")});
    EXPECT_EQ(b.error(), QStringLiteral("Couldn\u2019t use that image."));
    EXPECT_FALSE(b.row(10)->isHidden());
    EXPECT_EQ(b.errorLabel()->text(), QStringLiteral("Couldn\u2019t use that image."));
    // Compares the whole skin, so a failed pick may not touch the earlier picture's file name
    // either.
    EXPECT_EQ(b.skin(), s);
    // A good pick after clears it.
    b.chooseButton()->click();
    services.panels.respond(QStringList{picture("second.png", Qt::red)});
    EXPECT_FALSE(b.error());
    EXPECT_TRUE(b.row(10)->isHidden());
    // The second picture is stored under a name of its own and does not reuse the first one's.
    EXPECT_NE(b.skin().imageFile, s.imageFile);

    // Switched to the flag: the picture, look, fit and drift stay.
    DeckSkin pic = b.skin();
    pic.look = DeckSkin::Look::cloth;
    pic.fit = DeckSkin::Fit::fit;
    // This goes to the store past the editor, with no refresh after it. The comparison below holds
    // because chooseKind changes the kind on the stored skin and not on an older copy.
    store.setSkin(1, pic);
    b.chooseKind(Kind::puertoRico);
    DeckSkin flag = pic;
    flag.kind = Kind::puertoRico;
    EXPECT_EQ(b.skin(), flag);
}

TEST_F(ThemeViews, EveryStrengthStepIsStoredAndAFarDeckFillsTheList) {
    setSkins({skinOf(Kind::puertoRico)});
    SkinEditor a(0);
    const int before = writes;
    // A QSlider signals only when its value changes, so the loop uses twenty different values, 10
    // to 200. Twenty writes show that the steps are not gathered into one at the end of the drag.
    for (int step = 1; step <= 20; ++step) a.strengthSlider()->setValue(step * 10);
    EXPECT_EQ(writes - before, 20);
    // The last step is 200: 200 / 700 * 0.7 is 0.2, and with the lower end of 0.15 the strength is
    // 0.35.
    EXPECT_DOUBLE_EQ(store.current().skins[0].intensity, 0.15 + 200.0 / 700 * 0.7);
    EXPECT_EQ(a.strengthReadout()->text(), ThemeRules::strengthReadout(store.current().skins[0].intensity));

    setSkins({});
    SkinEditor d(3);
    // The list is empty and the deck has index 3, so the store must add default skins at 0, 1 and
    // 2 before it can place this one, giving a size of 4.
    d.chooseKind(Kind::puertoRico);
    ASSERT_EQ(store.current().skins.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store.current().skins[std::size_t(i)], DeckSkin{});
    EXPECT_EQ(store.current().skins[3].kind, Kind::puertoRico);
}

// ---- the preview -----------------------------------------------------------------

TEST_F(ThemeViews, PreviewOfNoSkinIsThePanelWithItsText) {
    // One dark and one light panel, because the text's ink changes sides with the panel's
    // lightness.
    for (const char* panel : {"#16181D", "#E0E0E0"}) {
        store.setColor(Role::panel, QString::fromLatin1(panel));
        SkinPreview preview;
        preview.resize(300, 150);
        preview.setSkin({});
        const QImage shot = test::renderTransparent(preview);
        const QColor base = *HexColor::color(QString::fromLatin1(panel));
        // The point (20, 20) lies clear of the text, so it shows the panel colour alone.
        EXPECT_TRUE(test::near(pixel(shot, 20, 20), base)) << panel;
        // Text pixels in the middle row move toward the ink.
        const bool light = Theme::panelIsLight();
        int inked = 0;
        // Scans row 75, the middle of a preview 150 high. On #E0E0E0, with a lightness of 224, a
        // pixel counts as ink below 184. More than 10 are needed, so a few stray pixels do not
        // pass for text.
        for (int x = 60; x < 240; ++x) {
            const QColor c = pixel(shot, x, 75);
            if (light ? c.lightness() < base.lightness() - 40 : c.lightness() > base.lightness() + 40) ++inked;
        }
        EXPECT_GT(inked, 10) << panel;
        // The outline sits on the inside edge, lighter than the panel.
        EXPECT_GE(pixel(shot, 150, 0).lightness(), base.lightness()) << panel;
        EXPECT_FALSE(preview.showsTime());
    }
}

TEST_F(ThemeViews, PreviewOfAWhitePhotoShowsTheScrimAndTheTime) {
    DeckSkin s = skinOf(Kind::image);
    const QString path = picture("white.png");
    ASSERT_TRUE(store.useImage(path, 0));
    // Read back from the store because useImage fills in the file name of its copy, without which
    // the preview has no picture to draw.
    s = store.current().skins[0];
    s.intensity = 0.5;
    store.setSkin(0, s);
    SkinPreview preview;
    preview.resize(300, 150);
    preview.setSkin(s);
    preview.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(preview.showsTime());
    const QImage shot = test::renderTransparent(preview);
    const QColor panel = Theme::panel();
    const ScrimOpacities o = ScrimOpacities::forIntensity(0.5);
    // The colour of a white photo under the panel colour at opacity a, channel by channel: white
    // gives 1 - a and the panel a times its own value. With a = 0.5 and a panel channel of 0.1
    // that is 0.55.
    const auto blend = [&](double a) {
        return QColor::fromRgbF(float(1 - a + a * panel.redF()), float(1 - a + a * panel.greenF()),
                                float(1 - a + a * panel.blueF()));
    };
    // Rows 2 and 147 of 150 lie just inside the two ends of the scrim, and x = 20 is left of the
    // time. The tolerance of 8 covers the small distance from the very edge.
    EXPECT_TRUE(test::near(pixel(shot, 20, 2), blend(o.top), 8)) << pixel(shot, 20, 2).name().toStdString();
    EXPECT_TRUE(test::near(pixel(shot, 20, 147), blend(o.bottom), 8)) << pixel(shot, 20, 147).name().toStdString();
    // "0:00.0" in white over the middle.
    int bright = 0;
    // Looks for pixels at least 40 lighter than the scrimmed photo, which on a white picture can
    // come from the white digits but not from the photo beneath.
    for (int x = 100; x < 200; ++x)
        if (pixel(shot, x, 75).lightness() > blend(0.62).lightness() + 40) ++bright;
    EXPECT_GT(bright, 5);
}

TEST_F(ThemeViews, PreviewOfTheFlagWithoutARendererIsTheBaseAlone) {
    SkinPreview preview;
    preview.resize(300, 150);
    preview.setSkin(skinOf(Kind::puertoRico));
    // SetUp left no renderer, so the frame stays null. The time is then left out too, and the
    // centre pixel, where cloth and digits would meet, is plain panel.
    EXPECT_TRUE(preview.clothFrame().isNull());
    EXPECT_FALSE(preview.showsTime());
    const QImage shot = test::renderTransparent(preview);
    EXPECT_TRUE(test::near(pixel(shot, 150, 75), Theme::panel()));
}

// ---- the template list -------------------------------------------------------------

struct Editor : ThemeViews {
    std::unique_ptr<ThemeEditorView> view;
    void SetUp() override {
        ThemeViews::SetUp();
        // Built after the base SetUp, because the view finds its store through the shared pointer
        // set there.
        view = std::make_unique<ThemeEditorView>();
        view->resize(1140, 660);
    }
    void TearDown() override {
        // The view goes first, while the shared store is still set; the base TearDown clears it.
        view.reset();
        ThemeViews::TearDown();
    }
    // Without a point the click lands in the middle. QPointF(0, 0) counts as null, so a click on
    // the exact top left corner cannot be asked for.
    void click(QWidget* w, QPointF at = {}) {
        if (at.isNull()) at = QRectF(w->rect()).center();
        sendMouse(w, QEvent::MouseButtonPress, at);
        sendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Gives -1 when no row is marked. With several marked it gives the last, so it does not prove
    // that there is just one.
    int checkedRow() const {
        int checked = -1;
        for (int i = 0; i < view->templateRowCount(); ++i)
            if (view->templateRow(i)->property("current").toBool()) checked = i;
        return checked;
    }
};

TEST_F(Editor, TemplateRowsAndButtonsFollowTheLook) {
    // Row 0 is the built-in template and saved ones follow, so row i stands for saved()[i - 1].
    // The built-in row has no context menu and cannot be updated.
    ASSERT_EQ(view->templateRowCount(), 1);
    EXPECT_EQ(checkedRow(), 0);
    EXPECT_FALSE(view->updateButton()->isEnabled());
    EXPECT_EQ(view->updateButton()->text(), QStringLiteral("Update \u201CQuillfen Default\u201D"));
    EXPECT_EQ(view->updateButton()->toolTip(),
              QStringLiteral("Overwrite this saved theme with the current colors and skins"));
    EXPECT_FALSE(view->defaultButton()->isEnabled());
    EXPECT_EQ(view->contextMenuFor(0), nullptr);

    store.setColor(Role::deckB, u"#123456");
    settle();
    const ThemeTemplate s = store.saveCurrent(QStringLiteral("S"));
    settle();
    ASSERT_EQ(view->templateRowCount(), 2);
    EXPECT_EQ(checkedRow(), 1);
    // Update needs a difference: right after saving, the look equals its template, so there is
    // nothing to overwrite.
    EXPECT_FALSE(view->updateButton()->isEnabled());
    EXPECT_TRUE(view->defaultButton()->isEnabled());

    click(view->defaultButton());
    settle();
    EXPECT_EQ(store.current().id, ThemeTemplate::defaultID);
    click(view->templateRow(1));
    settle();
    EXPECT_EQ(store.current().id, s.id);
    EXPECT_EQ(Theme::deckB(), *HexColor::color(u"#123456"));

    store.setColor(Role::deckA, u"#654321");
    settle();
    // One changed colour unmarks every row, yet the look still remembers the template it came
    // from. That is why Update is enabled and names S.
    EXPECT_EQ(checkedRow(), -1);
    EXPECT_TRUE(view->updateButton()->isEnabled());
    EXPECT_EQ(view->updateButton()->text(), QStringLiteral("Update \u201CS\u201D"));
    view->updateButton()->click();
    settle();
    EXPECT_EQ(store.saved().at(0).name, QStringLiteral("S"));
    EXPECT_EQ(store.saved().at(0).palette[Role::deckA], QStringLiteral("#654321"));
    // After the update the look and the saved template are equal again, so a match is found and
    // the button goes back to disabled.
    EXPECT_EQ(store.matchingTemplateID(), s.id);
    EXPECT_FALSE(view->updateButton()->isEnabled());
}

TEST_F(Editor, SaveRenameAndDelete) {
    // A different cue colour for each save keeps the looks distinct, so matchingTemplateID() can
    // tell the templates apart.
    store.setColor(Role::cue, u"#111111");
    settle();
    store.saveCurrent("One");
    settle();
    store.setColor(Role::cue, u"#222222");
    settle();
    store.saveCurrent("Two");
    settle();
    store.setColor(Role::cue, u"#333333");
    settle();
    view->show();
    view->saveButton()->click();
    ASSERT_TRUE(view->savePopover()->isOpen());
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR));
    // A picture for the eye; no expectation reads it.
    view->savePopover()->grab().save(QStringLiteral(QF_SCREENS_DIR "/themes-save-popover.png"));
    EXPECT_EQ(view->saveField()->placeholderText(), QStringLiteral("e.g. Boricua Night"));
    // Two spaces count as no name. With two templates saved the fallback becomes My Theme 3, and
    // Return saves and closes.
    QTest::keyClicks(view->saveField(), "  ");
    QTest::keyClick(view->saveField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->savePopover()->isOpen());
    ASSERT_EQ(store.saved().size(), 3u);
    EXPECT_EQ(store.saved()[2].name, QStringLiteral("My Theme 3"));
    EXPECT_EQ(store.matchingTemplateID(), store.saved()[2].id);

    // Rename to blanks keeps the name and closes.
    const ThemeTemplate three = store.saved()[2];
    // Row 3 is saved()[2], as row 0 is the built-in one. The menu belongs to the caller, which
    // deletes it below once the action has run.
    QMenu* menu = view->contextMenuFor(3);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Rename\u2026"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Delete\u2026"));
    EXPECT_TRUE(menu->actions()[1]->property("destructive").toBool());
    menu->actions()[0]->trigger();
    delete menu;
    ASSERT_TRUE(view->renamePopover()->isOpen());
    EXPECT_EQ(view->renameField()->text(), three.name);
    view->renameField()->setText("   ");
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->renamePopover()->isOpen());
    EXPECT_EQ(store.saved()[2].name, three.name);
    // A rename of the look's own template changes the Update label.
    store.setColor(Role::cue, u"#444444");
    settle();
    // The copy still holds the old name, so the rename has to find the saved template by something
    // other than its name, and the field must be filled anew.
    view->startRename(three);
    view->renameField()->setText("Night Set");
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->updateButton()->text(), QStringLiteral("Update \u201CNight Set\u201D"));

    // Delete: the question, then Cancel keeps it and Delete removes it.
    view->startDelete(store.saved()[0]);
    QMessageBox* box = view->deleteDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete \u201COne\u201D?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("The current look stays on screen; only the saved template goes."));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    // The escape button is the one the Escape key presses, so this covers that way out too.
    box->escapeButton()->click();
    settle();
    EXPECT_EQ(store.saved().size(), 3u);
    QCoreApplication::processEvents();
    view->startDelete(store.saved()[0]);
    // Kept before the click to show that removing a saved template leaves the colours on screen
    // alone.
    const ThemePalette onScreen = Theme::palette();
    for (QAbstractButton* b : view->deleteDialog()->buttons())
        if (b->text() == QStringLiteral("Delete")) b->click();
    settle();
    ASSERT_EQ(store.saved().size(), 2u);
    EXPECT_EQ(store.saved()[0].name, QStringLiteral("Two"));
    EXPECT_EQ(Theme::palette(), onScreen);
}

// ---- the colour editor ---------------------------------------------------------------

TEST_F(Editor, WheelPressesDragsAndCommits) {
    // Points are in the wheel's own coordinates, with the centre at (95, 95) and a radius of 95.
    // The point (180, 95) lies 85 to the right: hue 0, saturation 85 / 95. Since y grows downward,
    // hue runs clockwise, with 0.25 below the centre. The last case is released 305 away and is
    // held at saturation 1.
    struct Case {
        QPointF press, release;
        double h, s;
    };
    const Case cases[] = {
        {{180, 95}, {180, 95}, 0, 85.0 / 95},  {{95, 180}, {95, 180}, 0.25, 85.0 / 95},
        {{10, 95}, {10, 95}, 0.5, 85.0 / 95},  {{95, 10}, {95, 10}, 0.75, 85.0 / 95},
        {{150, 95}, {400, 95}, 0, 1},
    };
    for (const Case& c : cases) {
        ColorEditor* e = view->colorEditor();
        const int revision = store.revision();
        sendMouse(e->wheel(), QEvent::MouseButtonPress, c.press);
        sendMouse(e->wheel(), QEvent::MouseMove, c.release);
        EXPECT_EQ(store.revision(), revision) << "no commit during the drag";
        sendMouse(e->wheel(), QEvent::MouseButtonRelease, c.release, Qt::NoButton);
        settle();
        // The tolerance is this tight because the state keeps hue and saturation as released.
        // Reading them back from the stored HEX text would round them to 8 bits per channel.
        EXPECT_NEAR(e->state().hsb().h, c.h, 1e-9);
        EXPECT_NEAR(e->state().hsb().s, c.s, 1e-9);
        EXPECT_EQ(store.current().palette[Role::deckA], e->state().working());
        // A whole drag may raise the revision by one at most, on release.
        EXPECT_LE(store.revision(), revision + 1);
        // No reload after the commit: h and s stay as released.
        EXPECT_NEAR(e->state().hsb().h, c.h, 1e-9);
    }
    // Outside the disc: nothing.
    const QString before = store.current().palette[Role::deckA];
    const int revision = store.revision();
    // The corner (3, 3) lies about 130 from the centre, outside the radius of 95, though still
    // inside the square widget.
    sendMouse(view->colorEditor()->wheel(), QEvent::MouseButtonPress, {3, 3});
    sendMouse(view->colorEditor()->wheel(), QEvent::MouseButtonRelease, {3, 3}, Qt::NoButton);
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.current().palette[Role::deckA], before);
    // The centre at full brightness is white, and the White swatch is marked.
    view->colorEditor()->bar()->resize(320, 22);
    // The right end of the bar sets full brightness and the wheel's centre sets saturation 0,
    // which together make white whatever the hue.
    sendMouse(view->colorEditor()->bar(), QEvent::MouseButtonPress, {320, 11});
    sendMouse(view->colorEditor()->bar(), QEvent::MouseButtonRelease, {320, 11}, Qt::NoButton);
    sendMouse(view->colorEditor()->wheel(), QEvent::MouseButtonPress, {95, 95});
    sendMouse(view->colorEditor()->wheel(), QEvent::MouseButtonRelease, {95, 95}, Qt::NoButton);
    settle();
    EXPECT_EQ(store.current().palette[Role::deckA], QStringLiteral("#FFFFFF"));
    EXPECT_EQ(view->colorEditor()->swatch(2)->toolTip(), QStringLiteral("White #FFFFFF"));
    EXPECT_EQ(view->colorEditor()->swatch(3)->toolTip(), QStringLiteral("Quillfen blue #2E9EFF"));
}

TEST_F(Editor, BrightnessBarHandleAndBlack) {
    BrightnessBar* bar = view->colorEditor()->bar();
    ASSERT_EQ(bar->width(), 320);
    // The handle travels 316 of the bar's 320 so that it stays inside at the right end: 160 / 320
    // * 316 = 158.
    for (auto [x, handle] : {std::pair{0.0, 0.0}, {160.0, 158.0}, {320.0, 316.0}}) {
        sendMouse(bar, QEvent::MouseButtonPress, {x, 11});
        sendMouse(bar, QEvent::MouseButtonRelease, {x, 11}, Qt::NoButton);
        EXPECT_EQ(bar->handleX(), handle);
    }
    // A press left of the bar is held at 0, which is black and not a negative brightness.
    sendMouse(bar, QEvent::MouseButtonPress, {-30, 11});
    sendMouse(bar, QEvent::MouseButtonRelease, {-30, 11}, Qt::NoButton);
    EXPECT_EQ(view->colorEditor()->state().working(), QStringLiteral("#000000"));
    EXPECT_EQ(store.current().palette[Role::deckA], QStringLiteral("#000000"));
    // The wheel still shows hues under the veil.
    const QImage wheel = view->colorEditor()->wheel()->grab().toImage();
    // Both points lie 90 from the centre, near the rim: red at hue 0 and cyan at hue 0.5. The
    // margin is just 3 because the veil at brightness 0 leaves little colour.
    const QColor right = pixel(wheel, 185, 95), left = pixel(wheel, 5, 95);
    EXPECT_GT(right.red(), right.blue() + 3);
    EXPECT_GT(left.blue() + left.green(), left.red() + 3);
}

TEST_F(Editor, HexFieldSubmits) {
    // Blanks around the text and a missing # are accepted, and three digits are doubled, so f0a
    // becomes #FF00AA. Five digits, two # signs or a G are refused and leave the colour of the
    // case before.
    const std::pair<const char*, const char*> cases[] = {
        {" f0a", "#FF00AA"}, {"12AB34", "#12AB34"}, {"12AB3", nullptr}, {"##12AB34", nullptr}, {"12AB3G", nullptr}};
    for (auto [typed, stored] : cases) {
        ColorEditor* e = view->colorEditor();
        const QString before = store.current().palette[Role::deckA];
        e->hexField()->clear();
        QTest::keyClicks(e->hexField(), QString::fromLatin1(typed));
        QTest::keyClick(e->hexField(), Qt::Key_Return);
        EXPECT_EQ(store.current().palette[Role::deckA], stored ? QString::fromLatin1(stored) : before) << typed;
        EXPECT_EQ(e->state().hexInvalid(), !stored) << typed;
        EXPECT_EQ(e->hint()->isHidden(), bool(stored)) << typed;
    }
    // Unchanged text reloads; the store writes nothing.
    ColorEditor* e = view->colorEditor();
    // The last case left the field marked invalid, so this also shows that submitting the stored
    // text clears the mark.
    e->hexField()->setText(store.current().palette[Role::deckA]);
    const int before = writes;
    QTest::keyClick(e->hexField(), Qt::Key_Return);
    EXPECT_EQ(writes, before);
    EXPECT_FALSE(e->state().hexInvalid());
}

TEST_F(Editor, TypedTextGoesWithTheRoleAndResetStoresTheDefault) {
    EXPECT_EQ(view->role(), Role::deckA);
    for (Role r : ThemePalette::allRoles) {
        view->selectRole(r);
        EXPECT_FALSE(view->colorEditor()->resetButton()->isEnabled()) << int(r);
        EXPECT_TRUE(view->roleRow(r)->toolTip().isEmpty());
    }
    view->selectRole(Role::deckA);
    // Typed without Return, so the text is still a draft when the next role is clicked, and it is
    // dropped and not committed to deck A.
    QTest::keyClicks(view->colorEditor()->hexField(), "00FF00");
    const int before = writes;
    click(view->roleRow(Role::waveMid));
    settle();
    EXPECT_EQ(view->role(), Role::waveMid);
    EXPECT_EQ(writes, before);
    EXPECT_EQ(view->colorEditor()->hexField()->text(), QStringLiteral("#1FC73D"));
    EXPECT_EQ(store.current().palette[Role::deckA], QStringLiteral("#2E9EFF"));

    ThemeTemplate t = store.current();
    // The same colour as the default but in small letters. It still counts as changed, because the
    // stored text is compared and not the colour; Reset then writes the default's own spelling.
    t.palette.setRaw(Role::background, QStringLiteral("#0c0d10"));
    store.apply(t);
    settle();
    view->selectRole(Role::background);
    EXPECT_TRUE(view->colorEditor()->resetButton()->isEnabled());
    EXPECT_EQ(view->roleRow(Role::background)->toolTip(), QStringLiteral("Changed from Quillfen Default"));
    view->colorEditor()->resetButton()->click();
    settle();
    EXPECT_EQ(store.current().palette[Role::background], QStringLiteral("#0C0D10"));
    EXPECT_FALSE(view->colorEditor()->resetButton()->isEnabled());
}

TEST_F(Editor, AnUnreadableRoleLoadsBlackWithItsRawTextAndWarnings) {
    ThemeTemplate t = store.current();
    // setRaw stores text that is no HEX colour. Selecting the role shows that text over a black
    // working colour and must not write the black back.
    t.palette.setRaw(Role::deckB, QStringLiteral("blue"));
    store.apply(t);
    settle();
    const int before = writes;
    view->selectRole(Role::deckB);
    EXPECT_EQ(view->colorEditor()->hexField()->text(), QStringLiteral("blue"));
    EXPECT_EQ(view->colorEditor()->state().working(), QStringLiteral("#000000"));
    EXPECT_TRUE(view->colorEditor()->resetButton()->isEnabled());
    EXPECT_EQ(writes, before);
    EXPECT_TRUE(view->warningRow()->isHidden());
    // Deck B stays selected here, so the warning follows the panel colour and not the role being
    // edited. The ratio of 3.8 is under the 4.5 limit.
    store.setColor(Role::panel, u"#777777");
    settle();
    EXPECT_FALSE(view->warningRow()->isHidden());
    EXPECT_EQ(view->warningLabel()->text(), QStringLiteral("Panel text contrast is 3.8:1 \u2014 labels may be hard "
                                                           "to read (4.5:1 or more is best)."));
}

TEST_F(Editor, Screenshot) {
    store.setColor(Role::panel, u"#777777");
    settle();
    view->selectRole(Role::deckB);
    view->show();
    QCoreApplication::processEvents();
    const test::Screenshot shot = test::takeScreenshot(*view, QSize(1140, 660), QStringLiteral("themes-editor-warning"));
    EXPECT_FALSE(shot.grab.isNull());
}

} // namespace theme_editor_view_tests

namespace theme_editor_view_tests {

// With the GL renderer (Xvfb, llvmpipe): the flag's still frame in the
// preview, made once per skin and panel colour.
TEST_F(ThemeViews, ClothPreviewShowsTheFlagStillWithTheTime) {
    // Undoes the null renderer from SetUp; the macro then skips the test where no renderer can be
    // made.
    FlagRenderer::resetSharedForTesting();
    QF_CLOTH_RENDERER_OR_SKIP(renderer);
    (void)renderer;
    SkinPreview preview;
    preview.resize(300, 150);
    preview.setSkin(skinOf(Kind::puertoRico));
    ASSERT_FALSE(preview.clothFrame().isNull());
    // The frame has twice the preview's 300 by 150 in each direction.
    EXPECT_EQ(preview.clothFrame().size(), QSize(600, 300));
    EXPECT_TRUE(preview.showsTime());
    const QImage shot = test::renderTransparent(preview);
    // Beside the time, where only cloth shows.
    EXPECT_FALSE(test::near(pixel(shot, 60, 75), Theme::panel(), 6));
    // A second paint and an equal skin must reuse the frame. A new panel colour has to cost
    // exactly one more render, as the cloth is drawn for that colour.
    const int renders = preview.clothRenders();
    (void)test::renderTransparent(preview);
    preview.setSkin(skinOf(Kind::puertoRico));
    EXPECT_EQ(preview.clothRenders(), renders);
    store.setColor(Role::panel, u"#303030");
    (void)test::renderTransparent(preview);
    EXPECT_EQ(preview.clothRenders(), renders + 1);
}

} // namespace theme_editor_view_tests
