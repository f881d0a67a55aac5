/*
 * Tests the UserDefaults settings store on real files, in a config folder apart from the user's
 * own. Values change in memory first and reach the disk through a delayed save on the main queue,
 * through sync, or when the store is destroyed. The tests move the queue's time with
 * MainQueue::advance rather than wait, and open a second store on the same path to play a restart.
 * They also cover unreadable files, folders that can't be written, a killed process and stores
 * without a file.
 */
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace qf;

namespace {

QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// A fresh file path in this process's own config folder.
QString freshPath(const char* name) {
    // Clears what an earlier run left under this name and creates the folder but not the file, so
    // a store opened there finds none. Tests that share a name would delete each other's files.
    const QString dir = configFolder() + QStringLiteral("/") + QString::fromLatin1(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/defaults.json");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE needs a function that returns void, so a failure can't be handed back to the
    // caller. It ends only this helper.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that can't be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList asideFiles(const QString& path) {
    // Gives bare file names, so a caller has to put the folder in front to open one. The pattern
    // fits only stores whose file is called defaults.json.
    return QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files);
}

} // namespace

TEST(UserDefaults, TestsRunInAConfigFolderOfTheirOwn) {
    const QString standard = UserDefaults::standardFilePath();
    EXPECT_TRUE(standard.endsWith(QStringLiteral("/Quillfen Pro/defaults.json")));
    // Without XDG_CONFIG_HOME the generic config folder is ~/.config, and the folders these tests
    // delete and rewrite would lie among the user's own.
    EXPECT_FALSE(standard.startsWith(QDir::homePath() + QStringLiteral("/.config")));
    EXPECT_TRUE(standard.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
}

// One row of the table below. write fills a fresh store, and check must hold both for that store
// and for a second one loaded from its file. check gets a const store, so the first pass can't
// prepare the second.
struct RoundTrip {
    const char* name;
    std::function<void(UserDefaults&)> write;
    std::function<void(const UserDefaults&)> check;
};

TEST(UserDefaults, ValuesReadBackTypedAfterRestartingTheStore) {
    const std::vector<RoundTrip> cases = {
        {"a true stays a Boolean", [](UserDefaults& d) { d.setBool("tour.completed", true); },
         [](const UserDefaults& d) { EXPECT_EQ(d.boolValue("tour.completed"), std::optional<bool>(true)); }},
        {"false is a Boolean, not a missing one", [](UserDefaults& d) { d.setBool("layout.beatGridVisible", false); },
         [](const UserDefaults& d) { EXPECT_EQ(d.boolValue("layout.beatGridVisible"), std::optional<bool>(false)); }},
        {"text is no Boolean", [](UserDefaults& d) { d.setString("layout.waveformsVisible", "no"); },
         [](const UserDefaults& d) {
             // A value of the wrong type reads as nothing rather than being converted, which
             // leaves the fallback to the caller.
             EXPECT_EQ(d.boolValue("layout.waveformsVisible"), std::nullopt);
             EXPECT_TRUE(d.boolValue("layout.waveformsVisible").value_or(true)); // "if it is a Boolean, else true"
             EXPECT_EQ(d.string("layout.waveformsVisible"), std::optional<QString>("no"));
         }},
        {"0.1 + 0.2 bit for bit", [](UserDefaults& d) { d.setDouble("analysis.bpmRangeLower", 0.1 + 0.2); },
         [](const UserDefaults& d) {
             // The sum is 0.30000000000000004, which takes 17 significant digits to write out. A
             // file format that kept fewer would give back a neighbouring double, and the memcmp
             // would catch it.
             const double v = d.doubleValue("analysis.bpmRangeLower");
             const double expected = 0.1 + 0.2;
             EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << v;
         }},
        {"a whole double", [](UserDefaults& d) { d.setDouble("deck0.loopLength", 4.0); },
         [](const UserDefaults& d) { EXPECT_EQ(d.doubleValue("deck0.loopLength"), 4.0); }},
        {"a missing double reads 0", [](UserDefaults&) {},
         [](const UserDefaults& d) {
             // doubleValue has no way to say "missing", so 0 may also be a stored value. Only
             // contains tells the two apart.
             EXPECT_EQ(d.doubleValue("deck1.loopLength"), 0.0);
             EXPECT_FALSE(d.contains("deck1.loopLength"));
         }},
        {"a Boolean is no double", [](UserDefaults& d) { d.setBool("x.flag", true); },
         [](const UserDefaults& d) { EXPECT_EQ(d.doubleValue("x.flag"), 0.0); }},
        {"a NaN reads 0", [](UserDefaults& d) { d.setDouble("x.nan", std::nan("")); },
         [](const UserDefaults& d) { EXPECT_EQ(d.doubleValue("x.nan"), 0.0); }},
        {"integers read as integers", [](UserDefaults& d) { d.setIntArray("fx.deck0.types", {2, 12, 9}); },
         [](const UserDefaults& d) {
             EXPECT_EQ(d.intArray("fx.deck0.types"), std::optional(std::vector<std::int64_t>{2, 12, 9}));
         }},
        {"an empty array", [](UserDefaults& d) { d.setIntArray("fx.deck1.types", {}); },
         [](const UserDefaults& d) { EXPECT_EQ(d.intArray("fx.deck1.types"), std::optional(std::vector<std::int64_t>{})); }},
        {"data never reads as a string, nor a string as data",
         [](UserDefaults& d) {
             // The bytes are themselves JSON text, so they also show that quotes and brackets come
             // back as content and not as part of the file's structure.
             d.setData("library.tableColumns", QByteArray("{\"columns\":[]}"));
             d.setString("library.watchFolder", "/srv/music");
         },
         [](const UserDefaults& d) {
             EXPECT_EQ(d.data("library.tableColumns"), std::optional<QByteArray>("{\"columns\":[]}"));
             EXPECT_EQ(d.string("library.tableColumns"), std::nullopt);
             EXPECT_EQ(d.data("library.watchFolder"), std::nullopt);
             EXPECT_EQ(d.string("library.watchFolder"), std::optional<QString>("/srv/music"));
         }},
        {"binary bytes survive", [](UserDefaults& d) { d.setData("x.bytes", QByteArray("\0\xff\n\"", 4)); },
         [](const UserDefaults& d) { EXPECT_EQ(d.data("x.bytes"), std::optional<QByteArray>(QByteArray("\0\xff\n\"", 4))); }},
        {"dots, colons, slashes and spaces make distinct keys",
         [](UserDefaults& d) {
             d.setBool("library.smartStarters:/srv/a b/library.sqlite", true);
             d.setString("a.b", "dot");
             d.setString("a/b", "slash");
         },
         [](const UserDefaults& d) {
             EXPECT_EQ(d.boolValue("library.smartStarters:/srv/a b/library.sqlite"), std::optional<bool>(true));
             EXPECT_EQ(d.string("a.b"), std::optional<QString>("dot"));
             EXPECT_EQ(d.string("a/b"), std::optional<QString>("slash"));
             // Separators in a key have no meaning: storing "a.b" and "a/b" creates no parent
             // called "a", nor does the part before a colon become a key.
             EXPECT_FALSE(d.contains("a"));
             EXPECT_FALSE(d.contains("library.smartStarters:"));
         }},
        {"unicode text", [](UserDefaults& d) { d.setString("audio.outputDevice", "Zentrope’s “Card” …"); },
         [](const UserDefaults& d) { EXPECT_EQ(d.string("audio.outputDevice"), std::optional<QString>("Zentrope’s “Card” …")); }},
        {"a removed key is gone",
         [](UserDefaults& d) {
             d.setBool("session.running", true);
             d.remove("session.running");
         },
         [](const UserDefaults& d) { EXPECT_FALSE(d.contains("session.running")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath("roundtrip");
        {
            // The inner scope destroys the first store before the second one opens the file. A
            // value that is right in memory but lost or retyped in the file fails only the second
            // check.
            UserDefaults d(path);
            c.write(d);
            c.check(d); // in memory, before any save
            EXPECT_TRUE(d.sync());
        }
        UserDefaults restarted(path);
        c.check(restarted);
    }
}

TEST(UserDefaults, MixedArraysAreNoIntegerArrays) {
    const QString path = freshPath("arrays");
    // Written by hand, as setIntArray takes nothing but integers. One wrong element spoils the
    // whole array: "mixed" is not cut down to 2 and 9, and 2.5 is not rounded.
    writeFile(path, R"({"mixed":[2,"x",9],"fraction":[1,2.5],"text":"2","nested":[[1]]})");
    UserDefaults d(path);
    EXPECT_EQ(d.intArray("mixed"), std::nullopt);
    EXPECT_EQ(d.intArray("fraction"), std::nullopt);
    EXPECT_EQ(d.intArray("text"), std::nullopt);
    EXPECT_EQ(d.intArray("nested"), std::nullopt);
    EXPECT_EQ(d.intArray("missing"), std::nullopt);
}

TEST(UserDefaults, SetsInOneTurnMakeOneWriteAboutHalfASecondLater) {
    const QString path = freshPath("coalesce");
    UserDefaults d(path);
    // The 1000 sets fall on 50 keys, 20 to each, and the last one wins: k49 is set to 49, 99 and
    // so on up to 999.
    for (int i = 0; i < 1000; ++i) d.setDouble(QStringLiteral("k") + QString::number(i % 50), i);
    EXPECT_EQ(d.saveCount(), 0);
    // Nothing is written at 0.4 s and one save is done by 0.6 s, which puts the delay between the
    // two.
    MainQueue::advance(0.4);
    EXPECT_EQ(d.saveCount(), 0);
    EXPECT_FALSE(QFile::exists(path));
    MainQueue::advance(0.2);
    EXPECT_EQ(d.saveCount(), 1);
    EXPECT_EQ(UserDefaults(path).doubleValue("k49"), 999.0);
    MainQueue::advance(5);
    EXPECT_EQ(d.saveCount(), 1); // nothing new to save
    // With nothing pending, sync reports success without writing the file again.
    EXPECT_TRUE(d.sync());
    EXPECT_EQ(d.saveCount(), 1);
}

TEST(UserDefaults, DestroyingTheStoreSavesWhatIsPending) {
    const QString path = freshPath("quit");
    {
        // The queue is not advanced and sync is not called, so only the destructor can bring the
        // value to disk.
        UserDefaults d(path);
        d.setString("bridges.selectedClip", "clip-1");
    }
    EXPECT_EQ(UserDefaults(path).string("bridges.selectedClip"), std::optional<QString>("clip-1"));
    MainQueue::advance(1); // the scheduled save of the gone store does nothing
}

TEST(UserDefaults, UnreadableFilesReadEmptyAndAreKeptAsideBeforeTheFirstSave) {
    // Five contents that are no JSON object. The array and the string are valid JSON of the wrong
    // kind, and the truncated text begins with a complete entry that must still not be picked up.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"truncated", QByteArray(R"({"tour.completed":true,"session.runn)")},
        {"an array", QByteArray("[1,2]")},
        {"a string", QByteArray("\"x\"")},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString path = freshPath("unreadable");
        writeFile(path, bytes);
        // Set up before the store, so that it catches what the store logs while loading and
        // saving.
        log::TestSink sink;
        {
            UserDefaults d(path);
            EXPECT_FALSE(d.contains("tour.completed"));
            EXPECT_EQ(readFile(path), bytes); // reading never rewrites
            d.setBool("tour.completed", true);
            EXPECT_TRUE(d.sync());
        }
        const QStringList aside = asideFiles(path);
        // One copy, although the store saved once and was then destroyed: the file is put aside at
        // the first save and not again.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + "/" + aside[0]), bytes);
        // The new file takes the old path, so the next start reads it normally.
        EXPECT_EQ(UserDefaults(path).boolValue("tour.completed"), std::optional<bool>(true));
        EXPECT_EQ(sink.containsPrefix("App", "The unreadable settings file was kept as "), true);
    }
}

TEST(UserDefaults, AMissingFileIsAnEmptyStoreAndNothingIsKeptAside) {
    const QString path = freshPath("missing");
    UserDefaults d(path);
    EXPECT_FALSE(d.contains("tour.completed"));
    d.setBool("tour.completed", false);
    EXPECT_TRUE(d.sync());
    EXPECT_TRUE(asideFiles(path).isEmpty());
}

int saveFailureLines(const log::TestSink& sink) {
    int n = 0;
    // The comparison counts as 0 or 1, so n is the number of lines with this beginning.
    for (const auto& line : sink.lines()) n += line.message.starts_with("Couldn’t save the settings");
    return n;
}

TEST(UserDefaults, AFailingSaveKeepsTheValuesLogsOnceAndSyncSaysSo) {
    // A file where the folder should be: fails for root too.
    const QString dir = QFileInfo(freshPath("blocked")).absolutePath();
    const QString blocker = dir + "/sub";
    writeFile(blocker, "x");
    log::TestSink sink;
    UserDefaults d(blocker + "/defaults.json");
    d.setBool("session.running", true);
    EXPECT_FALSE(d.sync());
    // Changes a value after a failed save, to show that the store goes on taking values and writes
    // them once it can.
    d.setDouble("deck0.loopLength", 8);
    MainQueue::advance(1); // the scheduled save fails too
    EXPECT_FALSE(d.sync());
    EXPECT_EQ(d.boolValue("session.running"), std::optional<bool>(true));
    // Three saves have failed by now, sync, the scheduled one and sync again, but only the first
    // may log.
    EXPECT_EQ(saveFailureLines(sink), 1);
    // With the blocking file gone the folder doesn't exist at all, so the store has to create it
    // before it can save.
    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(d.sync());
    EXPECT_EQ(UserDefaults(blocker + "/defaults.json").doubleValue("deck0.loopLength"), 8.0);
}

TEST(UserDefaults, AReadOnlyFolderFailsTheSave) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const QString path = freshPath("readonly");
    const QString dir = QFileInfo(path).absolutePath();
    // Without the write permission no file can be created in the folder. Read and execute stay, so
    // it can still be searched and the missing file is found missing.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    log::TestSink sink;
    UserDefaults d(path);
    d.setBool("session.running", true);
    EXPECT_FALSE(d.sync());
    EXPECT_EQ(saveFailureLines(sink), 1);
    // Restored so that the same store can save on its next try, and so that a later run can clear
    // the folder.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(d.sync());
}

TEST(UserDefaults, SyncedValueSurvivesSigkill) {
    const QString path = freshPath("sigkill");
    // The child reports over this pipe once sync has returned, so the kill can't come before the
    // save.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        UserDefaults d(path);
        d.setBool("session.running", true);
        const char ok = d.sync() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // Keeps the child from ever leaving this block. Otherwise the store's destructor would
        // save too and hide whether sync did, and the child would go on running the parent's
        // tests.
        for (;;) pause();
    }
    // With its own write end closed, the parent's read returns 0 if the child dies early, where it
    // would otherwise block for good.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that the signal ended the child, so no destructor or exit handler ran.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ok, '1');
    EXPECT_EQ(UserDefaults(path).boolValue("session.running"), std::optional<bool>(true));
}

TEST(UserDefaults, InMemoryStoreNeverWrites) {
    auto d = UserDefaults::inMemory();
    d->setBool("tour.completed", true);
    // Having no file counts as success, so code that checks sync works the same with such a store.
    EXPECT_TRUE(d->sync());
    MainQueue::advance(1);
    EXPECT_EQ(d->saveCount(), 0);
    EXPECT_TRUE(d->filePath().isEmpty());
    EXPECT_EQ(d->boolValue("tour.completed"), std::optional<bool>(true));
}

TEST(UserDefaults, StandardCanBeReplacedInTests) {
    auto d = UserDefaults::inMemory();
    // Passes a plain pointer and d keeps the ownership, so the override must be lifted with
    // nullptr before d is destroyed.
    UserDefaults::setStandardForTesting(d.get());
    UserDefaults::standard().setString("display.keyNotation", "musical");
    EXPECT_EQ(d->string("display.keyNotation"), std::optional<QString>("musical"));
    UserDefaults::setStandardForTesting(nullptr);
    EXPECT_NE(&UserDefaults::standard(), d.get());
    // Only the path is compared, so the standard file is not written here.
    EXPECT_EQ(UserDefaults::standard().filePath(), UserDefaults::standardFilePath());
}
