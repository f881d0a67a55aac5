/*
 * Checks the worker that takes speech requests, loads an engine for a model folder and hands back
 * audio buffers through futures. Most tests pass it a factory that makes a scripted engine, which
 * records loads and spoken lines in a shared log and reacts to a few special texts. The worker
 * runs apart from the test's thread, so a test waits on its futures before it reads the log. The
 * last test uses the worker's own engine on the small generated model and is skipped where the
 * runtime is missing.
 */
#include "Announcer/SupertonicSpeech.h"

#include "Core/Process.h"
#include "Onnx/Onnx.h"

#include "SupertonicFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qf::announcer {
namespace {

// Every catalogue file with a byte in it: installed, as far as the store can tell.
void writeInstalledModel(const std::filesystem::path& dir) {
    // One byte is enough because the store counts a file as present when it isn't empty and
    // doesn't compare its size with the catalogue.
    for (const auto& f : SupertonicCatalog::files()) test::writeFile(dir / f.path, "x");
}

// An engine that logs what it speaks and gives 0.5 s at 8 kHz per line.
struct SpeechLog {
    // The engine and the factory write under this lock from the worker's side. The tests read the
    // fields without it, which holds only because they have waited for every request first.
    std::mutex mutex;
    // Entries read "folder:text", such as "A:uno", so one list shows both the order and the engine
    // that spoke.
    std::vector<std::string> spoken;
    // Counts calls of the factory, failed ones included.
    int loads = 0;
    std::vector<std::filesystem::path> folders;
};

// The text is the script: "hold" blocks until cancelled, "silent" succeeds with no samples, and
// anything else gives 4000 samples, which at 8000 a second are 0.5 s.
class ScriptedEngine final : public SupertonicVoiceEngine {
public:
    ScriptedEngine(SpeechLog& log, std::filesystem::path folder) : log_(log), folder_(std::move(folder)) {}
    int sampleRate() const override { return 8000; }
    Result<std::vector<float>> synthesize(std::string_view text, const SupertonicSettings&,
                                          const CancellationToken& token) override {
        {
            // The inner scope lets go of the log before "hold" starts to wait; otherwise the log
            // would stay locked for as long as the engine is held.
            std::lock_guard lock(log_.mutex);
            log_.spoken.push_back(folder_.filename().string() + ":" + std::string(text));
        }
        if (text == "hold") {
            // Set once the engine is really inside the request, so a test can tell a running
            // request from a queued one.
            holding = true;
            while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::unexpected(Cancelled{});
        }
        if (text == "silent") return std::vector<float>();
        return std::vector<float>(4000, 0.25f);
    }
    // Static because the engine is made inside the worker and the test has no pointer to it;
    // atomic because two threads use it.
    static inline std::atomic<bool> holding{false};

private:
    // The log belongs to the test fixture and must outlive the engine. The workers are locals of
    // the test bodies, so they go first.
    SpeechLog& log_;
    std::filesystem::path folder_;
};

class SupertonicSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        writeInstalledModel(dir / "A");
        writeInstalledModel(dir / "B");
        // The flag is static and would otherwise keep its value from an earlier test in the same
        // process.
        ScriptedEngine::holding = false;
    }

    // Returns a factory that fails for one folder and makes a scripted engine for the others; by
    // default none fails. It captures the fixture, so it must not be called after the test has
    // ended.
    SupertonicSpeech::EngineFactory factory(std::filesystem::path failing = {}) {
        return [this, failing](const std::filesystem::path& folder)
                   -> Result<std::unique_ptr<SupertonicVoiceEngine>> {
            std::lock_guard lock(log.mutex);
            // Counted before the failure check, so that a refused load shows up in the log as
            // well.
            ++log.loads;
            log.folders.push_back(folder);
            if (folder == failing) return std::unexpected(SupertonicError::model("voice M1 is missing"));
            return std::make_unique<ScriptedEngine>(log, folder);
        };
    }

    // Sends one request and blocks until it is done. The result is taken out within the same
    // expression, because the future is a temporary.
    static Result<Buffer> render(SupertonicSpeech& worker, std::string text, const std::filesystem::path& folder) {
        return *worker.render(std::move(text), SupertonicSettings{}, SupertonicModelStore(folder)).wait();
    }

    TempDir dir{"qf-supertonic-speech"};
    SpeechLog log;
};

// The second line in A reuses the loaded engine (1 load), a line after the unload needs a new one
// (2), and changing to B loads again (3).
TEST_F(SupertonicSpeechTest, OneLoadPerFolderUntilUnloaded) {
    SupertonicSpeech worker(factory());
    ASSERT_TRUE(render(worker, "uno", dir / "A"));
    ASSERT_TRUE(render(worker, "dos", dir / "A"));
    EXPECT_EQ(log.loads, 1);
    ASSERT_TRUE(*worker.unload().wait());
    ASSERT_TRUE(render(worker, "tres", dir / "A"));
    EXPECT_EQ(log.loads, 2);
    ASSERT_TRUE(render(worker, "cuatro", dir / "B"));
    EXPECT_EQ(log.loads, 3);
    EXPECT_EQ(log.spoken, (std::vector<std::string>{"A:uno", "A:dos", "A:tres", "B:cuatro"}));
}

// The factory must succeed before the old engine is given up. A loads (1), B is tried and fails
// (2), and A then speaks again without a third load.
TEST_F(SupertonicSpeechTest, AFailedLoadKeepsTheEngineItHad) {
    SupertonicSpeech worker(factory(dir / "B"));
    ASSERT_TRUE(render(worker, "uno", dir / "A"));
    auto failed = render(worker, "dos", dir / "B");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), SupertonicError::model("voice M1 is missing"));
    ASSERT_TRUE(render(worker, "tres", dir / "A"));
    EXPECT_EQ(log.loads, 2);
    EXPECT_EQ(log.spoken, (std::vector<std::string>{"A:uno", "A:tres"}));
}

TEST_F(SupertonicSpeechTest, BlankTextAndMissingFiles) {
    SupertonicSpeech worker(factory());
    // Blank text is refused before the model is looked at, installed or not.
    auto blank = render(worker, " \n\t ", dir / "nowhere");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), SpeechRendererFailure::empty);
    auto missing = render(worker, "Hola", dir / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SupertonicError::notInstalled);
    // Neither refusal reached the factory: the text and the files are checked before loading.
    EXPECT_EQ(log.loads, 0);

    ASSERT_TRUE(render(worker, "Hola", dir / "A"));
    // A's engine is already loaded here, so this shows that the files are checked for each request
    // and not only at load time.
    std::filesystem::remove(dir / "A" / "onnx/vocoder.onnx");
    auto gone = render(worker, "Hola", dir / "A");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), SupertonicError::notInstalled);

    // Uses B because A has just lost a file. An engine that succeeds with no samples must still
    // end as an error.
    auto silent = render(worker, "silent", dir / "B");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), SpeechRendererFailure::noAudio);
}

// Blanks around the text are removed before the engine sees it. Half a second at 44.1 kHz is
// 22,050 frames, with 8 frames of slack for the change of sample rate.
TEST_F(SupertonicSpeechTest, TheTextIsTrimmedAndTheBufferIsStandard) {
    SupertonicSpeech worker(factory());
    auto r = render(worker, "  Hola \n", dir / "A");
    ASSERT_TRUE(r) << description(r.error());
    EXPECT_EQ(log.spoken, std::vector<std::string>{"A:Hola"});
    EXPECT_EQ((*r)->format(), AudioBuffers::format);
    EXPECT_NEAR(double((*r)->frameLength()), 22050, 8); // 0.5 s
}

TEST_F(SupertonicSpeechTest, RequestsFromTwoThreadsRunInArrivalOrder) {
    SupertonicSpeech worker(factory());
    std::mutex order;
    std::vector<std::string> sent;
    std::vector<Future<Result<Buffer>>> futures;
    auto client = [&](const std::string& name) {
        for (int i = 0; i < 6; ++i) {
            // The lock covers both the note in sent and the call to render. Without it the other
            // thread could slip in between, and sent would no longer be the order of arrival. It
            // also guards futures.
            std::lock_guard lock(order);
            const std::string text = name + std::to_string(i);
            sent.push_back("A:" + text);
            futures.push_back(worker.render(text, SupertonicSettings{}, SupertonicModelStore(dir / "A")));
        }
    };
    std::thread one(client, "one"), two(client, "two");
    one.join();
    two.join();
    // All twelve requests must be finished before the log is read.
    for (auto& f : futures) ASSERT_TRUE(*f.wait());
    EXPECT_EQ(log.spoken, sent);
    EXPECT_EQ(log.loads, 1);
}

TEST_F(SupertonicSpeechTest, EndingTheWorkerCancelsWhatIsLeft) {
    auto worker = std::make_unique<SupertonicSpeech>(factory());
    auto running = worker->render("hold", SupertonicSettings{}, SupertonicModelStore(dir / "A"));
    auto queued = worker->render("Hola", SupertonicSettings{}, SupertonicModelStore(dir / "A"));
    while (!ScriptedEngine::holding) std::this_thread::yield();
    // By now "hold" is surely running and "Hola" is waiting behind it. Destroying the worker has
    // to cancel the running token, or the engine would never leave its loop and the test would
    // hang. Both futures stay usable after the worker is gone.
    worker.reset();
    ASSERT_FALSE(*running.wait());
    EXPECT_EQ(running.wait()->error(), Cancelled{});
    ASSERT_FALSE(*queued.wait());
    EXPECT_EQ(queued.wait()->error(), Cancelled{});
}

// The real engine on the graphs built in the test, through the worker.
TEST_F(SupertonicSpeechTest, TheFixtureModelGivesAStandardBuffer) {
    QF_REQUIRE_RUNTIME();
    TempDir model("qf-supertonic-model");
    test::writeSupertonicFixture(model.path());
    // Made without a factory, so the worker builds its own engine.
    SupertonicSpeech worker;
    auto r = *worker.render("Hola", SupertonicSettings{"M1", "es", 1.0, 8}, SupertonicModelStore(model.path())).wait();
    ASSERT_TRUE(r) << description(r.error());
    const PcmBuffer& b = **r;
    EXPECT_EQ(b.format(), AudioBuffers::format);
    // 11,200 samples at 8 kHz are 1.4 s: 61,740 frames at 44.1 kHz.
    EXPECT_NEAR(double(b.frameLength()), 61740, 8);
    const float* left = b.floatChannel(0);
    const float* right = b.floatChannel(1);
    // The model gives one channel, and the standard buffer must carry it unchanged on both sides.
    EXPECT_TRUE(std::equal(left, left + b.frameLength(), right));
}

} // namespace
} // namespace qf::announcer
