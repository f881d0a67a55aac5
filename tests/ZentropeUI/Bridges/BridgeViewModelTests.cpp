// The Bridges model on the app harness's library and fake decks: the
// remembered selection, captures, loop captures, deleting, auditions,
// tempos from the decks and between tracks, and bridges rendered for real:
// joined, reused, rendered again, previewed; older bridges.
#include "AppTestSupport.h"
#include "DeckTestSupport.h"
#include "FakePreviewPlayer.h"
#include "../support/UndoSteps.h"

#include "AudioEngine/AudioFileDecoder.h"
#include "AudioEngine/DecodedTrack.h"
#include "Media/AacFileWriter.h"
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"
#include "Library/SQLiteDatabase.h"
#include "AudioEngine/DropPlayer.h"
#include "ZentropeUI/Bridges/BridgeViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace bridge_model_tests {

using namespace qf;
using test::AppHarness;
using test::FakePreviewPlayer;
namespace fs = std::filesystem;

// The loop clip and the fake deck's track both use this rate, so expected times turn into frames
// directly. At 120 BPM a beat is 22,050 frames and a bar is 88,200.
constexpr double kRate = 44100;

// One bar of clicks at 120 BPM (2 s).
ClipAudio loopClip() {
    ClipAudio c;
    c.left.assign(std::size_t(kRate * 2), 0.0f);
    // Beats lie half a second apart, so the clicks start at frames 0, 22,050, 44,100 and 66,150.
    // Each is 200 frames held at 0.8, and the rest of the bar stays silent.
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < 200; ++i) c.left[std::size_t(kRate * 0.5 * beat) + std::size_t(i)] = 0.8f;
    c.right = c.left;
    c.sampleRate = kRate;
    c.bpm = 120;
    c.beats = 4;
    return c;
}

// A sample no bar of 88,200 frames repeats: a sawtooth of 997 frames.
float source(std::int64_t frame, int channel) {
    // 88,200 leaves 464 when divided by 997, so a cut that is one bar off lands at another phase
    // of the sawtooth and fails a sample comparison. The right channel is inverted and half as
    // loud, which also exposes swapped or merged channels.
    return float(double(frame % 997) / 997.0 - 0.5) * (channel == 0 ? 1.0f : -0.5f);
}

// Builds 2,646,000 frames per channel from source(), so a test can work out what any stretch of
// the track must contain from its frame number alone.
std::shared_ptr<const DecodedTrack> sixtySeconds() {
    std::vector<float> l(std::size_t(kRate * 60)), r(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = source(std::int64_t(i), 0);
        r[i] = source(std::int64_t(i), 1);
    }
    return DecodedTrack::copyOf(l, r, kRate);
}

LibraryTrack conga(double anchor) {
    // The id, the tempo and the missing tag tempo are the same on each call. Moving the anchor
    // therefore shifts the downbeats under unchanged audio, and at 120 BPM the bars start at the
    // anchor plus multiples of 2 s.
    LibraryTrack t = test::trackRecord(501, 120.0, std::nullopt, anchor);
    t.title = "Conga";
    t.artist = "Moriva";
    return t;
}

// Runs a real BridgeViewModel on the harness's library and decks, with a fake player and defaults
// held in memory. Renders do their real work but pass through a gate, so a test can hold one
// halfway and look at the model's state. A test prepares folder, defaults and work first and then
// calls make(), because the model takes them when it is built.
class BridgeModel : public ::testing::Test {
protected:
    void SetUp() override {
        h.build();
        folder = fs::path(h.folderPath().toStdString()) / "Work";
        work.render = [this](const BridgeViewModel::RenderJob& job) {
            // Counted before the gate, so a held render already shows in `renders`. `rendered`
            // rises only after renderBridge returns, and a test can tell from it that the job's
            // file work is over even while the model has not yet heard the result.
            ++renders;
            gate.pass("render");
            auto r = BridgeViewModel::renderBridge(job);
            ++rendered;
            return r;
        };
    }
    void TearDown() override {
        // The order matters. A job still held at the gate would stay blocked, so the gate opens
        // first and then the model goes. The predicate below is never true, so the last call
        // simply pumps for 0.05 s and lets late callbacks run while the fixture's members still
        // exist.
        gate.openAll();
        model.reset();
        test::pumpUntil([] { return false; }, 0.05);
    }
    BridgeViewModel& make() {
        // A second call acts like a restart on the same folder and defaults. The new model is
        // built before the assignment destroys the previous one, and references to the previous
        // one are dead afterwards. Changes to `work` must come before this call.
        model = std::make_unique<BridgeViewModel>(folder, library(), player, *defaults,
                                                  BridgeViewModel::Services{work});
        return *model;
    }
    LibraryViewModel& library() { return h.app().library(); }
    DeckViewModel& deckA() { return h.app().deckA(); }
    DeckViewModel& deckB() { return h.app().deckB(); }
    // Adds straight to the store, past the model's own capture and import, so the model's list has
    // to be copied over by hand. The selection is left alone: a test that needs this clip selected
    // sets selectedClipID itself.
    BridgeClip addLoop(const std::string& name = "Loop") {
        auto added = model->clipStore().add(loopClip(), name, "test");
        EXPECT_TRUE(added);
        model->clips = model->clipStore().clips();
        return *added;
    }
    // Sets both halves a capture needs: the samples on the first fake deck and the track record
    // whose grid says where the bars start.
    void loadConga(double anchor) {
        h.fakes[0]->loaded = sixtySeconds();
        deckA().track = conga(anchor);
    }
    std::optional<QString> storedKey() const { return defaults->string(BridgeViewModel::selectedClipKey); }
    // Pumps until the future's continuation has delivered, then hands over the result, success or
    // failure. On a timeout it records a test failure and returns an error with code -1, so the
    // caller never reads an empty optional.
    template <class T>
    static TaskResult<T> await(Future<T> f) {
        std::optional<TaskResult<T>> got;
        f.then(nullptr, [&](TaskResult<T> r) { got = std::move(r); });
        EXPECT_TRUE(test::pumpUntil([&] { return got.has_value(); }));
        if (!got) return std::unexpected(Error{-1, "timed out"});
        return std::move(*got);
    }
    // One bar each of intro, ramp and outro keeps the real renders short. From 120 to 128 BPM that
    // is about 5.8 s of audio.
    BridgeSettings loopSettings(const BridgeClip& clip, double start = 120, double end = 128) const {
        return BridgeSettings{clip.id, start, end, 1, 1, 1};
    }

    // The harness is declared first and the model last. Members are destroyed in reverse order, so
    // the model goes before the library, player and defaults it was built on.
    AppHarness h;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakePreviewPlayer player;
    test::Gate gate;
    std::atomic<int> renders{0}, rendered{0};
    BridgeViewModel::Work work;
    fs::path folder;
    std::unique_ptr<BridgeViewModel> model;
};

// ---- start-up and the remembered selection ----

TEST_F(BridgeModel, StartUpChoosesTheRememberedClipElseTheNewest) {
    BridgeClip a, b;
    {
        // This store lives only inside the block, so both clips reach the models below through the
        // files in the folder. B is added second and is therefore the newest.
        BridgeClipStore store(folder / "Clips");
        a = *store.add(loopClip(), "A", "");
        b = *store.add(loopClip(), "B", "");
    }
    QString lower = QString::fromStdString(a.id.toString()).toLower();
    struct Row {
        std::function<void()> store;
        Uuid selected;
    };
    const QString key = BridgeViewModel::selectedClipKey;
    // In turn: A's id as written, A's id in lower case, a well-formed id that no clip has, text
    // that is no id, a number where text belongs, and no key at all. The first two must find A and
    // the rest fall back to B.
    const std::vector<Row> rows = {
        {[&] { defaults->setString(key, QString::fromStdString(a.id.toString())); }, a.id},
        {[&] { defaults->setString(key, lower); }, a.id},
        {[&] { defaults->setString(key, "0C11B0A7-0000-4000-8000-000000000001"); }, b.id},
        {[&] { defaults->setString(key, "abc"); }, b.id},
        {[&] { defaults->setDouble(key, 3); }, b.id},
        {[&] { defaults->remove(key); }, b.id},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The default is written before make() because the choice happens while the model is
        // built. Afterwards the key must hold the chosen id in its usual spelling, so the
        // lower-case row also shows that the stored text is rewritten.
        rows[i].store();
        auto& m = make();
        EXPECT_EQ(m.selectedClipID(), rows[i].selected) << "row " << i;
        EXPECT_EQ(storedKey(), QString::fromStdString(rows[i].selected.toString())) << "row " << i;
        EXPECT_EQ(m.clips().size(), 2u);
    }
    // With the clips gone, the remembered id matches nothing and there is no newest clip to fall
    // back to. The model must then start without a selection and remove the key instead of keeping
    // a dead id.
    model.reset();
    fs::remove_all(folder / "Clips");
    defaults->setString(key, QString::fromStdString(a.id.toString()));
    auto& empty = make();
    EXPECT_FALSE(empty.selectedClipID());
    EXPECT_FALSE(defaults->contains(key));
}

TEST_F(BridgeModel, TheSelectionLivesInTheDefaultsFile) {
    const QString file = h.folderPath() + "/defaults.json";
    // Swaps the in-memory defaults for a file while no model exists yet. The test calls sync()
    // before it reads the bytes, so what it checks is the file and not values still in memory.
    defaults = std::make_unique<UserDefaults>(file);
    auto& m = make();
    const auto a = addLoop("A");
    const auto b = addLoop("B");
    m.selectedClipID = a.id;
    m.selectedClipID = b.id;
    ASSERT_TRUE(defaults->sync());
    EXPECT_TRUE(test::fileBytes(file).contains(
        QByteArray("\"bridges.selectedClip\":\"") + QByteArray::fromStdString(b.id.toString()) + "\""))
        << test::fileBytes(file).toStdString();
    model.reset();
    auto& again = make();
    EXPECT_EQ(again.selectedClipID(), b.id);
    // A is not selected, so deleting it must leave the key alone. Deleting B afterwards empties
    // the list, and only then may the key disappear from the file.
    again.deleteClip(a.id);
    again.deleteClip(b.id);
    ASSERT_TRUE(defaults->sync());
    EXPECT_FALSE(test::fileBytes(file).contains("bridges.selectedClip"));
}

// ---- captures ----

TEST_F(BridgeModel, ACaptureStartsOnTheDownbeatOfTheBarAtTheTime) {
    struct Row {
        double anchor, time;
        std::optional<std::int64_t> bars;
        double start;
        std::size_t frames;
        QString name;
    };
    // With the anchor at 0.5 s, downbeats fall at 8.5 and 10.5 s. 10.49 is close enough to count
    // as 10.5, which is (10.5 − 0.5) / 2 + 1 = bar 6, while 10.47 still belongs to bar 5. A bar
    // that would begin before the track is cut from 0 s. Without a bar count the clip has 8 bars,
    // 8 × 88,200 = 705,600 frames.
    const std::vector<Row> rows = {
        {0.5, 10.49, {}, 10.5, 705'600, "Conga · bar 6"}, {0.5, 10.47, {}, 8.5, 705'600, "Conga · bar 5"},
        {0.5, 10.49, 2, 10.5, 176'400, "Conga · bar 6"},  {1.5, 0.1, {}, 0, 705'600, "Conga · bar 0"},
        {1.0, 0.1, {}, 0, 705'600, "Conga · bar 0"},      {0.5, 0.1, {}, 0, 705'600, "Conga · bar 1"},
    };
    auto& m = make();
    for (const auto& row : rows) {
        loadConga(row.anchor);
        m.capture(deckA(), row.time, row.bars);
        ASSERT_FALSE(m.errorMessage()) << m.errorMessage()->toStdString();
        const BridgeClip clip = m.clips().front();
        EXPECT_EQ(QString::fromStdString(clip.name), row.name);
        auto audio = m.clipStore().audio(clip);
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->left.size(), row.frames) << row.time;
        // The expected first frame, for instance 10.5 s × 44,100 = 463,050. Each stored sample is
        // then compared with source() at that frame plus its index, which proves the place of the
        // cut and not just its length.
        const auto first = std::int64_t(std::llround(row.start * kRate));
        // Leaves the first 352 frames, about 8 ms, out of the comparison and then samples every
        // 101st frame. The tolerance of 1/16384 is two steps of a 16-bit sample.
        for (std::size_t i = 352; i < audio->left.size(); i += 101) {
            ASSERT_NEAR(audio->left[i], source(first + std::int64_t(i), 0), 1.0 / 16384) << row.time << " " << i;
            ASSERT_NEAR(audio->right[i], source(first + std::int64_t(i), 1), 1.0 / 16384);
        }
    }
    const BridgeClip& last = m.clips().front();
    EXPECT_EQ(last.bars, 8);
    EXPECT_EQ(last.bpm, 120);
    EXPECT_EQ(last.source, "Conga — Moriva");
    EXPECT_EQ(m.selectedClipID(), last.id);
    EXPECT_EQ(storedKey(), QString::fromStdString(last.id.toString()));
    EXPECT_EQ(m.status(), QStringLiteral("Saved clip “Conga · bar 1” — 8 bars at 120.0 BPM"));
}

TEST_F(BridgeModel, NamesAndSourcesOfCaptures) {
    auto& m = make();
    loadConga(0.5);
    // A name of nothing but white space counts as no name, so the clip gets the title and bar
    // number. Any other name is kept to the letter, with its outer spaces, markup characters and
    // line break. A successful capture also empties the field.
    m.clipName = " \t ";
    m.capture(deckA(), 10.49);
    EXPECT_EQ(m.clips().front().name, "Conga · bar 6");
    EXPECT_EQ(m.clipName(), QString());
    m.clipName = "  Conga Break ";
    m.capture(deckA(), 10.49);
    EXPECT_EQ(m.clips().front().name, "  Conga Break ");
    m.clipName = "a <b> & \n c";
    m.capture(deckA(), 10.49);
    EXPECT_EQ(m.clips().front().name, "a <b> & \n c");

    // The source joins title and artist with a dash. When one of them is empty the other must
    // stand alone, without a stray dash.
    auto track = conga(0.5);
    track.artist.clear();
    deckA().track = track;
    m.capture(deckA(), 10.49);
    EXPECT_EQ(m.clips().front().source, "Conga");
    track = conga(0.5);
    track.title.clear();
    deckA().track = track;
    m.capture(deckA(), 10.49);
    EXPECT_EQ(m.clips().front().source, "Moriva");
}

TEST_F(BridgeModel, CapturesThatCannotBeCut) {
    auto& m = make();
    const auto count = [&] { return m.clips().size(); };
    m.capture(deckA(), 1);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Load a track on Deck A first."));
    deckB().track = conga(0.5);
    m.capture(deckB(), 1);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Load a track on Deck B first."));

    loadConga(0.5);
    // This record still has a BPM, yet its tempo map says the tempo changes along the track. One
    // fixed grid cannot place its bars, so the capture is refused just as for a track without a
    // BPM.
    auto bridge = conga(0);
    bridge.title = "Bridge · Loop 120 → 128";
    bridge.tempoMap = TempoMap(120, 128, 4, 4, 4, 4, 0);
    deckA().track = bridge;
    m.capture(deckA(), 1);
    EXPECT_EQ(m.errorMessage(),
              QStringLiteral("“Bridge · Loop 120 → 128” needs a beat grid (BPM) before a clip can be cut from it."));
    auto plain = conga(0.5);
    plain.bpm.reset();
    deckA().track = plain;
    m.capture(deckA(), 1);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("“Conga” needs a beat grid (BPM) before a clip can be cut from it."));

    deckA().track = conga(0.5);
    m.clipName = "  Conga Break ";
    // 50 s lies in the bar that starts at 48.5 s, and eight bars from there would end at 64.5 s,
    // past the 60 s of audio. The typed name must survive the refusal so that the user can try
    // again.
    m.capture(deckA(), 50);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Not enough music after that point for 8 bars."));
    EXPECT_EQ(m.clipName(), QStringLiteral("  Conga Break "));
    // A time that is not a number and a count of zero bars take the same refusal path as running
    // out of music. None of the refusals in this test may leave a clip or a status behind.
    m.capture(deckA(), test::kNaN);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Not enough music after that point for 8 bars."));
    m.capture(deckA(), 10, 0);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Not enough music after that point for 0 bars."));
    EXPECT_EQ(count(), 0u);
    EXPECT_FALSE(m.status());
}

TEST_F(BridgeModel, ALoopCapturesItsWholeBarsFromTheBarOfItsStart) {
    struct Row {
        double lower, upper;
        std::size_t bars;
    };
    auto& m = make();
    loadConga(0.5);
    // Bars last 2 s and all three loops begin in bar 6, which starts at 10.5 s. 5 s is 2.5 bars
    // and gives 3, 0.8 s is 0.4 of a bar and still gives 1, and 8 s gives exactly 4.
    for (const Row& row : std::vector<Row>{{10.5, 15.5, 3}, {11.0, 11.8, 1}, {11.0, 19.0, 4}}) {
        deckA().loopRange = ClosedRange<double>{row.lower, row.upper};
        deckA().loopActive = false; // an exited loop still counts
        m.captureLoop(deckA());
        ASSERT_FALSE(m.errorMessage());
        EXPECT_EQ(m.clips().front().bars, std::int64_t(row.bars));
        EXPECT_EQ(m.clips().front().name, "Conga · bar 6");
    }
    const QString refusal = QStringLiteral("Set a loop on Deck A first (LOOP pads or LOOP IN / OUT).");
    deckA().loopRange = std::nullopt;
    m.captureLoop(deckA());
    EXPECT_EQ(m.errorMessage(), refusal);
    // The three refusals share one text, so the message is cleared between them. Otherwise the
    // message of the first would make the later checks pass even if nothing had been refused.
    m.errorMessage = std::nullopt;
    deckA().loopRange = ClosedRange<double>{test::kNaN, 12};
    m.captureLoop(deckA());
    EXPECT_EQ(m.errorMessage(), refusal);
    m.errorMessage = std::nullopt;
    deckA().loopRange = ClosedRange<double>{11, 12};
    auto plain = conga(0.5);
    plain.bpm.reset();
    deckA().track = plain;
    m.captureLoop(deckA());
    EXPECT_EQ(m.errorMessage(), refusal);
}

TEST_F(BridgeModel, DeletingTheSelectedClipSelectsTheNewestLeft) {
    auto& m = make();
    const auto a = addLoop("A"), b = addLoop("B"), c = addLoop("C");
    m.selectedClipID = b.id;
    // An id that no clip has must change neither the list nor the selection. From here B, A and C
    // go in turn: removing selected B moves the selection to C, removing A leaves it there, and
    // removing C empties both the selection and the stored key.
    m.deleteClip(Uuid::parse("0C11B0A7-0000-4000-8000-000000000001").value());
    EXPECT_EQ(m.clips().size(), 3u);
    EXPECT_EQ(m.selectedClipID(), b.id);
    m.deleteClip(b.id);
    EXPECT_EQ(m.selectedClipID(), c.id);
    m.deleteClip(a.id);
    EXPECT_EQ(m.selectedClipID(), c.id) << "an unselected clip keeps the selection";
    m.deleteClip(c.id);
    EXPECT_FALSE(m.selectedClipID());
    EXPECT_TRUE(m.clips().empty());
    EXPECT_FALSE(storedKey());
}

// Clicks at 120 BPM: a 10 ms burst of 1 kHz on every beat.
std::vector<float> clicks(double seconds, double rate) {
    std::vector<float> out(std::size_t(seconds * rate), 0.0f);
    for (double beat = 0; beat < seconds; beat += 0.5)
        for (std::size_t i = 0; i < std::size_t(rate * 0.01); ++i) {
            // The bounds check matters when the length is not a whole number of beats, since a
            // burst near the end could run past the buffer. A length of 0.4 s holds just the burst
            // at 0.
            const std::size_t at = std::size_t(beat * rate) + i;
            if (at < out.size()) out[at] = float(0.8 * std::sin(2 * M_PI * 1000 * double(i) / rate));
        }
    return out;
}

// A file size limit (SIGXFSZ ignored) for the scope: writes past it fail.
struct FileSizeLimit {
    // The limit holds for the whole process, so writes on worker threads fail too. Keep the scope
    // tight around the action under test, or unrelated writes such as the library's may fail with
    // it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // Must come before the limit is lowered: the default action of SIGXFSZ ends the process.
        // With the signal ignored, a write past the limit returns EFBIG instead, which the writer
        // can report.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit is back before the signal regains its old handling,
        // so no write in between can raise it.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    rlimit old{};
    void (*previous)(int) = nullptr;
};

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that cannot be opened sets `ec` and yields an empty list instead of throwing.
    // Directory order is unspecified, so the names are sorted before two listings are compared.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(BridgeModel, ACaptureOnAFullDiskChangesNothing) {
    auto& m = make();
    loadConga(0.5);
    m.capture(deckA(), 10.49);
    ASSERT_FALSE(m.errorMessage());
    // These are copies taken after one good capture. The failed capture below is measured against
    // them: same clips, selection, status and files, with the typed name still in its field.
    const auto clipsBefore = m.clips();
    const auto selected = m.selectedClipID();
    const auto status = m.status();
    const auto files = entries(folder / "Clips");
    m.clipName = "Full";
    {
        // 64 KiB is far below what eight bars need: 705,600 frames of 16-bit stereo take about 2.8
        // MB. The block ends right after the capture, so the checks run with the old limit
        // restored.
        FileSizeLimit limit(64 * 1024);
        m.capture(deckA(), 20.49);
    }
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("Couldn’t save the clip: Couldn’t write “")));
    EXPECT_TRUE(m.errorMessage()->endsWith(QStringLiteral(".wav”: ") + QString::fromUtf8(std::strerror(EFBIG))))
        << m.errorMessage()->toStdString();
    // An equal listing shows that the half-written file was cleaned up too, not just that the clip
    // is missing from the list.
    EXPECT_EQ(entries(folder / "Clips"), files);
    EXPECT_EQ(m.clips(), clipsBefore);
    EXPECT_EQ(m.selectedClipID(), selected);
    EXPECT_EQ(m.clipName(), QStringLiteral("Full"));
    EXPECT_EQ(m.status(), status);
}

TEST_F(BridgeModel, ADamagedIndexListsNothingAndForgetsTheSelection) {
    fs::create_directories(folder / "Clips");
    // The broken index has to exist before make(), which reads it. Starting up must not fail; the
    // list is empty, and so the remembered id has nothing to match and is forgotten.
    std::ofstream(folder / "Clips" / "clips.json") << "{ not json";
    defaults->setString(BridgeViewModel::selectedClipKey, "0C11B0A7-0000-4000-8000-000000000001");
    auto& m = make();
    EXPECT_TRUE(m.clips().empty());
    EXPECT_FALSE(m.selectedClipID());
    EXPECT_FALSE(defaults->contains(BridgeViewModel::selectedClipKey));
}

TEST_F(BridgeModel, ImportsTakeLocalFilesOneAtATimeInOrder) {
    const fs::path in = fs::path(h.folderPath().toStdString()) / "in";
    fs::create_directories(in);
    const auto conga = clicks(8.0, 44100);
    ASSERT_TRUE(AudioWriter::write(conga, conga, 44100, (in / "Conga.wav").string()));
    const auto tiny = clicks(0.4, 44100);
    ASSERT_TRUE(AudioWriter::write(tiny, tiny, 44100, (in / "tiny.wav").string()));
    std::ofstream(in / "junk.wav") << "this is text, not audio";
    {
        auto bongo = media::AacFileWriter::create(in / "Bongo.m4a", {});
        ASSERT_TRUE(bongo);
        const auto music = clicks(8.0, 48000);
        const float* planes[2] = {music.data(), music.data()};
        ASSERT_TRUE((*bongo)->write(planes, std::uint32_t(music.size())));
        ASSERT_TRUE((*bongo)->finish());
    }
    const std::vector<std::string> local = {"Conga.wav", "tiny.wav", "junk.wav", "Bongo.m4a"};
    QList<QUrl> urls;
    for (const auto& name : local) {
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString((in / name).string())));
        // Each file is its own key at the gate, so the test can let exactly one job through at a
        // time and see whether the next one has started too early.
        gate.hold((in / name).string());
    }
    urls.push_back(QUrl(QStringLiteral("https://example.com/loop.wav")));
    std::atomic<int> jobs{0};
    // Counts the job before it waits at the gate, then runs the real loader. It is installed
    // before make() because the services are handed to the model there.
    work.loop = [&](const BridgeViewModel::LoopJob& job) {
        ++jobs;
        gate.pass(job.file.string());
        return BridgeViewModel::loadLoop(job);
    };
    auto& m = make();
    m.importLoops({});
    EXPECT_EQ(jobs, 0);
    m.importLoops(urls);
    // While file i is held, exactly i + 1 jobs may have started. No error may show yet either,
    // although tiny.wav and junk.wav fail on the way: their names are gathered into one message at
    // the end.
    for (std::size_t i = 0; i < local.size(); ++i) {
        const std::string key = (in / local[i]).string();
        ASSERT_TRUE(test::pumpUntil([&] { return gate.waiting(key) == 1; })) << local[i];
        EXPECT_EQ(jobs, int(i) + 1) << "one file at a time";
        EXPECT_FALSE(m.errorMessage()) << "set only after the last file";
        gate.open(key);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(jobs, 4) << "the https URL is never opened";
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Couldn’t use tiny.wav, junk.wav, loop.wav as a loop. Use a WAV, "
                                               "AIFF, MP3, M4A or FLAC cut to whole bars (2–16 seconds works well)."));
    ASSERT_EQ(m.clips().size(), 2u);
    // The newest clip comes first, so Bongo, imported last, is at index 0 and is also the one
    // selected. Conga's 8 s hold 16 beats at 120 BPM, which makes 4 bars and 352,800 frames.
    const BridgeClip bongo = m.clips()[0], congaClip = m.clips()[1];
    EXPECT_EQ(bongo.name, "Bongo");
    EXPECT_EQ(congaClip.name, "Conga");
    EXPECT_EQ(m.selectedClipID(), bongo.id);
    EXPECT_EQ(congaClip.bars, 4);
    EXPECT_NEAR(congaClip.bpm, 120, 1e-9);
    EXPECT_EQ(congaClip.source, "Conga.wav");
    auto congaAudio = m.clipStore().audio(congaClip);
    ASSERT_TRUE(congaAudio);
    EXPECT_EQ(congaAudio->left.size(), 352'800u);
    EXPECT_EQ(congaAudio->sampleRate, 44100);

    auto decoded = AudioFileDecoder::decode(in / "Bongo.m4a");
    ASSERT_TRUE(decoded);
    // AAC encoding and decoding can change the length a little, so the expected tempo comes from
    // the decoded file and not from the 8 s that went in. 16 beats over d seconds give 16 × 60 / d
    // = 960 / d, which is 120 when d is 8.
    const double d = double((*decoded)->frameCount()) / 48000;
    EXPECT_EQ(bongo.bars, 4);
    EXPECT_NEAR(bongo.bpm, 960 / d, 1e-9);
    auto bongoAudio = m.clipStore().audio(bongo);
    ASSERT_TRUE(bongoAudio);
    EXPECT_EQ(std::int64_t(bongoAudio->left.size()), (*decoded)->frameCount());
    EXPECT_EQ(bongoAudio->sampleRate, 48000);
    EXPECT_EQ(m.status(), QStringLiteral("Saved clip “Bongo” — 4 bars at ") +
                              QString::fromStdString(bridge::fixed(bongo.bpm, 1)) + QStringLiteral(" BPM"));

    // The same file twice makes two clips; the name drops the last extension
    // only, and a file without one (which the decoder refuses) is named whole.
    fs::copy_file(in / "Conga.wav", in / "Conga.loop.wav");
    fs::copy_file(in / "Conga.wav", in / "Cowbell");
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString((in / name).string())); };
    // The wait below ends as soon as a message is there, so the one from the first import has to
    // go first. Cowbell's refusal supplies the new one once all four files are done.
    m.errorMessage = std::nullopt;
    m.importLoops({url("Conga.wav"), url("Conga.wav"), url("Conga.loop.wav"), url("Cowbell")});
    ASSERT_TRUE(test::pumpUntil([&] { return m.errorMessage().has_value(); }));
    ASSERT_EQ(m.clips().size(), 5u);
    EXPECT_EQ(m.clips()[0].name, "Conga.loop");
    EXPECT_EQ(m.clips()[0].source, "Conga.loop.wav");
    EXPECT_EQ(m.clips()[1].name, "Conga");
    EXPECT_EQ(m.clips()[2].name, "Conga");
    EXPECT_NE(m.clips()[1].id, m.clips()[2].id);
    EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("Couldn’t use Cowbell as a loop.")));
}

// 60 s at 10 bins a second: mids everywhere, then bars 10–17 (20–36 s) of
// strong lows and highs over quiet mids, a breakdown.
WaveformData oneBreakdown() {
    std::vector<float> low, mid, high, peak;
    for (int i = 0; i < 600; ++i) {
        const bool brk = i >= 200 && i < 360;
        low.push_back(brk ? 0.8f : 0.3f);
        mid.push_back(brk ? 0.1f : 0.6f);
        high.push_back(brk ? 0.7f : 0.3f);
        peak.push_back(0.6f);
    }
    return WaveformData(10, low, mid, high, peak);
}

TEST_F(BridgeModel, SuggestionsComeFromTheCaptureDecksWaveformWhenAsked) {
    auto& m = make();
    loadConga(0.5);
    deckA().duration = 60.0;
    deckA().waveform = oneBreakdown();
    const BeatGrid grid = *conga(0.5).beatGrid();
    m.refreshSuggestions(deckA());
    const auto eight = BreakFinder::suggest(oneBreakdown(), grid, 60, 8, 3);
    // Guards the comparison: two empty lists would be equal too and would prove nothing. The
    // expected value comes from calling BreakFinder directly with the deck's waveform, grid and
    // duration and the default of 8 bars.
    ASSERT_FALSE(eight.empty());
    EXPECT_EQ(m.suggestions(), eight);
    // Neither a new bar count nor a new waveform may touch the list by itself. Only the explicit
    // refresh further down recomputes it, now for 4 bars.
    m.captureBars = 4;
    EXPECT_EQ(m.suggestions(), eight) << "only a refresh recomputes";
    deckA().waveform = WaveformData::empty();
    EXPECT_EQ(m.suggestions(), eight);
    deckA().waveform = oneBreakdown();
    m.refreshSuggestions(deckA());
    EXPECT_EQ(m.suggestions(), BreakFinder::suggest(oneBreakdown(), grid, 60, 4, 3));

    auto bridge = conga(0.5);
    bridge.tempoMap = TempoMap(120, 128, 4, 4, 4, 4, 0);
    deckA().track = bridge;
    m.refreshSuggestions(deckA());
    EXPECT_TRUE(m.suggestions().empty());
    // The list was just emptied, so it is filled by hand again before the next refusal. That way
    // an empty list afterwards shows that the refresh cleared it.
    m.suggestions = BreakFinder::suggest(oneBreakdown(), grid, 60, 4, 3);
    auto plain = conga(0.5);
    plain.bpm.reset();
    deckA().track = plain;
    m.refreshSuggestions(deckA());
    EXPECT_TRUE(m.suggestions().empty());
    m.suggestions = BreakFinder::suggest(oneBreakdown(), grid, 60, 4, 3);
    deckA().track = conga(0.5);
    deckA().waveform = std::nullopt;
    m.refreshSuggestions(deckA());
    EXPECT_TRUE(m.suggestions().empty());
}

// ---- auditions ----

TEST_F(BridgeModel, AuditionsShareThePlayerWithThePreview) {
    auto& m = make();
    const auto a = addLoop("A"), b = addLoop("B"), c = addLoop("C");
    const auto file = [&](const BridgeClip& clip) { return m.clipStore().url(clip); };
    using Call = FakePreviewPlayer::Call;

    m.toggleAudition(a);
    EXPECT_EQ(player.calls, (std::vector<Call>{{"play", file(a)}}));
    EXPECT_EQ(m.auditioningClipID(), a.id);
    // Going from A to B is a single play call, since the player replaces what it plays. Toggling
    // the clip that already sounds is what sends a stop.
    m.toggleAudition(b);
    EXPECT_EQ(player.calls.back(), (Call{"play", file(b)}));
    EXPECT_EQ(player.calls.size(), 2u) << "no stop between two clips";
    EXPECT_EQ(m.auditioningClipID(), b.id);
    m.toggleAudition(b);
    EXPECT_EQ(player.calls.back(), Call{"stop"});
    EXPECT_FALSE(m.auditioningClipID());

    m.toggleAudition(a);
    player.finish();
    ASSERT_TRUE(test::pumpUntil([&] { return !m.auditioningClipID(); }));

    // Set by hand to stand for a running preview. Previews and auditions share one player, so
    // starting a clip must also end the preview's flag.
    m.isPreviewing = true;
    m.toggleAudition(a);
    EXPECT_EQ(m.auditioningClipID(), a.id);
    EXPECT_FALSE(m.isPreviewing());

    m.isPreviewing = true;
    // A refused play must change nothing: A stays marked as auditioned and the preview flag stays
    // set, and only the message tells of the failure. The flags may therefore move only after the
    // player has accepted the file.
    player.refusal = "X";
    m.toggleAudition(c);
    EXPECT_EQ(m.auditioningClipID(), a.id);
    EXPECT_TRUE(m.isPreviewing());
    EXPECT_EQ(m.errorMessage(), QStringLiteral("X"));
}

// ---- tempos ----

TEST_F(BridgeModel, UseDecksTakesWhatTheDecksPlay) {
    struct Row {
        double bpmA, percentA;
        std::optional<double> bpmB;
        double start, end;
    };
    auto& m = make();
    m.introBars = 2;
    m.rampBars = 16;
    m.outroBars = 8;
    // A deck plays its BPM times its tempo change, rounded to a tenth: 125 × 1.02 = 127.5 and 124
    // × 0.985 = 122.14, so 122.1. Deck B's tempo may be doubled or halved to sit closer, as 64
    // becomes 128. Closeness goes by ratio: 171 stays, because 171 / 122.1 = 1.40 beats 122.1 /
    // 85.5 = 1.43.
    for (const Row& row : std::vector<Row>{{125, 2, 128, 127.5, 128},
                                           {125, 2, 64, 127.5, 128},
                                           {128, 0, 95, 128, 95},
                                           {124, -1.5, 171, 122.1, 171}}) {
        deckA().track = test::trackRecord(1, row.bpmA, std::nullopt, 0.0);
        deckA().tempoPercent = row.percentA;
        deckB().track = test::trackRecord(2, row.bpmB, std::nullopt, 0.0);
        deckB().tempoPercent = 0;
        m.useDecks(deckA(), deckB());
        EXPECT_NEAR(m.startBPM(), row.start, 1e-9) << row.bpmA;
        EXPECT_NEAR(m.endBPM(), row.end, 1e-9) << row.bpmA;
    }
    deckA().track = test::trackRecord(1, 124.0, std::nullopt, 0.0);
    deckA().tempoPercent = 0;
    // With one deck empty the call is refused as a whole. The start tempo stays at the last row's
    // 122.1 instead of taking deck A's 124, and the bar counts are untouched throughout.
    deckB().track = std::nullopt;
    m.useDecks(deckA(), deckB());
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Load analyzed tracks on both decks first."));
    EXPECT_NEAR(m.startBPM(), 122.1, 1e-9);
    EXPECT_EQ(m.introBars(), 2);
    EXPECT_EQ(m.rampBars(), 16);
    EXPECT_EQ(m.outroBars(), 8);
}

TEST_F(BridgeModel, SettingsBetweenTracksUseTheirEdgesAndTheModelsBars) {
    auto& m = make();
    const auto clip = addLoop();
    m.introBars = 2;
    m.rampBars = 16;
    m.outroBars = 8;
    const auto track = [](std::optional<double> bpm, std::optional<double> tag = std::nullopt) {
        return test::trackRecord(1, bpm, tag);
    };
    const auto bridge = [](double from, double to) {
        LibraryTrack t = test::trackRecord(9, from);
        t.tempoMap = TempoMap(from, to, 16, 32, 16, 4, 0);
        return t;
    };
    // addLoop() does not select its clip, so at this point there is none and no settings can be
    // made, although both tracks have tempos.
    EXPECT_FALSE(m.settings(track(124), track(128))) << "no clip selected";
    EXPECT_FALSE(m.currentSettings());
    m.selectedClipID = clip.id;
    struct Row {
        LibraryTrack from, to;
        std::optional<std::pair<double, double>> tempos;
    };
    // A bridge has two tempos and the edge next to the join counts: its end when it plays first,
    // its start when it comes second. 70 is doubled to 140 to lie nearer 124, a tag BPM serves
    // when there is no analyzed one, and without either there are no settings.
    const std::vector<Row> rows = {
        {track(124), track(128), std::pair(124.0, 128.0)},
        {track(124), track(70), std::pair(124.0, 140.0)},
        {bridge(95, 128), track(124), std::pair(128.0, 124.0)},
        {track(124), bridge(120, 130), std::pair(124.0, 120.0)},
        {track(124), track(std::nullopt, 126.0), std::pair(124.0, 126.0)},
        {track(124), track(std::nullopt), std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto s = m.settings(rows[i].from, rows[i].to);
        ASSERT_EQ(s.has_value(), rows[i].tempos.has_value()) << "row " << i;
        if (!s) continue;
        EXPECT_EQ(*s, (BridgeSettings{clip.id, rows[i].tempos->first, rows[i].tempos->second, 2, 16, 8}))
            << "row " << i;
    }
    // The track pairs above must not have altered the model's own tempos, which are still the 95
    // and 128 it started with. An id without a clip also passes here; it is refused only when a
    // bridge is generated.
    EXPECT_EQ(m.currentSettings(), (BridgeSettings{clip.id, 95, 128, 2, 16, 8}));
    const Uuid unknown = *Uuid::parse("0C11B0A7-0000-4000-8000-000000000001");
    m.selectedClipID = unknown;
    EXPECT_EQ(m.currentSettings(), (BridgeSettings{unknown, 95, 128, 2, 16, 8}));
}

// ---- generating ----

TEST_F(BridgeModel, EqualRequestsShareOneRenderAndLaterOnesReuseIt) {
    log::TestSink logs;
    auto& m = make();
    const auto clip = addLoop();
    const auto s = loopSettings(clip);
    // Holds the first render so that the second request surely arrives while it is running. With
    // just one job waiting and one counted, the second call must have joined the first.
    gate.hold("render");
    auto first = m.generate(s);
    auto second = m.generate(s);
    ASSERT_TRUE(test::pumpUntil([&] { return gate.waiting("render") == 1; }));
    EXPECT_TRUE(m.isRendering());
    EXPECT_EQ(renders, 1);
    gate.open("render");
    const auto one = await(first), two = await(second);
    ASSERT_TRUE(one) << one.error().description();
    ASSERT_TRUE(two);
    EXPECT_EQ(one->id, two->id);
    EXPECT_FALSE(m.isRendering());
    // The file name is built from the first eight characters of the clip id, the two tempos and
    // the three bar counts. Equal settings therefore lead to the same file, which is what makes
    // reuse possible.
    const std::string path = h.folderPath().toStdString() + "/Work/Bridge " + clip.id.toString().substr(0, 8) +
                             " 120-128 1-1-1.wav";
    EXPECT_EQ(one->path, path);
    EXPECT_EQ(logs.count("Bridge", "Bridge ready: Bridge · Loop 120 → 128"), 1);

    // The record.
    EXPECT_EQ(one->title, "Bridge · Loop 120 → 128");
    EXPECT_EQ(one->artist, "Quillfen Pro");
    EXPECT_EQ(one->album, "Mix Transitions");
    EXPECT_EQ(one->genre, "Bridge");
    EXPECT_EQ(one->comment, "Clip “Loop” · 1+1+1 bars");
    // The map counts in beats, so one bar each of intro, ramp and outro becomes 4, 4 and 4. The
    // track's single BPM is the tempo it starts at.
    EXPECT_EQ(one->tempoMap, TempoMap(120, 128, 4, 4, 4, 4, 0));
    EXPECT_EQ(one->bpm, 120);
    EXPECT_EQ(one->gridAnchor, 0);
    EXPECT_EQ(one->energy, 7);
    EXPECT_FALSE(one->year);
    EXPECT_FALSE(one->tagBPM);
    auto wav = WavReader::read(path);
    ASSERT_TRUE(wav);
    const auto frames = std::int64_t(wav->left.size());
    EXPECT_NEAR(one->duration, double(frames) / kRate, 1e-9);
    // A 44-byte header and 4 bytes per frame, which is two channels of 16 bits. The size in the
    // record must agree with the file on disk.
    EXPECT_EQ(one->fileSize, 44 + 4 * frames);
    EXPECT_EQ(std::int64_t(fs::file_size(path)), 44 + 4 * frames);

    // A third call: that track, no job, no log, no announcement.
    int announced = 0;
    QObject::connect(&m, &ObservableObject::willChange, [&] { ++announced; });
    const auto three = await(m.generate(s));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->id, one->id);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(logs.count("Bridge", "Bridge ready: Bridge · Loop 120 → 128"), 1);
    EXPECT_EQ(announced, 0);

    // Also while another render is held.
    gate.hold("render");
    // Another end tempo makes this a different bridge, so it needs a render of its own. While that
    // one is held, the finished bridge must still be handed out at once without waiting in line.
    auto other = m.generate(loopSettings(clip, 120, 126));
    const auto reused = await(m.generate(s));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->id, one->id);
    EXPECT_TRUE(m.isRendering());
    gate.open("render");
    ASSERT_TRUE(await(other));
    EXPECT_EQ(std::count_if(library().tracks().begin(), library().tracks().end(),
                            [&](const LibraryTrack& t) { return t.path == path; }),
              1);

    // The WAV deleted by hand: rendered again, one row with a new id.
    fs::remove(path);
    const auto again = await(m.generate(s));
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, one->id);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(renders, 3);
    EXPECT_FALSE(library().track(one->id));
}

TEST_F(BridgeModel, ACallDuringTheWriteAndTheInsertJoinsTheRender) {
    auto& m = make();
    const auto clip = addLoop();
    const auto s = loopSettings(clip);
    const auto old = await(m.generate(s));
    ASSERT_TRUE(old);
    // The old row stays in the library while its file is gone, so the next request has to render
    // again to the same path.
    fs::remove(old->path);
    gate.hold("render");
    auto first = m.generate(s);
    ASSERT_TRUE(test::pumpUntil([&] { return gate.waiting("render") == 1; }));
    gate.open("render");
    // The job writes its file; its continuation waits on the main queue.
    for (int i = 0; i < 60'000 && rendered < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rendered, 2);
    ASSERT_TRUE(fs::is_regular_file(old->path));
    // The file is back on disk but the new row is not in the library yet. A check for the file
    // alone could hand out the old row here, so the running render has to be looked up first and
    // joined.
    auto second = m.generate(s);
    const auto a = await(first), b = await(second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, a->id);
    EXPECT_NE(b->id, old->id);
    EXPECT_TRUE(library().track(b->id));
}

TEST_F(BridgeModel, GenerationFailures) {
    auto& m = make();
    const auto clip = addLoop();
    // Taken before the failures. The comparison at the end shows that none of them left a row in
    // the library.
    const auto rows0 = library().tracks().size();

    // The clip deleted while its render is held.
    gate.hold("render");
    auto held = m.generate(loopSettings(clip));
    ASSERT_TRUE(test::pumpUntil([&] { return gate.waiting("render") == 1; }));
    // A copy keeps the id usable for a second request after the clip is deleted. That request must
    // fail at once with clipGone and not join the held render of the same settings.
    BridgeClip copy = clip;
    m.deleteClip(clip.id);
    const auto gone = await(m.generate(loopSettings(copy)));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, bridge::clipGone);
    EXPECT_EQ(gone.error().description(), "That bridge clip no longer exists.");
    gate.open("render");
    EXPECT_FALSE(await(held)) << "its WAV went with the clip";

    const auto loop = addLoop();
    auto s = loopSettings(loop);
    // 2^41 bars is far beyond the 20-minute limit. The unchanged render count shows that the
    // length is checked before a job starts, and so before memory for the audio is asked for.
    s.rampBars = std::int64_t(1) << 41;
    const int before = renders;
    const auto tooLong = await(m.generate(s));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().description(), "The bridge would last longer than 20 minutes.");
    EXPECT_EQ(renders, before);

    const auto zero = await(m.generate(loopSettings(loop, 0, 128)));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().description(), "A bridge needs start and end tempos above 0.");

    // A directory at the target: the writer's error, the directory stays.
    const auto target = m.targetPath(loopSettings(loop));
    // A directory sits exactly where the WAV would go. The render runs and the write fails, and
    // the writer must not clear the directory away to make room. It is removed afterwards so that
    // the next case reaches its own error.
    fs::create_directories(target);
    const auto dir = await(m.generate(loopSettings(loop)));
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().description(),
              "Couldn’t write “" + fs::path(target).filename().string() + "”: Is a directory");
    EXPECT_TRUE(fs::is_directory(target));
    fs::remove(target);

    // A clip WAV that is text: the owner and a joined caller hear it.
    {
        // The inner block closes the stream, so the text is on disk before a render reads the
        // clip. The clip stays in the index, which means the failure comes from reading its audio.
        std::ofstream(m.clipStore().url(loop)) << "not a wav";
    }
    auto owner = m.generate(loopSettings(loop));
    auto joined = m.generate(loopSettings(loop));
    const auto e1 = await(owner), e2 = await(joined);
    ASSERT_FALSE(e1);
    ASSERT_FALSE(e2);
    EXPECT_EQ(e1.error().description(), "“" + loop.fileName + "” isn’t a WAV file Quillfen Pro can read.");
    EXPECT_EQ(e2.error(), e1.error());
    EXPECT_EQ(library().tracks().size(), rows0);
    EXPECT_FALSE(m.isRendering());
}

TEST_F(BridgeModel, AFailedInsertKeepsTheWavAndSaysSo) {
    auto& m = make();
    const auto clip = addLoop();
    auto raw = SQLiteDatabase::open(h.folderPath().toStdString() + "/library.sqlite");
    ASSERT_TRUE(raw);
    // A second connection to the library's file adds a trigger that aborts each insert into
    // tracks. The render and the WAV still succeed, so only the last step fails, and the finished
    // file must stay on disk.
    ASSERT_TRUE((*raw)->run("CREATE TRIGGER refuse BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'no inserts'); END"));
    const auto made = await(m.generate(loopSettings(clip)));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, bridge::fileWriteUnknown);
    EXPECT_EQ(made.error().description(), "The bridge couldn’t be added to the library.");
    ASSERT_TRUE(library().message());
    EXPECT_TRUE(library().message()->startsWith(QStringLiteral("Couldn’t add the bridge to the library: ")));
    EXPECT_TRUE(fs::is_regular_file(m.targetPath(loopSettings(clip))));
}

TEST_F(BridgeModel, ARenderOnAFullDiskKeepsTheOlderFileForEveryCaller) {
    auto& m = make();
    const auto clip = addLoop();
    const auto s = loopSettings(clip);
    const auto made = await(m.generate(s));
    ASSERT_TRUE(made);
    // The bridge's row goes while its file stays, so the next request cannot reuse the track and
    // has to write over an existing file.
    library().removeFromLibrary({made->id});
    ASSERT_FALSE(library().track(made->id));
    const auto before = test::fileBytes(QString::fromStdString(made->path));
    const auto files = entries(folder);
    // Declared outside the block so that the results are checked after the limit is lifted. The
    // bridge needs about 1 MB and cannot fit in 64 KiB.
    std::optional<TaskResult<LibraryTrack>> one, two;
    {
        FileSizeLimit limit(64 * 1024);
        auto a = m.generate(s);
        auto b = m.generate(s);
        one = await(a);
        two = await(b);
    }
    ASSERT_FALSE(*one);
    ASSERT_FALSE(*two);
    const std::string text =
        "Couldn’t write “" + fs::path(made->path).filename().string() + "”: " + std::strerror(EFBIG);
    EXPECT_EQ(one->error().description(), text);
    EXPECT_EQ(two->error().description(), text);
    // The old bytes must be intact and no extra file may remain, so a new WAV may take the
    // target's place only once it is complete.
    EXPECT_EQ(test::fileBytes(QString::fromStdString(made->path)), before);
    EXPECT_EQ(entries(folder), files);
    EXPECT_EQ(std::count_if(library().tracks().begin(), library().tracks().end(),
                            [&](const LibraryTrack& t) { return t.path == made->path; }),
              0);
}

TEST_F(BridgeModel, SaveCurrentReportsAndReuses) {
    auto& m = make();
    // Having nothing selected is not an error of the future: it succeeds with an empty value and
    // the reason goes to errorMessage. Callers need to check both layers, as `saved && *saved`
    // does below. A failed render is reported in the same way at the end of this test.
    const auto none = await(m.saveCurrent());
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Capture or import a Bridge Clip first."));
    EXPECT_EQ(renders, 0);

    const auto clip = addLoop();
    m.selectedClipID = clip.id;
    m.introBars = 1;
    m.rampBars = 1;
    m.outroBars = 1;
    const auto saved = await(m.saveCurrent());
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(m.status(), QStringLiteral("Added “Bridge · Loop 95 → 128” to the library"));
    const auto again = await(m.saveCurrent());
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->id, (*saved)->id);
    EXPECT_EQ(renders, 1);

    m.selectedClipID = *Uuid::parse("0C11B0A7-0000-4000-8000-000000000001");
    const auto missing = await(m.saveCurrent());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Couldn’t make the bridge: That bridge clip no longer exists."));
}

TEST_F(BridgeModel, ThePreviewRendersEveryTimeAndNeverEntersTheLibrary) {
    auto& m = make();
    m.togglePreview();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Capture or import a Bridge Clip first."));
    EXPECT_EQ(renders, 0);

    const auto clip = addLoop();
    m.selectedClipID = clip.id;
    m.introBars = 1;
    m.rampBars = 1;
    m.outroBars = 1;
    const auto rows = library().tracks().size();
    // Set by hand to stand for a running audition. It must be gone once the preview plays, since
    // both use the same player.
    m.auditioningClipID = clip.id;
    m.togglePreview();
    // Right after the call only the render is under way. isPreviewing turns true when the file is
    // written and the player has taken it, so it cannot be checked without pumping.
    EXPECT_TRUE(m.isRendering());
    EXPECT_FALSE(m.isPreviewing());
    ASSERT_TRUE(test::pumpUntil([&] { return m.isPreviewing(); }));
    const fs::path preview = folder / "Preview.wav";
    EXPECT_EQ(player.playing, preview);
    EXPECT_FALSE(m.auditioningClipID());
    EXPECT_FALSE(m.isRendering());
    auto wav = WavReader::read(preview.string());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, kRate);

    m.togglePreview();
    EXPECT_FALSE(m.isPreviewing());
    EXPECT_EQ(player.calls.back(), FakePreviewPlayer::Call{"stop"});
    EXPECT_EQ(renders, 1);

    // While a render runs nothing is playing yet, so the second toggle finds no preview to stop
    // and asks for another one. With the first preview that makes three renders.
    m.togglePreview();
    m.togglePreview();
    ASSERT_TRUE(test::pumpUntil([&] { return rendered == 3 && m.isPreviewing(); }));
    EXPECT_EQ(renders, 3) << "two toggles during one render make two renders";
    player.finish();
    ASSERT_TRUE(test::pumpUntil([&] { return !m.isPreviewing(); }));

    player.refusal = "X";
    m.togglePreview();
    ASSERT_TRUE(test::pumpUntil([&] { return !m.isRendering(); }));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Couldn’t preview the bridge: X"));
    EXPECT_FALSE(m.isPreviewing());
    EXPECT_EQ(library().tracks().size(), rows);

    player.refusal.reset();
    const int before = renders;
    // The preview had the same settings, but it went to its own file and has no library row.
    // Saving the bridge for real therefore has to render once more.
    ASSERT_TRUE(await(m.generate(*m.currentSettings())));
    EXPECT_EQ(renders, before + 1) << "a preview is never reused";
}

TEST_F(BridgeModel, OlderBridgesAreFoundByTheirCommentOrTitle) {
    auto& m = make();
    auto& repo = library().repository();
    const TempoMap map(95, 128, 16, 32, 16, 4, 0);
    fs::create_directories(folder / "old");
    std::vector<fs::path> files;
    // Writes a file of four bytes and a library row marked as generated. The content does not
    // matter here, since the test checks only that the files still exist.
    const auto generated = [&](const std::string& name, const std::string& title, const std::string& comment) {
        const fs::path path = folder / "old" / name;
        std::ofstream(path) << "RIFF";
        files.push_back(path);
        ImportedMetadata meta(title);
        meta.comment = comment;
        return repo.insertGenerated(path.string(), meta, map, 7, libraryNow())->id;
    };
    // The first row is found by the words in its comment and the third by a title that begins with
    // “Salsa Bridge”. The second and fourth come close but do not match. The fifth would fit by
    // its title, but it was inserted as an ordinary track and must be left alone.
    const auto clave = generated("1.wav", "Old 1", "2 clave hits");
    generated("2.wav", "Old 2", "Clave only");
    const auto salsa = generated("3.wav", "Salsa Bridge 95-128", "");
    generated("4.wav", "My Salsa Bridge", "");
    ImportedMetadata plain("Salsa Bridge 2");
    plain.comment = "clave";
    ASSERT_TRUE(repo.insert("/b/5.mp3", plain, libraryNow()));
    library().reload();
    std::vector<std::int64_t> ids;
    for (const auto& t : m.legacyBridges()) ids.push_back(t.id);
    std::vector<std::int64_t> inLibraryOrder;
    for (const auto& t : library().tracks())
        if (t.id == clave || t.id == salsa) inLibraryOrder.push_back(t.id);
    EXPECT_EQ(ids, inLibraryOrder);
    EXPECT_EQ(ids.size(), 2u);
    test::UndoSteps steps;
    h.app().setUndoManager(&steps.undo);
    // Closes the undo group before the removal, and the later endEvent() closes the removal's own.
    // Both tracks then form one step, and a single undo brings them back.
    steps.endEvent();
    const auto before = library().tracks().size();
    m.removeLegacyBridges();
    steps.endEvent();
    EXPECT_EQ(library().tracks().size(), before - 2);
    EXPECT_TRUE(m.legacyBridges().empty());
    EXPECT_EQ(steps.undo.undoActionName(), QStringLiteral("Remove 2 Tracks"));
    steps.undoStep();
    EXPECT_EQ(library().tracks().size(), before);
    EXPECT_EQ(m.legacyBridges().size(), 2u);
    // Removing bridges from the library, and undoing it, touches rows only; all the files must
    // still be there.
    for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(f)) << f;
    // `steps` is destroyed at the end of this test while the app lives on in the fixture, so the
    // app must let go of the undo manager first.
    h.app().setUndoManager(nullptr);
}

// ---- the app model ----

TEST(BridgesInTheApp, TheModelIsBuiltAndIsTheAppsMaker) {
    const auto& steps = AppModel::constructionSteps();
    const auto at = [&](std::string_view name) {
        return std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.name == name; });
    };
    ASSERT_NE(at("bridges"), steps.end());
    EXPECT_TRUE(at("bridges")->built);
    // The bridges step comes directly after the decks and directly before the sampler, so a step
    // added between them fails here.
    EXPECT_EQ(at("bridges") - at("decks"), 1);
    EXPECT_EQ(at("sampler") - at("bridges"), 1);

    AppHarness h;
    auto& app = h.build();
    EXPECT_TRUE(fs::is_directory(h.folderPath().toStdString() + "/Bridges/Clips"));
    // Compares pointers: the app and Automix must share the one maker of this model. With separate
    // makers, requests for the same bridge could not join each other's renders.
    EXPECT_EQ(app.bridgeMaker(), app.bridges().maker().get());
    EXPECT_EQ(app.automix().bridges, app.bridges().maker().get());
    EXPECT_EQ(app.bridges().directory(), fs::path(h.folderPath().toStdString() + "/Bridges"));
}

TEST(BridgesInTheApp, UnfinishedWritesAreClearedAtStartUp) {
    AppHarness h;
    const fs::path bridges = h.folderPath().toStdString() + "/Bridges";
    fs::create_directories(bridges / "Clips");
    const auto plant = [](const fs::path& p) { std::ofstream(p) << "x"; };
    // Each is a name the app writes plus a dot and eight letters or digits, the mark of an
    // unfinished write.
    const std::vector<fs::path> gone = {bridges / "Bridge 1A2B3C4D 95-128 4-8-4.wav.Ab3dE9xZ",
                                        bridges / "Preview.wav.00000000",
                                        bridges / "Clips" / "0C11B0A7-0000-4000-8000-000000000001.wav.zzzzzzzz",
                                        bridges / "Clips" / "clips.json.Q1w2E3r4"};
    // These must survive: a set-aside index with a longer ending, an unrelated file, and
    // “backup-1”, which has eight characters as well but includes a hyphen.
    const std::vector<fs::path> kept = {bridges / "Clips" / "clips.json.unreadable-20260101T000000Z",
                                        bridges / "notes.txt", bridges / "Bridge x.wav.backup-1"};
    for (const auto& p : gone) plant(p);
    for (const auto& p : kept) plant(p);
    // The log sink and the planted files have to be in place before build(), because the clearing
    // happens while the app model is constructed.
    log::TestSink logs;
    h.build();
    for (const auto& p : gone) {
        EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_TRUE(logs.contains(p.parent_path().filename() == "Clips" ? "BridgeClips" : "Bridge",
                                  "Removed the unfinished file “" + p.filename().string() + "”"))
            << p;
    }
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(BridgesInTheApp, AModelDestroyedDuringARenderRunsNothingAndWritesNothing) {
    AppHarness h;
    // The render job can outlive the model and run on another thread, so the gate, the results and
    // the counter are shared and each lambda holds its own reference.
    auto gate = std::make_shared<test::Gate>();
    auto results = std::make_shared<std::vector<std::string>>();
    auto done = std::make_shared<std::atomic<int>>(0);
    h.extraServices = [gate, results, done](AppModel::Services& s) {
        s.bridgeWork.render = [gate, results, done](const BridgeViewModel::RenderJob& job) {
            gate->pass("render");
            auto r = BridgeViewModel::renderBridge(job);
            results->push_back(r ? std::string("rendered") : r.error().description());
            ++*done;
            return r;
        };
    };
    auto& app = h.build();
    auto& bridges = app.bridges();
    const auto clip = bridges.clipStore().add(loopClip(), "Loop", "test");
    ASSERT_TRUE(clip);
    const fs::path folder = bridges.directory();
    gate->hold("render");
    bool continued = false;
    // 48 bars at 60 BPM last 4 s each, 192 s in all, so a render that ignored the stop would have
    // a lot of audio to produce.
    bridges.generate(BridgeSettings{clip->id, 60, 60, 16, 16, 16})
        .then(nullptr, [&](TaskResult<LibraryTrack>) { continued = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return gate->waiting("render") == 1; }));
    // The model goes while its job is held at the gate. Once released, the job itself must notice
    // this and return the stop error instead of a bridge.
    h.model.reset();
    gate->open("render");
    // The counter is raised after the result is stored, so `results` may be read once it shows 1.
    // The further 0.1 s of pumping gives a wrongly queued continuation the chance to run before
    // `continued` is checked.
    ASSERT_TRUE(test::pumpUntil([&] { return *done == 1; }));
    test::pumpUntil([] { return false; }, 0.1);
    EXPECT_FALSE(continued);
    EXPECT_EQ(*results, std::vector<std::string>{"The bridge render was stopped."});
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Clips"});
}

TEST(BridgesInTheApp, AnAuditionPlaysOnTheEnginesPreviewAndEndsWithTheClip) {
    AppHarness h;
    auto& app = h.build();
    auto& bridges = app.bridges();
    const auto clip = bridges.clipStore().add(loopClip(), "Loop", "test");
    ASSERT_TRUE(clip);
    bridges.toggleAudition(*clip);
    ASSERT_FALSE(bridges.errorMessage());
    EXPECT_EQ(app.engine().preview().playingURL(),
              fs::path(h.folderPath().toStdString() + "/Bridges/Clips/" + clip->id.toString() + ".wav"));
    EXPECT_EQ(bridges.auditioningClipID(), clip->id);
    // Past the 2 s clip, pumped by hand.
    for (int block = 0; block < 600 && bridges.auditioningClipID(); ++block) {
        // The null output moves only when pumped. 600 blocks of 256 frames are 153,600 frames,
        // more than 3 s at 44.1 or 48 kHz and so past the 2 s clip. Draining the main queue
        // delivers the end of playback to the model, and the short sleeps let other threads keep
        // up.
        h.output->pump(256, 0);
        MainQueue::drain();
        if (block % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return !bridges.auditioningClipID(); }, 5));
}

TEST(BridgesInTheApp, ABridgesFolderThatCannotBeMadeFailsWritesAndNothingElse) {
    AppHarness h;
    // An ordinary file takes the folder's name before the app is built, so the folder cannot be
    // created. The app must still start with an empty clip list, and the problem shows up only
    // when a capture tries to write.
    std::ofstream(h.folderPath().toStdString() + "/Bridges") << "a file where the folder would be";
    auto& app = h.build();
    auto& bridges = app.bridges();
    EXPECT_TRUE(bridges.clips().empty());
    EXPECT_FALSE(bridges.selectedClipID());
    h.fakes[0]->loaded = sixtySeconds();
    app.deckA().track = conga(0.5);
    bridges.capture(app.deckA(), 10.49);
    ASSERT_TRUE(bridges.errorMessage());
    EXPECT_TRUE(bridges.errorMessage()->startsWith(QStringLiteral("Couldn’t save the clip: Couldn’t write “")))
        << bridges.errorMessage()->toStdString();
    EXPECT_TRUE(bridges.clips().empty());
    // The file in the way belongs to the user and must not be deleted or replaced to make room for
    // the folder.
    EXPECT_TRUE(fs::is_regular_file(h.folderPath().toStdString() + "/Bridges"));
}

} // namespace bridge_model_tests
