// The play history in the library model: logging, deleting, exporting and
// copying a night.
#include "LibraryCollectionsSupport.h"

#include "Core/Log.h"
#include "Desktop/RecordingServices.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QWidget>

#include <sys/stat.h>

namespace {

using namespace qf;
using test::CollectionsFixture;
using Value = SQLiteDatabase::Value;

const double night = 1780349405; // 2026-06-01T21:30:05Z

class HistoryTest : public CollectionsFixture {
protected:
    // Dereferences the look-up unchecked, so the id must be in the open model. It returns a copy,
    // so a test calls it again after a change to see the new play count or date.
    LibraryTrack row(std::int64_t id) { return *model->track(id); }
    // Sessions run newest first and plays within a session oldest first, so the front session's
    // last play is the latest one. It needs at least one logged play, and the tests read it before
    // logging the next.
    const PlayRecord& lastPlay() { return model->historySessions().front().plays.back(); }
};

TEST_F(HistoryTest, ARecordTakesTheShownTempoAndKey) {
    auto tagged = add("tagged", 100, "Tagged");
    auto bare = add("bare", 200, "Bare");
    // Its key tag becomes text that names no musical key. The record must then carry no key, while
    // the title and path are still filled in.
    auto odd = add("odd", 300, "Odd");
    set("tag_bpm = 124, tag_key = 'Am'", tagged.id);
    set("tag_key = 'xyz'", odd.id);
    auto& m = openWithUndo();
    m.logPlay(row(tagged.id), 1, dateFromSecondsSince1970(night));
    EXPECT_EQ(lastPlay().bpm, 124);
    // The tag spells the key "Am" and the expectation "A minor": both must parse to the same key,
    // so the record holds a parsed value and not the tag's text.
    EXPECT_EQ(lastPlay().key, MusicalKey::parse("A minor"));
    EXPECT_NE(m.historySessions().front().csv().find(",B,"), std::string::npos) << "deck index 1 is deck B";
    // One minute later is still the same night, so lastPlay() finds this record at the end of the
    // same session.
    m.logPlay(row(bare.id), 0, dateFromSecondsSince1970(night + 60));
    EXPECT_FALSE(lastPlay().bpm);
    EXPECT_FALSE(lastPlay().key);
    m.logPlay(row(odd.id), 0, dateFromSecondsSince1970(night + 120));
    EXPECT_FALSE(lastPlay().key);
    EXPECT_EQ(lastPlay().title, "Odd");
    EXPECT_EQ(lastPlay().path, "/music/odd.mp3");
    // Three plays were logged and none became an undo step.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(HistoryTest, APlayUpdatesTheRowAndGroupsNights) {
    auto t = add("song", 100);
    auto& m = openWithUndo();
    int changed = 0;
    // Counts the row notifications and checks that they name the played track. It is set before
    // the first play so that none is missed.
    m.onTrackChanged = [&](const LibraryTrack& track) {
        ++changed;
        EXPECT_EQ(track.id, t.id);
    };
    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(row(t.id).playCount, 1);
    EXPECT_EQ(row(t.id).lastPlayed, dateFromSecondsSince1970(night));

    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night + 10800)); // exactly 3 h: same night
    ASSERT_EQ(m.historySessions().size(), 1u);
    // The gap counts from the previous play: 21601 s after the first play, but 10801 s after the
    // second, one second over the three hours, so a new night begins.
    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night + 2 * 10800 + 1));
    ASSERT_EQ(m.historySessions().size(), 2u);
    // The new night comes first in the list, and its start is the time of its only play.
    EXPECT_EQ(m.historySessions().front().start(), dateFromSecondsSince1970(night + 2 * 10800 + 1));
    EXPECT_EQ(row(t.id).playCount, 3);
}

TEST_F(HistoryTest, AFailedLogIsOnlyLogged) {
    auto t = add("song", 100);
    PlayRecord earlier;
    earlier.trackID = t.id;
    earlier.playedAt = dateFromSecondsSince1970(night - 86400);
    // Stored before the model opens, so the model loads it as its one session.
    ASSERT_TRUE(repo->logPlay(earlier));
    auto& m = openWithUndo();
    ASSERT_EQ(m.historySessions().size(), 1u);
    PlayRecord behind = earlier; // stored behind the model's back: a regroup would show it
    // Two days before the other stored play, so it would form a session of its own. A second
    // session would show that the model had read the history again.
    behind.playedAt = dateFromSecondsSince1970(night - 3 * 86400);
    ASSERT_TRUE(m.repository().logPlay(behind));
    // Must come after the two direct inserts above, which would otherwise fail as well.
    failOn("INSERT", "history");
    int changed = 0;
    m.onTrackChanged = [&](const LibraryTrack&) { ++changed; };
    log::TestSink sink;
    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night));
    int errors = 0;
    for (const auto& line : sink.lines())
        if (line.category == "LibraryUI" && line.level == log::Level::Error) {
            ++errors;
            EXPECT_EQ(line.message, "Couldn’t log a play: Database error 19: injected failure");
        }
    EXPECT_EQ(errors, 1);
    // The failure goes to the log alone: no notice for the user, no regrouped history and no row
    // change.
    EXPECT_FALSE(m.message().has_value());
    EXPECT_EQ(m.historySessions().size(), 1u);
    EXPECT_EQ(changed, 0);
}

TEST_F(HistoryTest, DeletingANightDropsItsPlaysWithoutUndo) {
    auto t = add("song", 100);
    auto& m = openWithUndo();
    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night - 86400));
    m.logPlay(row(t.id), 0, dateFromSecondsSince1970(night));
    m.logPlay(row(t.id), 1, dateFromSecondsSince1970(night + 60));
    ASSERT_EQ(m.historySessions().size(), 2u);
    // The front session is the later night with two of the three plays, so the count drops from 3
    // to 1 and the last-played date falls back to the day before.
    m.deleteHistory(m.historySessions().front());
    ASSERT_EQ(m.historySessions().size(), 1u);
    EXPECT_EQ(row(t.id).playCount, 1);
    EXPECT_EQ(row(t.id).lastPlayed, dateFromSecondsSince1970(night - 86400));
    EXPECT_FALSE(undo.canUndo());
}

// Builds a session of one play that is not stored anywhere. Exporting and copying work from the
// session they are given, so these tests need no logged history.
PlaySession sessionAt(double start, std::string title = "Song") {
    PlayRecord p;
    p.playedAt = dateFromSecondsSince1970(start);
    p.title = std::move(title);
    p.artist = "DJ";
    p.deck = 1;
    return PlaySession{{p}};
}

TEST_F(HistoryTest, SuggestedNamesCarryTheUTCDateOfTheFirstPlay) {
    struct Case {
        const char* zone;
        double start;
        bool csv;
        const char* name;
    };
    // POSIX zone strings count the other way round: JST-9 is nine hours ahead of UTC. The second
    // start is 15:30 UTC on 1 June and the third 05:00 UTC on 2 June, so a name built from the
    // local date would be a day late in one case and a day early in the other.
    const Case cases[] = {
        {"UTC0", night, true, "Tracklist 2026-06-01.csv"},
        {"JST-9", 1780327800, false, "Tracklist 2026-06-01.txt"}, // 2026-06-02 00:30 in Tokyo
        {"PST8PDT,M3.2.0,M11.1.0", 1780376400, true, "Tracklist 2026-06-02.csv"}, // 2026-06-01 22:00 in Los Angeles
    };
    auto& m = openWithUndo();
    desktop::RecordingServices services;
    for (const auto& k : cases) {
        ::setenv("TZ", k.zone, 1);
        ::tzset();
        m.exportSession(sessionAt(k.start), k.csv);
        // One open request on each pass: the answer at the end of the loop has to clear it before
        // the next export.
        ASSERT_EQ(services.savePanel.calls.size(), 1u);
        const auto& request = services.savePanel.calls.front().request;
        EXPECT_EQ(request.suggestedName.toStdString(), k.name) << k.zone;
        EXPECT_EQ(request.nameFilters,
                  QStringList{k.csv ? "Comma-separated values (*.csv)" : "Plain text (*.txt)"});
        // An empty answer stands for a cancelled panel, so the loop leaves no files behind.
        services.savePanel.respond(std::nullopt);
    }
    // The zone belongs to the whole process, so it is pinned again before other tests run.
    test::pinLocaleAndZone();
    EXPECT_FALSE(m.message().has_value());
}

// Tells a replaced file from a rewritten one: renaming a new file over the old path changes the
// inode, writing into the old file keeps it. A failed stat gives -1.
std::int64_t inode(const QString& path) {
    struct stat s {};
    return ::stat(path.toLocal8Bit().constData(), &s) == 0 ? std::int64_t(s.st_ino) : -1;
}

// A file that can't be opened yields a marker text, so a failed read shows in the comparison and
// isn't taken for an empty file.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST_F(HistoryTest, ExportReplacesTheFileByRenamingIntoPlace) {
    auto& m = openWithUndo();
    desktop::RecordingServices services;
    const QString folder = QString::fromStdString(lib.folder.file("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/night.csv";
    {
        // The block closes the old file, flushing its text to disk, before the export replaces it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older export\n");
    }
    const auto before = inode(target);
    // The accent and the dash are outside ASCII, so comparing bytes also checks that the export is
    // written as UTF-8.
    const PlaySession session = sessionAt(night, "Café – Nuit");
    m.exportSession(session, true);
    services.savePanel.respond(target);
    EXPECT_EQ(read(target), QByteArray::fromStdString(session.csv()));
    EXPECT_NE(inode(target), before);
    // Hidden and system entries are listed too, so a temporary file left beside the target would
    // show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"night.csv"});
    EXPECT_FALSE(m.message().has_value());

    m.exportSession(session, false); // the tracklist, UTF-8 as well
    services.savePanel.respond(target);
    EXPECT_EQ(read(target), QByteArray::fromStdString(session.tracklist()));
}

TEST_F(HistoryTest, AnExportThatCannotBeWrittenSaysSoAndKeepsOldFiles) {
    auto& m = openWithUndo();
    desktop::RecordingServices services;
    const QString folder = QString::fromStdString(lib.folder.file("exports"));
    ASSERT_TRUE(QDir().mkpath(folder + "/taken"));
    m.exportSession(sessionAt(night), true);
    // The parent folder doesn't exist. The export has to report that and must not create the
    // folder.
    services.savePanel.respond(folder + "/missing/night.csv");
    ASSERT_TRUE(m.message().has_value());
    EXPECT_FALSE(QFileInfo::exists(folder + "/missing"));
    EXPECT_EQ(m.message()->toStdString(), "Couldn’t save the tracklist: No such file or directory");

    // Cleared so that the next check can't be met by the first failure's message.
    m.message = std::nullopt;
    m.exportSession(sessionAt(night), true);
    services.savePanel.respond(folder + "/taken");
    ASSERT_TRUE(m.message().has_value());
    EXPECT_TRUE(QFileInfo(folder + "/taken").isDir());
    EXPECT_EQ(m.message()->toStdString(), "Couldn’t save the tracklist: Filename refers to a directory");
    // The directory is still there and nothing else is: neither failed export left a partial or
    // temporary file.
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"taken"});
}

TEST_F(HistoryTest, ACancelledOrOrphanedPanelWritesNothing) {
    auto& m = openWithUndo();
    desktop::RecordingServices services;
    // An earlier notice makes it visible that cancelling neither clears nor replaces the message.
    m.message = QString("earlier notice");
    const QString target = QString::fromStdString(lib.folder.file("night.csv"));
    m.exportSession(sessionAt(night), true);
    services.savePanel.respond(std::nullopt);
    EXPECT_EQ(m.message(), QString("earlier notice"));
    EXPECT_FALSE(QFileInfo::exists(target));

    m.exportSession(sessionAt(night), true);
    // The model goes away while its panel is still open. The late answer must write nothing, and m
    // must not be used after this point.
    model.reset();
    services.savePanel.respond(target);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(HistoryTest, CopyPutsExactlyTheTracklistOnTheClipboard) {
    auto& m = openWithUndo();
    ASSERT_TRUE(QGuiApplication::clipboard());
    // Known text goes in first, so contents left by an earlier test can't pass for the copied
    // tracklist.
    QGuiApplication::clipboard()->setText("something else");
    const PlaySession session = sessionAt(night, "Café – Nuit");
    m.copyTracklist(session);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), session.tracklist());
}

} // namespace
