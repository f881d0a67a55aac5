// Bridges into sets through the app model: which steps get one, with which
// settings, where each lands, its undo step, the refusals and failures, and
// runs that outlive their set or overlap. First on a maker that completes on
// command, then on real renders.
#include "AppTestSupport.h"
#include "FakeBridgeMaker.h"
#include "../support/UndoSteps.h"

#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeClipStore.h"
#include "ZentropeUI/Bridges/BridgeViewModel.h"
#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using namespace qf;
using test::AppHarness;
using test::FakeBridgeMaker;
using IDs = std::vector<std::int64_t>;

// Puts songs of chosen tempos into a library set, asks the app model to bridge them, and checks
// the requests sent, the running order shown and stored, the messages and the undo steps. A
// request waits in the fake maker until the test answers it; an answer is a generated library
// track, and endEvent then lets the app place it. The rows are written straight to the repository,
// so the view model has to be reloaded before the app can use them. The rendering fixture at the
// end keeps the same helpers but puts the app's own maker in place, so its runs are finished by
// draining the main queue.
const QString kNeedsClip = QStringLiteral(
    "Make a Bridge Clip first: in the Bridges tab, capture a percussion break from a track or import a loop.");
// The literal has to stay well formed, because the parsed result is dereferenced without a check.
// The fake maker offers this id; no clip is stored for it.
const Uuid kClip = *Uuid::parse("0C11B0A7-0000-4000-8000-000000000001");

// Keeps the order of the list, so that a whole running order can be compared in one expectation.
IDs ids(const TrackList& tracks) {
    IDs out;
    for (const auto& t : tracks) out.push_back(t.id);
    return out;
}

// A song with an analysed tempo (none: no tempo at all), or only a tag tempo.
struct Song {
    // Saved on the row as its analysed tempo; when empty, that save is left out.
    std::optional<double> bpm;
    // Goes in with the import metadata. The empty default lets a song be written as {124}, with
    // the analysed tempo alone.
    std::optional<double> tagBPM{};
};

class AppBridges : public ::testing::Test, protected test::UndoSteps {
protected:
    // The model has to exist before it can take the undo manager and the maker. The clip is both
    // selected and listed, since the app refuses to start a bridge when either is missing.
    void SetUp() override {
        auto& app = h.build();
        app.setUndoManager(&undo);
        maker = std::make_shared<FakeBridgeMaker>();
        maker->selected = kClip;
        maker->clips = {kClip};
        app.setBridgeMaker(maker);
    }
    AppModel& app() { return h.app(); }
    LibraryViewModel& library() { return h.app().library(); }
    // Writing here goes round the view model, which is why openSet and bridgeFor call
    // library().reload() afterwards.
    LibraryRepository& repo() { return library().repository(); }

    // Inserts one row and returns its id, without reloading the view model. The counter is raised
    // first, so title, path and date share one number: the first song is "song 1" at
    // /music/song1.mp3, dated one second after the epoch.
    std::int64_t song(const Song& s) {
        ImportedMetadata meta("song " + std::to_string(++made));
        meta.duration = 240;
        meta.tagBPM = s.tagBPM;
        auto row = repo().insert("/music/song" + std::to_string(made) + ".mp3", meta, dateFromSecondsSince1970(made));
        EXPECT_TRUE(row);
        if (s.bpm) {
            EXPECT_TRUE(repo().saveLiveBPM(s.bpm, std::nullopt, std::nullopt, false, row->id));
        }
        return row->id;
    }
    // A stored set of the songs, selected; returns the song ids in order.
    IDs openSet(const std::vector<Song>& songs, const std::string& name = "Friday") {
        IDs order;
        for (const auto& s : songs) order.push_back(song(s));
        setID = makeSet(order, name);
        // The set was written straight to the repository, so the view model reads it in before it
        // is selected.
        library().reload();
        library().selectedSetID = setID;
        return order;
    }
    // Neither reloads nor selects, so a test can prepare a second set while another one is open.
    std::int64_t makeSet(const IDs& order, const std::string& name) {
        auto set = repo().createSet(name);
        EXPECT_TRUE(set);
        EXPECT_TRUE(repo().setTracks(order, set->id));
        return set->id;
    }
    // Reads the repository, not the view model, so it also works for a set that isn't open. A
    // failed read gives {-1}, which can't pass for an empty set.
    IDs stored(std::int64_t set) {
        auto list = repo().trackIDsInSet(set);
        return list ? *list : IDs{-1};
    }
    // The order the view model shows for the selected set; compare it with stored() to see that
    // both agree.
    IDs order() { return ids(library().setTracks()); }

    // The library's bridge track for the oldest open request.
    LibraryTrack bridgeFor(const BridgeSettings& s) {
        ImportedMetadata meta(s.title("Clip"));
        meta.duration = 30;
        // Path and tempo map come from the request's own settings, as a finished render's would.
        // The date starts from a million seconds, so bridges are dated after the songs: following
        // five songs, the first bridge gets 1,000,006.
        auto row = repo().insertGenerated("/bridges/" + s.fileName(), meta, s.tempoMap(), 7,
                                          dateFromSecondsSince1970(1e6 + double(++made)));
        EXPECT_TRUE(row);
        // The app places a bridge only if the library lists it, so the new row has to be read in
        // before the request is answered.
        library().reload();
        return *row;
    }
    // Completes the oldest request with a new bridge track, then lets the
    // continuation run; returns the bridge's id.
    std::int64_t completeOldest() {
        // The request is read while it is still open and its track is stored before complete()
        // hands it over; the app then finds the track when endEvent runs the continuation.
        const LibraryTrack bridge = bridgeFor(maker->oldest());
        maker->complete(bridge);
        endEvent();
        return bridge.id;
    }
    // Answers the oldest request with an error text and creates no track, then lets the app react.
    void failOldest(const std::string& text) {
        maker->fail(text);
        endEvent();
    }

    AppHarness h;
    std::shared_ptr<FakeBridgeMaker> maker;
    // The set opened last by openSet; tests that build a set by hand assign it themselves.
    std::int64_t setID = 0;
    // Shared by songs and bridges, so no number is used twice within a test.
    int made = 0;
};

// Steps 1 and 3 of four are hard (125 → 140, 141 → 128).
const std::vector<Song> kFive = {{124}, {125}, {140}, {141}, {128}};

TEST_F(AppBridges, AddBridgesPutsOneIntoEachHardStepOneAtATime) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    EXPECT_TRUE(app().isAddingBridges());
    // 124 → 125 is under one percent and passes without a bridge; 125 → 140 is a rise of 12
    // percent and is the first to be requested.
    ASSERT_EQ(maker->requests.size(), 1u);
    EXPECT_EQ(maker->requests[0].startBPM, 125);
    EXPECT_EQ(maker->requests[0].endBPM, 140);
    const auto b1 = completeOldest();
    EXPECT_EQ(order(), (IDs{t[0], t[1], b1, t[2], t[3], t[4]}));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Bridges"));

    ASSERT_EQ(maker->requests.size(), 2u) << "the next step renders only once the first is in";
    EXPECT_EQ(maker->requests[1].startBPM, 141);
    EXPECT_EQ(maker->requests[1].endBPM, 128);
    const auto b2 = completeOldest();
    const IDs bridged{t[0], t[1], b1, t[2], t[3], b2, t[4]};
    EXPECT_EQ(order(), bridged);
    // The stored order is compared too, because the change has to reach the database and not just
    // the view.
    EXPECT_EQ(stored(setID), bridged);
    EXPECT_FALSE(app().isAddingBridges());
    EXPECT_EQ(maker->requests.size(), 2u);
    EXPECT_FALSE(library().message().has_value());

    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Bridges"));
    // Each bridge of a run is its own undo step, so the first undo removes the later bridge and
    // leaves b1 standing.
    undoStep();
    EXPECT_EQ(order(), (IDs{t[0], t[1], b1, t[2], t[3], t[4]}));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Bridges"));
    undoStep();
    EXPECT_EQ(order(), t);
    // Undo has to write the order back to the repository as well.
    EXPECT_EQ(stored(setID), t);
}

TEST_F(AppBridges, InsertBridgePutsTheStepsBridgeAtTheIndex) {
    const IDs t = openSet(kFive);
    const auto steps = SetPlanner::transitions(library().setTracks().toVector());
    // steps[1] leads from t[1] to t[2]. Index 2 is where t[2] stands, so the bridge takes that
    // place and pushes t[2] to 3.
    app().insertBridge(steps[1], 2);
    ASSERT_EQ(maker->requests.size(), 1u);
    // The expected settings are asked of the maker for the same two tracks, so this checks that
    // the app passes them on unchanged.
    EXPECT_EQ(maker->requests[0], *maker->settings(steps[1].from, steps[1].to));
    const auto b = completeOldest();
    EXPECT_EQ(order(), (IDs{t[0], t[1], b, t[2], t[3], t[4]}));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Insert Bridge"));
    undoStep();
    EXPECT_EQ(order(), t);
    EXPECT_TRUE(library().track(b)) << "undo takes the bridge out of the set only";
}

TEST_F(AppBridges, SettingsFollowTheTemposAndTheMakersBars) {
    struct Case {
        const char* name;
        std::vector<Song> songs;
        std::int64_t intro, ramp, outro;
        // The pairs are listed in the order of the steps, because a run requests them one after
        // another. For 124 → 70 the end is 140: the double is 16 BPM away from 124, while 70
        // itself is 54 away.
        std::vector<std::pair<double, double>> expected; // start → end of each request
    };
    const Case cases[] = {
        {"the double of 70 is nearest", {{124}, {70}}, 4, 8, 4, {{124, 140}}},
        {"a tag tempo alone", {{std::nullopt, 100}, {128}}, 4, 8, 4, {{100, 128}}},
        {"the maker's bars", kFive, 2, 16, 2, {{125, 140}, {141, 128}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps its requests across cases, and the counts below start from zero.
        maker->requests.clear();
        maker->intro = c.intro;
        maker->ramp = c.ramp;
        maker->outro = c.outro;
        openSet(c.songs, c.name);
        app().insertAllBridges();
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Request i + 1 may appear only after request i was completed at the end of the
            // previous round.
            ASSERT_EQ(maker->requests.size(), i + 1);
            const auto& r = maker->requests[i];
            EXPECT_EQ(r.clipID, kClip);
            EXPECT_EQ(r.startBPM, c.expected[i].first);
            EXPECT_EQ(r.endBPM, c.expected[i].second);
            EXPECT_EQ((std::array{r.introBars, r.rampBars, r.outroBars}), (std::array{c.intro, c.ramp, c.outro}));
            completeOldest();
        }
        EXPECT_FALSE(app().isAddingBridges());
        EXPECT_EQ(maker->requests.size(), c.expected.size());
    }
}

TEST_F(AppBridges, WithoutAClipBothOperationsAskForOneAndRequestNothing) {
    const IDs t = openSet(kFive);
    const auto steps = SetPlanner::transitions(library().setTracks().toVector());
    // This song stays outside the set; it serves as the far end of a step for which no settings
    // can be made.
    const std::int64_t silent = song({std::nullopt});
    library().reload();
    const LibraryTrack noTempo = library().track(silent).value_or(LibraryTrack{});
    // value_or hides a failed lookup behind an empty track, so the id is checked before the track
    // is used.
    ASSERT_EQ(noTempo.id, silent);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Add Bridges, no clip", [&] { maker->selected.reset(); }, [&] { app().insertAllBridges(); }},
        {"Add Bridges, the clip deleted", [&] { maker->clips.clear(); }, [&] { app().insertAllBridges(); }},
        {"Add Bridges, no maker", [&] { app().setBridgeMaker(nullptr); }, [&] { app().insertAllBridges(); }},
        {"Insert, no clip", [&] { maker->selected.reset(); }, [&] { app().insertBridge(steps[1], 2); }},
        {"Insert, no maker", [&] { app().setBridgeMaker(nullptr); }, [&] { app().insertBridge(steps[1], 2); }},
        {"Insert, into a track without a tempo", [] {},
         [&] { app().insertBridge(SetTransition{.from = steps[1].from, .to = noTempo}, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases take away the clip, the list or the maker, and each leaves a message behind, so
        // everything is put back before the next one is arranged.
        maker->selected = kClip;
        maker->clips = {kClip};
        app().setBridgeMaker(maker);
        library().message = std::nullopt;
        c.arrange();
        c.act();
        EXPECT_EQ(library().message(), kNeedsClip);
        // The list is not cleared between cases: a request made by an earlier case would still
        // show here.
        EXPECT_TRUE(maker->requests.empty());
        EXPECT_FALSE(app().isAddingBridges());
        // Gives a continuation the chance to run, so that a late insertion would show in the
        // order.
        endEvent();
        EXPECT_EQ(order(), t);
    }
}

TEST_F(AppBridges, AFailedRenderSaysWhyAndEndsTheRun) {
    // 120 → 130 → 140 → 150: every step is hard.
    const IDs t = openSet({{120}, {130}, {140}, {150}});
    app().insertAllBridges();
    const auto b = completeOldest();
    ASSERT_EQ(maker->requests.size(), 2u);
    failOldest("The clip’s audio couldn’t be read.");
    // A run reports "a bridge" and a single insertion, further down, "the bridge"; the maker's own
    // text follows either one.
    EXPECT_EQ(library().message(), QStringLiteral("Couldn’t make a bridge: The clip’s audio couldn’t be read."));
    // The bridge finished before the failure stays in the set.
    EXPECT_EQ(order(), (IDs{t[0], b, t[1], t[2], t[3]}));
    EXPECT_EQ(maker->requests.size(), 2u) << "no third render";
    EXPECT_FALSE(app().isAddingBridges());

    // The steps are read again because b now stands at index 1: steps[2] is 130 → 140, and 140
    // stands at index 3.
    const auto steps = SetPlanner::transitions(library().setTracks().toVector());
    app().insertBridge(steps[2], 3);
    failOldest("No disk space.");
    EXPECT_EQ(library().message(), QStringLiteral("Couldn’t make the bridge: No disk space."));
    EXPECT_EQ(order(), (IDs{t[0], b, t[1], t[2], t[3]}));
}

TEST_F(AppBridges, StepsWhoseClipOrTempoWentAreSkippedSilently) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    // The maker is asked for settings when a step's turn comes, not for all steps at the start.
    // The request already out is therefore finished and placed, while 141 → 128 finds no clip and
    // is dropped.
    maker->selected.reset(); // the DJ clears the clip while the first renders
    const auto b = completeOldest();
    EXPECT_EQ(order(), (IDs{t[0], t[1], b, t[2], t[3], t[4]}));
    EXPECT_EQ(maker->requests.size(), 1u);
    EXPECT_FALSE(library().message().has_value());
    EXPECT_FALSE(app().isAddingBridges());

    // A hard step into a song that has lost its tempo is passed over too.
    openSet({{120}, {140}, {std::nullopt}}, "No tempo");
    // The first half cleared the selection, and without a clip the new run would be refused with a
    // message instead of starting.
    maker->selected = kClip;
    maker->requests.clear();
    app().insertAllBridges();
    completeOldest();
    // The one request is 120 → 140; 140 into the song without a tempo yields no settings, so
    // nothing more is asked for.
    EXPECT_EQ(maker->requests.size(), 1u);
    EXPECT_FALSE(app().isAddingBridges());
}

TEST_F(AppBridges, StepsNextToABridgeGetNone) {
    const std::int64_t a = song({120});
    const std::int64_t c = song({130});
    BridgeSettings s = BridgeSettings::between(120, 130, kClip);
    // Stores the bridge directly, with no request to the maker, so any request seen below comes
    // from the run.
    const std::int64_t b = bridgeFor(s).id;
    setID = makeSet({a, b, c}, "Bridged");
    library().reload();
    library().selectedSetID = setID;
    app().insertAllBridges();
    endEvent();
    EXPECT_TRUE(maker->requests.empty());
    EXPECT_FALSE(app().isAddingBridges());
    EXPECT_EQ(order(), (IDs{a, b, c}));
}

TEST_F(AppBridges, ABridgeFinishedAfterItsSetWasClosedStaysOutOfEverySet) {
    const IDs t = openSet(kFive);
    const std::int64_t first = setID;
    // 90 → 128 would need a bridge itself, so a run that wrongly carried on with the open set
    // would show up in the requests or in this set's stored order.
    const IDs other = {song({90}), song({128})};
    const std::int64_t second = makeSet(other, "Other");
    library().reload();

    app().insertAllBridges();
    // The set is switched while the request is still open, so the finished track arrives with
    // another set selected.
    library().selectedSetID = second;
    const auto b = completeOldest();
    EXPECT_EQ(stored(first), t);
    EXPECT_EQ(stored(second), other);
    EXPECT_EQ(maker->requests.size(), 1u) << "the run ends";
    EXPECT_FALSE(app().isAddingBridges());
    EXPECT_TRUE(library().track(b)) << "the bridge stays in the library";

    library().selectedSetID = first;
    const auto steps = SetPlanner::transitions(library().setTracks().toVector());
    // The single insertion follows the same rule: its set is closed before the render ends, and
    // neither set changes.
    app().insertBridge(steps[3], 4);
    library().selectedSetID = second;
    completeOldest();
    EXPECT_EQ(stored(first), t);
    EXPECT_EQ(stored(second), other);

    // A run waiting behind one whose set is closed meanwhile never starts,
    // not even on the set open now (whose step would need a bridge).
    library().selectedSetID = first;
    app().insertAllBridges();
    app().insertAllBridges();
    library().selectedSetID = second;
    // This empties just the log of requests. The open render is still pending, so completeOldest
    // finds it, and whatever is logged from here on would be a new render.
    maker->requests.clear();
    completeOldest();
    EXPECT_TRUE(maker->requests.empty());
    EXPECT_FALSE(app().isAddingBridges());
    EXPECT_EQ(stored(first), t);
    EXPECT_EQ(stored(second), other);
}

TEST_F(AppBridges, TwoRunsAtOnceBridgeEachStepOnce) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    app().insertAllBridges();
    // The second run waits for the first instead of asking for the same step again.
    EXPECT_EQ(maker->requests.size(), 1u);
    const auto b1 = completeOldest();
    const auto b2 = completeOldest();
    endEvent();
    // By the time the second run starts, both hard steps hold a bridge, so it requests nothing and
    // ends.
    EXPECT_EQ(maker->requests.size(), 2u);
    EXPECT_TRUE(maker->pending.empty());
    EXPECT_FALSE(app().isAddingBridges());
    EXPECT_EQ(order(), (IDs{t[0], t[1], b1, t[2], t[3], b2, t[4]}));
}

TEST_F(AppBridges, ABridgeTheLibraryNoLongerListsShiftsNothing) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    LibraryTrack gone = bridgeFor(maker->oldest());
    // The row is deleted after it was made but before the maker hands it over, so the app receives
    // a track that the library doesn't list.
    ASSERT_TRUE(repo().removeTracks({gone.id}));
    library().reload();
    maker->complete(gone);
    endEvent();
    EXPECT_EQ(order(), t);
    const auto b = completeOldest();
    // Since nothing went in for the first step, 128 is still at index 4 and the bridge belongs
    // there. Counting the lost bridge would give 5, behind 128.
    EXPECT_EQ(order(), (IDs{t[0], t[1], t[2], t[3], b, t[4]})) << "between 141 and 128";
}

// The running order changed while a bridge rendered: each bridge still
// lands between the two tracks it was made for, found by id.
TEST_F(AppBridges, ABridgeFindsItsPairAfterTheOrderChanged) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    // 140 moves from index 2 to 1. Inserting at the old index 2 would put the bridge behind 140
    // instead of in front of it.
    library().removeFromSet({0}); // 124 leaves while 125 → 140 renders
    const auto b1 = completeOldest();
    EXPECT_EQ(order(), (IDs{t[1], b1, t[2], t[3], t[4]}));
    const auto b2 = completeOldest();
    EXPECT_EQ(order(), (IDs{t[1], b1, t[2], t[3], b2, t[4]}));
    EXPECT_EQ(stored(setID), order());
    EXPECT_FALSE(library().message().has_value());
}

// "Insert Bridge" during "Add Bridges" for the same step, and the maker
// hands both the same bridge track: it goes into the gap once.
TEST_F(AppBridges, OneBridgeTrackIsNeverPutTwiceIntoOneGap) {
    const IDs t = openSet(kFive);
    const auto steps = SetPlanner::transitions(library().setTracks().toVector());
    app().insertAllBridges();
    app().insertBridge(steps[1], 2);
    // A single insertion doesn't wait for the run, so two requests for 125 → 140 are open at once.
    ASSERT_EQ(maker->requests.size(), 2u);
    const LibraryTrack shared = bridgeFor(maker->oldest());
    maker->complete(shared); // the run's
    endEvent();
    maker->complete(shared); // the single insertion's
    endEvent();
    // The run asked for 141 → 128 once its first bridge was in; that request is the last one left.
    const auto b2 = completeOldest();
    EXPECT_EQ(order(), (IDs{t[0], t[1], shared.id, t[2], t[3], b2, t[4]}));
}

// A pair that is no longer side by side gets no bridge, and the DJ is told.
TEST_F(AppBridges, ABridgeWhosePairWasSplitStaysInTheLibraryWithAMessage) {
    const IDs t = openSet(kFive);
    app().insertAllBridges();
    // The target 5 is counted before the move and means behind the last track. 125 is then
    // followed by 141.
    library().moveInSet({2}, 5); // 140 to the end while 125 → 140 renders
    const IDs moved{t[0], t[1], t[3], t[4], t[2]};
    ASSERT_EQ(order(), moved);
    const auto b1 = completeOldest();
    EXPECT_EQ(order(), moved);
    ASSERT_TRUE(library().message().has_value());
    EXPECT_TRUE(library().message()->contains(QStringLiteral("no longer next to each other")));
    EXPECT_TRUE(library().track(b1).has_value()) << "kept in the library";
    // The run goes on after the message. 141 and 128 now stand at 2 and 3, so the bridge lands at
    // index 3.
    const auto b2 = completeOldest(); // 141 → 128 is still a pair
    EXPECT_EQ(order(), (IDs{t[0], t[1], t[3], b2, t[4], t[2]}));
}

TEST_F(AppBridges, ARenderEndingAfterTheModelIsGoneDoesNothing) {
    openSet(kFive);
    app().insertAllBridges();
    // The order matters: the render is answered while the model lives, the model is destroyed
    // next, and the answer is delivered afterwards by endEvent. app() can't be used after the
    // reset.
    maker->complete(LibraryTrack{.id = 12345});
    h.model.reset();
    endEvent();
    EXPECT_TRUE(maker->pending.empty());
}

// ---- real renders ----

// One bar at 120 BPM at 44.1 kHz with a click on every beat.
ClipAudio clickClip() {
    ClipAudio c;
    const double sr = 44100;
    // Two seconds are 88,200 frames, which is four beats of half a second. The length has to agree
    // with the bpm and beats set below.
    c.left.assign(std::size_t(sr * 2), 0.0f);
    c.right = c.left;
    for (int beat = 0; beat < 4; ++beat) {
        // The clicks are single samples at frames 0, 22,050, 44,100 and 66,150.
        c.left[std::size_t(sr * 0.5 * beat)] = 0.9f;
        c.right[std::size_t(sr * 0.5 * beat)] = 0.9f;
    }
    c.sampleRate = sr;
    c.bpm = 120;
    c.beats = 4;
    return c;
}

// Runs the same operations through the app's own maker and clip store. The base fixture is set up
// first, because it builds the model from which the store, the maker and the data folder are
// taken; completeOldest and failOldest don't apply here, as the fake gets no requests.
class AppRenderedBridges : public AppBridges {
protected:
    void SetUp() override {
        AppBridges::SetUp();
        const std::filesystem::path data = app().dataDirectory().toStdString();
        BridgeViewModel& bridges = app().bridges();
        store = &bridges.clipStore();
        auto added = store->add(clickClip(), "Click", "generated");
        ASSERT_TRUE(added);
        clip = *added;
        folder = data / "Bridges";
        // The clip went straight into the store, so the view model's list is refreshed before the
        // clip is selected.
        bridges.clips = store->clips();
        bridges.selectedClipID = clip.id;
        bridges.introBars = 2;
        bridges.rampBars = 4;
        bridges.outroBars = 2;
        // The fixture's fake gives way to the app's own maker.
        app().setBridgeMaker(bridges.maker());
    }
    // Runs the main queue until the run has ended (renders take a moment).
    void finishRun() {
        // Sleeps only when the queue had nothing to do. The bound of 120,000 rounds, about two
        // minutes of idle waiting, lets a stuck render fail instead of hanging the test.
        for (int i = 0; i < 120'000 && app().isAddingBridges(); ++i)
            if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(app().isAddingBridges());
        endEvent();
    }

    // Points at the store inside the app's bridge view model; the fixture doesn't own it.
    BridgeClipStore* store = nullptr;
    BridgeClip clip;
    std::filesystem::path folder;
};

TEST_F(AppRenderedBridges, ARenderedBridgeJoinsTheSetAndTheLibrary) {
    const IDs t = openSet({{124}, {70}, {72}});
    app().insertAllBridges();
    finishRun();
    // 70 counts as 140 after 124, so the first step is hard; 70 → 72 is not. One bridge joins
    // three songs.
    ASSERT_EQ(library().setTracks().size(), 4u);
    const LibraryTrack bridge = library().setTracks()[1];
    EXPECT_EQ(order(), (IDs{t[0], bridge.id, t[1], t[2]}));
    EXPECT_TRUE(bridge.isBridge());
    // The bars become beats at four to the bar: 2, 4 and 2 bars give 8, 16 and 8.
    EXPECT_EQ(bridge.tempoMap, TempoMap(124, 140, 8, 16, 8, 4, 0));
    EXPECT_EQ(bridge.title, "Bridge · Click 124 → 140");
    EXPECT_EQ(bridge.energy, BridgeViewModel::bridgeEnergy);
    EXPECT_FALSE(library().message().has_value());

    // The file name follows from the settings alone, so the path can be worked out here without
    // asking the maker.
    const auto wav = folder / BridgeSettings{.clipID = clip.id, .startBPM = 124, .endBPM = 140,
                                             .introBars = 2, .rampBars = 4, .outroBars = 2}
                                  .fileName();
    EXPECT_EQ(bridge.path, wav.string());
    auto audio = WavReader::read(wav.string());
    ASSERT_TRUE(audio) << audio.error().description();
    // Frames divided by sample rate must match the duration stored on the track to within a
    // millisecond.
    EXPECT_NEAR(double(audio->left.size()) / audio->sampleRate, bridge.duration, 0.001);
    // 8 bars of 4 beats from 124 to 140 BPM plus one closing bar: far longer than 8 s.
    EXPECT_GT(bridge.duration, 8.0);

    const auto tracksBefore = library().tracks().size();
    app().insertAllBridges();
    finishRun();
    EXPECT_EQ(order(), (IDs{t[0], bridge.id, t[1], t[2]})) << "the second run finds nothing to bridge";
    EXPECT_EQ(library().tracks().size(), tracksBefore);

    // One undo is enough to restore the songs, so the second run, which placed nothing, left no
    // undo step of its own.
    undoStep();
    EXPECT_EQ(order(), t);
    EXPECT_TRUE(library().track(bridge.id)) << "the bridge stays in the library";
}

TEST_F(AppRenderedBridges, AClipWhoseAudioIsGoneSaysWhatTheStoreCouldNotRead) {
    const IDs t = openSet({{124}, {70}, {72}});
    // Removes just the audio file. The clip is still listed and selected, so the run starts and
    // fails while rendering instead of asking for a clip.
    std::filesystem::remove(store->url(clip));
    // The expected wording is taken from the store itself, so the test checks that its error
    // reaches the message unaltered.
    const auto readError = store->audio(clip);
    ASSERT_FALSE(readError);
    app().insertAllBridges();
    finishRun();
    EXPECT_EQ(library().message(),
              QStringLiteral("Couldn’t make a bridge: ") + QString::fromStdString(readError.error().description()));
    EXPECT_EQ(order(), t);
}

} // namespace
