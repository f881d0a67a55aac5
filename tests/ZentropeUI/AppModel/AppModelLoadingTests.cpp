// Loading and importing through the app model: the hub on fakes (AppHarness,
// with FakeDecks behind its deck models, so a test sets what plays) and
// generated WAV files that decode for real.
#include "AppTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace qf;
using namespace qf::test;

namespace {

// app and fakes refer into h, and members are initialised in the order they are declared, so h has
// to stay first. The model is already built when a test gets its rig.
struct AppRig {
    AppHarness h;
    TempDir music{"qf-app-music"};
    AppModel* app = &h.build();
    std::vector<std::shared_ptr<FakeDeck>>& fakes = h.fakes;

    DeckViewModel& deck(int i) { return app->deck(i); }
    LibraryViewModel& library() { return app->library(); }
    // Sets the fake deck and the deck model's published flag together, so that both sides agree. A
    // test that stops a deck must clear both as well.
    void play(int i) {
        fakes[std::size_t(i)]->playing = true;
        deck(i).isPlaying = true;
    }
    // A 1 s stereo WAV in the music folder.
    QUrl wav(const std::string& name) {
        const auto path = music / name;
        writeWav(path, sinePcm(44100));
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    QUrl textFile(const std::string& name, const std::string& text = "not audio") {
        const auto path = music / name;
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the URL is handed out.
        std::ofstream(path) << text;
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    // A file already in the library.
    LibraryTrack stored(const std::string& name) {
        const QUrl url = wav(name);
        auto t = library().repository().insert(url.toLocalFile().toStdString(), ImportedMetadata(name), libraryNow());
        EXPECT_TRUE(t);
        library().reload();
        return *t;
    }
    std::size_t rows() { return library().tracks().size(); }
    // Waits until deck i has settled on a track (or an error).
    bool settled(int i) {
        return pumpUntil([&] { return !deck(i).isLoading() && (deck(i).hasTrack() || deck(i).errorMessage()); });
    }
};

// Names deck B, so the tests that expect this text play and load index 1.
const QString playingB = "Deck B is playing. Pause it before loading another track.";

} // namespace

// A refused load must change nothing but the message: the deck doesn't start loading and the
// active deck stays 0.
TEST(AppModelLoading, LoadRefusesAPlayingDeckAndMakesTheLoadedDeckActive) {
    AppRig r;
    const LibraryTrack t = trackRecord(1);
    r.play(1);
    r.app->load(t, 1);
    EXPECT_EQ(r.deck(1).errorMessage(), playingB);
    EXPECT_FALSE(r.deck(1).isLoading());
    EXPECT_EQ(r.app->activeDeckIndex(), 0);

    // With two decks the valid indexes are 0 and 1. Others are ignored, without a change of active
    // deck.
    for (int bad : {-1, 2, 7}) r.app->load(t, bad);
    EXPECT_EQ(r.app->activeDeckIndex(), 0);

    r.fakes[1]->playing = false;
    r.deck(1).isPlaying = false;
    r.app->load(t, 1);
    // Checked without pumping, so load() itself has to raise the loading flag, clear the old
    // message and switch the active deck. Decoding comes later.
    EXPECT_TRUE(r.deck(1).isLoading());
    EXPECT_FALSE(r.deck(1).errorMessage());
    EXPECT_EQ(r.app->activeDeckIndex(), 1);
}

// Loading the master leaves the follower nothing to follow, so sync ends on both decks and no
// master remains. Loading the follower takes only that deck out, and A stays master.
TEST(AppModelLoading, LoadingASyncedDeckSwitchesItsSyncOffFirst) {
    struct Row {
        int loaded;
        bool aSynced, bSynced;
        std::optional<int> master;
    };
    // A is master, B follows.
    for (const Row& row : {Row{0, false, false, std::nullopt}, Row{1, true, false, 0}}) {
        AppRig r;
        r.app->masterDeckIndex = std::optional<int>(0);
        r.deck(0).syncEnabled = true;
        r.deck(0).isSyncMaster = true;
        r.deck(1).syncEnabled = true;
        // Any bend other than 0 will do, so that the reset can be seen. A bend left behind would
        // keep the speed shifted after sync ended.
        r.deck(1).syncBend = 0.01;
        r.app->load(trackRecord(1), row.loaded);
        EXPECT_EQ(r.deck(0).syncEnabled(), row.aSynced) << row.loaded;
        EXPECT_EQ(r.deck(1).syncEnabled(), row.bSynced) << row.loaded;
        EXPECT_EQ(r.app->masterDeckIndex(), row.master) << row.loaded;
        EXPECT_EQ(r.deck(0).isSyncMaster(), row.master == 0) << row.loaded;
        EXPECT_FALSE(r.deck(1).isSyncMaster()) << row.loaded;
        EXPECT_EQ(r.deck(1).syncBend, 0) << row.loaded;
        EXPECT_TRUE(r.deck(row.loaded).isLoading()) << row.loaded;
    }
}

// The active deck wins if it is free, then the other one. With both playing no deck is touched,
// and the message goes to the library because the track was aimed at no particular deck.
TEST(AppModelLoading, LoadToFreeDeckPrefersTheActiveDeck) {
    struct Row {
        int active;
        bool aPlays, bPlays;
        std::optional<int> loaded;
    };
    for (const Row& row : {Row{0, false, false, 0}, Row{1, false, false, 1}, Row{0, true, false, 1},
                           Row{1, false, true, 0}, Row{0, true, true, std::nullopt}}) {
        AppRig r;
        r.app->activeDeckIndex = row.active;
        if (row.aPlays) r.play(0);
        if (row.bPlays) r.play(1);
        r.app->loadToFreeDeck(trackRecord(1));
        // An empty optional equals no index, so the last row expects neither deck to load.
        for (int i : {0, 1}) EXPECT_EQ(r.deck(i).isLoading(), row.loaded == i) << row.active << i;
        EXPECT_FALSE(r.deck(0).errorMessage()) << "no deck message";
        EXPECT_FALSE(r.deck(1).errorMessage());
        EXPECT_EQ(r.library().message(),
                  row.loaded ? std::nullopt
                             : std::optional<QString>("Both decks are playing. Pause one, or drag the track onto a deck."));
    }
}

TEST(AppModelLoading, LoadSelectionTakesTheFirstSelectedVisibleRow) {
    AppRig r;
    const LibraryTrack a = r.stored("a.wav"), b = r.stored("b.wav"), c = r.stored("c.wav");
    // Ids are taken from the displayed rows and not from a, b and c, as the sort decides which
    // comes first.
    const auto& rows = r.library().visibleTracks();
    ASSERT_EQ(rows.size(), 3u);
    // Select the second and third rows in display order.
    r.library().selection = LibraryViewModel::Selection{rows[1].id, rows[2].id};
    // Copied before the load, since rows refers to the library's own list.
    const auto expected = rows[1].id;
    r.app->loadSelection(1);
    ASSERT_TRUE(r.settled(1));
    EXPECT_EQ(r.deck(1).track()->id, expected);
    EXPECT_EQ(r.app->activeDeckIndex(), 1);

    // An empty selection is no error: the call simply does nothing.
    r.library().selection = LibraryViewModel::Selection{};
    r.app->loadSelection(0);
    EXPECT_FALSE(r.deck(0).isLoading());
    (void)a, (void)b, (void)c;
}

// The playing check comes before the file check: a text file aimed at a playing deck reports the
// deck, not the format. Each refusal has to happen before the import, or the library would gain a
// row.
TEST(AppModelLoading, LoadFileReportsWhatStopsIt) {
    struct Row {
        const char* name;
        bool playing;
        bool audio;
        QString message;
    };
    const QString notAudio = "“notes.txt” isn’t a supported audio file. Quillfen Pro plays MP3, AAC/M4A, WAV, "
                             "AIFF and FLAC.";
    for (const Row& row : {Row{"playing, text file", true, false, playingB},
                           Row{"playing, audio file", true, true, playingB},
                           Row{"text file", false, false, notAudio}}) {
        AppRig r;
        if (row.playing) r.play(1);
        const QUrl url = row.audio ? r.wav("x.wav") : r.textFile("notes.txt");
        r.app->loadFile(url, 1);
        for (int i = 0; i < 20; ++i) MainQueue::drain();
        EXPECT_EQ(r.deck(1).errorMessage(), row.message) << row.name;
        EXPECT_EQ(r.rows(), 0u) << row.name << ": nothing imported";
    }
}

TEST(AppModelLoading, LoadFileImportsANewFileAndLoadsItsTrack) {
    AppRig r;
    r.app->loadFile(r.wav("new.wav"), 1);
    ASSERT_TRUE(r.settled(1));
    EXPECT_EQ(r.rows(), 1u);
    ASSERT_TRUE(r.deck(1).hasTrack());
    EXPECT_EQ(r.deck(1).track()->id, r.library().tracks()[0].id);
    EXPECT_EQ(r.app->activeDeckIndex(), 1);
}

// The path identifies the file, so the existing row is reused and the deck gets its id.
TEST(AppModelLoading, LoadFileOfAKnownFileLoadsItsTrackWithoutASecondRow) {
    AppRig r;
    const LibraryTrack known = r.stored("known.wav");
    r.app->loadFile(QUrl::fromLocalFile(QString::fromStdString(known.path)), 0);
    ASSERT_TRUE(r.settled(0));
    EXPECT_EQ(r.rows(), 1u);
    EXPECT_EQ(r.deck(0).track()->id, known.id);
}

// The .mp3 name passes the check that stops notes.txt, and the 64 zero bytes fail only once the
// file is read. The message therefore arrives later and has to be waited for.
TEST(AppModelLoading, AFileTheImportCannotReadSaysSo) {
    AppRig r;
    const QUrl url = r.textFile("x.mp3", std::string(64, '\0'));
    r.app->loadFile(url, 0);
    ASSERT_TRUE(pumpUntil([&] { return r.deck(0).errorMessage().has_value(); }));
    EXPECT_EQ(r.deck(0).errorMessage(), "“x.mp3” couldn’t be opened. It may be damaged or in an unsupported format.");
}

// A FIFO or a link to a device under an audio name, loaded or dropped: the
// deck says it couldn't be opened, nothing is imported and nothing blocks.
TEST(AppModelLoading, FifosAndDevicesUnderAudioNamesCannotBeOpened) {
    AppRig r;
    const auto fifo = r.music / "fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto zero = r.music / "zero.wav";
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
        const QString message =
            "“" + url.fileName() + "” couldn’t be opened. It may be damaged or in an unsupported format.";
        // Cleared before each attempt, so a message left from the previous one can't satisfy the
        // check.
        r.deck(0).errorMessage = std::nullopt;
        r.app->loadFile(url, 0);
        EXPECT_EQ(r.deck(0).errorMessage(), message);
        // A drop picks its own deck, so the active deck is looked up again instead of assuming 0.
        r.deck(r.app->activeDeckIndex()).errorMessage = std::nullopt;
        EXPECT_TRUE(r.app->handleDrop({url}));
        EXPECT_EQ(r.deck(r.app->activeDeckIndex()).errorMessage(), message);
        for (int i = 0; i < 20; ++i) MainQueue::drain();
        EXPECT_EQ(r.rows(), 0u);
    }
}

TEST(AppModelLoading, ADropOfOneFileLoadsTheFreeDeckAndAnythingElseImports) {
    {
        AppRig r; // A active and playing: B takes it and becomes active
        r.play(0);
        EXPECT_TRUE(r.app->handleDrop({r.wav("one.wav")}));
        ASSERT_TRUE(r.settled(1));
        EXPECT_EQ(r.app->activeDeckIndex(), 1);
        EXPECT_TRUE(r.deck(1).hasTrack());
    }
    {
        AppRig r; // both play: the active deck reports it
        // Deck B is made active so that the message shows the active deck reports, and not simply
        // the first one.
        r.app->activeDeckIndex = 1;
        r.play(0);
        r.play(1);
        EXPECT_TRUE(r.app->handleDrop({r.wav("one.wav")}));
        EXPECT_EQ(r.deck(1).errorMessage(), playingB);
        EXPECT_FALSE(r.deck(0).errorMessage());
    }
    struct Row {
        const char* name;
        // A function and not a ready list, because the files live in the rig's temporary folder,
        // which doesn't exist until the loop builds the rig.
        std::function<QList<QUrl>(AppRig&)> urls;
        std::size_t rows;
    };
    const std::vector<Row> imports = {
        {"two files", [](AppRig& r) { return QList<QUrl>{r.wav("a.wav"), r.wav("b.wav")}; }, 2},
        {"a folder",
         [](AppRig& r) {
             r.wav("c.wav");
             r.wav("d.wav");
             return QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(r.music.path().string()))};
         },
         2},
        {"one text file", [](AppRig& r) { return QList<QUrl>{r.textFile("notes.txt")}; }, 0},
    };
    for (const Row& row : imports) {
        AppRig r;
        EXPECT_TRUE(r.app->handleDrop(row.urls(r))) << row.name;
        ASSERT_TRUE(pumpUntil([&] { return r.rows() == row.rows; })) << row.name;
        // For the text file the wait above ends at once, as 0 rows is also the starting state.
        // These drains let a late or surplus row show up before the count is checked again.
        for (int i = 0; i < 20; ++i) MainQueue::drain();
        EXPECT_EQ(r.rows(), row.rows) << row.name;
        EXPECT_FALSE(r.deck(0).isLoading() || r.deck(0).hasTrack()) << row.name;
        EXPECT_FALSE(r.deck(1).isLoading() || r.deck(1).hasTrack()) << row.name;
        EXPECT_FALSE(r.deck(0).errorMessage()) << row.name;
    }
    AppRig r;
    // An empty drop is turned down. The others return true even when nothing gets imported.
    EXPECT_FALSE(r.app->handleDrop({}));
}

// The mode set by presentImporter() decides what handleImport() does with the same kind of answer,
// so it has to be called first.
TEST(AppModelLoading, TheImporterAnswerGoesWhereItsModeSays) {
    AppRig r;
    r.app->presentImporter(ImporterMode::loadDeck(1));
    EXPECT_TRUE(r.app->isImporterPresented());
    EXPECT_EQ(r.app->importerMode().kind, ImporterMode::Kind::loadDeck);
    r.app->handleImport(QList<QUrl>{r.wav("first.wav"), r.wav("second.wav")});
    ASSERT_TRUE(r.settled(1));
    EXPECT_EQ(r.rows(), 1u) << "only the first file";
    EXPECT_EQ(r.deck(1).track()->title, "first");

    r.app->presentImporter(ImporterMode::importToLibrary());
    r.app->handleImport(QList<QUrl>{r.wav("third.wav"), r.wav("fourth.wav")});
    // One row from the deck load plus both new files: library mode takes the whole list.
    ASSERT_TRUE(pumpUntil([&] { return r.rows() == 3; }));

    // A failed pick carries its text instead of files, and the library shows it unchanged.
    r.app->handleImport(std::unexpected(QString("The folder couldn’t be read.")));
    EXPECT_EQ(r.library().message(), "The folder couldn’t be read.");
}
