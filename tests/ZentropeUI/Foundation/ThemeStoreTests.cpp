/*
 * Runs ThemeStore against a real temporary folder and checks three things after each operation:
 * the look in memory, the palette pushed into the static Theme, and the bytes in themes.json. Many
 * tests write a file first, construct a store to read it, then call forgetFile() so that written()
 * shows whether the next call saved. A second store on the same folder serves as the reader of
 * what the first one wrote. The revision counts palette changes made after construction, so
 * loading, saving and skin changes leave it alone.
 */
#include "Core/Log.h"
#include "Core/Process.h"
#include "ThemeStoreSupport.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {

using namespace qf;
using namespace qf::themetest;
using Role = ThemePalette::Role;

const QString kDefaultIDText = QStringLiteral("00000000-0000-0000-0000-00000000DEF0");

class ThemeStoreTest : public ::testing::Test {
protected:
    // A store pushes its palette into the static Theme, which outlives both the store and the
    // test, so the standard colours are put back here.
    void TearDown() override { Theme::apply(ThemePalette::standard()); }
    // A subfolder that doesn't exist until a store or writeAll makes it, so tests also cover the
    // first start. Source pictures go beside it, in tmp_.
    QString dir() const { return QString::fromStdString((tmp_ / "Themes").string()); }
    QString file() const { return dir() + "/themes.json"; }
    bool written() const { return QFile::exists(file()); }
    // Forgets the file so the next check tells whether a call wrote it.
    void forgetFile() const { QFile::remove(file()); }
    // Includes hidden entries, so a temporary file left behind by a save would show up too.
    QStringList listing() const { return QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    TempDir tmp_{"qf-themes"};
};

// Differs from the built-in look in its background alone. Two calls with the same arguments still
// give different ids, so the result is kept in a variable wherever the id matters later.
ThemeTemplate savedTemplate(const QString& name, const QString& background) {
    ThemeTemplate t = ThemeTemplate::quillfenDefault();
    t.id = QUuid::createUuid();
    t.name = name;
    t.palette.setRaw(Role::background, background);
    return t;
}

// ---- start ---------------------------------------------------------------

TEST_F(ThemeStoreTest, AFreshFolderStartsOnTheBuiltInLookAndWritesNothing) {
    {
        // The inner scope ends the store's life before the last checks, which shows that its
        // destructor doesn't write either.
        ThemeStore store(dir());
        EXPECT_EQ(store.current().name, QStringLiteral("Quillfen Default"));
        EXPECT_EQ(uuidText(store.current().id), kDefaultIDText);
        EXPECT_TRUE(store.current().isBuiltIn());
        EXPECT_EQ(store.current().palette, ThemePalette::standard());
        EXPECT_EQ(store.current().skins, (std::vector<DeckSkin>{DeckSkin{}, DeckSkin{}}));
        EXPECT_TRUE(store.saved().empty());
        ASSERT_EQ(store.templates().size(), 1u);
        EXPECT_EQ(store.matchingTemplateID(), ThemeTemplate::defaultID);
        EXPECT_EQ(store.revision(), 0);
        // The pictures folder is made at construction, while themes.json waits for the first
        // change.
        EXPECT_TRUE(QFileInfo(dir() + "/Images").isDir());
        EXPECT_FALSE(written());
    }
    EXPECT_FALSE(written());
    EXPECT_EQ(listing(), QStringList{"Images"});
}

TEST_F(ThemeStoreTest, AFilePaletteReachesThemeAtConstructionWithoutARevision) {
    ThemeTemplate light = ThemeTemplate::quillfenDefault();
    light.palette.setRaw(Role::panel, "#AAAAAA");
    ASSERT_TRUE(writeAll(file(), fileText(light)));
    const QByteArray before = readAll(file());
    ThemeStore store(dir());
    // #AAAAAA counts as a light panel, so the derived flag in Theme has been updated along with
    // the colour.
    EXPECT_TRUE(Theme::panelIsLight());
    EXPECT_EQ(Theme::panel(), QColor(0xAA, 0xAA, 0xAA));
    // Reading a palette is the starting state, not a change, so the revision stays at 0 even
    // though Theme now differs from its standard.
    EXPECT_EQ(store.revision(), 0);
    EXPECT_EQ(readAll(file()), before);
}

// ---- the file ------------------------------------------------------------

TEST_F(ThemeStoreTest, AColourChangeWritesTheExactFileThatReadsBackEqual) {
    ThemeStore store(dir());
    // The three-digit form doubles each digit and comes out in upper case: a, 1, c gives #AA11CC.
    store.setColor(Role::deckA, u"#a1c");
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(Theme::deckA(), QColor(0xAA, 0x11, 0xCC));
    EXPECT_EQ(store.current().palette[Role::deckA], QStringLiteral("#AA11CC"));
    const QByteArray expected =
        R"({"current":{"id":"00000000-0000-0000-0000-00000000DEF0","name":"Quillfen Default","palette":{"background":"#0C0D10","panel":"#16181D","panelRaised":"#21242A","deckA":"#AA11CC","deckB":"#FF5C9E","cue":"#FF9E1A","play":"#38DB73","waveLow":"#EB1F29","waveMid":"#1FC73D","waveHigh":"#2E6BFF"},"skins":[{"kind":"none","intensity":0.5,"wind":1,"animate":true,"look":"photo","fit":"fill","drift":false},{"kind":"none","intensity":0.5,"wind":1,"animate":true,"look":"photo","fit":"fill","drift":false}]},"saved":[]})";
    // Compared byte for byte, so key order, the lack of blanks and the number forms (1, not 1.0)
    // are part of the format. The other tests edit this text by exact match and depend on it.
    EXPECT_EQ(readAll(file()), expected);
    ThemeStore again(dir());
    EXPECT_EQ(again.current(), store.current());
    EXPECT_EQ(again.saved(), store.saved());
    EXPECT_EQ(again.revision(), 0);
}

// ---- reading -------------------------------------------------------------

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to) {
    // A pattern that isn't found fails here; otherwise a case meant to be broken would quietly
    // test the unbroken file.
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    // Changes all occurrences: a pattern such as "look":"photo" is hit in both skins.
    return text.replace(from, to);
}

// The skins member exactly as the writer spells it, without the comma in front, so a case can take
// it out whole or swap it.
const QByteArray kSkinsText =
    R"("skins":[{"kind":"none","intensity":0.5,"wind":1,"animate":true,"look":"photo","fit":"fill","drift":false},{"kind":"none","intensity":0.5,"wind":1,"animate":true,"look":"photo","fit":"fill","drift":false}])";

// One bad member rejects the whole file, saved templates included; the good parts aren't merged
// with the defaults. Each case breaks a single rule in an otherwise readable text, or has no
// usable text at all.
TEST_F(ThemeStoreTest, FilesThatBreakARuleAreIgnoredWhole) {
    const QByteArray base = fileText();
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes; // none: no file
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray("")},
        {"truncated", QByteArray("{")},
        {"an array", QByteArray("[]")},
        {"invalid UTF-8", replaced(base, "Quillfen Default", "Quillfen \xff\xfe")},
        {"no saved", replaced(base, R"(,"saved":[])", "")},
        {"no skins", replaced(base, "," + kSkinsText, "")},
        {"no waveHigh", replaced(base, R"(,"waveHigh":"#2E6BFF")", "")},
        {"a palette number", replaced(base, R"("cue":"#FF9E1A")", R"("cue":12)")},
        {"look velvet", replaced(base, R"("look":"photo")", R"("look":"velvet")")},
        {"intensity text", replaced(base, R"("intensity":0.5)", R"("intensity":"0.5")")},
        {"animate number", replaced(base, R"("animate":true)", R"("animate":1)")},
        {"kind unknown", replaced(base, R"("kind":"none")", R"("kind":"flag")")},
        {"braced id", replaced(base, "\"00000000-0000-0000-0000-00000000DEF0\"", "\"{00000000-0000-0000-0000-00000000DEF0}\"")},
        {"not a uuid", replaced(base, "\"00000000-0000-0000-0000-00000000DEF0\"", "\"not-a-uuid\"")},
        {"saved not an array", replaced(base, R"("saved":[])", R"("saved":{})")},
        {"name not a text", replaced(base, R"("name":"Quillfen Default")", R"("name":null)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file());
        // The bytes are a variant of a readable file with another look.
        if (c.bytes) {
            // The second edit gives deck B another colour. If a reader kept the parts it
            // understood, #123456 would show up in the checks below instead of #FF5C9E.
            ASSERT_TRUE(writeAll(file(), QByteArray(*c.bytes).replace("#FF5C9E", "#123456")));
        }
        // Created before the store so that it catches anything logged during construction; an
        // unreadable file is passed over in silence at this point.
        log::TestSink sink;
        ThemeStore store(dir());
        EXPECT_EQ(store.current(), ThemeTemplate::quillfenDefault());
        EXPECT_TRUE(store.saved().empty());
        EXPECT_EQ(Theme::deckB(), QColor(0xFF, 0x5C, 0x9E));
        EXPECT_TRUE(sink.lines().empty());
    }
    // The variant itself reads.
    ASSERT_TRUE(writeAll(file(), replaced(base, "#FF5C9E", "#123456")));
    // Proves the cases above failed for their own defect and not because of the added colour
    // change.
    ThemeStore store(dir());
    EXPECT_EQ(store.current().palette[Role::deckB], QStringLiteral("#123456"));
}

// A palette entry has to be a text but not a valid colour. The raw text stays in the template, and
// gray stands in for it when a colour is asked for.
TEST_F(ThemeStoreTest, APaletteTextThatIsNoColourLoadsShowsGrayAndIsKept) {
    ASSERT_TRUE(writeAll(file(), replaced(fileText(), R"("cue":"#FF9E1A")", R"("cue":"blue")")));
    ThemeStore store(dir());
    EXPECT_EQ(store.current().palette[Role::cue], QStringLiteral("blue"));
    EXPECT_EQ(store.current().palette.color(Role::cue), Theme::gray);
    EXPECT_EQ(Theme::cue(), Theme::gray);
    // Changes a different role to force a save; the unreadable "blue" has to survive it instead of
    // being replaced by the gray that is shown.
    store.setColor(Role::deckA, u"#a1c");
    EXPECT_TRUE(readAll(file()).contains(R"("cue":"blue")"));
}

TEST_F(ThemeStoreTest, SkinKeysAreOptionalAndNullIsMissing) {
    const QByteArray base = fileText();
    // The first skin has just a kind and the second holds nothing but nulls, so the remaining
    // values come from DeckSkin's defaults and the second equals a default skin.
    ASSERT_TRUE(writeAll(file(), replaced(base, kSkinsText, R"("skins":[{"kind":"image"},{"wind":null,"imageFile":null}])")));
    ThemeStore store(dir());
    ASSERT_EQ(store.current().skins.size(), 2u);
    const DeckSkin& image = store.current().skins[0];
    EXPECT_EQ(image.kind, DeckSkin::Kind::image);
    EXPECT_FALSE(image.imageFile.has_value());
    EXPECT_EQ(image.intensity, 0.5);
    EXPECT_EQ(image.wind, 1.0);
    EXPECT_TRUE(image.animate);
    EXPECT_EQ(image.look, DeckSkin::Look::photo);
    EXPECT_EQ(image.fit, DeckSkin::Fit::fill);
    EXPECT_FALSE(image.drift);
    EXPECT_EQ(store.current().skins[1], DeckSkin{});
}

TEST_F(ThemeStoreTest, ALowerCaseIdLoadsAndIsWrittenInUpperCase) {
    // Takes the place of the built-in id in the current look. Its letters are lower case so that
    // the change to upper case on writing can be seen.
    const QString id = QStringLiteral("5f0c3e2a-9b1d-4c7e-8a6f-0123456789ab");
    ASSERT_TRUE(writeAll(file(), replaced(fileText(), kDefaultIDText.toUtf8(), id.toUtf8())));
    ThemeStore store(dir());
    EXPECT_EQ(uuidText(store.current().id), id.toUpper());
    store.setColor(Role::deckA, u"#a1c");
    EXPECT_TRUE(readAll(file()).contains(id.toUpper().toUtf8()));
    // The search is case-sensitive, so this shows that the old spelling is gone and not just
    // joined by the new one.
    EXPECT_FALSE(readAll(file()).contains(id.toUtf8()));
}

TEST_F(ThemeStoreTest, SavedTemplatesLoadAsGivenInOrder) {
    std::vector<ThemeTemplate> saved = {savedTemplate("One", "#111111"), savedTemplate("Two", "#222222"),
                                        savedTemplate("Three", "#333333")};
    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    flag.intensity = 0.25;
    // A third skin, to show that a template isn't cut down to the two skins of the built-in look.
    saved[1].skins.push_back(flag);
    saved[2].id = QUuid(); // the all-zero id is an id like any other
    ASSERT_TRUE(writeAll(file(), fileText(saved[1], saved)));
    ThemeStore store(dir());
    EXPECT_EQ(store.saved(), saved);
    // The current look is stored in full beside the list, so it comes back equal to the saved
    // template it was made from.
    EXPECT_EQ(store.current(), saved[1]);
    EXPECT_EQ(store.current().skins.size(), 3u);
    // The built-in template is added to the three saved ones and isn't in saved() itself.
    EXPECT_EQ(store.templates().size(), 4u);
}

// ---- operations ----------------------------------------------------------

TEST_F(ThemeStoreTest, SetColorChangesOnlyForANewColour) {
    ThemeStore store(dir());
    // Four texts that must leave #2E9EFF alone. The first is the same colour once blanks, case and
    // the missing # are evened out. "blue" isn't a hex colour, and #12345 has five digits. "ABC\n"
    // would become #AABBCC if the line break were trimmed like a blank.
    for (const char16_t* same : {u" 2e9eff ", u"blue", u"#12345", u"ABC\n"}) {
        store.setColor(Role::deckA, same);
        EXPECT_EQ(store.current().palette[Role::deckA], QStringLiteral("#2E9EFF"));
    }
    EXPECT_EQ(store.revision(), 0);
    EXPECT_FALSE(written());
}

TEST_F(ThemeStoreTest, SaveCurrentNumbersBlankNamesAndKeepsTheMatch) {
    ASSERT_TRUE(writeAll(file(), fileText(ThemeTemplate::quillfenDefault(),
                                          {savedTemplate("A", "#111111"), savedTemplate("B", "#222222")})));
    ThemeStore store(dir());
    // The prepared file would make written() true from the start, so it is removed after the store
    // has read it.
    forgetFile();
    const ThemeTemplate made = store.saveCurrent("  ");
    // The number is the count of saved templates plus one: two are in the file, so the blank name
    // becomes "My Theme 3".
    EXPECT_EQ(made.name, QStringLiteral("My Theme 3"));
    EXPECT_FALSE(made.id.isNull());
    EXPECT_FALSE(made.isBuiltIn());
    ASSERT_EQ(store.saved().size(), 3u);
    EXPECT_EQ(store.saved().back(), made);
    EXPECT_EQ(store.current(), made);
    EXPECT_TRUE(written());
    // Matching goes by look and not by id: the new template has the same palette and skins as the
    // built-in one, which wins although current() now carries the new id.
    EXPECT_EQ(store.matchingTemplateID(), ThemeTemplate::defaultID);

    EXPECT_EQ(store.saveCurrent(" Night ").name, QStringLiteral("Night"));
    EXPECT_EQ(store.saveCurrent("Line\n").name, QStringLiteral("Line\n")) << "line breaks are not blanks";
    // Saving gives the look a name and an id but changes no colour.
    EXPECT_EQ(store.revision(), 0);
}

TEST_F(ThemeStoreTest, SetSkinPadsWithDefaultsAnnouncingEachAppend) {
    ThemeStore store(dir());
    int announcements = 0;
    QObject::connect(&store, &ObservableObject::willChange, [&] { ++announcements; });
    DeckSkin s;
    s.kind = DeckSkin::Kind::puertoRico;
    // Starting from two skins, deck 3 needs indexes 2 and 3 to exist. Both are appended as
    // defaults, then index 3 is set, which makes the three announcements counted below.
    store.setSkin(3, s);
    ASSERT_EQ(store.current().skins.size(), 4u);
    EXPECT_EQ(store.current().skins[2], DeckSkin{});
    EXPECT_EQ(store.current().skins[3], s);
    EXPECT_EQ(announcements, 3) << "two appends and the skin";
    EXPECT_TRUE(written());
    EXPECT_EQ(store.revision(), 0);
}

TEST_F(ThemeStoreTest, ADefaultSkinPadsInMemoryAndReachesTheNextWrite) {
    ThemeStore store(dir());
    // After padding, the skin at index 3 already equals the one passed in, so nothing is set and
    // no save follows. The two added skins exist in memory alone until another change writes the
    // file.
    store.setSkin(3, DeckSkin());
    EXPECT_EQ(store.current().skins.size(), 4u);
    EXPECT_FALSE(written());
    store.setColor(Role::deckA, u"#a1c");
    ThemeStore again(dir());
    EXPECT_EQ(again.current().skins.size(), 4u);
}

TEST_F(ThemeStoreTest, SetSkinIgnoresNegativeDecksAndNumbersWithoutAJsonForm) {
    // JSON has no spelling for NaN or infinity, so a skin holding one could not be saved and read
    // back. Such a skin is refused whole, and its valid kind isn't taken over either.
    ThemeStore store(dir());
    DeckSkin s;
    s.kind = DeckSkin::Kind::puertoRico;
    store.setSkin(-1, s);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        DeckSkin b = s;
        b.intensity = bad;
        store.setSkin(0, b);
        b = s;
        // The sign change covers negative infinity as well; NaN stays NaN.
        b.wind = -bad;
        store.setSkin(1, b);
    }
    EXPECT_EQ(store.current(), ThemeTemplate::quillfenDefault());
    EXPECT_FALSE(written());
    // The file doesn't exist, yet the call succeeds: a negative deck is turned away before the
    // picture is looked at, and that isn't reported as an error.
    EXPECT_TRUE(store.useImage("/nowhere/x.png", -1).has_value());
}

TEST_F(ThemeStoreTest, UpdateWritesTheLookIntoASavedTemplateUnderItsName) {
    const ThemeTemplate night = savedTemplate("Night", "#111111");
    ASSERT_TRUE(writeAll(file(), fileText(ThemeTemplate::quillfenDefault(), {night})));
    ThemeStore store(dir());
    // Makes the current look differ from both the built-in and the saved one, so the update has
    // something to carry over.
    store.setColor(Role::deckA, u"#a1c");
    ASSERT_EQ(store.revision(), 1);
    forgetFile();
    // Copies palette and skins into the saved entry but keeps its id and name. The current look
    // then takes on that id and name, and the revision stays at 1 because its colours didn't
    // change.
    store.update(night.id);
    ASSERT_EQ(store.saved().size(), 1u);
    EXPECT_EQ(store.saved()[0].name, QStringLiteral("Night"));
    EXPECT_EQ(store.saved()[0].id, night.id);
    EXPECT_EQ(store.saved()[0].palette, store.current().palette);
    EXPECT_EQ(store.saved()[0].skins, store.current().skins);
    EXPECT_EQ(store.current().id, night.id);
    EXPECT_EQ(store.current().name, QStringLiteral("Night"));
    EXPECT_EQ(store.revision(), 1);
    EXPECT_TRUE(written());
    EXPECT_EQ(store.matchingTemplateID(), night.id);

    forgetFile();
    // The built-in template can't be overwritten, and an unknown id has nothing to update, so
    // neither call saves.
    store.update(ThemeTemplate::defaultID);
    store.update(QUuid::createUuid());
    EXPECT_FALSE(written());
}

TEST_F(ThemeStoreTest, RenameTrimsBlanksAndFollowsIntoCurrent) {
    const ThemeTemplate night = savedTemplate("Old", "#111111");
    ASSERT_TRUE(writeAll(file(), fileText(night, {night})));
    ThemeStore store(dir());
    forgetFile();
    // Four calls that must do nothing: the built-in template, two names that are blank after
    // trimming (a tab counts as a blank), and an id that isn't saved.
    store.rename(ThemeTemplate::defaultID, "X");
    store.rename(night.id, "  ");
    store.rename(night.id, " \t");
    store.rename(QUuid::createUuid(), "X");
    EXPECT_FALSE(written());
    EXPECT_EQ(store.saved()[0].name, QStringLiteral("Old"));
    store.rename(night.id, " Night\t");
    EXPECT_EQ(store.saved()[0].name, QStringLiteral("Night"));
    // The current look has the same id as the renamed template, so its name changes along with it.
    EXPECT_EQ(store.current().name, QStringLiteral("Night"));
    EXPECT_TRUE(written());
    EXPECT_EQ(store.current().name, store.saved()[0].name);
}

TEST_F(ThemeStoreTest, DeleteAlwaysWritesAndLeavesCurrentAlone) {
    const ThemeTemplate night = savedTemplate("Night", "#111111");
    ASSERT_TRUE(writeAll(file(), fileText(night, {night})));
    ThemeStore store(dir());
    // After this the current look matches neither the built-in template nor the saved one, which
    // is why no match is left below.
    store.setColor(Role::deckA, u"#a1c");
    const ThemeTemplate before = store.current();
    forgetFile();
    store.remove(night.id);
    EXPECT_TRUE(store.saved().empty());
    // The current look keeps the id of the removed template; deleting doesn't fall back to the
    // built-in look.
    EXPECT_EQ(store.current(), before);
    EXPECT_TRUE(written());
    EXPECT_EQ(store.matchingTemplateID(), std::nullopt);

    forgetFile();
    // Unlike update() and rename(), removing an unknown id still writes the file.
    store.remove(QUuid::createUuid());
    EXPECT_TRUE(written());
}

TEST_F(ThemeStoreTest, ApplyCountsARevisionOnlyForAnotherPalette) {
    ThemeStore store(dir());
    ThemeTemplate skinsOnly = ThemeTemplate::quillfenDefault();
    skinsOnly.id = QUuid::createUuid();
    // Changes one skin and leaves the palette equal, so the look is replaced and saved but the
    // revision doesn't move.
    skinsOnly.skins[0].kind = DeckSkin::Kind::puertoRico;
    store.apply(skinsOnly);
    EXPECT_EQ(store.current(), skinsOnly);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(written());

    forgetFile();
    const ThemeTemplate other = savedTemplate("Other", "#445566");
    store.apply(other);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(Theme::background(), QColor(0x44, 0x55, 0x66));
    EXPECT_TRUE(written());

    // Going back to the standard colours is again a palette change, hence revision 2.
    store.applyDefault();
    EXPECT_EQ(store.current(), ThemeTemplate::quillfenDefault());
    EXPECT_EQ(store.revision(), 2);
}

TEST_F(ThemeStoreTest, MatchingPrefersTheBuiltInThenTheEarlierSaved) {
    ThemeTemplate sameAsDefault = ThemeTemplate::quillfenDefault();
    sameAsDefault.id = QUuid::createUuid();
    const ThemeTemplate first = savedTemplate("First", "#111111");
    // Same look under another id and name, so the order in the list has to decide between the two.
    ThemeTemplate second = first;
    second.id = QUuid::createUuid();
    second.name = "Second";
    ASSERT_TRUE(writeAll(file(), fileText(second, {sameAsDefault, first, second})));
    ThemeStore store(dir());
    // The current look carries the id of "Second", but the search goes by palette and skins and
    // stops at the earlier "First".
    EXPECT_EQ(store.matchingTemplateID(), first.id);
    store.apply(sameAsDefault);
    EXPECT_EQ(store.matchingTemplateID(), ThemeTemplate::defaultID);
    // Its kind is still none, so the picture wouldn't be shown; the file name alone is enough to
    // break the match.
    DeckSkin withFile;
    withFile.imageFile = QStringLiteral("a.png");
    store.setSkin(0, withFile);
    EXPECT_EQ(store.matchingTemplateID(), std::nullopt) << "a present file name never equals an absent one";
}

TEST_F(ThemeStoreTest, AFailedWriteLogsOnceAndTheChangeStillHolds) {
    // A file can't be renamed onto a folder, so each save fails here without any change to
    // permissions.
    QDir().mkpath(file()); // a folder where the file should be
    ThemeStore store(dir());
    // Installed after construction, so the two lines counted below come from the two failed saves,
    // one each.
    log::TestSink sink;
    store.setColor(Role::deckA, u"#a1c");
    store.setColor(Role::deckB, u"#102030");
    EXPECT_EQ(store.revision(), 2);
    EXPECT_EQ(Theme::deckA(), QColor(0xAA, 0x11, 0xCC));
    EXPECT_EQ(store.current().palette[Role::deckB], QStringLiteral("#102030"));
    const auto lines = sink.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.category, "Themes");
        EXPECT_EQ(line.level, log::Level::Error);
        EXPECT_EQ(line.message.rfind("Couldn’t save themes: ", 0), 0u) << line.message;
        // Something has to follow the fixed text, so the line also gives a cause.
        EXPECT_GT(line.message.size(), std::string("Couldn’t save themes: ").size());
    }
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// ---- crash safety --------------------------------------------------------

TEST_F(ThemeStoreTest, AnOrdinaryWriteRenamesANewFileIntoPlace) {
    ThemeStore store(dir());
    // The first save is there to create a file whose inode can be compared.
    store.setColor(Role::deckA, u"#a1c");
    struct stat before {};
    ASSERT_EQ(::stat(file().toLocal8Bit().constData(), &before), 0);
    store.setColor(Role::deckA, u"#102030");
    struct stat after {};
    ASSERT_EQ(::stat(file().toLocal8Bit().constData(), &after), 0);
    // The old file still exists while its successor is written, so the two can't share an inode.
    // An equal number would mean the file had been overwritten in place, where a crash could leave
    // half of it.
    EXPECT_NE(before.st_ino, after.st_ino);
    // No temporary file remains beside the finished one.
    EXPECT_EQ(listing(), (QStringList{"Images", "themes.json"}));
}

// Starts a separate writer program on the folder, kills it at an arbitrary moment and expects to
// find a complete file. Twenty rounds with different delays spread the kills over the writer's
// work.
TEST_F(ThemeStoreTest, AKilledWriterAlwaysLeavesAWholeFile) {
    const std::string folder = dir().toStdString();
    // A fixed seed repeats the same series of delays from run to run, though the scheduler still
    // shifts where each kill lands.
    std::srand(12345);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Without this the wait below would end at once on the previous round's file, before the
        // new writer had started.
        forgetFile();
        // posix_spawn takes writable char pointers and a null entry at the end; folder has to
        // outlive the call, since the list points into it.
        std::vector<char*> argv{const_cast<char*>(QF_THEME_WRITER), const_cast<char*>(folder.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, QF_THEME_WRITER, nullptr, nullptr, argv.data(), environ), 0);
        // Bounded generously: a loaded machine may take long to start it.
        for (int i = 0; i < 6000 && !written(); ++i) ::usleep(5000);
        ASSERT_TRUE(written());
        ::usleep(useconds_t(std::rand() % 20000));
        ::kill(pid, SIGKILL);
        // Waiting for the killed process means that nothing is still writing when the file is
        // read, and it clears the finished child from the process table.
        int status = 0;
        ::waitpid(pid, &status, 0);
        const auto read = ThemeFile::read(readAll(file()));
        ASSERT_TRUE(read.has_value());
        const QString background = read->current.palette[Role::background];
        // Accepts either of two backgrounds, as the kill may fall before or after a replacement. A
        // mixed or cut-off text would not read at all.
        EXPECT_TRUE(background == "#102030" || background == "#302010") << background.toStdString();
    }
}

// ---- pictures ------------------------------------------------------------

QString makePicture(const QString& path, const char* format) {
    // A small, plain picture; the tests need something that decodes, not particular pixels.
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    // The format is passed explicitly and overrides the suffix, so a test can make a PNG under a
    // .jpg name or under none.
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// A copy is named by an upper-case UUID; the group captures what follows the dot, which is taken
// from the source's name.
const QRegularExpression kUuidName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.*)$"));

TEST_F(ThemeStoreTest, UseImageCopiesThePictureAndKeepsTheSkinsSettings) {
    ThemeStore store(dir());
    // Each setting but kind and imageFile is moved off its default, so one that useImage reset
    // would show in the comparison.
    DeckSkin cloth;
    cloth.intensity = 0.8;
    cloth.wind = 2;
    cloth.animate = false;
    cloth.look = DeckSkin::Look::cloth;
    cloth.fit = DeckSkin::Fit::fit;
    cloth.drift = true;
    store.setSkin(1, cloth);
    forgetFile();
    const QString source = makePicture(QString::fromStdString((tmp_ / "Sunset.JPG").string()), "JPG");
    auto result = store.useImage(source, 1);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    const QStringList images = QDir(dir() + "/Images").entryList(QDir::Files);
    ASSERT_EQ(images.size(), 1);
    const auto match = kUuidName.match(images[0]);
    ASSERT_TRUE(match.hasMatch()) << images[0].toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("JPG"));
    // The same bytes, so the picture is copied and not decoded and saved again.
    EXPECT_EQ(readAll(dir() + "/Images/" + images[0]), readAll(source));
    // Kind and file name are the two fields that may change.
    DeckSkin expected = cloth;
    expected.kind = DeckSkin::Kind::image;
    expected.imageFile = images[0];
    EXPECT_EQ(store.current().skins[1], expected);
    EXPECT_EQ(store.imagePath(expected), dir() + "/Images/" + images[0]);
    EXPECT_TRUE(written());
    ThemeStore again(dir());
    EXPECT_EQ(again.current().skins[1], expected);
}

TEST_F(ThemeStoreTest, UseImageNamesByTheSuffixOrPng) {
    ThemeStore store(dir());
    const QString noSuffix = makePicture(QString::fromStdString((tmp_ / "photo").string()), "PNG");
    ASSERT_TRUE(store.useImage(noSuffix, 0).has_value());
    // A source with no suffix gets "png".
    EXPECT_TRUE(kUuidName.match(*store.current().skins[0].imageFile).captured(1) == "png");
    // PNG data under a .jpg name: the copy keeps "jpg", so the suffix follows the name and not the
    // content.
    const QString misnamed = makePicture(QString::fromStdString((tmp_ / "x.jpg").string()), "PNG");
    ASSERT_TRUE(store.useImage(misnamed, 0).has_value());
    EXPECT_EQ(kUuidName.match(*store.current().skins[0].imageFile).captured(1), QStringLiteral("jpg"));
}

TEST_F(ThemeStoreTest, UseImageRefusesWhatIsNoPictureAndChangesNothing) {
    const QString base = QString::fromStdString(tmp_.path().string());
    ASSERT_TRUE(writeAll(base + "/notes.txt", "just some text\n"));
    ASSERT_TRUE(writeAll(base + "/empty.png", ""));
    const QString whole = makePicture(base + "/whole.png", "PNG");
    // 40 bytes cover the 8-byte PNG signature and the 25-byte header chunk, so type and size can
    // still be read but the pixels can't. The picture has to be decoded, not just recognised.
    ASSERT_TRUE(writeAll(base + "/truncated.png", readAll(whole).left(40)));
    QDir().mkpath(base + "/folder.png");
    ThemeStore store(dir());
    for (const char* name : {"notes.txt", "empty.png", "truncated.png", "folder.png", "missing.png"}) {
        SCOPED_TRACE(name);
        auto result = store.useImage(base + "/" + name, 0);
        ASSERT_FALSE(result.has_value());
        // Checked against the constant and then the literal text, so neither can change unnoticed.
        EXPECT_EQ(result.error().message, ThemeStore::notAnImageMessage);
        EXPECT_EQ(result.error().message, "The file couldn’t be opened because it isn’t in the correct format.");
    }
    // The check comes before the copy: a refused source leaves nothing behind in the pictures
    // folder.
    EXPECT_TRUE(QDir(dir() + "/Images").isEmpty());
    EXPECT_EQ(store.current(), ThemeTemplate::quillfenDefault());
    EXPECT_FALSE(written());
}

TEST_F(ThemeStoreTest, AFailedCopyGivesTheCopysErrorAndChangesNothing) {
    ThemeStore store(dir());
    // A plain file takes the folder's place, so the picture decodes well but its copy has nowhere
    // to go.
    QDir(dir()).rmdir("Images");
    ASSERT_TRUE(writeAll(dir() + "/Images", "in the way"));
    const QString source = makePicture(QString::fromStdString((tmp_ / "a.png").string()), "PNG");
    auto result = store.useImage(source, 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.empty());
    // The caller can tell a failed copy from a source that isn't a picture.
    EXPECT_NE(result.error().message, ThemeStore::notAnImageMessage);
    EXPECT_EQ(store.current(), ThemeTemplate::quillfenDefault());
    EXPECT_FALSE(written());
    // The obstacle is left as it was, neither deleted nor replaced by a folder.
    EXPECT_EQ(readAll(dir() + "/Images"), QByteArray("in the way"));
}

TEST_F(ThemeStoreTest, UseImageOnADeckWithoutASkinStartsFromTheDefaults) {
    ThemeStore store(dir());
    const QString source = makePicture(QString::fromStdString((tmp_ / "a.png").string()), "PNG");
    // Deck 3 lies past the two existing skins, so the list is padded with defaults as in setSkin.
    ASSERT_TRUE(store.useImage(source, 3).has_value());
    ASSERT_EQ(store.current().skins.size(), 4u);
    EXPECT_EQ(store.current().skins[2], DeckSkin{});
    DeckSkin expected;
    expected.kind = DeckSkin::Kind::image;
    // The name is random and has to be taken from the result. The check that follows makes sure it
    // is present, as two absent names would compare equal too.
    expected.imageFile = store.current().skins[3].imageFile;
    EXPECT_TRUE(expected.imageFile.has_value());
    EXPECT_EQ(store.current().skins[3], expected);
}

// ---- faults --------------------------------------------------------------

TEST_F(ThemeStoreTest, AnImageNameThatIsNoBareFileNameReadsAsAbsent) {
    const QByteArray base = fileText();
    // Paths, the two dot names and an empty name: none of them names a single file inside the
    // pictures folder.
    const char* bad[] = {"../../etc/passwd", "/srv/a.png", "a/b.png", ".", "..", ""};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        // The opening bracket in the pattern limits the change to the first skin; the second
        // starts after a comma.
        QByteArray text = replaced(base, R"([{"kind":"none",)",
                                   QByteArray(R"([{"kind":"image","imageFile":")") + name + R"(","intensity":0.25,)");
        // Takes out the original intensity, which would otherwise be a second key of that name in
        // the first skin. What remains is 0.25, a value that differs from the default and so
        // proves the skin was read.
        text = replaced(text, R"("intensity":0.5,"wind")", R"("wind")");
        ASSERT_TRUE(writeAll(file(), text));
        ThemeStore store(dir());
        ASSERT_EQ(store.current().skins.size(), 2u);
        EXPECT_EQ(store.current().skins[0].kind, DeckSkin::Kind::image);
        EXPECT_EQ(store.current().skins[0].intensity, 0.25) << "the rest loads";
        EXPECT_FALSE(store.current().skins[0].imageFile.has_value());
        // Without a file name there is no path, even though the kind still says image.
        EXPECT_EQ(store.imagePath(store.current().skins[0]), std::nullopt);
    }
    ASSERT_TRUE(writeAll(file(), replaced(base, R"([{"kind":"none",)", R"([{"kind":"image","imageFile":"Sunset.JPG",)")));
    ThemeStore store(dir());
    EXPECT_EQ(store.current().skins[0].imageFile, QStringLiteral("Sunset.JPG"));
    EXPECT_EQ(store.imagePath(store.current().skins[0]), dir() + "/Images/Sunset.JPG");
    // A name made in memory goes through the same check.
    for (const char* name : bad) {
        DeckSkin s;
        s.imageFile = QString::fromUtf8(name);
        EXPECT_EQ(store.imagePath(s), std::nullopt) << name;
    }
    DeckSkin nul;
    // Built with an explicit QChar, because a C string literal would end at the zero character and
    // leave just "a".
    nul.imageFile = QString("a") + QChar(0) + "b.png";
    EXPECT_EQ(store.imagePath(nul), std::nullopt);
}

TEST_F(ThemeStoreTest, ADamagedFileIsKeptAsideAtTheFirstWrite) {
    const QByteArray damaged = replaced(fileText(), R"("look":"photo")", R"("look":"velvet")");
    ASSERT_TRUE(writeAll(file(), damaged));
    // Construction finds the file unreadable and falls back to the defaults, but leaves the file
    // alone until something has to be saved.
    ThemeStore store(dir());
    EXPECT_EQ(readAll(file()), damaged) << "reading alone keeps it in place";
    log::TestSink sink;
    store.setColor(Role::deckA, u"#a1c");
    const QStringList aside = QDir(dir()).entryList({"themes.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The name carries a UTC time stamp, eight digits for the date and six for the time, so it
    // shows when the file was put aside.
    EXPECT_TRUE(QRegularExpression("^themes\\.json\\.unreadable-\\d{8}T\\d{6}Z$").match(aside[0]).hasMatch())
        << aside[0].toStdString();
    EXPECT_EQ(readAll(dir() + "/" + aside[0]), damaged);
    EXPECT_TRUE(ThemeFile::read(readAll(file())).has_value());
    EXPECT_TRUE(sink.containsPrefix("Themes", "The unreadable theme file was kept as "));
    // The notice about the kept file is the sole line, so the save after it succeeded.
    EXPECT_EQ(sink.lines().size(), 1u);
    // The file on disk is now the store's own, so a further save has nothing to put aside.
    store.setColor(Role::deckA, u"#102030");
    EXPECT_EQ(QDir(dir()).entryList({"themes.json.unreadable-*"}, QDir::Files).size(), 1) << "only once";
}

TEST_F(ThemeStoreTest, AMissingFileLeavesNothingAside) {
    ThemeStore store(dir());
    log::TestSink sink;
    // A first save with no earlier file takes the ordinary way: no copy kept aside and nothing
    // logged.
    store.setColor(Role::deckA, u"#a1c");
    EXPECT_EQ(listing(), (QStringList{"Images", "themes.json"}));
    EXPECT_TRUE(sink.lines().empty());
}

// ---- values --------------------------------------------------------------

TEST(ThemeValues, RawTextsTitlesAndTheRoleSubscript) {
    EXPECT_EQ(DeckSkin::title(DeckSkin::Kind::none), QStringLiteral("None"));
    EXPECT_EQ(DeckSkin::title(DeckSkin::Kind::puertoRico), QStringLiteral("Puerto Rico Flag"));
    EXPECT_EQ(DeckSkin::title(DeckSkin::Kind::image), QString::fromUtf8("My Image\u2026"));
    // Indexed by the enum's number, so this list has to follow the order in which the kinds are
    // declared.
    const char* kinds[] = {"none", "puertoRico", "image"};
    for (auto k : DeckSkin::allKinds) {
        EXPECT_EQ(DeckSkin::rawValue(k), kinds[int(k)]);
        EXPECT_EQ(DeckSkin::kindFromRaw(DeckSkin::rawValue(k)), k);
    }
    EXPECT_EQ(DeckSkin::rawValue(DeckSkin::Look::cloth), QStringLiteral("cloth"));
    EXPECT_EQ(DeckSkin::rawValue(DeckSkin::Fit::fit), QStringLiteral("fit"));
    EXPECT_EQ(DeckSkin::lookFromRaw(u"velvet"), std::nullopt);
    // Raw texts are matched with their case: "fill" is a value and "Fill" isn't.
    EXPECT_EQ(DeckSkin::fitFromRaw(u"Fill"), std::nullopt);

    DeckSkin photo;
    photo.kind = DeckSkin::Kind::image;
    // A photo needs both the image kind and the photo look; the cloth look on the same picture
    // turns it off.
    EXPECT_TRUE(photo.isPhoto());
    photo.look = DeckSkin::Look::cloth;
    EXPECT_FALSE(photo.isPhoto());

    const ThemeTemplate& d = ThemeTemplate::quillfenDefault();
    // A deck number outside the list, negative or too large, gives a default skin, so callers
    // needn't check the count first.
    EXPECT_EQ(d.skin(-1), DeckSkin{});
    EXPECT_EQ(d.skin(5), DeckSkin{});
    ThemeTemplate t = d;
    t.skins[1].wind = 3;
    EXPECT_EQ(t.skin(1).wind, 3.0);
    EXPECT_NE(t, d);

    // Both lists run in the order of the Role enum. A role added in the middle has to be added at
    // the same place here.
    const char* titles[] = {"Background", "Panels", "Raised Controls", "Deck A Accent", "Deck B Accent",
                            "Cue Button", "Play Button", "Waveform Lows", "Waveform Mids", "Waveform Highs"};
    const char* raws[] = {"background", "panel", "panelRaised", "deckA", "deckB",
                          "cue", "play", "waveLow", "waveMid", "waveHigh"};
    for (auto role : ThemePalette::allCases) {
        EXPECT_EQ(ThemePalette::title(role), titles[int(role)]);
        EXPECT_EQ(ThemePalette::rawValue(role), raws[int(role)]);
    }
    ThemePalette p;
    // Assigning through the subscript trims, completes and upper-cases the text, and ignores one
    // that isn't a colour. setRaw, used by the file tests, keeps the text as it is.
    p[Role::cue] = u" ff0000 ";
    EXPECT_EQ(p[Role::cue], QStringLiteral("#FF0000"));
    p[Role::cue] = u"blue";
    EXPECT_EQ(p[Role::cue], QStringLiteral("#FF0000"));
}

TEST(ThemeValues, IdsReadOnlyInTheirPlainForm) {
    EXPECT_EQ(uuidFromText(u"00000000-0000-0000-0000-00000000def0"), ThemeTemplate::defaultID);
    // Reads as a value, the null QUuid; a failed read gives an empty optional instead, so the two
    // stay apart.
    EXPECT_EQ(uuidFromText(u"00000000-0000-0000-0000-000000000000"), QUuid());
    // In turn: braces, plain words, nothing, no hyphens, a letter past F, and a last group one
    // digit short. Just the hyphenated form is taken, in either case.
    for (const char16_t* bad : {u"{00000000-0000-0000-0000-00000000DEF0}", u"not-a-uuid", u"",
                                u"00000000000000000000000000000000DEF0", u"00000000-0000-0000-0000-00000000DEFG",
                                u"00000000-0000-0000-0000-00000000DEF"})
        EXPECT_EQ(uuidFromText(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(uuidText(ThemeTemplate::defaultID), kDefaultIDText);
}

} // namespace

namespace {

TEST(ThemeStoreShared, TheAppInstallsTheSharedStore) {
    qf::TempDir tmp("qf-themes-shared");
    qf::ThemeStore store(QString::fromStdString((tmp / "Themes").string()));
    qf::ThemeStore::setShared(&store);
    EXPECT_EQ(&qf::ThemeStore::shared(), &store);
    // The shared pointer refers to a local store, so it is cleared before that store is destroyed.
    qf::ThemeStore::setShared(nullptr);
}

} // namespace
