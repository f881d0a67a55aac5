// The Announcer model's local-model download and removal, its cloud key in
// an in-memory keyring with the voice checks against a loopback HTTP server,
// and the outside pages it opens (recorded).
#include "../support/DeckTestSupport.h"
#include "LocalHttpServer.h"

#include "Announcer/APIKeyStore.h"
#include "Announcer/Supertonic.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Secrets/SecretStore.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace announcer_keys {
namespace {

using namespace qf;
namespace fs = std::filesystem;
using announcer::SupertonicCatalog;

// The model in a temporary data folder, on a memory keyring, with the pages it
// opens recorded and the local model's unload counted.
struct KeysRig {
    // Tests that need a server pass its url; the others keep the loopback defaults. The services
    // capture this and read the members when called, so temporary may be filled in after the
    // lambda that returns it, as long as the model is built last.
    explicit KeysRig(std::string downloadBase = "http://127.0.0.1:9", std::string cloudBase = "http://127.0.0.1:9") {
        const fs::path data(folder.path().toStdString());
        fs::create_directories(data / "Drops");
        AnnouncerServices s;
        s.voices = [] { return std::vector<announcer::VoiceOption>{}; };
        s.temporaryDirectory = [this] { return temporary; };
        s.saveKey = [this](const std::string& key) {
            return announcer::APIKeyStore::save(key, announcer::APIKeyStore::service, keyring);
        };
        s.loadKey = [this] { return announcer::APIKeyStore::loadReportingStatus(announcer::APIKeyStore::service, keyring); };
        s.deleteKey = [this] { announcer::APIKeyStore::deleteKey(announcer::APIKeyStore::service, keyring); };
        // Counts the call and hands back a future that is already finished, so a removal never
        // waits for a real unload.
        s.unloadSupertonic = [this] {
            ++unloads;
            Promise<announcer::Result<void>> done;
            done.finish(announcer::Result<void>());
            return done.future();
        };
        s.openURL = [this](const QUrl& url) {
            // Recorded before accept decides, so a refused page is counted as well; with no accept
            // set, the answer is true.
            opened.push_back(url);
            return accept ? accept(url) : true;
        };
        s.supertonicDownloadBase = std::move(downloadBase);
        s.elevenLabsBaseURL = std::move(cloudBase);
        temporary = data / "tmp";
        model = std::make_unique<AnnouncerViewModel>(announcer::DropStore(data / "Drops"), std::move(s));
    }
    // The model is destroyed before the main queue is reset, while the keyring and the lists its
    // services use still exist.
    ~KeysRig() {
        model.reset();
        MainQueue::resetForTesting();
    }
    fs::path modelFolder() const { return model->supertonicStore.directory(); }
    // Every assignment as it happens (change announcements are coalesced).
    void record() {
        // Resets to no value are left out, so statuses and progress hold just the values that were
        // set.
        model->keyStatus.setRule([this] {
            if (model->keyStatus()) statuses.push_back(*model->keyStatus());
        });
        model->supertonicDownload.setRule([this] {
            if (model->supertonicDownload()) progress.push_back(*model->supertonicDownload());
        });
    }

    QTemporaryDir folder;
    fs::path temporary;
    secrets::MemorySecretStore keyring;
    int unloads = 0;
    std::vector<QUrl> opened;
    std::function<bool(const QUrl&)> accept;
    std::vector<QString> statuses;
    std::vector<double> progress;
    std::unique_ptr<AnnouncerViewModel> model;
};

void writeFile(const fs::path& path, std::size_t bytes) {
    // ofstream creates no folders, so the parents are made first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// The path the server sees for one model file: repository, revision, then the file's path within
// the model.
std::string hubPath(const std::string& file) {
    return "/" + std::string(SupertonicCatalog::repository) + "/resolve/" + std::string(SupertonicCatalog::revision) + "/" + file;
}

// A hub serving each file as a short body; the refused file answers 404, the stalled one hangs.
struct Hub {
    // Each setter takes one file name at a time and replaces the one before; an empty name turns
    // that fault off again.
    void refuse(std::string file) {
        const std::lock_guard lock(mutex);
        refused = std::move(file);
    }
    void stall(std::string file) {
        const std::lock_guard lock(mutex);
        stalled = std::move(file);
    }
    void cut(std::string file) {
        const std::lock_guard lock(mutex);
        broken = std::move(file);
    }
    std::mutex mutex;
    std::string refused, stalled, broken;
    // Declared last, so it is built after the names its handler reads and destroyed before them.
    // The hang is only described in the reply: the lock is released on return, so stall({}) can
    // lift it for later requests while one request still hangs.
    test::LocalHttpServer server{[this](const test::ServedRequest& r) {
        const std::lock_guard lock(mutex);
        if (!refused.empty() && r.path == hubPath(refused)) return test::ServerReply{404, {}, "missing"};
        if (!stalled.empty() && r.path == hubPath(stalled)) return test::ServerReply::misbehaving(test::ServerReply::Mode::hang);
        if (!broken.empty() && r.path == hubPath(broken)) {
            // The body has 100 bytes and the connection ends after 10, so the client sees a
            // transfer that stops short.
            auto reply = test::ServerReply::misbehaving(test::ServerReply::Mode::cut, std::string(100, 'm'));
            reply.cutAfter = 10;
            return reply;
        }
        return test::ServerReply::ok(std::string(10, 'm'));
    }};
};

const std::vector<announcer::SupertonicFile>& files() { return SupertonicCatalog::files(); }

// Task and progress must both be gone; a check of just one could pass while the other is still
// set.
bool idle(const AnnouncerViewModel& m) { return !m.downloadTask && !m.supertonicDownload(); }

TEST(AnnouncerDownload, AllPresentReportsUpToOneWithoutRequestsAndEndsInstalled) {
    Hub hub;
    KeysRig rig(hub.server.url());
    // 3 bytes each, while the hub would send 10: the files count as present by their existence,
    // not their size.
    for (const auto& f : files()) writeFile(rig.modelFolder() / f.path, 3);
    rig.record();
    rig.model->downloadSupertonic();
    // Read before any event is pumped: the call itself sets the progress to 0 and creates the
    // task.
    EXPECT_EQ(rig.model->supertonicDownload(), 0.0);
    ASSERT_TRUE(rig.model->downloadTask);
    ASSERT_TRUE(test::pumpUntil([&] { return idle(*rig.model); }, 20));
    EXPECT_EQ(hub.server.count(), 0u);
    EXPECT_TRUE(rig.model->supertonicInstalled());
    ASSERT_FALSE(rig.progress.empty());
    EXPECT_DOUBLE_EQ(rig.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(rig.progress.begin(), rig.progress.end()));
    EXPECT_FALSE(rig.model->errorMessage());
}

TEST(AnnouncerDownload, ARefusedFileEndsWithItsTextKeepsTheOthersAndTheNextFetchesOnlyIt) {
    Hub hub;
    // Files are fetched in catalog order, so a failure at index 2 leaves indexes 0 and 1 on disk.
    const std::string third = files()[2].path;
    hub.refuse(third);
    KeysRig rig(hub.server.url());
    rig.model->downloadSupertonic();
    ASSERT_TRUE(test::pumpUntil([&] { return idle(*rig.model); }, 20));
    EXPECT_EQ(rig.model->errorMessage(),
              QString::fromStdString("Couldn’t download the Supertonic model: HTTP 404 for " + third));
    EXPECT_TRUE(fs::exists(rig.modelFolder() / files()[0].path));
    EXPECT_TRUE(fs::exists(rig.modelFolder() / files()[1].path));
    EXPECT_FALSE(rig.model->supertonicInstalled());

    hub.refuse({});
    // The server's list keeps growing, so this count is also the index of the first request of the
    // second run.
    const std::size_t before = hub.server.count();
    rig.model->downloadSupertonic();
    ASSERT_TRUE(test::pumpUntil([&] { return idle(*rig.model); }, 20));
    const auto requests = hub.server.requests();
    // Two files are already there, so a catalog of n files needs n - 2 requests, beginning with
    // the refused one.
    ASSERT_EQ(requests.size() - before, files().size() - 2);
    EXPECT_EQ(requests[before].path, hubPath(third));
    EXPECT_TRUE(rig.model->supertonicInstalled());
}

TEST(AnnouncerDownload, AConnectionCutMidFileEndsWithAnErrorAndLeavesNoPartialFileInPlace) {
    Hub hub;
    hub.cut(files()[1].path);
    KeysRig rig(hub.server.url());
    rig.model->downloadSupertonic();
    ASSERT_TRUE(test::pumpUntil([&] { return idle(*rig.model); }, 20));
    ASSERT_TRUE(rig.model->errorMessage());
    EXPECT_FALSE(rig.model->errorMessage()->isEmpty());
    EXPECT_TRUE(fs::exists(rig.modelFolder() / files()[0].path));
    // The 10 bytes that did arrive must not stand under the final name, since a later run would
    // take the file as present and skip it.
    EXPECT_FALSE(fs::exists(rig.modelFolder() / files()[1].path));
    EXPECT_FALSE(rig.model->supertonicInstalled());
}

TEST(AnnouncerDownload, ASecondCallWhileOneRunsPublishesNothing) {
    Hub hub;
    // The first file hangs, so the first download is sure to be running at the second call.
    hub.stall(files()[0].path);
    KeysRig rig(hub.server.url());
    rig.model->downloadSupertonic();
    const auto serial = rig.model->downloadTask->serial;
    int changes = 0;
    QObject::connect(rig.model.get(), &ObservableObject::changed, [&] { ++changes; });
    rig.model->downloadSupertonic();
    EXPECT_EQ(changes, 0);
    // The same serial means the running task was kept, not replaced by a new one.
    EXPECT_EQ(rig.model->downloadTask->serial, serial);
    rig.model->cancelSupertonicDownload();
    // Waits for the cancelled download to report its end, so it is over before the rig and the hub
    // go.
    ASSERT_TRUE(test::pumpUntil([&] { return rig.model->errorMessage().has_value(); }, 20));
}

TEST(AnnouncerDownload, CancelClearsAtOnceThenTheCancelledTextArrivesAndANewDownloadFetchesOnlyTheMissing) {
    Hub hub;
    const std::string second = files()[1].path;
    hub.stall(second);
    KeysRig rig(hub.server.url());
    rig.model->downloadSupertonic();
    // The second request shows that file 1 is complete and file 2 is hanging, so the cancel lands
    // in the middle of a transfer.
    ASSERT_TRUE(test::pumpUntil([&] { return hub.server.count() >= 2; }, 20));
    rig.model->cancelSupertonicDownload();
    // No event is pumped in between: cancelling clears the task and the progress by itself, and
    // the text follows later.
    EXPECT_TRUE(idle(*rig.model));
    // A new download at once: its store call waits for the cancelled one.
    hub.stall({});
    rig.model->downloadSupertonic();
    // Identifies the new download, to tell whether the late end of the cancelled one clears or
    // replaces it.
    const auto serial = rig.model->downloadTask->serial;
    ASSERT_TRUE(test::pumpUntil([&] { return rig.model->errorMessage().has_value(); }, 20));
    EXPECT_FALSE(rig.model->errorMessage()->isEmpty());
    // The old end left the new download's state alone.
    ASSERT_TRUE(rig.model->downloadTask.has_value() || rig.model->supertonicInstalled());
    if (rig.model->downloadTask) {
        EXPECT_EQ(rig.model->downloadTask->serial, serial);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return idle(*rig.model); }, 20));
    EXPECT_TRUE(rig.model->supertonicInstalled());
    // File 1 once, file 2 twice (the stalled try and the new one), the rest once.
    const auto requests = hub.server.requests();
    EXPECT_EQ(requests.size(), files().size() + 1);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == hubPath(files()[0].path); }), 1);
}

TEST(AnnouncerDownload, RemoveUnloadsDeletesTheFolderAndLeavesNotInstalled) {
    KeysRig rig;
    for (const auto& f : files()) writeFile(rig.modelFolder() / f.path, 3);
    // Set by hand because the files were written behind the model's back; the wait below then sees
    // a real change from true to false.
    rig.model->supertonicInstalled = true;
    rig.model->removeSupertonic();
    ASSERT_TRUE(test::pumpUntil([&] { return !rig.model->supertonicInstalled(); }, 20));
    EXPECT_EQ(rig.unloads, 1);
    EXPECT_FALSE(fs::exists(rig.modelFolder()));
}

// ---------------------------------------------------------------- key

struct Cloud {
    // Read by the server's handler without a lock, so set it before the first request.
    std::function<int(const std::string& voiceID)> status = [](const std::string&) { return 200; };
    std::atomic<int> delayMs{0};
    test::LocalHttpServer server{[this](const test::ServedRequest& r) {
        if (const int d = delayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
        // The voice id is the last part of the path, so one function can answer differently for
        // each voice.
        const std::string id = r.path.substr(r.path.rfind('/') + 1);
        const int code = status(id);
        return test::ServerReply{code, {{"Content-Type", "application/json"}}, code == 200 ? "{}" : "{\"detail\":{\"message\":\"no\"}}"};
    }};
};

QString missingKeyText() {
    return QStringLiteral("Add your ElevenLabs API key first (Announcer ▸ ElevenLabs ▸ API Key…).");
}

TEST(AnnouncerKey, SaveTrimsStoresAndShowsCheckingThenBothVoicesReady) {
    // Made before the rig, so that it also sees what the model logs while it is built.
    log::TestSink sink;
    Cloud cloud;
    KeysRig rig("http://127.0.0.1:9", cloud.server.url());
    rig.record();
    rig.model->saveAPIKey(QStringLiteral(" sk_abc "));
    EXPECT_TRUE(rig.model->hasAPIKey());
    // Two texts are expected: one set as the check starts, one with both rows when it ends. No
    // half-finished text with a single row may come between.
    ASSERT_TRUE(test::pumpUntil([&] { return rig.statuses.size() >= 2; }, 20));
    EXPECT_EQ(rig.statuses, (std::vector<QString>{QStringLiteral("Checking…"), QStringLiteral("✓ Zorvik ready\n✓ Ilvana ready")}));
    EXPECT_EQ(announcer::APIKeyStore::load(announcer::APIKeyStore::service, rig.keyring), "sk_abc");
    EXPECT_EQ(cloud.server.count(), 2u);
    rig.model->removeAPIKey();
    // The key reached the keyring and the service, and nothing else.
    for (const auto& line : sink.lines()) EXPECT_EQ(line.message.find("sk_abc"), std::string::npos) << line.message;
    // The keyring lives in memory, so a copy of the key on disk would be one written somewhere
    // else.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(rig.folder.path().toStdString()))) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("sk_abc"), std::string::npos) << entry.path();
    }
}

TEST(AnnouncerKey, CheckRowsByTheServersAnswers) {
    const std::string zorvik = announcer::ElevenLabsCatalog::zorvik().id;
    struct Case {
        const char* name;
        std::function<int(const std::string&)> status;
        std::size_t requests;
        std::function<bool(const QString&)> expected;
    };
    // A 401 concerns the key itself, so the check stops after one request and shows one line. With
    // 402 for the second voice, the first is ready and the second gets its own row: two requests,
    // two lines.
    const std::vector<Case> cases{
        {"first voice 401", [](const std::string&) { return 401; }, 1,
         [](const QString& s) { return s.startsWith(QStringLiteral("ElevenLabs rejected the API key.")) && !s.contains(u'\n'); }},
        {"Ilvana 402", [zorvik](const std::string& id) { return id == zorvik ? 200 : 402; }, 2,
         [](const QString& s) { return s.startsWith(QStringLiteral("✓ Zorvik ready\n✗ Ilvana: ")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloud cloud;
        cloud.status = c.status;
        KeysRig rig("http://127.0.0.1:9", cloud.server.url());
        // Put straight into the keyring, past saveAPIKey, so hasAPIKey stays false and the test
        // has to read the key itself.
        rig.keyring.put(std::string(announcer::APIKeyStore::service), std::string(announcer::APIKeyStore::account), "sk_abc");
        rig.record();
        rig.model->testAPIKey();
        ASSERT_TRUE(test::pumpUntil([&] { return rig.statuses.size() >= 2; }, 20));
        EXPECT_EQ(rig.statuses.front(), QStringLiteral("Checking…"));
        EXPECT_TRUE(c.expected(rig.statuses.back())) << rig.statuses.back().toStdString();
        EXPECT_EQ(cloud.server.count(), c.requests);
        EXPECT_FALSE(rig.model->hasAPIKey()); // a test does not change it
    }
}

TEST(AnnouncerKey, MissingBlankRefusedAndRemovedKeys) {
    // Shared by all four rigs, so the count at the end is the sum of their requests.
    Cloud cloud;
    {
        KeysRig rig("http://127.0.0.1:9", cloud.server.url());
        rig.model->testAPIKey();
        EXPECT_EQ(rig.model->keyStatus(), missingKeyText());
    }
    {
        KeysRig rig("http://127.0.0.1:9", cloud.server.url());
        rig.keyring.put(std::string(announcer::APIKeyStore::service), std::string(announcer::APIKeyStore::account), "old");
        // With the flag true and a key stored, the blank save has something to undo: it deletes
        // the old key and clears the flag.
        rig.model->hasAPIKey = true;
        rig.model->saveAPIKey(QStringLiteral("   "));
        EXPECT_EQ(rig.model->keyStatus(), missingKeyText());
        EXPECT_FALSE(rig.model->hasAPIKey());
        EXPECT_EQ(rig.keyring.size(), 0u);
    }
    {
        KeysRig rig("http://127.0.0.1:9", cloud.server.url());
        // Saving now fails: the status tells of it, the flag stays false, and no check is sent.
        rig.keyring.failWith(secrets::kNoKeyring, "No keyring is running on this desktop.");
        rig.model->saveAPIKey(QStringLiteral("sk_abc"));
        ASSERT_TRUE(rig.model->keyStatus());
        EXPECT_TRUE(rig.model->keyStatus()->startsWith(QStringLiteral("Couldn’t save the key to the keyring (")));
        EXPECT_FALSE(rig.model->hasAPIKey());
    }
    {
        KeysRig rig("http://127.0.0.1:9", cloud.server.url());
        rig.model->saveAPIKey(QStringLiteral("sk_abc"));
        rig.model->removeAPIKey();
        EXPECT_EQ(rig.model->keyStatus(), QStringLiteral("Key removed from the keyring."));
        EXPECT_FALSE(rig.model->hasAPIKey());
        EXPECT_EQ(rig.keyring.size(), 0u);
        // The save has started a check that the removal does not stop; its result later replaces
        // the removed text. Waiting for it also lets both requests arrive before they are counted.
        ASSERT_TRUE(test::pumpUntil([&] { return rig.model->keyStatus() != QStringLiteral("Key removed from the keyring."); }, 20));
    }
    EXPECT_EQ(cloud.server.count(), 2u); // only the last rig's test reached the server
}

TEST(AnnouncerKey, AFreshModelOverAStoredKeyStartsWithoutOneButATestFindsIt) {
    Cloud cloud;
    KeysRig rig("http://127.0.0.1:9", cloud.server.url());
    rig.keyring.put(std::string(announcer::APIKeyStore::service), std::string(announcer::APIKeyStore::account), "sk_abc");
    // The model does not take up a stored key when it is built; the key is found once a test asks
    // for it.
    EXPECT_FALSE(rig.model->hasAPIKey());
    rig.model->testAPIKey();
    EXPECT_EQ(rig.model->keyStatus(), QStringLiteral("Checking…"));
    ASSERT_TRUE(test::pumpUntil([&] { return rig.model->keyStatus() != QStringLiteral("Checking…"); }, 20));
    EXPECT_EQ(rig.model->keyStatus(), QStringLiteral("✓ Zorvik ready\n✓ Ilvana ready"));
    // The key is never a value of the model's properties.
    for (const auto& status : rig.statuses) EXPECT_FALSE(status.contains(QStringLiteral("sk_abc")));
}

// ---------------------------------------------------------------- pages

TEST(AnnouncerPages, KeyAndVoicePages) {
    KeysRig rig;
    rig.model->openAPIKeyPage();
    const auto& zorvik = announcer::ElevenLabsCatalog::zorvik();
    rig.model->openVoicePage(zorvik);
    ASSERT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.opened[0], QUrl(QStringLiteral("https://elevenlabs.io/app/settings/api-keys")));
    EXPECT_EQ(rig.opened[1], QUrl(QString::fromStdString(zorvik.pageURL())));
}

TEST(AnnouncerPages, VoiceSettingsOpenTheHelpPageOrFallBackToTheOnlineList) {
    const QUrl online(QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/languages.md"));
    {
        KeysRig rig;
        rig.model->openVoiceSettings();
        // The page is written to the temporary folder and opened from there; one opening means the
        // online list was not needed.
        ASSERT_EQ(rig.opened.size(), 1u);
        ASSERT_TRUE(rig.opened[0].isLocalFile());
        const QString path = rig.opened[0].toLocalFile();
        EXPECT_TRUE(path.startsWith(QString::fromStdString(rig.temporary.string()) + u'/'));
        QFile page(path);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains("espeak-ng-data"));
    }
    {
        KeysRig rig;
        // Refuses local files only, so the help page is tried first and the online list second:
        // two entries.
        rig.accept = [](const QUrl& u) { return !u.isLocalFile(); };
        rig.model->openVoiceSettings();
        ASSERT_EQ(rig.opened.size(), 2u);
        EXPECT_EQ(rig.opened[1], online);
    }
    {
        KeysRig rig;
        // With no place to write the page, no local opening is tried, so the online list is the
        // single entry.
        writeFile(rig.temporary, 1); // the folder is a file
        rig.model->openVoiceSettings();
        ASSERT_EQ(rig.opened.size(), 1u);
        EXPECT_EQ(rig.opened[0], online);
    }
}

} // namespace
} // namespace announcer_keys
