// Launch arguments: the parsed value, and what the app model does with it
// at the end of its construction (on the hub's fakes).
#include "AppTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "Core/MainQueue.h"
#include "Core/Process.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

// An option's value is whatever item follows its first exact match, even one that looks like an
// option: with --load --tab nexttrack, --load gets "--tab", while --tab still gets "nexttrack". An
// empty value reads as none and isn't skipped for a later one, so --library "" --library /x gives
// nothing rather than /x.
TEST(LaunchArgumentValues, ExactWholeItemsAndTheFirstOccurrence) {
    struct Case {
        QStringList args;
        const char16_t* name;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {{"--load", "a.mp3", "--load", "b.mp3"}, u"--load", "a.mp3"},
        {{"--load"}, u"--load", std::nullopt},
        {{"--LOAD", "a.mp3"}, u"--load", std::nullopt},
        {{"--load=a.mp3"}, u"--load", std::nullopt},
        {{"--load", "--tab", "nexttrack"}, u"--load", "--tab"},
        {{"--load", "--tab", "nexttrack"}, u"--tab", "nexttrack"},
        {{}, u"--library", std::nullopt},
        {{"--load", ""}, u"--load", std::nullopt},
        {{"--library", "", "--library", "/x"}, u"--library", std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows are const, so a copy takes the program name that stands first in a real
        // argument list.
        QStringList list = c.args;
        list.prepend("quillfen");
        EXPECT_EQ(LaunchArguments::parse(list).value(c.name), c.value) << list.join(' ').toStdString();
    }
    // A flag is found after a stray item too, but only as a whole item: "--demo-sets" contains the
    // name and still doesn't count.
    EXPECT_TRUE(LaunchArguments::parse({"quillfen", "x", "--demo-set"}).has(u"--demo-set"));
    EXPECT_FALSE(LaunchArguments::parse({"quillfen", "--demo-sets"}).has(u"--demo-set"));
}

// Case is ignored, and spaces are dropped from the tab's title but not from the argument. That is
// why "nexttrack" matches while "Next Track", the title as written, does not.
TEST(LaunchArgumentValues, TabsMatchTheirTitlesWithoutSpaces) {
    EXPECT_EQ(BrowserTabs::matchingArgument(u"nexttrack"), BrowserTab::nextTrack);
    EXPECT_EQ(BrowserTabs::matchingArgument(u"BPMGroups"), BrowserTab::groups);
    EXPECT_EQ(BrowserTabs::matchingArgument(u"SAMPLER"), BrowserTab::sampler);
    EXPECT_EQ(BrowserTabs::matchingArgument(u"Next Track"), std::nullopt);
    EXPECT_EQ(BrowserTabs::matchingArgument(u""), std::nullopt);
}

// The --library argument needs the harness's own folder, so h has to exist before the list can be
// written. The options are therefore assigned in the constructor body, and build() must come after
// them.
struct LaunchRig {
    AppHarness h;
    explicit LaunchRig(const QStringList& more) {
        AppHarness::Options options;
        QStringList args{"quillfen", "--library", h.folderPath()};
        args += more;
        options.arguments = args;
        h.options = options;
    }
    AppModel& build() { return h.build(); }
};

// The tab is read straight after build() with no event processing between, so a choice that was
// merely queued would fail here. A missing or unmatched value leaves the library tab.
TEST(LaunchArguments, TheTabIsChosenBeforeAnyEventRuns) {
    struct Case {
        QStringList args;
        BrowserTab tab;
    };
    const Case cases[] = {
        {{"--tab", "nexttrack"}, BrowserTab::nextTrack},
        {{"--tab", "BPMGroups"}, BrowserTab::groups},
        {{"--tab", "Next Track"}, BrowserTab::library},
        {{"--tab"}, BrowserTab::library},
    };
    for (const Case& c : cases) {
        LaunchRig r(c.args);
        EXPECT_EQ(r.build().browserTab(), c.tab) << c.args.join(' ').toStdString();
    }
}

// Stands in for the three import hooks of the model and records each call. The lambdas hold a
// pointer to the log, so it must stay in place and alive for as long as the model may call them.
struct ImportLog {
    std::vector<QUrl> imported;
    std::vector<QString> created;
    std::vector<AppModel::LaunchImport::IDs> appended;
    bool createFails = false;

    // Call this after build() and before events are processed, or the queued import runs without
    // these hooks. The import hook calls done before it returns, so creating and filling the set
    // happen inside that same call.
    void attach(AppModel& app, AppModel::LaunchImport::IDs returned) {
        app.launchImport.importFiles = [this, returned](const QUrl& folder, auto done) {
            imported.push_back(folder);
            done(returned);
        };
        // Any id would do for the 7, since appendToSet receives only track ids. No id stands for a
        // set that couldn't be made.
        app.launchImport.createSet = [this](const QString& name) -> std::optional<std::int64_t> {
            created.push_back(name);
            if (createFails) return std::nullopt;
            return 7;
        };
        app.launchImport.appendToSet = [this](const AppModel::LaunchImport::IDs& ids) { appended.push_back(ids); };
    }
};

TEST(LaunchArguments, AnImportRunsAfterTheConstructorAndBuildsTheDemoSet) {
    LaunchRig r({"--import", "music", "--demo-set"});
    auto& app = r.build();
    ImportLog log;
    log.attach(app, {3, 1, 2});
    EXPECT_TRUE(log.imported.empty()); // queued, not yet run
    QCoreApplication::processEvents();
    ASSERT_EQ(log.imported.size(), 1u);
    // A relative path is resolved against the current directory before it becomes a file URL.
    EXPECT_EQ(log.imported[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("music")));
    EXPECT_EQ(log.created, std::vector<QString>{"Demo Set"});
    ASSERT_EQ(log.appended.size(), 1u);
    // The ids are deliberately unsorted, so a set built in any order but the importer's fails.
    EXPECT_EQ(log.appended[0], (AppModel::LaunchImport::IDs{3, 1, 2}));

    // Nothing imported still makes the (empty) set.
    ImportLog empty;
    // Attaching again replaces the first log's hooks. The direct call below needs no event loop,
    // because nothing in it is queued.
    empty.attach(app, {});
    app.importAtLaunch(QUrl::fromLocalFile("/nowhere"), true);
    EXPECT_EQ(empty.created.size(), 1u);
    // The expected value is one call with an empty list, which differs from no call at all.
    EXPECT_EQ(empty.appended, std::vector<AppModel::LaunchImport::IDs>{{}});
}

TEST(LaunchArguments, NoSetWithoutTheFlagAndNothingAppendedToASetNeverMade) {
    {
        LaunchRig r({"--import", "music"});
        auto& app = r.build();
        ImportLog log;
        log.attach(app, {1});
        QCoreApplication::processEvents();
        EXPECT_EQ(log.imported.size(), 1u);
        EXPECT_TRUE(log.created.empty());
    }
    {
        // The demo set depends on an import: the flag alone creates nothing.
        LaunchRig r({"--demo-set"});
        auto& app = r.build();
        ImportLog log;
        log.attach(app, {1});
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.imported.empty());
        EXPECT_TRUE(log.created.empty());
    }
    {
        // When createSet gives no id the chain stops there, although the import did return a
        // track.
        LaunchRig r({"--import", "music", "--demo-set"});
        auto& app = r.build();
        ImportLog log;
        log.createFails = true;
        log.attach(app, {1});
        QCoreApplication::processEvents();
        EXPECT_EQ(log.created.size(), 1u);
        EXPECT_TRUE(log.appended.empty());
    }
}

// The value is a plain path, not a URL or shell word: %20 isn't decoded, # and ? don't start a
// fragment or query, and ~ isn't expanded. Building the URL by parsing the text would break the
// first two rows.
TEST(LaunchArguments, PathsAreTakenLiterally) {
    struct Case {
        const char* value;
        QString file;
    };
    const Case cases[] = {
        {"a%20b", QDir::current().absoluteFilePath("a%20b")},
        {"#1?", QDir::current().absoluteFilePath("#1?")},
        {"~/x", QDir::current().absoluteFilePath("~/x")},
        {"/abs/d", "/abs/d"},
    };
    for (const Case& c : cases) {
        LaunchRig r({"--import", c.value});
        auto& app = r.build();
        ImportLog log;
        log.attach(app, {});
        QCoreApplication::processEvents();
        ASSERT_EQ(log.imported.size(), 1u) << c.value;
        EXPECT_EQ(log.imported[0].toLocalFile(), c.file) << c.value;
    }
}

// "--import ''" imports nothing, and "--load" of a folder named like audio
// says it is no audio file instead of importing the folder.
TEST(LaunchArguments, AnEmptyImportAndAFolderToLoadImportNothing) {
    {
        LaunchRig r({"--import", ""});
        auto& app = r.build();
        ImportLog log;
        log.attach(app, {});
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.imported.empty());
    }
    qf::TempDir dir("qf-launch-folder");
    const auto folder = dir / "x.mp3";
    std::filesystem::create_directories(folder);
    // With a real WAV inside, importing the folder by mistake would add a track and fail the last
    // check.
    writeWav(folder / "inside.wav", sinePcm(4410));
    LaunchRig r({"--load", QString::fromStdString(folder.string())});
    auto& app = r.build();
    ImportLog log;
    log.attach(app, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(app.deck(0).errorMessage(),
              "“x.mp3” isn’t a supported audio file. Quillfen Pro plays MP3, AAC/M4A, WAV, AIFF and FLAC.");
    EXPECT_TRUE(log.imported.empty());
    // Gives any import that was started by mistake the chance to deliver its rows before the
    // library is checked.
    for (int i = 0; i < 20; ++i) qf::MainQueue::drain();
    EXPECT_TRUE(app.library().tracks().empty());
}

// Both actions are still queued when the model goes. Nothing is left to inspect afterwards, so the
// test passes by getting through processEvents() without a crash.
TEST(LaunchArguments, QueuedWorkIsDroppedWithTheModel) {
    LaunchRig r({"--import", "music", "--load", "a.mp3"});
    r.build();
    r.h.model.reset();
    QCoreApplication::processEvents(); // must not touch the deleted model
    SUCCEED();
}

// A construction step added after this one fails the test, which keeps launch arguments acting on
// a model whose other steps have run.
TEST(LaunchArguments, TheLastStepHandlesThem) {
    const auto& steps = AppModel::constructionSteps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().name, "launchArguments");
    EXPECT_TRUE(steps.back().built);
}

} // namespace
