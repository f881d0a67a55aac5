// The sampler in the hub: made in the data folder on the engine's voices,
// linked back for its tempo deck, the starter pads of a first start (from a
// given list, and from the Announcer's saved drops), the tick and the
// pending save at quit.
#include "AppTestSupport.h"
#include "ControllerManagerAccess.h"
#include "../../Analysis/PipelineFixtures.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/DropStore.h"
#include "Core/Log.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/Sampler/SamplerBank.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <filesystem>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Writes `count` short WAV files and lists them as saved drops; file numbers start at 0 and names
// at 1, so drop0.wav is "Drop 1". Tests declare the rig before the harness, so the folder object
// outlives the app that reads from it.
struct DropsRig {
    TempDir drops{"qf-drops"};
    SavedDrops saved;

    explicit DropsRig(int count) {
        saved.directory = QString::fromStdString(drops.path().string());
        for (int i = 0; i < count; ++i) {
            const std::string file = "drop" + std::to_string(i) + ".wav";
            writeWav(drops / file, clickPcm(0.4));
            saved.drops.push_back({QString::fromStdString(file), QStringLiteral("Drop %1").arg(i + 1)});
        }
    }
    // Must run before build(), which is when the app gets its services. The tempo estimate is
    // replaced by one that finds nothing, so loading a pad needs no analysis.
    void install(AppHarness& h) {
        // The init capture copies the list into the lambda; naming the member alone would capture
        // the rig's `this`.
        h.extraServices = [saved = saved](AppModel::Services& s) {
            s.savedDrops = [saved] { return saved; };
            s.sampler.estimateTempo = [](const std::string&) { return std::optional<double>(); };
        };
    }
};

// Pads load in the background, so a test has to pump here before it looks at them.
bool settled(AppModel& app) {
    return pumpUntil([&] { return app.sampler().loading().empty(); });
}

TEST(AppSampler, AFirstStartLoadsTheFirstFourSavedDrops) {
    // The two counts lie on either side of the four starter pads: 2 drops fill pads 0 and 1, while
    // 6 fill pads 0 to 3 and leave "Drop 5" and "Drop 6" out.
    for (int count : {2, 6}) {
        SCOPED_TRACE(count);
        DropsRig drops(count);
        AppHarness h;
        drops.install(h);
        auto& app = h.build();
        ASSERT_TRUE(settled(app));
        const auto& pads = app.sampler().pads();
        const int loaded = std::min(count, 4);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            if (i < loaded) {
                EXPECT_EQ(pads[std::size_t(i)].name, QStringLiteral("Drop %1").arg(i + 1));
                EXPECT_TRUE(pads[std::size_t(i)].fileName);
            } else {
                EXPECT_EQ(pads[std::size_t(i)], SamplerPad::empty(i, i));
            }
        }
        // No quit has happened yet, so the starter pads were already saved during the start.
        const QString bank = QDir(h.folderPath()).filePath(QStringLiteral("Sampler/bank.json"));
        EXPECT_TRUE(QFileInfo::exists(bank));
        EXPECT_EQ(app.sampler().directory(), QDir(h.folderPath()).filePath(QStringLiteral("Sampler")));
        EXPECT_TRUE(app.engine().sampler().isLoaded(0));
    }
}

TEST(AppSampler, AFirstStartLoadsTheAnnouncersSavedDrops) {
    AppHarness h;
    {
        // Two drops saved in an earlier run; the newest is listed first.
        announcer::DropStore store(fs::path(h.folderPath().toStdString()) / "Drops");
        // The order of adding is what makes "Newest" the newer one, and so the one expected on pad
        // 0.
        for (const char* name : {"Older", "Newest"}) {
            auto buffer = announcer::AudioBuffers::make(22050);
            ASSERT_TRUE(buffer);
            std::fill_n((*buffer)->floatChannel(0), 22050, 0.25f);
            ASSERT_TRUE(store.add(**buffer, name, announcer::DropRecipe()));
        }
    }
    // savedDrops is left alone here, so the list has to come through the app's own announcer.
    h.extraServices = [](AppModel::Services& s) {
        s.sampler.estimateTempo = [](const std::string&) { return std::optional<double>(); };
    };
    auto& app = h.build();
    ASSERT_TRUE(settled(app));
    ASSERT_EQ(app.announcer().drops().size(), 2u);
    EXPECT_EQ(app.announcer().store.directory(), fs::path(h.folderPath().toStdString()) / "Drops");
    // The link between the announcer's store and the pads, checked by itself so that a failure
    // shows which side lost the order.
    const SavedDrops saved = app.savedDrops();
    ASSERT_EQ(saved.drops.size(), 2u);
    EXPECT_EQ(saved.drops[0].name, QStringLiteral("Newest"));
    const auto& pads = app.sampler().pads();
    EXPECT_EQ(pads[0].name, QStringLiteral("Newest"));
    EXPECT_EQ(pads[1].name, QStringLiteral("Older"));
    EXPECT_TRUE(pads[0].fileName && pads[1].fileName);
    EXPECT_TRUE(pads[2].isEmpty());
    EXPECT_TRUE(app.engine().sampler().isLoaded(1));
}

TEST(AppSampler, NoStarterPadsWithABankOrInDeveloperMode) {
    struct Row {
        const char* what;
        bool bank;
        QStringList extra;
    };
    // Two drops are on offer in each row, so empty pads mean they were held back and not that
    // there was nothing to load.
    for (const Row& row : {Row{"a bank", true, {}}, Row{"--bench", false, {QStringLiteral("--bench")}},
                           Row{"--snapshot", false, {QStringLiteral("--snapshot")}}}) {
        SCOPED_TRACE(row.what);
        DropsRig drops(2);
        AppHarness::Options options;
        // A bank must exist before the app starts, so the data folder is made here and passed as
        // --library. Declared before the harness, it also outlives it.
        QTemporaryDir data;
        options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), data.path()} + row.extra;
        AppHarness h(options);
        if (row.bank) {
            QDir(data.path()).mkpath(QStringLiteral("Sampler"));
            // The file closes at the end of this block, which puts the bytes on disk before
            // build() reads them. The default bank has only empty pads, and its mere presence is
            // enough to stop the starter pads.
            QFile f(QDir(data.path()).filePath(QStringLiteral("Sampler/bank.json")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(SamplerBank::defaults().toJson()->c_str());
        }
        drops.install(h);
        auto& app = h.build();
        ASSERT_TRUE(settled(app));
        for (const auto& pad : app.sampler().pads()) EXPECT_TRUE(pad.isEmpty());
    }
}

TEST(AppSampler, FollowsTheHubsDecksAndWritesAPendingSaveAtQuit) {
    AppHarness h;
    auto& app = h.build();
    app.deckA().track = trackRecord(1, 120.0, std::nullopt, 0.0);
    h.fakes[0]->loadTrack(300);
    app.deckA().isPlaying = true;
    EXPECT_EQ(app.sampler().tempoDeck(), &app.deckA());
    // Both decks play from here on, so the crossfader at B's end makes the choice.
    app.crossfader = 1;
    app.deckB().track = trackRecord(2, 126.0, std::nullopt, 0.0);
    h.fakes[1]->loadTrack(300);
    app.deckB().isPlaying = true;
    EXPECT_EQ(app.sampler().tempoDeck(), &app.deckB());
    // The crossfader is still at 1, so an explicit master deck wins over it.
    app.masterDeckIndex = std::optional<int>(0);
    EXPECT_EQ(app.sampler().tempoDeck(), &app.deckA());

    // A save that failed is written at quit.
    const fs::path bank = fs::path(h.folderPath().toStdString()) / "Sampler" / "bank.json";
    // A folder standing at the bank file's path makes the save fail, which leaves the rename
    // pending.
    fs::create_directories(bank);
    log::TestSink sink;
    app.sampler().rename(0, QStringLiteral("Late"));
    EXPECT_TRUE(app.sampler().isDirty());
    // The folder is empty, so a plain remove frees the path for the save at quit.
    fs::remove(bank);
    app.quitCleanly();
    ASSERT_TRUE(fs::is_regular_file(bank));
    const QByteArray bytes = fileBytes(QString::fromStdString(bank.string()));
    const auto read = SamplerBank::fromJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pads[0].name, QStringLiteral("Late"));
}

TEST(AppSampler, ControllerPadButtonsTriggerAndStopPads) {
    DropsRig drops(1);
    AppHarness h;
    drops.install(h);
    auto& app = h.build();
    ASSERT_TRUE(settled(app));
    // A looping pad does not run out by itself, so when it falls silent the event caused it.
    app.sampler().setMode(0, SamplerPad::Mode::loop);
    auto& hub = app.controllers();
    ControllerManagerAccess::apply(hub, ControllerEvent{ControllerEvent::Sampler{0}});
    // The view model's set and the engine are checked separately, as either could change without
    // the other.
    EXPECT_EQ(app.sampler().playing(), std::set<int>{0});
    EXPECT_TRUE(app.engine().sampler().isPlaying(0));
    ControllerManagerAccess::apply(hub, ControllerEvent{ControllerEvent::SamplerStop{0}});
    EXPECT_TRUE(app.sampler().playing().empty());
    // From silence, the first press starts the pad and the second stops it.
    ControllerManagerAccess::apply(hub, ControllerEvent{ControllerEvent::Sampler{0}});
    ControllerManagerAccess::apply(hub, ControllerEvent{ControllerEvent::Sampler{0}}); // a LOOP pad toggles
    EXPECT_TRUE(app.sampler().playing().empty());
    ControllerManagerAccess::apply(hub, ControllerEvent{ControllerEvent::Sampler{5}}); // an empty pad
    EXPECT_TRUE(app.sampler().playing().empty());
}

} // namespace
} // namespace qf::test
