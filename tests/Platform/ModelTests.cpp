/*
 * Pins down the order of events in observable fields and in undo. Assigning a Published field
 * announces willChange, stores the value, runs the field's rule, and leaves one changed signal for
 * the end of the turn. UndoManager gathers the registrations of one turn into a group, and undoing
 * it collects what its handlers register as the redo step. Both lean on MainQueue: drain stands
 * for the end of an event, and resetForTesting throws pending work away, after which models and
 * managers must still work.
 */
#include "Core/MainQueue.h"
#include "Model/Published.h"
#include "Model/UndoManager.h"

#include <QPointer>
#include <QVariant>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <memory>
#include <vector>

using namespace qf;

namespace {

class Knobs : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume WRITE volume NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE title NOTIFY changed)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE errorMessage NOTIFY changed)
public:
    Knobs() {
        // Sets the value without an announcement or a rule, unlike a plain assignment.
        title.initialize(QStringLiteral("restored")); // an initial value read at construction
    }
    // The counters that the rules touch are declared further down and so are initialised later.
    // That is harmless only because constructing a field runs no rule.
    Published<double> volume{this, 0.85, &Knobs::volumeRule};
    Published<QString> title{this, QString(), [this] { ++titleRules; }};
    Published<std::map<int, int>> cues{this, {}, &Knobs::cuesRule};
    Published<std::optional<QString>> errorMessage{this};

    int volumeRules = 0;
    int titleRules = 0;
    int cueRules = 0;
    std::vector<double> seenByRule;

private:
    void volumeRule() {
        ++volumeRules;
        // Reads the field from inside its own rule, which records the value as already stored.
        seenByRule.push_back(volume);
    }
    void cuesRule() { ++cueRules; }
};

// Counts announcements, and what the model held when each was made.
struct Observer {
    explicit Observer(Knobs& k) {
        QObject::connect(&k, &ObservableObject::willChange, [this, &k] {
            ++announced;
            // Reads the model while the signal is being sent, so this is the value held before the
            // store.
            heldWhenAnnounced.push_back(k.volume);
        });
        QObject::connect(&k, &ObservableObject::changed, [this] { ++refreshes; });
    }
    int announced = 0;
    int refreshes = 0;
    std::vector<double> heldWhenAnnounced;
};

} // namespace

TEST(Published, ConstructionAnnouncesNothingAndRunsNoRule) {
    Knobs k;
    Observer o(k);
    // The observer connects after the constructor has finished, but a refresh queued during
    // construction would still reach it in this drain.
    MainQueue::drain();
    EXPECT_EQ(k.volume(), 0.85);
    EXPECT_EQ(k.title(), QStringLiteral("restored"));
    EXPECT_EQ(o.announced, 0);
    EXPECT_EQ(o.refreshes, 0);
    EXPECT_EQ(k.volumeRules + k.titleRules + k.cueRules, 0);
}

TEST(Published, AssigningTheCurrentValueAnnouncesBeforeStoringAndRunsTheRule) {
    Knobs k;
    Observer o(k);
    k.volume = 0.85; // unchanged
    EXPECT_EQ(o.announced, 1);
    EXPECT_EQ(k.volumeRules, 1);
    k.volume = 0.5;
    EXPECT_EQ(o.announced, 2);
    EXPECT_EQ(k.volumeRules, 2);
    EXPECT_EQ(o.heldWhenAnnounced, (std::vector<double>{0.85, 0.85})) << "announced before the store";
    EXPECT_EQ(k.seenByRule, (std::vector<double>{0.85, 0.5})) << "the rule runs after the store";
    // An edit in place counts as one assignment, with one announcement and one run of the rule,
    // however much the function changes.
    k.cues.modify([](auto& m) { m[3] = 7; });
    EXPECT_EQ(o.announced, 3);
    EXPECT_EQ(k.cueRules, 1);
    EXPECT_EQ(k.cues->at(3), 7);
}

TEST(Published, ManyAssignmentsInOneTurnGiveOneRefresh) {
    Knobs k;
    Observer o(k);
    for (int i = 0; i < 1000; ++i) k.volume = i / 1000.0;
    EXPECT_EQ(o.refreshes, 0) << "views refresh at the end of the turn";
    MainQueue::drain();
    EXPECT_EQ(o.announced, 1000);
    EXPECT_EQ(o.refreshes, 1);
    k.title = QStringLiteral("next turn");
    MainQueue::drain();
    EXPECT_EQ(o.refreshes, 2);
    // Nothing was assigned since the last drain, so an empty turn must not refresh again.
    MainQueue::drain();
    EXPECT_EQ(o.refreshes, 2);
}

TEST(Published, BindingAndPropertyWritesAreAssignments) {
    Knobs k;
    Observer o(k);
    auto binding = k.volume.binding();
    EXPECT_EQ(binding.get(), 0.85);
    // Writing through a binding follows the same path as assignment, so even an equal value
    // announces and runs the rule.
    binding.set(0.85);
    EXPECT_EQ(o.announced, 1);
    EXPECT_EQ(k.volumeRules, 1);

    // The meta-object path (what a generic control or a script uses).
    EXPECT_TRUE(k.setProperty("volume", 0.25));
    EXPECT_EQ(k.volume(), 0.25);
    EXPECT_EQ(k.volumeRules, 2);
    EXPECT_TRUE(k.setProperty("volume", 0.25));
    EXPECT_EQ(k.volumeRules, 3);
    EXPECT_EQ(k.property("volume").toDouble(), 0.25);
    EXPECT_TRUE(k.setProperty("title", QStringLiteral("x")));
    EXPECT_EQ(k.titleRules, 1);
    // One write through the binding, two to volume and one to title make four. The two
    // errorMessage writes below bring it to six.
    EXPECT_EQ(o.announced, 4);

    // Optional and other template types work as properties too.
    EXPECT_TRUE(k.setProperty("errorMessage", QVariant::fromValue(std::optional<QString>("Couldn’t load track"))));
    EXPECT_EQ(k.errorMessage(), std::optional<QString>("Couldn’t load track"));
    k.errorMessage = std::nullopt;
    EXPECT_EQ(o.announced, 6);
}

TEST(Published, TheDeletedModelsPendingRefreshIsDropped) {
    int refreshes = 0;
    {
        Knobs k;
        QObject::connect(&k, &ObservableObject::changed, [&] { ++refreshes; });
        // Leaves a refresh queued when the model goes out of scope. The drain after the block
        // would deliver it if it were not tied to the model's life.
        k.volume = 0.1;
    }
    MainQueue::drain();
    EXPECT_EQ(refreshes, 0);
}

TEST(Published, ARefreshDroppedByAQueueResetDoesNotSilenceTheModel) {
    // A model that outlives one test (a shared settings object) keeps working.
    Knobs k;
    Observer o(k);
    k.volume = 0.1;
    // Drops the queued refresh. A model that merely remembered having one pending would never
    // queue another, and the next assignment would go unseen.
    MainQueue::resetForTesting();
    k.volume = 0.2;
    MainQueue::drain();
    EXPECT_EQ(o.refreshes, 1);
}

TEST(UndoManager, AGroupWhoseCloseWasDroppedByAQueueResetStillCloses) {
    UndoManager manager;
    manager.registerUndo([] {});
    // Drops the queued close while the first group is open. The next registration must start a new
    // group and not join the old one, or the single undo below would use up both.
    MainQueue::resetForTesting();
    manager.registerUndo([] {});
    MainQueue::drain();
    manager.undo();
    EXPECT_TRUE(manager.canUndo()) << "two events, two steps";
}

namespace {

// A small set list in the manner of the library model: every edit registers
// its reverse with the manager it holds weakly.
struct SetList {
    std::vector<QString> sets;
    std::map<QString, QStringList> tracks;
    // Becomes null by itself when the manager is destroyed, so each edit checks it before
    // registering.
    QPointer<UndoManager> undo;

    void createSet(const QString& name) {
        sets.push_back(name);
        if (undo) {
            // The handler captures this list by plain pointer, so undo must not be called once the
            // list is gone. Create and delete register each other, which is how running one during
            // undo supplies the redo.
            undo->registerUndo([this, name] { deleteSet(name); });
            undo->setActionName(QStringLiteral("New Set"));
        }
    }
    void deleteSet(const QString& name) {
        std::erase(sets, name);
        tracks.erase(name);
        // Deleting restores nothing by itself here: its undo recreates.
        if (undo) {
            undo->registerUndo([this, name] { createSet(name); });
            undo->setActionName(QStringLiteral("Delete Set"));
        }
    }
    void setTracks(const QString& set, const QStringList& ids, const QString& action) {
        // Indexing adds an empty entry for an unknown set, so its undo restores an empty list.
        const QStringList before = tracks[set];
        tracks[set] = ids;
        if (undo) {
            undo->registerUndo([this, set, before, action] { setTracks(set, before, action); });
            undo->setActionName(action);
        }
    }
    void appendToSet(const QStringList& ids) {
        // Creating the set registers first and setTracks second, so the group ends up with the
        // later name, "Add to Set".
        if (sets.empty()) createSet(QStringLiteral("New Set"));
        setTracks(sets.back(), tracks[sets.back()] + ids, QStringLiteral("Add to Set"));
    }
};

} // namespace

TEST(UndoManager, RegistrationsOfOneEventAreOneStepAndRedoRestoresThem) {
    UndoManager manager;
    SetList list;
    list.undo = &manager;
    int changes = 0;
    QObject::connect(&manager, &UndoManager::changed, [&] { ++changes; });

    list.appendToSet({"t1", "t2"}); // "New Set" then "Add to Set" in one event
    MainQueue::drain();              // the event ends
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Add to Set")) << "the name set last";

    // Newest first matters: setTracks empties the list, then deleteSet removes the set. The other
    // way round, setTracks would bring back an entry for a deleted set.
    manager.undo();
    EXPECT_TRUE(list.sets.empty()) << "both handlers ran, newest first";
    EXPECT_FALSE(manager.canUndo()) << "one step held both";
    ASSERT_TRUE(manager.canRedo());
    // During the undo deleteSet runs last, so its name replaces the "Add to Set" given by
    // setTracks.
    EXPECT_EQ(manager.redoActionName(), QStringLiteral("Delete Set"))
        << "a handler's own name wins over the undone one";

    manager.redo();
    EXPECT_EQ(list.sets, std::vector<QString>{"New Set"});
    EXPECT_EQ(list.tracks["New Set"], (QStringList{"t1", "t2"}));
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    EXPECT_GT(changes, 0);

    manager.undo();
    EXPECT_TRUE(list.sets.empty()) << "undo and redo alternate";
    manager.redo();
    EXPECT_EQ(list.tracks["New Set"], (QStringList{"t1", "t2"}));
}

TEST(UndoManager, SeparateEventsAreSeparateSteps) {
    UndoManager manager;
    SetList list;
    list.undo = &manager;
    list.createSet("A");
    MainQueue::drain();
    list.setTracks("A", {"t1"}, "Add to Set");
    MainQueue::drain();
    // No drain follows, so this registration's group is still open when undo is called.
    list.setTracks("A", {"t1", "t2"}, "Add to Set");
    // Undo with the last group still open closes it first.
    EXPECT_FALSE(manager.isUndoing());
    manager.undo();
    EXPECT_EQ(list.tracks["A"], QStringList{"t1"});
    manager.undo();
    EXPECT_TRUE(list.tracks["A"].isEmpty());
    EXPECT_EQ(list.sets, std::vector<QString>{"A"});
    manager.undo();
    EXPECT_TRUE(list.sets.empty());
    EXPECT_FALSE(manager.canUndo());
}

TEST(UndoManager, RedoGroupTakesTheUndoneNameUnlessAHandlerSetsOne) {
    UndoManager manager;
    bool isUndoingInside = false;
    int value = 0;
    // The function captures itself by reference so that its handler can call it again. It has to
    // stay in scope for as long as undo or redo may run.
    std::function<void(int)> set = [&](int v) {
        const int old = value;
        value = v;
        // Each call overwrites the flag, so it has to be checked after the undo and before the
        // redo.
        isUndoingInside = manager.isUndoing();
        manager.registerUndo([&, old] { set(old); }); // names nothing itself
    };
    set(5);
    manager.setActionName("Set Value");
    manager.undo();
    EXPECT_TRUE(isUndoingInside);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(manager.redoActionName(), QStringLiteral("Set Value"));
    manager.redo();
    EXPECT_FALSE(manager.isRedoing());
    EXPECT_EQ(value, 5);
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Set Value"));
}

TEST(UndoManager, AStepWhoseHandlerRegistersNothingCannotBeRedone) {
    UndoManager manager;
    bool restored = false;
    manager.registerUndo([&] { restored = true; }); // a snapshot restore
    manager.setActionName("Remove Tracks");
    MainQueue::drain();
    manager.undo();
    EXPECT_TRUE(restored);
    // The handler registered nothing while undoing, so there is no redo step, and the redo call
    // below must not create an undo step either.
    EXPECT_FALSE(manager.canRedo());
    EXPECT_FALSE(manager.canUndo());
    manager.redo(); // nothing to do
    EXPECT_FALSE(manager.canUndo());
}

TEST(UndoManager, AnEditAfterAnUndoClearsRedo) {
    UndoManager manager;
    SetList list;
    list.undo = &manager;
    list.createSet("A");
    MainQueue::drain();
    manager.undo();
    ASSERT_TRUE(manager.canRedo());
    list.createSet("B");
    // Redo is cleared as soon as the edit registers, without waiting for the event to end, and the
    // open group's name can already be read.
    EXPECT_FALSE(manager.canRedo());
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("New Set"));
}

TEST(UndoManager, WithTheManagerGoneEditsStillHappen) {
    SetList list;
    {
        auto manager = std::make_unique<UndoManager>();
        list.undo = manager.get();
    }
    EXPECT_TRUE(list.undo.isNull());
    // With the pointer null, both edits change the list and skip registration.
    list.appendToSet({"t1"});
    EXPECT_EQ(list.tracks["New Set"], QStringList{"t1"});
    MainQueue::drain(); // the gone manager's pending close does nothing
}

#include "ModelTests.moc"
