// Crates and smart crates: members, rules, the live count, the starters.
#include "LibraryCollectionsSupport.h"

#include "Tasks/Clock.h"

#include <QFile>

namespace {

using namespace qf;
using test::CollectionsFixture;
using IDs = std::vector<std::int64_t>;
using Field = SmartRule::Field;
using Op = SmartRule::Op;

// A rule set with one condition, for the tests that need a smart crate but not a particular rule.
// Each call builds a new rule, so a test that compares rules later must keep the value it wrote.
SmartRules ratingAtLeast(double n) { return {SmartRules::Match::all, {SmartRule(Field::rating, Op::atLeast, {}, n)}}; }

// A short silent 16-bit PCM WAV file.
void writeWav(const std::string& path) {
    // A frame is two channels of two bytes, hence the factor 4. 4410 frames at 44100 per second
    // last a tenth of a second and take 17640 bytes.
    const std::uint32_t rate = 44100, frames = 4410, bytes = frames * 4;
    QByteArray d;
    // WAV numbers are little-endian, so the bytes are shifted out low end first, whatever the byte
    // order of the host.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) d.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](std::uint16_t v) { d.append(char(v & 0xFF)); d.append(char(v >> 8)); };
    // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data header make 36, plus the samples.
    d.append("RIFF"); u32(36 + bytes); d.append("WAVEfmt "); u32(16); u16(1); u16(2); u32(rate);
    // The byte rate and the block size must agree with the two 16-bit channels: 44100 * 4 bytes a
    // second, 4 bytes a frame.
    u32(rate * 4); u16(4); u16(16); d.append("data"); u32(bytes); d.append(QByteArray(int(bytes), '\0'));
    QFile f(QString::fromStdString(path));
    // A fatal assertion is allowed here because the function returns void. It leaves only this
    // helper, and the calling test runs on with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(d);
}

// The fixture with ten stored tracks. Helpers that look through the model need a test to have
// opened it first.
class CratesTest : public CollectionsFixture {
protected:
    // The tracks are stored before a test opens the model, and t[i] holds the id of the track
    // named "t" plus i.
    void SetUp() override {
        for (int i = 0; i < 10; ++i) t.push_back(add("t" + std::to_string(i), 100 + i).id);
    }
    // Asks the model, not the store, so it shows what a user would see. An unknown crate and one
    // without an entry both give an empty list, so an empty result alone does not prove that the
    // crate exists.
    IDs members(std::int64_t crate) { return model->crateTrackIDs().count(crate) ? model->crateTrackIDs().at(crate) : IDs{}; }
    // The pointer leads into the model's own list and may dangle once that list is rebuilt. The
    // tests therefore look the crate up again after each step.
    const Crate* crate(std::int64_t id) {
        for (const auto& c : model->crates())
            if (c.id == id) return &c;
        return nullptr;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& c : model->crates()) out.push_back(c.name);
        return out;
    }
    IDs t;
};

// t[5] is a member before the action. An undo that took out everything passed to addTracks would
// empty the crate, so the step has to remember just the two new tracks.
TEST_F(CratesTest, AddingUndoesOnlyTheAddedTracks) {
    auto box = repo->createCrate("Box");
    ASSERT_TRUE(box);
    ASSERT_TRUE(repo->addTracks({t[5]}, box->id));
    auto& m = openWithUndo();
    m.addTracks({t[5], t[7], t[9]}, box->id);
    EXPECT_EQ(members(box->id), (IDs{t[5], t[7], t[9]}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Add to Crate");
    undoStep();
    EXPECT_EQ(members(box->id), (IDs{t[5]}));
    EXPECT_EQ(undo.redoActionName().toStdString(), "Remove from Crate");
    redoStep();
    EXPECT_EQ(members(box->id), (IDs{t[5], t[7], t[9]}));

    // Clearing the stack lets canUndo speak for the next call alone. That call names the members
    // in another order, which must not count as a change either.
    endEvent();
    undo.removeAllActions();
    m.addTracks({t[7], t[5]}, box->id); // only members
    EXPECT_FALSE(undo.canUndo());
}

// The refusal has three sides: the user gets a message, the store gets no member rows, and no undo
// step appears for something that did not happen.
TEST_F(CratesTest, ASmartCrateRefusesTracks) {
    auto smart = repo->createSmartCrate("Smart", ratingAtLeast(5));
    ASSERT_TRUE(smart);
    auto& m = openWithUndo();
    m.addTracks({t[1]}, smart->id);
    EXPECT_EQ(m.message().value_or("").toStdString(),
              "Smart crates fill themselves from their rules. Edit the rules to change what’s in it.");
    EXPECT_EQ(model->repository().trackIDsInCrate(smart->id)->size(), 0u);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CratesTest, RenameAlternatesAndIgnoresBlankOrSameNames) {
    auto box = repo->createCrate("Box");
    auto& m = openWithUndo();
    // Three renames that must leave no step: a name that is blank once trimmed, one that trims to
    // the current name, and an id no crate has.
    m.renameCrate(box->id, " \n ");
    m.renameCrate(box->id, "  Box ");
    m.renameCrate(12345, "Nobody");
    EXPECT_FALSE(undo.canUndo());
    m.renameCrate(box->id, "  Peak Time\n");
    EXPECT_EQ(crate(box->id)->name, "Peak Time");
    EXPECT_EQ(undo.undoActionName().toStdString(), "Rename Crate");
    undoStep();
    EXPECT_EQ(crate(box->id)->name, "Box");
    redoStep();
    EXPECT_EQ(crate(box->id)->name, "Peak Time");
    // A second undo after the redo shows that each direction registers the other again, rather
    // than working just once.
    undoStep();
    EXPECT_EQ(crate(box->id)->name, "Box");
}

TEST_F(CratesTest, DeleteUndoRestoresPositionAndMembersWithoutRedo) {
    auto first = repo->createCrate("First");
    auto middle = repo->createCrate("Middle");
    auto last = repo->createCrate("Last");
    // The members go in out of id order, so a restore that sorted them would be noticed.
    ASSERT_TRUE(repo->addTracks({t[3], t[1], t[2]}, middle->id));
    auto& m = openWithUndo();
    m.deleteCrate(middle->id);
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Last"}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Delete Crate");
    undoStep();
    // With a neighbour on each side, a crate put back at the end of the list would fail here. The
    // members are then found under the old id, so the restore keeps the id too.
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Middle", "Last"}));
    EXPECT_EQ(members(middle->id), (IDs{t[3], t[1], t[2]}));
    EXPECT_FALSE(undo.canRedo());
    // Nothing is checked after this call; it just has to return.
    m.deleteCrate(4242); // unknown: nothing
    (void)first;
    (void)last;
}

// Undoing a creation goes through the same delete a user would run, so the redo is called "Delete
// Crate" and brings back the old crate, id and rules included, instead of making a new one.
TEST_F(CratesTest, NewCrateAndNewSmartCrateUndoThroughTheDelete) {
    auto& m = openWithUndo();
    auto plain = m.createCrate("  New Crate ");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "  New Crate "); // stored as given
    EXPECT_EQ(undo.undoActionName().toStdString(), "New Crate");
    undoStep();
    EXPECT_TRUE(m.crates().empty());

    const SmartRules rules = ratingAtLeast(4);
    auto smart = m.createSmartCrate("New Smart Crate", rules);
    ASSERT_TRUE(smart);
    EXPECT_EQ(undo.undoActionName().toStdString(), "New Smart Crate");
    undoStep();
    EXPECT_TRUE(m.crates().empty());
    EXPECT_EQ(undo.redoActionName().toStdString(), "Delete Crate");
    redoStep();
    ASSERT_EQ(m.crates().size(), 1u);
    EXPECT_EQ(m.crates()[0].id, smart->id);
    EXPECT_EQ(m.crates()[0].rules, rules);
}

TEST_F(CratesTest, EditingASmartCrate) {
    // Rules carry ids of their own: compare the very values written.
    const SmartRules five = ratingAtLeast(5), three = ratingAtLeast(3), four = ratingAtLeast(4);
    auto smart = repo->createSmartCrate("Stars", five);
    auto plain = repo->createCrate("Plain");
    auto& m = openWithUndo();
    // A blank name keeps the old one but does not cancel the edit: the rules are still written.
    m.updateSmartCrate(smart->id, "  ", three);
    EXPECT_EQ(crate(smart->id)->name, "Stars");
    EXPECT_TRUE(crate(smart->id)->rules == three);
    EXPECT_EQ(undo.undoActionName().toStdString(), "Edit Smart Crate");
    // Closing the event here keeps the two edits apart. The undo below must return to the first
    // edit's rules, three, and not to the original five.
    endEvent();
    m.updateSmartCrate(smart->id, " Good \n", four);
    EXPECT_EQ(crate(smart->id)->name, "Good");
    undoStep();
    EXPECT_EQ(crate(smart->id)->name, "Stars");
    EXPECT_TRUE(crate(smart->id)->rules == three);
    redoStep();
    EXPECT_EQ(crate(smart->id)->name, "Good");
    EXPECT_TRUE(crate(smart->id)->rules == four);

    endEvent();
    undo.removeAllActions();
    m.updateSmartCrate(plain->id, "Renamed", five); // a plain crate stays plain
    EXPECT_EQ(crate(plain->id)->name, "Plain");
    EXPECT_FALSE(crate(plain->id)->isSmart());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CratesTest, MatchCountIsLive) {
    ASSERT_TRUE(repo->setRating(5, {t[0], t[2]}));
    ASSERT_TRUE(repo->setRating(3, {t[1]}));
    auto& m = openWithUndo();
    // A rule set without rules matches nothing, although "all of no conditions" would logically
    // hold for every track.
    EXPECT_EQ(m.matchCount(SmartRules{SmartRules::Match::all, {}}), 0);
    EXPECT_EQ(m.matchCount(ratingAtLeast(5)), 2);
    ASSERT_TRUE(m.repository().setRating(5, {t[1]}));
    // The rating went straight to the repository, past the model, so the new row is handed over
    // here. t[1] rises from 3 to 5 and the count from 2 to 3.
    m.replace(*m.repository().track(t[1]).value());
    EXPECT_EQ(m.matchCount(ratingAtLeast(5)), 3);
}

// The unreadable file stands between two good ones, which shows that it neither stops the import
// nor disturbs the order of the rest.
TEST_F(CratesTest, DroppedFilesAddTheReadableOnes) {
    auto box = repo->createCrate("Box");
    const std::string good1 = lib.folder.file("one.wav"), good2 = lib.folder.file("two.wav"),
                      junk = lib.folder.file("junk.wav");
    writeWav(good1);
    writeWav(good2);
    {
        // The inner scope closes the file, so its bytes are on disk before the import reads it.
        QFile f(QString::fromStdString(junk));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF nonsense");
    }
    auto& m = openWithUndo();
    m.addFiles({QString::fromStdString(good1), QString::fromStdString(junk), QString::fromStdString(good2)}, box->id);
    EXPECT_TRUE(members(box->id).empty()); // returns at once
    // The import finishes later, so the test waits for the crate to fill before it looks at the
    // members or the undo name.
    ASSERT_TRUE(test::drainUntil([&] { return !members(box->id).empty(); })) << "the import never ended";
    endEvent();
    auto id1 = m.repository().trackID(good1), id2 = m.repository().trackID(good2);
    // Each lookup has two layers: the outer one says that the query worked, the inner one that the
    // path belongs to a track.
    ASSERT_TRUE(id1 && *id1 && id2 && *id2);
    EXPECT_EQ(members(box->id), (IDs{**id1, **id2}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Add to Crate");
}

TEST_F(CratesTest, FailedCreatesShowTheirMessageAndRegisterNothing) {
    auto& m = openWithUndo();
    // One planted failure serves both creations, since both kinds of crate are rows of the same
    // table. Error 19 is SQLite's constraint code, which RAISE(ABORT) produces.
    failOn("INSERT", "crates");
    EXPECT_FALSE(m.createCrate("A"));
    EXPECT_EQ(m.message().value_or("").toStdString(), "Couldn’t create crate: Database error 19: injected failure");
    EXPECT_FALSE(m.createSmartCrate("B", ratingAtLeast(5)));
    EXPECT_EQ(m.message().value_or("").toStdString(), "Couldn’t create the smart crate: Database error 19: injected failure");
    EXPECT_FALSE(undo.canUndo());
}

// Tracks that left the library never fail a whole write.
TEST_F(CratesTest, TracksThatLeftDoNotFailRestoresOrAdds) {
    auto box = repo->createCrate("Box");
    ASSERT_TRUE(repo->addTracks({t[0], t[1]}, box->id));
    auto other = repo->createCrate("Other");
    auto& m = openWithUndo();
    m.deleteCrate(box->id);
    endEvent();
    // t[1] leaves the library between the delete and its undo. The restore must skip it and still
    // bring back the crate with t[0].
    ASSERT_TRUE(m.repository().removeTracks(IDs{t[1]}));
    m.reload();
    undoStep();
    EXPECT_EQ(members(box->id), (IDs{t[0]}));

    // A selection still holding a merged-away id.
    m.selection = {t[3], t[4], t[5]};
    m.mergeDuplicates(t[2], {t[3]}, false);
    ASSERT_FALSE(m.track(t[3]));
    // t[3] was merged into t[2], so its id names no track any more. It is dropped without t[2]
    // taking its place, and the other two are still added.
    m.addTracks(IDs(m.selection().begin(), m.selection().end()), other->id);
    EXPECT_EQ(members(other->id), (IDs{t[4], t[5]}));
}

// No tracks are stored here, so the starters have to appear in an empty library as well.
class StartersTest : public CollectionsFixture {};

TEST_F(StartersTest, ANewLibraryGetsTheFourOnce) {
    auto& m = openWithUndo();
    m.addStarterSmartCratesIfNew();
    std::vector<std::string> names;
    for (const auto& c : m.crates()) {
        names.push_back(c.name);
        ASSERT_TRUE(c.rules);
        EXPECT_EQ(c.rules->match, SmartRules::Match::all);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"5 Stars", "Never Played", "Not Played in a Month", "Recently Added Salsa"}));
    // The key holds the path of the library file, so each library on disk is marked by itself.
    const QString key = "library.smartStarters:" + QString::fromStdString(lib.folder.file("library.sqlite"));
    EXPECT_EQ(m.smartStartersKey(), key);
    EXPECT_EQ(defaults->boolValue(key), true);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(m.message().has_value());

    // The loop walks a copy, because the crates are being deleted meanwhile. With all of them
    // gone, the second call can tell only by the stored mark that the library was served.
    for (const auto& c : std::vector<Crate>(m.crates())) ASSERT_TRUE(m.repository().deleteCrate(c.id));
    m.reload();
    m.addStarterSmartCratesIfNew();
    EXPECT_TRUE(m.crates().empty());
}

// A user's own smart crate keeps the starters out, yet the mark is still set.
TEST_F(StartersTest, AnExistingSmartCrateMarksTheLibraryServed) {
    ASSERT_TRUE(repo->createSmartCrate("Mine", ratingAtLeast(2)));
    auto& m = openWithUndo();
    m.addStarterSmartCratesIfNew();
    EXPECT_EQ(m.crates().size(), 1u);
    EXPECT_EQ(defaults->boolValue(m.smartStartersKey()), true);
}

TEST_F(StartersTest, AFailedCreationIsSkipped) {
    // The condition hits one name, so the creations before and after it go through. The library is
    // marked as served even though one starter is missing.
    failOn("INSERT", "crates", "NEW.name = 'Never Played'"); // the second
    auto& m = openWithUndo();
    m.addStarterSmartCratesIfNew();
    std::vector<std::string> names;
    for (const auto& c : m.crates()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"5 Stars", "Not Played in a Month", "Recently Added Salsa"}));
    EXPECT_EQ(defaults->boolValue(m.smartStartersKey()), true);
}

TEST(StartersInMemory, InMemoryLibrariesShareOneKey) {
    // Declared before the models that are handed a reference to it, so it is destroyed after them.
    auto defaults = UserDefaults::inMemory();
    LibraryViewModel first(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
    first.addStarterSmartCratesIfNew();
    EXPECT_EQ(first.crates().size(), 4u);
    EXPECT_EQ(defaults->boolValue("library.smartStarters::memory:"), true);
    // This library is a new, empty database, but without a path it has the same key as the first
    // and so gets no starters.
    LibraryViewModel second(std::move(*LibraryRepository::open(std::nullopt)), *defaults);
    second.addStarterSmartCratesIfNew();
    EXPECT_TRUE(second.crates().empty());
}

} // namespace

namespace {

using namespace qf;

// Crate edits re-read only the crates, yet the shown crate follows them.
TEST_F(CratesTest, TheShownCrateFollowsItsEdits) {
    auto box = repo->createCrate("Box");
    auto& m = openWithUndo();
    m.sidebar = LibraryViewModel::SidebarItem::crate(box->id);
    EXPECT_TRUE(m.visibleTracks().empty());
    m.addTracks({t[2], t[4]}, box->id);
    EXPECT_EQ(ids(m.visibleTracks()).size(), 2u);
    undoStep();
    EXPECT_TRUE(m.visibleTracks().empty());
    // Deleting the shown crate must also move the sidebar, which would otherwise point at a crate
    // that is gone. All ten tracks show again.
    m.deleteCrate(box->id);
    EXPECT_EQ(m.sidebar(), LibraryViewModel::SidebarItem::allTracks());
    EXPECT_EQ(m.visibleTracks().size(), t.size());
}

} // namespace
