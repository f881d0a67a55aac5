// The import pipeline of the library model over real files in a fresh
// folder, with a tag reader that a test can hold, and once end to end with
// the real analyser.
#include "LibraryModelSupport.h"

#include "../Analysis/PipelineFixtures.h"
#include "Core/MainQueue.h"
#include "Tasks/Tasks.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <fstream>

namespace {

using namespace qf;
using test::drainUntil;
using OptionalText = LibraryViewModel::OptionalText;

// Encodes a plain 400 by 300 image as PNG in memory, to serve as a cover that can really be
// decoded.
Bytes pngBytes() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(buffer.data().begin(), buffer.data().end());
}

// The tests put real files in a temporary folder and pass their paths to the model. Reads and
// analyses go through the fixture's work object, whose gates hold them at a known point and whose
// counters show what was started.
class Import : public test::ModelFixture {
protected:
    Import() { Tasks::setProcessorCountForTesting(2); } // one analysis job at a time

    // The interval is the number of seconds between clicks, so the default of 0.5 makes a 120 BPM
    // track.
    std::string wav(const std::string& name, double seconds = 1.0, double interval = 0.5) {
        const auto path = files.path() / name;
        test::writeWav(path, test::clickPcm(seconds, interval));
        return path.string();
    }
    // Writes plain text under any name. With an audio extension the file passes the check by name
    // and then fails to be read; with .txt it is turned away before a read.
    std::string text(const std::string& name, const std::string& body = "not audio") {
        const auto path = files.path() / name;
        std::ofstream(path) << body;
        return path.string();
    }
    // Runs importFiles and waits for its result.
    std::vector<LibraryTrack> run(LibraryViewModel& m, const std::vector<std::string>& paths, bool quiet = false) {
        std::optional<std::vector<LibraryTrack>> result;
        m.importFiles(paths, quiet, [&](std::vector<LibraryTrack> r) { result = std::move(r); });
        // The result arrives through the main queue, so the queue has to be drained here until the
        // callback has run.
        EXPECT_TRUE(drainUntil([&] { return result.has_value(); }));
        // If the wait ran out, the failure is already recorded and the caller gets an empty list,
        // on which its size checks then fail.
        return result.value_or(std::vector<LibraryTrack>());
    }
    std::vector<std::string> paths(const std::vector<LibraryTrack>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.path);
        return out;
    }

    TempDir files{"qf-import"};
};

TEST_F(Import, TwelveFilesFourReadsAtATimeOneReload) {
    std::vector<std::string> made;
    // The zero padding makes the order by name equal to the order of creation, f09 before f10,
    // which the comparison with the result relies on.
    for (int i = 0; i < 12; ++i) made.push_back(wav("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav"));
    auto& m = open();
    std::vector<OptionalText> statuses;
    // The rule runs when the status is written, so the list holds the whole sequence of texts,
    // including the final clearing.
    m.importStatus.setRule([&] { statuses.push_back(m.importStatus()); });
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);

    // Closed before the import starts, so reads begin but can't finish, and the number running at
    // once can be observed.
    work->readGate.close();
    std::optional<std::vector<LibraryTrack>> result;
    m.importFiles({files.path().string()}, false, [&](std::vector<LibraryTrack> r) { result = std::move(r); });
    ASSERT_TRUE(drainUntil([&] { return work->reading() == 4; }));
    // Four reads are under way but none has ended, so the count still stands at 0.
    EXPECT_EQ(statuses, std::vector<OptionalText>{QStringLiteral("Importing 0 of 12\u2026")});
    work->readGate.release(); // one ends: the fifth starts
    ASSERT_TRUE(drainUntil([&] { return work->reads().size() == 5; }));
    work->readGate.open();
    ASSERT_TRUE(drainUntil([&] { return result.has_value(); }));

    // The highest number of reads that ever overlapped, taken over the whole run and not just
    // while the gate was shut.
    EXPECT_EQ(work->maxReading(), 4);
    // The status moves in steps of five finished files and once more at the end: 0, 5, 10, then
    // 12, and it is cleared when the import is over.
    const std::vector<OptionalText> expected = {
        QStringLiteral("Importing 0 of 12\u2026"), QStringLiteral("Importing 5 of 12\u2026"),
        QStringLiteral("Importing 10 of 12\u2026"), QStringLiteral("Importing 12 of 12\u2026"), std::nullopt};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(rebuilt.count(), 1); // one reload
    // Only the folder was given, so this also checks that its files come back sorted by name.
    EXPECT_EQ(paths(*result), made);
    EXPECT_EQ(m.tracks().size(), 12u);
    EXPECT_FALSE(m.message().has_value());
    // Never analysed: all queued (one runs, held).
    EXPECT_EQ(m.pendingAnalyses().size() + m.analysesInFlight().size(), 12u);
    // The total counts the running analysis as well as the waiting ones.
    EXPECT_EQ(m.analysisTotal(), 12);
}

TEST_F(Import, UnreadableFilesAreCountedAndSkipped) {
    struct Row {
        int unreadable;
        bool quiet;
        OptionalText message;
    };
    // Two files and one file check the plural and the singular wording; the quiet row expects the
    // same skipping with no message.
    const Row rows[] = {
        {2, false, QStringLiteral("2 files couldn\u2019t be read and were skipped.")},
        {1, false, QStringLiteral("1 file couldn\u2019t be read and was skipped.")},
        {2, true, std::nullopt},
    };
    // Part of the file names, so that each row brings in new files and none that an earlier row
    // already imported.
    int batch = 0;
    auto& m = open();
    for (const auto& row : rows) {
        std::vector<std::string> given;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "b" + std::to_string(batch) + "-" + std::to_string(i);
            // The first files of a batch are text named .mp3, the rest real audio: with 2
            // unreadable out of 5, three tracks come in.
            given.push_back(i < row.unreadable ? text(name + ".mp3") : wav(name + ".wav"));
        }
        ++batch;
        const auto before = m.tracks().size();
        // The model is shared by the rows, so the notice from the row before has to go first.
        m.message = std::nullopt;
        const auto result = run(m, given, row.quiet);
        EXPECT_EQ(result.size(), std::size_t(5 - row.unreadable));
        EXPECT_EQ(m.tracks().size() - before, std::size_t(5 - row.unreadable));
        EXPECT_EQ(m.message(), row.message);
        EXPECT_FALSE(m.importStatus().has_value());
    }
}

TEST_F(Import, NothingToImport) {
    auto& m = open();
    int statusWrites = 0;
    m.importStatus.setRule([&] { ++statusWrites; });
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    // Taken after opening, as the model may already have asked for analyses by then; the test
    // looks for further ones.
    const auto requests = m.analysisRequests().size();

    // An empty list: nothing at all.
    EXPECT_TRUE(run(m, {}).empty());
    EXPECT_FALSE(m.message().has_value());
    // A text file alone: the notice, unless quiet.
    const auto notes = text("notes.txt");
    EXPECT_TRUE(run(m, {notes}, true).empty());
    EXPECT_FALSE(m.message().has_value());
    EXPECT_TRUE(run(m, {notes}).empty());
    EXPECT_EQ(m.message(), QStringLiteral("No supported audio files found. Quillfen Pro imports MP3, AAC/M4A, WAV, "
                                          "AIFF and FLAC."));
    EXPECT_EQ(statusWrites, 0);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(m.analysisRequests().size(), requests);
    // The text file was turned away by its type, before the tag reader was asked.
    EXPECT_TRUE(work->reads().empty());
}

TEST_F(Import, KnownFilesReturnTheirTracksInGivenOrder) {
    const auto a = wav("a.wav"), b = wav("b.wav"), c = wav("c.wav"), d = wav("d.wav");
    const auto known = lib.add(b, 500);
    // Its stored analysis error marks it as already tried, so importing it again must not queue
    // it.
    const auto failed = lib.add(d, 400);
    set("analysis_error = 'bad'", failed.id);
    auto& m = open();
    int statusWrites = 0;
    m.importStatus.setRule([&] { ++statusWrites; });
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);

    // Only known files: their tracks, no status, no reload; the never-analysed one queued.
    auto result = run(m, {d, b});
    EXPECT_EQ(paths(result), (std::vector<std::string>{d, b}));
    EXPECT_EQ(statusWrites, 0);
    EXPECT_EQ(rebuilt.count(), 0);
    // The file that failed before is missing from the request: only the known track without any
    // analysis is asked for.
    EXPECT_EQ(m.analysisRequests().back(), (LibraryViewModel::AnalysisRequest{{known.id}, false}));
    EXPECT_TRUE(work->reads().empty());

    // Mixed: the given order, known files included.
    result = run(m, {c, b, a});
    EXPECT_EQ(paths(result), (std::vector<std::string>{c, b, a}));
    // Just a.wav and c.wav were read. The known b.wav comes from the library and still keeps its
    // place in the result.
    EXPECT_EQ(work->reads().size(), 2u);
}

TEST_F(Import, NewTracksQueueBehindWaitingOnes) {
    add("waiting0", 900);
    add("waiting1", 800);
    auto& m = open();
    // With one analysis allowed at a time, the first track occupies the slot and is held there,
    // which leaves exactly one waiting.
    ASSERT_TRUE(drainUntil([&] { return work->started().size() == 1; }));
    ASSERT_EQ(m.pendingAnalyses().size(), 1u);
    const auto waiting = m.pendingAnalyses().front();
    const auto result = run(m, {wav("n1.wav"), wav("n2.wav")});
    ASSERT_EQ(result.size(), 2u);
    // The waiting track stays in front, and the new ones follow in the order in which they were
    // given.
    EXPECT_EQ(m.pendingAnalyses(), (std::deque<std::int64_t>{waiting, result[0].id, result[1].id}));
}

TEST_F(Import, CoversBecomeThumbnails) {
    TempDir art("qf-art");
    // Set before open(), so that the model is built with this store and the thumbnails land in the
    // test's folder.
    artwork = std::make_unique<ArtworkStore>((art.path() / "Artwork").string());
    work->cover = pngBytes();
    const auto withCover = wav("cover.wav"), plain = wav("plain.wav");
    auto& m = open();
    auto result = run(m, {withCover, plain});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_TRUE(result[0].hasArtwork);
    EXPECT_FALSE(result[1].hasArtwork);
    // The thumbnail is named after the track's id and stored as JPEG, although the cover was a
    // PNG.
    EXPECT_TRUE(std::filesystem::exists(art.path() / "Artwork" / (std::to_string(result[0].id) + ".jpg")));
    EXPECT_FALSE(std::filesystem::exists(art.path() / "Artwork" / (std::to_string(result[1].id) + ".jpg")));
    // Read back from the database: the flag has to be stored there too, not just set on the
    // returned track.
    EXPECT_TRUE(repo->track(result[0].id).value()->hasArtwork);

    // Bytes that are no image: the track comes in without artwork.
    work->cover = Bytes{1, 2, 3};
    result = run(m, {wav("cover-broken.wav")});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(result[0].hasArtwork);
    EXPECT_FALSE(repo->track(result[0].id).value()->hasArtwork);
}

TEST_F(Import, TheExportedMusicLibrary) {
    auto& m = open();
    // The failure's own text, "Gone.", is expected at the end of the notice, after the model's
    // general sentence.
    work->library = std::unexpected(MusicAppLibrary::Failure{MusicAppLibrary::Failure::Kind::unavailable, "Gone."});
    m.importFromMusicApp();
    ASSERT_TRUE(drainUntil([&] { return m.message().has_value(); }));
    EXPECT_EQ(m.message(), QStringLiteral("Couldn\u2019t open the exported music library. Gone."));

    // The wait below ends on any message, so the old one must be cleared or it would end at once.
    m.message = std::nullopt;
    // A library that opens but holds no songs is a different case from one that can't be opened,
    // and has its own notice.
    work->library = std::vector<std::string>();
    m.importFromMusicApp();
    ASSERT_TRUE(drainUntil([&] { return m.message().has_value(); }));
    EXPECT_EQ(m.message(), QStringLiteral("The exported music library has no songs on this computer to import."));
    EXPECT_TRUE(m.tracks().empty());

    m.message = std::nullopt;
    work->library = std::vector<std::string>{wav("song.wav")};
    m.importFromMusicApp();
    // This import takes no callback, so the test waits for the track itself to appear.
    ASSERT_TRUE(drainUntil([&] { return m.tracks().size() == 1; }));
    EXPECT_FALSE(m.message().has_value());
}

TEST_F(Import, BridgeTracksInLibraryOrder) {
    const auto map = TempoMap(120, 128, 16, 32, 16, 4, 0);
    // The dates added are 100 and 200, and the result is expected newest first. The plain track is
    // newer still, at 300, but has no tempo map and must not be listed.
    auto older = repo->insertGenerated("/music/b1.wav", ImportedMetadata("B1"), map, 5, dateFromSecondsSince1970(100));
    auto newer = repo->insertGenerated("/music/b2.wav", ImportedMetadata("B2"), map, 5, dateFromSecondsSince1970(200));
    ASSERT_TRUE(older && newer);
    add("plain", 300);
    auto& m = open();
    const auto bridges = m.bridgeTracks();
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[0].id, newer->id);
    EXPECT_EQ(bridges[1].id, older->id);
}

// A folder of 30 s click tracks at 120 and 128 BPM, as WAV and MP3, and one
// of a second: imported, analysed by the real analyser a few at a time.
TEST_F(Import, EndToEndOnRealFiles) {
    // Replaces the constructor's count of 2, which would allow just one analysis at a time.
    Tasks::setProcessorCountForTesting(0);
    const auto folder = files.path() / "crate";
    std::filesystem::create_directories(folder);
    std::map<std::string, double> tempo;
    for (double bpm : {120.0, 128.0}) {
        const std::string name = "click" + std::to_string(int(bpm));
        // 60 divided by the tempo gives the click spacing: 0.5 s at 120 BPM and 0.46875 s at 128
        // BPM.
        test::writeWav(folder / (name + ".wav"), test::clickPcm(30, 60.0 / bpm));
        ASSERT_EQ(test::encodeFile(folder / (name + ".wav"), folder / (name + ".mp3"), {"-c:a", "libmp3lame", "-b:a", "192k"}), 0);
        // Keyed by the full path, as the tracks carry it, so the expected tempo can be looked up
        // for the WAV and the MP3 alike.
        tempo[(folder / (name + ".wav")).string()] = bpm;
        tempo[(folder / (name + ".mp3")).string()] = bpm;
    }
    test::writeWav(folder / "short.wav", test::clickPcm(1.0));
    // Has to be set before open(), which builds the model with the real reader and analyser in
    // place of the held ones.
    systemWork = true;
    auto& m = open();
    std::size_t mostAtOnce = 0;
    // Samples the running jobs whenever the progress is written and keeps the highest number seen.
    m.analysisProgress.setRule([&] { mostAtOnce = std::max(mostAtOnce, m.analysesInFlight().size()); });

    const auto result = run(m, {folder.string()});
    // Two tempos in two formats make four files, and the short one is the fifth.
    ASSERT_EQ(result.size(), 5u);
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_LE(mostAtOnce, std::size_t(m.maxConcurrentAnalyses));
    // Five jobs are enough to fill the slots, so the peak must reach the limit, or 5 where the
    // limit is higher. Staying below it would mean that slots were left idle.
    EXPECT_EQ(mostAtOnce, std::min<std::size_t>(5, std::size_t(m.maxConcurrentAnalyses)));

    for (const auto& t : m.tracks()) {
        // The version is expected on the failed track as well: it was analysed, with an error as
        // the result.
        EXPECT_EQ(t.analysisVersion, 2) << t.path;
        if (t.fileName() == "short.wav") {
            EXPECT_EQ(t.analysisError, "Too short to analyze");
            continue;
        }
        EXPECT_FALSE(t.analysisError.has_value()) << t.path;
        ASSERT_TRUE(t.bpm) << t.path;
        // A path missing from the map would yield a tempo of 0 here, so a wrongly stored path
        // fails the check too.
        EXPECT_NEAR(*t.bpm, tempo[t.path], 0.5) << t.path;
    }
    // Selecting this item filters the list down to the one track whose analysis failed.
    m.sidebar = LibraryViewModel::SidebarItem::needsAttention();
    ASSERT_EQ(m.visibleTracks().size(), 1u);
    EXPECT_EQ(m.visibleTracks()[0].fileName(), "short.wav");
}

} // namespace
