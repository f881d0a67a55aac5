// The tag editor: its Load and Save rules as tables, the year's reading,
// and the sheet itself (fields, "Mixed", Save's enablement, Return, the
// genre menu, the ways it reports it is done), with its screenshots.
#include "../Library/PinnedLocale.h"
#include "../support/Screenshot.h"
#include "LibraryTableSupport.h"

#include "ZentropeUI/Browser/TagEditing.h"
#include "ZentropeUI/Browser/TagEditorView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using Field = TagEditing::Field;
using test::ListLibrary;

// The path is built from the title, so the file name is the title plus ".wav". Album, genre and
// comment are the same unless given, which makes them the shared fields when several tracks are
// loaded.
LibraryTrack track(std::int64_t id, const char* title, const char* artist, std::optional<std::int64_t> year,
                   const char* album = "Dusk", const char* genre = "House") {
    LibraryTrack t;
    t.id = id;
    t.path = std::string("/music/") + title + ".wav";
    t.title = title;
    t.artist = artist;
    t.album = album;
    t.genre = genre;
    t.year = year;
    t.comment = "warm";
    return t;
}

TEST(TagEditing, LoadSharesEqualValuesAndMarksTheRestMixed) {
    // A single track has nothing to disagree with, so no field can be mixed, and loading by itself
    // touches nothing.
    const auto one = TagEditing::load({track(1, "Amber Line", "Nadia Vell", 2001)});
    EXPECT_EQ(one.value(Field::title), "Amber Line");
    EXPECT_EQ(one.value(Field::year), "2001");
    for (Field f : TagEditing::fields) EXPECT_FALSE(one.isMixed(f));
    EXPECT_TRUE(one.touched.empty());

    // The artists differ, so the field is mixed and its value is empty. An empty value alone
    // doesn't tell a mixed field from one that is empty on all tracks; isMixed has to be asked.
    const auto three = TagEditing::load({track(1, "A", "Nadia Vell", std::nullopt), track(2, "B", "Orrin Kaye", std::nullopt),
                                         track(3, "C", "Mira Sol", std::nullopt)});
    EXPECT_EQ(three.value(Field::album), "Dusk");
    EXPECT_FALSE(three.isMixed(Field::album));
    EXPECT_EQ(three.value(Field::artist), "");
    EXPECT_TRUE(three.isMixed(Field::artist));
    // Years all absent: one shared empty text, not mixed.
    EXPECT_EQ(three.value(Field::year), "");
    EXPECT_FALSE(three.isMixed(Field::year));
    // A shared empty text is stored as an original value, so later edits have something to be
    // compared with.
    EXPECT_EQ(three.original.at(Field::year), QString());

    // A missing year counts as a value of its own: 1999 next to no year is mixed.
    const auto years = TagEditing::load({track(1, "A", "x", 1999), track(2, "B", "x", std::nullopt)});
    EXPECT_TRUE(years.isMixed(Field::year));
    // No tracks means no shared value, so all fields are mixed and not empty.
    const auto none = TagEditing::load({});
    for (Field f : TagEditing::fields) EXPECT_TRUE(none.isMixed(f));
}

TEST(TagEditing, SaveWritesOnlyWhatWasTouchedAndChanged) {
    // Title, artist and year differ between these tracks and load as mixed; album, genre and
    // comment are shared. The cases below depend on that split.
    const std::vector<LibraryTrack> three = {track(1, "A", "Nadia Vell", std::nullopt),
                                             track(2, "B", "Orrin Kaye", std::nullopt), track(3, "C", "Mira Sol", 1999)};
    struct Edit {
        Field field;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        TagEdit expected;
    };
    // An emptied title is left out of the expected edit while an emptied artist is written as
    // empty text: a track's title can't be cleared from here, its artist can.
    TagEdit emptied;
    emptied.artist = "";
    emptied.year = std::optional<std::int64_t>(1999);
    TagEdit cleared;
    // The year has two layers of optional. An empty outer one leaves the year alone; a filled
    // outer one around an empty inner one removes the year. Assigning a plain nullopt here would
    // give the first meaning, not the second.
    cleared.year = std::optional<std::optional<std::int64_t>>(std::optional<std::int64_t>());
    TagEdit comment;
    comment.comment = "line one\nline two";
    // Each case replays its edits in order on a freshly loaded state. Typing a shared field back
    // to its loaded value saves nothing. A year that can't be read clears the year, exactly as
    // emptying it does. The comment loses whitespace at its two ends, while the line break inside
    // it stays.
    const std::vector<Case> cases = {
        {"title and artist emptied, year with spaces", {{Field::title, ""}, {Field::artist, ""}, {Field::year, " 1999 "}}, emptied},
        {"genre typed back to the shared value", {{Field::genre, "Hou"}, {Field::genre, "House"}}, TagEdit{}},
        {"album typed and deleted", {{Field::album, "Duskx"}, {Field::album, "Dusk"}}, TagEdit{}},
        {"nothing touched", {}, TagEdit{}},
        {"year 19x9", {{Field::year, "19x9"}}, cleared},
        {"year with a blank inside", {{Field::year, "1 999"}}, cleared},
        {"year emptied", {{Field::year, ""}}, cleared},
        {"year out of range", {{Field::year, "99999999999999999999"}}, cleared},
        {"comment trimmed at its ends only", {{Field::comment, "\n line one\nline two \t\n"}}, comment},
    };
    for (const Case& c : cases) {
        auto state = TagEditing::load(three);
        for (const Edit& e : c.edits) state.edit(e.field, QString::fromUtf8(e.text));
        EXPECT_EQ(TagEditing::save(state), c.expected) << c.name;
    }
    // The album, typed and deleted, still counts as touched: Save is possible.
    auto state = TagEditing::load(three);
    state.edit(Field::album, "Duskx");
    state.edit(Field::album, "Dusk");
    EXPECT_FALSE(state.touched.empty());
}

TEST(TagEditing, AYearIsASignAndDigitsThatFit) {
    // The range is that of a 64-bit signed integer, both ends included. One past the top,
    // 9223372036854775808, is refused and neither wraps nor stops at the limit. A sign needs a
    // digit after it, and just one sign is allowed.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
        {"2001", 2001}, {"+2001", 2001}, {"-5", -5}, {"0", 0}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"19x9", std::nullopt},
        {"1 999", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"--5", std::nullopt},
        {"\xd9\xa1\xd9\xa9", std::nullopt}, // Arabic-Indic digits are not ASCII digits
        {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TagEditing::parseYear(text), expected) << text;
}

TEST(TagEditing, TitleAndFileName) {
    EXPECT_EQ(TagEditing::title(1), "Edit Tags");
    EXPECT_EQ(TagEditing::title(3), "Edit Tags of 3 Tracks");
    // Only a count of exactly one drops the number, so zero takes the plural form.
    EXPECT_EQ(TagEditing::title(0), "Edit Tags of 0 Tracks");
    EXPECT_EQ(TagEditing::fileName(track(1, "Amber Line", "", {})), "Amber Line.wav");
}

// ---------------------------------------------------------------- the sheet

class TagSheet : public ::testing::Test {
protected:
    TagSheet() { test::pinLocaleAndZone(); }
    ~TagSheet() override { MainQueue::resetForTesting(); }
    // The callback just counts and doesn't dismiss the sheet, so a test can go on using it after
    // Cancel or Save. Events are processed once after showing, so that pending layout is done
    // before a test reads sizes or sends keys.
    std::unique_ptr<TagEditorView> open(LibraryViewModel& m, std::vector<std::int64_t> ids) {
        auto v = std::make_unique<TagEditorView>(m, std::move(ids), [this] { ++closed; });
        v->show();
        QApplication::processEvents();
        return v;
    }
    int closed = 0;
};

TEST_F(TagSheet, OneTrackShowsItsValuesAndFileName) {
    ListLibrary lib({track(1, "Amber Line", "Nadia Vell", 2001), track(2, "<b>Intro</b>", "A & B", {})});
    auto sheet = open(*lib, {1});
    EXPECT_EQ(sheet->titleText(), "Edit Tags");
    EXPECT_EQ(sheet->windowTitle(), "Edit Tags");
    EXPECT_EQ(sheet->fileNameText(), "Amber Line.wav");
    EXPECT_EQ(sheet->field(Field::title)->text(), "Amber Line");
    EXPECT_EQ(sheet->field(Field::artist)->text(), "Nadia Vell");
    EXPECT_EQ(sheet->field(Field::year)->text(), "2001");
    EXPECT_EQ(sheet->field(Field::year)->width(), 80);
    EXPECT_EQ(sheet->commentField()->toPlainText(), "warm");
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Save is the default button even while disabled, which is why Return below reaches nothing
    // until a field has been touched.
    EXPECT_TRUE(sheet->saveButton()->isDefault());
    // Return with nothing touched does nothing.
    QTest::keyClick(sheet->field(Field::title), Qt::Key_Return);
    EXPECT_EQ(closed, 0);

    // Markup characters in tags must arrive in the fields as they are, neither rendered nor
    // escaped.
    auto markup = open(*lib, {2});
    EXPECT_EQ(markup->field(Field::title)->text(), "<b>Intro</b>");
    EXPECT_EQ(markup->field(Field::artist)->text(), "A & B");
}

TEST_F(TagSheet, ThreeTracksShowMixedFieldsAndTypingTouches) {
    ListLibrary lib({track(1, "A", "Nadia Vell", {}), track(2, "B", "Orrin Kaye", {}), track(3, "C", "Mira Sol", 1999)});
    auto sheet = open(*lib, {1, 2, 3});
    EXPECT_EQ(sheet->titleText(), "Edit Tags of 3 Tracks");
    EXPECT_EQ(sheet->fileNameText(), "");
    EXPECT_EQ(sheet->field(Field::album)->text(), "Dusk");
    EXPECT_EQ(sheet->field(Field::album)->placeholderText(), "");
    EXPECT_EQ(sheet->field(Field::artist)->text(), "");
    EXPECT_EQ(sheet->field(Field::artist)->placeholderText(), "Mixed");
    // Only one of the three tracks has a year, and that is enough to make the field mixed.
    EXPECT_EQ(sheet->field(Field::year)->placeholderText(), "Mixed");

    // A letter typed and deleted: touched, so Save is enabled.
    QLineEdit* album = sheet->field(Field::album);
    album->setFocus();
    // The caret goes to the end with nothing selected. With the text selected, the letter would
    // replace "Dusk" and Backspace would leave the field empty; this way the text returns to what
    // was loaded, and the touch is the only trace.
    album->end(false);
    QTest::keyClick(album, Qt::Key_X);
    QTest::keyClick(album, Qt::Key_Backspace);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->state().touched.count(Field::album));
    // A mixed field once touched loses its "Mixed".
    QTest::keyClick(sheet->field(Field::artist), Qt::Key_Z);
    // The field is empty again as it was at the start, so the missing placeholder can come only
    // from the touch. It shows the user that the artist would now be emptied on all three tracks.
    QTest::keyClick(sheet->field(Field::artist), Qt::Key_Backspace);
    EXPECT_EQ(sheet->field(Field::artist)->placeholderText(), "");
}

TEST_F(TagSheet, TheCommentGrowsAndReturnSavesWhileShiftReturnBreaksTheLine) {
    ListLibrary lib({track(1, "A", "x", {})});
    auto sheet = open(*lib, {1});
    QPlainTextEdit* comment = sheet->commentField();
    // One line of text still gets a height of two lines, the smallest the field has.
    EXPECT_EQ(sheet->commentLines(), 2);
    comment->setFocus();
    // Puts the breaks after "warm"; typed at the start they would push it down.
    comment->moveCursor(QTextCursor::End);
    for (int i = 0; i < 4; ++i) QTest::keyClick(comment, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(comment->toPlainText(), "warm\n\n\n\n");
    EXPECT_EQ(sheet->commentLines(), 4); // five lines: it stops at four and scrolls
    EXPECT_EQ(closed, 0);
    // The breaks have touched the comment, so plain Return has an enabled Save to run. It must
    // report done once and add no fifth break.
    QTest::keyClick(comment, Qt::Key_Return);
    EXPECT_EQ(closed, 1);
}

TEST_F(TagSheet, TheGenreMenuListsThirtyGenresAndAPickTouches) {
    std::vector<LibraryTrack> tracks;
    // Genre g0 on 35 tracks … g34 on one: most used first.
    std::int64_t id = 1;
    // Genre g gets 35 - g tracks, so no two genres have the same count and the order by use has no
    // ties. That makes 35 + 34 + … + 1 = 630 tracks.
    for (int g = 0; g < 35; ++g)
        for (int k = 0; k < 35 - g; ++k) {
            auto t = track(id++, "T", "x", {});
            // One name carries an ampersand, early enough in the order to be within the menu's
            // thirty entries.
            t.genre = (g == 3 ? "Drum & Bass " : "Genre ") + std::to_string(g);
            tracks.push_back(t);
        }
    ListLibrary lib(tracks);
    auto sheet = open(*lib, {1});
    QToolButton* button = sheet->genreButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), "Pick a genre already in your library");
    const auto actions = button->menu()->actions();
    // Of the 35 genres the five least used, 30 to 34, are cut off.
    ASSERT_EQ(actions.size(), 30);
    EXPECT_EQ(actions[0]->text(), "Genre 0");
    // Qt reads a single ampersand in an action's text as a shortcut mark, so it is doubled for the
    // menu. The pick below must put the plain name in the field, with one ampersand.
    EXPECT_EQ(actions[3]->text(), "Drum && Bass 3");
    EXPECT_EQ(actions[29]->text(), "Genre 29");
    // Filling the menu is no edit; Save stays disabled until an entry is picked.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    actions[3]->trigger();
    EXPECT_EQ(sheet->field(Field::genre)->text(), "Drum & Bass 3");
    EXPECT_TRUE(sheet->state().touched.count(Field::genre));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    ListLibrary noGenres({track(1, "A", "x", {}, "Dusk", "")});
    // An empty genre doesn't count as one, so with nothing to offer the button isn't created, and
    // callers must expect null.
    EXPECT_EQ(open(*noGenres, {1})->genreButton(), nullptr);
}

TEST_F(TagSheet, CancelEscapeAndTheCloseButtonOnlyReportDone) {
    ListLibrary lib({track(1, "A", "x", {})});
    auto sheet = open(*lib, {1});
    // Leaves an unsaved edit in the sheet, so the three ways out are tried on a touched form.
    QTest::keyClicks(sheet->field(Field::title), "Z");
    sheet->cancelButton()->click();
    EXPECT_EQ(closed, 1);
    QTest::keyClick(sheet->field(Field::title), Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
    // The close request is turned into a report and the window stays, because taking the sheet
    // down is left to whoever opened it.
    sheet->close();
    EXPECT_EQ(closed, 3);
    // It never closed itself.
    EXPECT_TRUE(sheet->isVisible());
    // This is the owner's way to take the sheet down. It hides it without another report; if it
    // reported, an owner that dismisses from the callback would be called again.
    sheet->dismiss();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(closed, 3);
}

// Ids gone from the library: left out of the title, the values and the edit;
// with none left every field is mixed and Save writes nothing.
TEST_F(TagSheet, TracksThatLeftAreLeftOut) {
    ListLibrary lib({track(1, "A", "x", {}), track(2, "B", "x", {})});
    // 77 is not in the library, so the title counts two tracks, and their common artist is still
    // shown as shared.
    auto sheet = open(*lib, {1, 2, 77});
    EXPECT_EQ(sheet->titleText(), "Edit Tags of 2 Tracks");
    EXPECT_EQ(sheet->field(Field::artist)->text(), "x");
    auto gone = open(*lib, {77, 78});
    EXPECT_EQ(gone->titleText(), "Edit Tags of 0 Tracks");
    for (Field f : {Field::title, Field::artist, Field::year})
        EXPECT_EQ(gone->field(f)->placeholderText(), "Mixed");
    // Touches a field so that there is an edit to save, though no track is left to receive it.
    QTest::keyClicks(gone->field(Field::artist), "y");
    gone->save();
    // Both sheets share the counter, but the first was never asked to finish, so the one report is
    // from this save. Having no tracks is not treated as a failure: the sheet still finishes and
    // the model has no message to show.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(lib->message(), std::nullopt);
}

TEST_F(TagSheet, Screenshots) {
    // Two of the years are present but differ and one is absent, so the sheet for three tracks
    // shows a mixed year, while album, genre and comment are shared.
    ListLibrary lib({track(1, "Amber Line", "Nadia Vell", 2001), track(2, "Blue Hour", "Orrin Kaye", {}),
                     track(3, "Copper Sky", "The Lowlands", 1999)});
    {
        auto sheet = open(*lib, {1});
        const auto shot = test::takeScreenshot(*sheet, sheet->size(), "browser/tag-editor-one");
        // The title in the primary ink near the top-left padding.
        EXPECT_TRUE(test::hasInk(shot.grab, QRect(20, 18, 100, 20), Theme::panel(), 40));
    }
    {
        auto sheet = open(*lib, {1, 2, 3});
        const auto shot = test::takeScreenshot(*sheet, sheet->size(), "browser/tag-editor-three");
        // The area checked is twice as wide as for one track, since this title is longer: "Edit
        // Tags of 3 Tracks".
        EXPECT_TRUE(test::hasInk(shot.grab, QRect(20, 18, 200, 20), Theme::panel(), 40));
    }
}

} // namespace
