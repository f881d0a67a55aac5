// Sets: the running-order edits, their undo steps, create, rename and delete.
#include "LibraryCollectionsSupport.h"

namespace {

using namespace qf;
using test::CollectionsFixture;
using IDs = std::vector<std::int64_t>;

// Stores four tracks before any model opens and keeps only their ids, so a test can write an
// expected running order as a list of ids. The x track stays outside the starting sets and serves
// as the one to insert.
class SetsTest : public CollectionsFixture {
protected:
    void SetUp() override {
        a = add("a", 100).id;
        b = add("b", 200).id;
        c = add("c", 300).id;
        x = add("x", 400).id;
    }
    // A set holding `order`, selected, the model open with an undo manager.
    LibraryViewModel& openWithSet(const IDs& order, const std::string& name = "Set") {
        // The set is made through the repository before the model opens, so it leaves no undo step
        // and the model has it selected from the start. The checks are EXPECT because ASSERT needs
        // a function that returns void.
        auto set = repo->createSet(name);
        EXPECT_TRUE(set);
        setID = set->id;
        EXPECT_TRUE(repo->setTracks(order, setID));
        auto& m = openWithUndo();
        EXPECT_EQ(m.selectedSetID(), setID);
        return m;
    }
    IDs order() { return ids(model->setTracks()); }
    // Reads the order past the model's own list, to show that an edit reached the store. A failed
    // read gives {999}, which can't pass for an empty set.
    IDs stored(std::int64_t set) {
        auto list = model->repository().trackIDsInSet(set);
        return list ? *list : IDs{999};
    }

    std::int64_t a = 0, b = 0, c = 0, x = 0, setID = 0;
};

TEST_F(SetsTest, RunningOrderEditsAndTheirSteps) {
    auto& m = openWithSet({a, b, c});
    countWrites("set_tracks");

    // Setting the order the set already has must neither write nor leave a step.
    m.setRunningOrder({a, b, c}, "Same");
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(undo.canUndo());

    // A set may hold a track twice, so a goes in again at the end.
    m.appendToSet({a});
    EXPECT_EQ(order(), (IDs{a, b, c, a}));
    EXPECT_EQ(stored(setID), (IDs{a, b, c, a}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Add to Set");
    endEvent();
    // The numbers are positions, not track ids: 3 is the second a in a, b, c, a.
    m.removeFromSet({3});
    EXPECT_EQ(order(), (IDs{a, b, c})); // the first a stays
    EXPECT_EQ(undo.undoActionName().toStdString(), "Remove from Set");
    endEvent();

    // Positions are clamped to the list: with three tracks, -3 becomes 0 and the 99 further down
    // becomes 3, the end.
    m.insertIntoSet(x, -3, "Add Bridge");
    EXPECT_EQ(order(), (IDs{x, a, b, c}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Add Bridge");
    undoStep();
    m.insertIntoSet(x, 99, "Insert");
    EXPECT_EQ(order(), (IDs{a, b, c, x}));
    undoStep();
    EXPECT_EQ(order(), (IDs{a, b, c}));
}

TEST_F(SetsTest, MovesFollowTheListMoveRule) {
    struct Case {
        std::set<std::size_t> from;
        std::int64_t to;
        std::vector<int> expected; // indexes into a, b, c
    };
    // The target counts in the list as it was before the move. Moving {0} to 2 puts a before c,
    // giving b, a, c; {0, 2} to 1 gathers a and c before b. Moving {1} to 1 or 2 leaves b where it
    // is. In the last case 7 is dropped and 99 becomes 3, so a goes to the end.
    const Case cases[] = {
        {{0}, 2, {1, 0, 2}}, {{0, 2}, 1, {0, 2, 1}}, {{2}, 0, {2, 0, 1}},
        {{1}, 1, {0, 1, 2}}, {{1}, 2, {0, 1, 2}},    {{0, 7}, 99, {1, 2, 0}}, // out of range ignored, clamped
    };
    auto& m = openWithSet({a, b, c});
    const IDs abc{a, b, c};
    for (const auto& k : cases) {
        const bool canUndoBefore = undo.canUndo();
        m.moveInSet(k.from, k.to);
        IDs expected;
        for (int i : k.expected) expected.push_back(abc[i]);
        EXPECT_EQ(order(), expected) << k.to;
        if (expected == abc) {
            EXPECT_EQ(undo.canUndo(), canUndoBefore) << "no step for an unchanged order";
        } else {
            EXPECT_EQ(undo.undoActionName().toStdString(), "Reorder Set");
            // Each case has to start from a, b, c again.
            undoStep();
            EXPECT_EQ(order(), abc);
        }
        endEvent();
    }
}

TEST_F(SetsTest, SortingDropsTheBridgeAndUndoPutsItBack) {
    auto song128 = add("s128", 500).id;
    auto song120 = add("s120", 600).id;
    set("bpm = 128", song128);
    set("bpm = 120", song120);
    auto bridge = repo->insertGenerated("/music/bridge.wav", ImportedMetadata("Bridge"),
                                        TempoMap(120, 128, 16, 32, 16, 4, 0), 5, dateFromSecondsSince1970(700));
    ASSERT_TRUE(bridge);
    auto& m = openWithSet({song128, bridge->id, song120});
    // Sorting rebuilds the order from the ordinary tracks and leaves the generated one out, so
    // undo must bring back the whole earlier list and not just swap the two songs.
    m.sortSet(SetOrder::bpmAscending);
    EXPECT_EQ(order(), (IDs{song120, song128}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Sort Set BPM ↑");
    undoStep();
    EXPECT_EQ(order(), (IDs{song128, bridge->id, song120}));
}

TEST_F(SetsTest, GentleWaveOverNineTempos) {
    const double tempos[] = {120, 124, 128, 122, 126, 130, 121, 125, 129};
    IDs given;
    std::map<std::int64_t, double> tempoOf;
    for (int i = 0; i < 9; ++i) {
        auto id = add("w" + std::to_string(i), 1000 + i).id;
        set("bpm = ?", id, {SQLiteDatabase::Value::real(tempos[i])});
        given.push_back(id);
        tempoOf[id] = tempos[i];
    }
    auto& m = openWithSet(given);
    m.sortSet(SetOrder::gentleWave);
    std::vector<double> result;
    for (auto id : order()) result.push_back(tempoOf[id]);
    // In ascending order the tempos are 120, 121, 122, 124, 125, 126, 128, 129, 130. The third of
    // each three (122, 126, 130) is held back for the way down: the others climb to 129, then 130,
    // 126, 122 follow.
    EXPECT_EQ(result, (std::vector<double>{120, 121, 124, 125, 128, 129, 130, 126, 122}));
    EXPECT_EQ(undo.undoActionName().toStdString(), "Sort Set Gentle Wave");
}

TEST_F(SetsTest, AppendWithoutASetCreatesOneThatOneUndoTakesBack) {
    auto& m = openWithUndo();
    ASSERT_FALSE(m.selectedSetID());
    m.appendToSet({a, b});
    ASSERT_EQ(m.sets().size(), 1u);
    const auto created = m.sets()[0];
    EXPECT_EQ(created.name, "New Set");
    EXPECT_EQ(m.selectedSetID(), created.id);
    EXPECT_EQ(order(), (IDs{a, b}));
    // Creating, selecting and filling the set form one step under the append's name, so a single
    // undo removes the set as well.
    EXPECT_EQ(undo.undoActionName().toStdString(), "Add to Set");

    undoStep();
    EXPECT_TRUE(m.sets().empty());
    EXPECT_FALSE(m.selectedSetID());
    redoStep();
    ASSERT_EQ(m.sets().size(), 1u);
    // Redo restores the same set, id included, rather than making a second one.
    EXPECT_EQ(m.sets()[0], created);
    EXPECT_EQ(m.selectedSetID(), created.id);
    EXPECT_EQ(order(), (IDs{a, b}));
}

TEST_F(SetsTest, ReorderUndoSelectsTheReorderedSetAgain) {
    auto& m = openWithSet({a, b, c}, "First");
    auto other = m.createSet("Other");
    ASSERT_TRUE(other);
    endEvent();
    m.selectedSetID = setID;
    m.moveInSet({0}, 3);
    EXPECT_EQ(order(), (IDs{b, c, a}));
    endEvent();
    // With the other set selected, undo and redo have to find the reordered set by themselves and
    // select it.
    m.selectedSetID = other->id;
    undoStep();
    EXPECT_EQ(m.selectedSetID(), setID);
    EXPECT_EQ(order(), (IDs{a, b, c}));
    m.selectedSetID = other->id;
    redoStep();
    EXPECT_EQ(m.selectedSetID(), setID);
    EXPECT_EQ(order(), (IDs{b, c, a}));
    EXPECT_EQ(stored(setID), (IDs{b, c, a}));
}

TEST_F(SetsTest, NewSetUndoDeletesAndRedoRestoresTheSameID) {
    auto& m = openWithUndo();
    auto created = m.createSet("  Spaced  ");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "  Spaced  "); // stored as given
    EXPECT_EQ(undo.undoActionName().toStdString(), "New Set");
    undoStep();
    EXPECT_TRUE(m.sets().empty());
    EXPECT_EQ(undo.redoActionName().toStdString(), "Delete Set"); // the delete's own registration
    redoStep();
    ASSERT_EQ(m.sets().size(), 1u);
    EXPECT_EQ(m.sets()[0].id, created->id);
}

TEST_F(SetsTest, DeleteUndoRestoresLastAndSelectedWithNothingToRedo) {
    auto& m = openWithSet({c, a, c}, "Warm Up");
    auto later = m.createSet("Later");
    ASSERT_TRUE(later);
    endEvent();
    m.deleteSet(setID);
    EXPECT_EQ(m.sets().size(), 1u);
    EXPECT_EQ(m.selectedSetID(), later->id);
    EXPECT_EQ(undo.undoActionName().toStdString(), "Delete Set");
    undoStep();
    ASSERT_EQ(m.sets().size(), 2u);
    // The restored set comes last although it was created first, and it keeps its repeated c.
    EXPECT_EQ(m.sets().back(), (DJSet{setID, "Warm Up"}));
    EXPECT_EQ(m.selectedSetID(), setID);
    EXPECT_EQ(order(), (IDs{c, a, c}));
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(SetsTest, RenamesTrimAndRegisterNothing) {
    auto& m = openWithSet({a});
    // A name that is blank once trimmed is ignored, so the set stays "Set".
    m.renameSet(setID, "   ");
    EXPECT_EQ(m.sets()[0].name, "Set");
    m.renameSet(setID, "  Warm Up \n");
    EXPECT_EQ(m.sets()[0].name, "Warm Up");
    m.renameSet(9999, "Nobody"); // unknown: nothing
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(SetsTest, WithoutASelectedSetOnlyTheAppendActs) {
    auto& m = openWithUndo();
    // These five calls need a selected set and must not create one, unlike the append.
    m.insertIntoSet(a, 0, "Insert");
    m.removeFromSet({0});
    m.moveInSet({0}, 1);
    m.sortSet(SetOrder::bpmAscending);
    m.setRunningOrder({a}, "Order");
    EXPECT_TRUE(m.sets().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(SetsTest, AFailedCreateAppendsNothing) {
    auto& m = openWithUndo();
    // With the insert into sets refused there is no set to append to; the call stops without a
    // message or a step.
    failOn("INSERT", "sets");
    m.appendToSet({a});
    EXPECT_TRUE(m.sets().empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(m.message().has_value());
}

TEST_F(SetsTest, UnreadableDropOnNoSetStillCreatesNewSet) {
    const std::string junk = lib.folder.file("junk.mp3");
    QFile f(QString::fromStdString(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio");
    f.close();
    auto& m = openWithUndo();
    // The import yields no track, yet the drop still creates a set, which stays empty.
    m.appendFilesToSet({QString::fromStdString(junk)});
    EXPECT_TRUE(m.sets().empty()); // returns at once
    ASSERT_TRUE(test::drainUntil([&] { return !m.sets().empty(); })) << "the import never ended";
    ASSERT_EQ(m.sets().size(), 1u);
    EXPECT_EQ(m.sets()[0].name, "New Set");
    EXPECT_TRUE(order().empty());
}

// A track that left the library never fails a whole restore.
TEST_F(SetsTest, DeletedSetComesBackWithoutTheTrackThatLeft) {
    auto d = add("d", 800).id;
    auto& m = openWithSet({a, d, a});
    m.deleteSet(setID);
    endEvent();
    // Removing d through the repository adds no undo step, so the next undo is still that of the
    // deleted set.
    ASSERT_TRUE(m.repository().removeTracks(IDs{d}));
    m.reload();
    undoStep();
    // The stored order a, d, a loses only d; both entries of a stay.
    EXPECT_EQ(stored(setID), (IDs{a, a}));
    EXPECT_EQ(order(), (IDs{a, a}));
}

} // namespace
