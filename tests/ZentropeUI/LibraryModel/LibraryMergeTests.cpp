// Finding and merging duplicates, with the copies' files moved to the real
// freedesktop trash of the test's own home folder.
#include "LibraryCollectionsSupport.h"

#include "Desktop/RecordingServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cstdlib>

namespace {

using namespace qf;
using test::CollectionsFixture;
using IDs = std::vector<std::int64_t>;

// Sets up three copies of one song with real files, and points the trash into the same temporary
// folder, so that merges can move files for real without touching the user's own trash.
class MergeTest : public CollectionsFixture {
protected:
    void SetUp() override {
        // The trash of the home filesystem is $XDG_DATA_HOME/Trash: both in
        // the test's folder, beside the music.
        const char* oldHome = std::getenv("HOME");
        // Kept so that TearDown can put the value back: the environment is shared by the whole
        // process.
        savedHome = oldHome ? oldHome : "";
        const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        savedData = oldData;
        ::setenv("HOME", lib.folder.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", lib.folder.file("data").c_str(), 1);
        QDir().mkpath(QString::fromStdString(lib.folder.file("data")));

        music = QString::fromStdString(lib.folder.file("music"));
        ASSERT_TRUE(QDir().mkpath(music));
        // The copies share title and artist and differ by one second in length, 200 to 202, so
        // they count as duplicates. Each has its cue in a slot of its own, which shows after a
        // merge where the cues came from.
        flac = song("Song.flac", 200, 0);
        mp3 = song("Song.mp3", 201, 1);
        mp3b = song("Song 2.mp3", 202, 2);
        PlayRecord play;
        play.trackID = mp3;
        play.playedAt = dateFromSecondsSince1970(1780349405);
        play.title = "Song";
        // Two plays belong to the first MP3 and none to the others, so a play count of 2 on the
        // keeper can only come from the merge.
        ASSERT_TRUE(repo->logPlay(play));
        ASSERT_TRUE(repo->logPlay(play));
    }
    void TearDown() override {
        ::setenv("HOME", savedHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }

    // Adds a library row titled "Song" whatever the file is called, and creates the file only if
    // the path leads to none yet. A negative slot saves no cue. The date added grows with the
    // length, so rows of different lengths have different dates.
    std::int64_t song(const QString& name, double seconds, int cueSlot, const QString& folder = {}) {
        const QString path = (folder.isEmpty() ? music : folder) + "/" + name;
        QFile f(path);
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("any bytes " + name.toUtf8());
            f.close();
        }
        ImportedMetadata m("Song");
        m.artist = "X";
        m.duration = seconds;
        auto t = repo->insert(path.toStdString(), m, dateFromSecondsSince1970(1000 + seconds));
        EXPECT_TRUE(t);
        if (cueSlot >= 0) {
            EXPECT_TRUE(repo->saveCue(HotCue(cueSlot, 10.0 + cueSlot), t->id));
        }
        return t->id;
    }
    // The freedesktop trash keeps the moved file under files/ and its record under info/, so sub
    // starts with one of the two.
    QString trash(const QString& sub) const { return QString::fromStdString(lib.folder.file("data")) + "/Trash/" + sub; }
    QString pathOf(std::int64_t id) { return QString::fromStdString(model->repository().track(id)->value().path); }
    std::vector<int> slotsOf(const std::vector<HotCue>& cues) {
        std::vector<int> out;
        for (const auto& c : cues) out.push_back(c.slot);
        return out;
    }

    std::string savedHome, savedData;
    QString music;
    std::int64_t flac = 0, mp3 = 0, mp3b = 0;
};

TEST_F(MergeTest, FindsOneGroupKeptAsTheLosslessCopy) {
    auto& m = openWithUndo();
    auto groups = m.findDuplicates();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tracks.size(), 3u);
    // The lossless file is suggested although both MP3s are slightly longer and one of them has
    // the plays.
    EXPECT_EQ(groups[0].suggested, flac);
}

TEST_F(MergeTest, MergingWithTrashMovesTheCopiesAndUndoBringsTheRowsBack) {
    auto& m = openWithUndo();
    const QString mp3Path = music + "/Song.mp3", mp3bPath = music + "/Song 2.mp3";
    std::vector<std::pair<std::int64_t, std::vector<HotCue>>> told;
    // Collects the cue reports, so that the merge and the undo can each be checked for exactly
    // one.
    m.onCuesChanged = [&](std::int64_t id, const std::vector<HotCue>& cues) { told.push_back({id, cues}); };

    m.mergeDuplicates(flac, {mp3, mp3b}, true);
    EXPECT_EQ(undo.undoActionName().toStdString(), "Merge 2 Duplicates");
    EXPECT_FALSE(QFileInfo::exists(mp3Path));
    EXPECT_FALSE(QFileInfo::exists(mp3bPath));
    EXPECT_TRUE(QFileInfo::exists(music + "/Song.flac"));
    for (const QString& name : {QString("Song.mp3"), QString("Song 2.mp3")}) {
        EXPECT_TRUE(QFileInfo::exists(trash("files/" + name))) << name.toStdString();
        // The record is named after the trashed file with .trashinfo added, and holds the path the
        // file came from.
        QFile info(trash("info/" + name + ".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(info.readAll());
        const QString path = music + "/" + name;
        // The path may be written plainly or percent-encoded with its slashes kept: "Song 2.mp3"
        // may also appear as "Song%202.mp3".
        EXPECT_TRUE(text.contains("Path=" + path) || text.contains("Path=" + QUrl::toPercentEncoding(path, "/")))
            << text.toStdString();
    }
    ASSERT_EQ(m.tracks().size(), 1u);
    EXPECT_EQ(m.tracks()[0].id, flac);
    EXPECT_EQ(m.tracks()[0].playCount, 2);
    const auto cues = m.cues(flac);
    // Slot 0 is the keeper's own cue, 1 and 2 come from the copies. No slot clashes, so all three
    // survive.
    EXPECT_EQ(slotsOf(cues), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, flac);
    EXPECT_EQ(told[0].second, cues);
    // The plays logged for the MP3 now point to the keeper, so the history still leads to a track
    // in the library.
    EXPECT_EQ(m.historySessions().front().plays.front().trackID, flac);

    undoStep();
    ASSERT_EQ(m.tracks().size(), 3u);
    EXPECT_TRUE(m.track(mp3) && m.track(mp3b));
    EXPECT_EQ(m.track(mp3)->playCount, 2);
    // The cues taken over from the copies leave the keeper again, and the undo reports its
    // remaining list.
    EXPECT_EQ(slotsOf(m.cues(flac)), (std::vector<int>{0}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].second, m.cues(flac));
    EXPECT_EQ(m.message().value_or("").toStdString(),
              "The library is back as it was. The extra files are still in the Trash: put them back from there to play them.");
    EXPECT_FALSE(QFileInfo::exists(mp3Path)); // still in the Trash
    EXPECT_TRUE(QFileInfo::exists(trash("files/Song.mp3")));
    // Undoing a merge that trashed files offers no redo.
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(MergeTest, WithoutTrashEveryFileStaysAndUndoIsSilent) {
    auto& m = openWithUndo();
    // Records requests to the trash instead of carrying them out, so an empty list proves that no
    // file was sent there.
    desktop::RecordingServices services;
    m.mergeDuplicates(flac, {mp3}, false);
    EXPECT_EQ(undo.undoActionName().toStdString(), "Merge Duplicate");
    EXPECT_TRUE(services.trash.moved.empty());
    EXPECT_TRUE(QFileInfo::exists(music + "/Song.mp3"));
    undoStep();
    EXPECT_EQ(m.tracks().size(), 3u);
    EXPECT_FALSE(m.message().has_value());
}

TEST_F(MergeTest, ARejectedMergeLeavesEveryFile) {
    auto& m = openWithUndo();
    desktop::RecordingServices services;
    // Refuses the removal of the copies' rows, which makes the whole merge fail in the store.
    failOn("DELETE", "tracks");
    m.mergeDuplicates(flac, {mp3, mp3b}, true);
    ASSERT_TRUE(m.message().has_value());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t merge the duplicates: ")) << m.message()->toStdString();
    // Files may move only after the store has accepted the merge. In the other order, a refusal
    // would leave rows whose files are already in the trash.
    EXPECT_TRUE(services.trash.moved.empty());
    EXPECT_EQ(m.tracks().size(), 3u);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MergeTest, AMissingCopyIsSkippedAndNotCounted) {
    auto& m = openWithUndo();
    // The file is gone but its row remains, as after a deletion outside the app.
    ASSERT_TRUE(QFile::remove(music + "/Song 2.mp3"));
    m.mergeDuplicates(flac, {mp3b, mp3, 777}, true); // 777: no such track, no path
    EXPECT_TRUE(QFileInfo::exists(trash("files/Song.mp3")));
    // Both copies are merged into the keeper: a missing file does not keep its row from being
    // folded in.
    EXPECT_EQ(m.tracks().size(), 1u);
    undoStep();
    EXPECT_TRUE(m.message().has_value()) << "one file reached the Trash";
}

// The keeper's own file, reached through a linked folder, never goes to the Trash.
TEST_F(MergeTest, ACopyThroughALinkedFolderIsTheKeepersFile) {
    const QString link = QString::fromStdString(lib.folder.file("link"));
    ASSERT_TRUE(QFile::link(music, link));
    // The file already exists through the link, so none is created. This second row has another
    // path, but its audio is the keeper's own file.
    const auto linked = song("Song.flac", 200.5, -1, link);
    auto& m = openWithUndo();
    m.mergeDuplicates(flac, {linked, flac}, true); // the keeper listed too
    EXPECT_TRUE(QFileInfo::exists(music + "/Song.flac"));
    EXPECT_FALSE(QFileInfo::exists(trash("files/Song.flac")));
    // The row is merged away although its file stays, because removing rows and trashing files are
    // decided separately.
    EXPECT_FALSE(m.track(linked));
    undoStep();
    EXPECT_FALSE(m.message().has_value()) << "nothing was trashed";
}

} // namespace

namespace {

using namespace qf;

TEST_F(MergeTest, AnUndoTheStoreRefusesIsDropped) {
    auto& m = openWithUndo();
    m.mergeDuplicates(flac, {mp3}, false);
    // Set after the merge, so that the merge succeeds and only the undo, which has to insert the
    // removed row again, is refused.
    failOn("INSERT", "tracks");
    undoStep();
    EXPECT_EQ(m.tracks().size(), 2u); // what the store holds
    // No notice and no redo step: the refused undo is dropped, and the list shows the two tracks
    // that are stored.
    EXPECT_FALSE(m.message().has_value());
    EXPECT_FALSE(undo.canRedo());
}

} // namespace

namespace {

// A few frames of features: enough for the store to keep them.
qf::StructureFeatures someFeatures() {
    qf::StructureFeatures f;
    // All five planes get one value per frame, 0 to 63, so they have the same length.
    for (int frame = 0; frame < 64; ++frame) {
        for (auto* plane : {&f.loud, &f.bass, &f.mid, &f.high}) plane->push_back(std::uint8_t(frame));
        f.onset.push_back(std::uint8_t(frame));
    }
    return f;
}

TEST_F(MergeTest, UndoQueuesTheRestoredCopiesForTheirFeatures) {
    // Every copy starts with stored features, so opening the model queues nothing and any later
    // job must come from the undo.
    for (std::int64_t id : {flac, mp3, mp3b})
        ASSERT_TRUE(repo->saveAnalysis(TrackAnalysis(200, BeatGrid(120, 0, 4), 5, std::nullopt, 0, 5, someFeatures()), id));
    work->features = [](const std::string&) { return std::expected<StructureFeatures, AnalysisError>(someFeatures()); };
    Tasks::setProcessorCountForTesting(4); // both copies at once, on any machine
    auto& m = openWithUndo();
    ASSERT_TRUE(m.pendingFeatureJobs().empty());
    ASSERT_TRUE(m.analysesInFlight().empty());
    m.mergeDuplicates(flac, {mp3, mp3b}, false);
    undoStep();
    ASSERT_EQ(m.tracks().size(), 3u);
    // The merge took the copies' features with their rows; the undo asks for them again.
    const std::string mp3Path = (music + "/Song.mp3").toStdString(), mp3bPath = (music + "/Song 2.mp3").toStdString();
    // Both jobs have started and are held at the gate, so the checks below see a fixed state until
    // it opens.
    ASSERT_TRUE(test::drainUntil([&] { return work->started().size() == 2; }));
    auto started = work->started();
    // Two jobs that run at once may start in either order. Sorted, "Song 2.mp3" comes first,
    // because a space sorts before a dot.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"features:" + mp3bPath, "features:" + mp3Path}));
    EXPECT_EQ(m.analysisTotal(), 2);
    work->analysisGate.open();
    ASSERT_TRUE(test::drainUntil([&] { return !m.analysisProgress().has_value(); }));
    for (std::int64_t id : {mp3, mp3b}) {
        auto features = repo->features(id);
        // Checks two things in turn: that the read succeeded, and that features were found for the
        // track.
        ASSERT_TRUE(features && *features) << id;
        EXPECT_EQ((*features)->count(), someFeatures().count());
    }
}

} // namespace

namespace {

using namespace qf;
using Outcome = LibraryViewModel::MergeOutcome;
using TrackID = LibraryViewModel::TrackID;

// The outcome tells a merge the store refused apart from one with nothing left to fold.
TEST_F(MergeTest, TheOutcomeSaysWhatHappened) {
    auto& m = openWithUndo();
    // The condition limits the refusal to the row of this one copy.
    failOn("DELETE", "tracks", "old.id = " + std::to_string(mp3));
    EXPECT_EQ(m.mergeDuplicates(flac, {mp3}, false), Outcome::failed);
    EXPECT_TRUE(m.message().value_or(QString()).startsWith(QStringLiteral("Couldn’t merge the duplicates: ")));
    EXPECT_EQ(m.tracks().size(), 3u);
    EXPECT_FALSE(undo.canUndo());
    stopFailing("DELETE", "tracks");
    // Cleared so that the later check for no message isn't misled by the failure above.
    m.message = std::nullopt;

    EXPECT_EQ(m.mergeDuplicates(flac, {mp3}, false), Outcome::merged);
    EXPECT_EQ(m.tracks().size(), 2u);
    ASSERT_TRUE(undo.canUndo());

    // The copy left already: nothing merged, no step, no message.
    const auto stepsBefore = undo.undoActionName();
    // The first copy was merged just before and 777 never existed, so nothing is left to fold,
    // even with the trash requested.
    EXPECT_EQ(m.mergeDuplicates(flac, {mp3, 777}, true), Outcome::nothingToMerge);
    EXPECT_EQ(undo.undoActionName(), stepsBefore);
    EXPECT_FALSE(m.message().has_value());
    // A keeper listed as its own copy is left out, which again leaves nothing to merge.
    EXPECT_EQ(m.mergeDuplicates(flac, {flac}, false), Outcome::nothingToMerge);
    EXPECT_EQ(m.mergeDuplicates(999, {mp3b}, false), Outcome::nothingToMerge) << "no keeper";
    // Still two tracks: without a keeper to take it over, the second MP3 must stay in the library.
    EXPECT_EQ(m.tracks().size(), 2u);
}

} // namespace
