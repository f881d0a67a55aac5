// The main-thread job helper in virtual time, the clip writer, and the
// narration through a fake local engine, the real local engine's missing
// model, and the cloud voice against a loopback server with a fake keyring.
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/TutorialNarration.h"

#include "Announcer/APIKeyStore.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "Media/AudioFileReader.h"
#include "Net/HttpClient.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace qf::tutorial {
namespace {

// Drains the main queue until `done`; the background pools run in real
// time meanwhile, so an idle pass yields the processor. Gives up after 60 s
// so a hang fails instead of blocking the suite.
bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (MainQueue::drain() == 0) std::this_thread::yield();
    }
    return true;
}

template <class T>
harness::Job awaitInto(harness::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}
template <class T>
harness::Job awaitInto(harness::BackgroundAwaiter<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

template <class A>
auto run(A awaitable) {
    using T = decltype(std::declval<A>().await_resume());
    std::optional<T> out;
    std::exception_ptr error;
    awaitInto(std::move(awaitable), out).start([&](std::exception_ptr e) { error = e; });
    EXPECT_TRUE(pumpUntil([&] { return out.has_value() || error; }));
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

// ---- the job helper ----

harness::Job sleeper(std::vector<int>& marks) {
    marks.push_back(1);
    co_await harness::sleep(1.0);
    marks.push_back(2);
    co_await harness::sleep(0.5);
    marks.push_back(3);
}

TEST(HarnessJob, SleepsInVirtualTime) {
    std::vector<int> marks;
    bool done = false;
    sleeper(marks).start({}, [&] { done = true; });
    EXPECT_EQ(marks, (std::vector<int>{1}));
    MainQueue::advance(0.999);
    EXPECT_EQ(marks, (std::vector<int>{1}));
    MainQueue::advance(0.001);
    EXPECT_EQ(marks, (std::vector<int>{1, 2}));
    EXPECT_FALSE(done);
    MainQueue::advance(0.5);
    EXPECT_EQ(marks, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(done);
}

harness::Job poller(std::function<bool()> condition, int sleeps, std::optional<bool>& answer) {
    answer = co_await harness::poll(std::move(condition), sleeps, 0.125);
}

TEST(HarnessJob, PollTestsThenSleepsAndTheLastTestIsFinal) {
    const struct {
        int trueFromTest; // 0: never
        int maxSleeps;
        int tests;
        bool answer;
        double wait;
    } rows[] = {
        {1, 3, 1, true, 0.0},    // true at once: no sleep
        {3, 5, 3, true, 0.25},   // two sleeps
        {0, 3, 4, false, 0.375}, // the test, then three sleeps each followed by one
        {4, 3, 4, true, 0.375},  // true at the last test
        {0, 0, 1, false, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trueFromTest * 100 + row.maxSleeps);
        MainQueue::resetForTesting();
        int tests = 0;
        std::optional<bool> answer;
        poller([&] { return ++tests >= row.trueFromTest && row.trueFromTest > 0; }, row.maxSleeps, answer)
            .start();
        if (row.wait > 0) {
            MainQueue::advance(row.wait - 0.0625);
            EXPECT_FALSE(answer);
            MainQueue::advance(0.0625);
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, row.answer);
        EXPECT_EQ(tests, row.tests);
        MainQueue::advance(10);
        EXPECT_EQ(tests, row.tests);
    }
}

harness::Job backgroundWork(std::thread::id& worker, std::thread::id& resumed, int& value, std::string& caught) {
    value = co_await harness::background(TaskPool::UserInitiated, [&worker] {
        worker = std::this_thread::get_id();
        return 42;
    });
    resumed = std::this_thread::get_id();
    try {
        co_await harness::background(TaskPool::UserInitiated, []() -> int { throw std::runtime_error("broken"); });
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    co_await harness::background(TaskPool::UserInitiated, [] { throw std::logic_error("unhandled"); });
    value = -1;
}

TEST(HarnessJob, BackgroundResultsAndExceptionsComeBackOnTheMainThread) {
    std::thread::id worker, resumed;
    int value = 0;
    std::string caught, handled;
    backgroundWork(worker, resumed, value, caught).start([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::logic_error& x) {
            handled = x.what();
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return !handled.empty(); }));
    EXPECT_EQ(value, 42);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(resumed, std::this_thread::get_id());
    EXPECT_EQ(caught, "broken");
    EXPECT_EQ(handled, "unhandled");
}

// ---- writeWAV ----

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) { return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8)); }

struct Mono {
    double rate = 0;
    std::vector<float> samples;
};
Mono readBack(const std::filesystem::path& p) {
    auto reader = media::AudioFileReader::open(p.string());
    EXPECT_TRUE(reader) << p;
    if (!reader) return {};
    EXPECT_EQ((*reader)->channelCount(), 1);
    Mono m{(*reader)->sampleRate(), {}};
    float chunk[4096];
    float* planes[1] = {chunk};
    while (true) {
        auto n = (*reader)->read(planes, 1, 4096);
        EXPECT_TRUE(n);
        if (!n || *n == 0) break;
        m.samples.insert(m.samples.end(), chunk, chunk + *n);
    }
    return m;
}

TEST(TutorialWAV, HeaderAndGain) {
    TempDir dir("qf-wav");
    const auto f = dir.path() / "clip.wav";
    const float in[] = {0.35f, -0.1f, 0.0f};
    ASSERT_TRUE(writeWAV(in, 24000, f));
    const std::string b = fileBytes(f);
    ASSERT_EQ(b.size(), 58u + 12u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 18u);
    EXPECT_EQ(u16(b, 20), 3u);      // IEEE float
    EXPECT_EQ(u16(b, 22), 1u);      // mono
    EXPECT_EQ(u32(b, 24), 24000u);  // rate
    EXPECT_EQ(u32(b, 28), 96000u);  // byte rate
    EXPECT_EQ(u16(b, 32), 4u);      // block align
    EXPECT_EQ(u16(b, 34), 32u);     // bits
    EXPECT_EQ(u16(b, 36), 0u);      // extension size
    EXPECT_EQ(b.substr(38, 4), "fact");
    EXPECT_EQ(u32(b, 42), 4u);
    EXPECT_EQ(u32(b, 46), 3u);
    EXPECT_EQ(b.substr(50, 4), "data");
    EXPECT_EQ(u32(b, 54), 12u);

    const Mono m = readBack(f);
    EXPECT_EQ(m.rate, 24000);
    const float gain = 0.7f / 0.35f;
    EXPECT_EQ(m.samples, (std::vector<float>{0.35f * gain, -0.1f * gain, 0.0f}));
    EXPECT_FLOAT_EQ(m.samples[0], 0.7f);
    EXPECT_FLOAT_EQ(m.samples[1], -0.2f);

    const float zeros[] = {0, 0, 0, 0};
    ASSERT_TRUE(writeWAV(zeros, 8000, f));
    EXPECT_EQ(readBack(f).samples, std::vector<float>(4, 0.0f));

    ASSERT_TRUE(writeWAV({}, 8000, f));
    EXPECT_EQ(fileBytes(f).size(), 58u);
    EXPECT_TRUE(readBack(f).samples.empty());
}

TEST(TutorialWAV, FailuresLeaveNoFile) {
    TempDir dir("qf-wav");
    const float one[] = {0.5f};
    const auto f = dir.path() / "clip.wav";
    const float nan = std::nanf("");
    const struct {
        double rate;
        bool nanSample;
        const char* error;
    } rows[] = {
        {0, false, "bad sample rate"},
        {-44100, false, "bad sample rate"},
        {std::nan(""), false, "bad sample rate"},
        {1073741824.0, false, "bad sample rate"},
        {44100, true, "not a finite sample"},
    };
    for (const auto& row : rows) {
        const float withNaN[] = {0.5f, nan};
        auto r = row.nanSample ? writeWAV(withNaN, row.rate, f) : writeWAV(one, row.rate, f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, row.error);
        EXPECT_FALSE(std::filesystem::exists(f));
    }
    EXPECT_TRUE(writeWAV(one, 1073741823.0, f));

    const auto nowhere = dir.path() / "gone" / "clip.wav";
    auto r = writeWAV(one, 44100, nowhere);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
}

// ---- local narration ----

struct FakeEngineLog {
    std::mutex mutex;
    int made = 0;
    std::filesystem::path folder;
    std::thread::id madeOn;
    std::vector<LocalVoiceSettings> settings;
    std::vector<std::string> spoken;
    int alive = 0;
};

class FakeEngine final : public LocalVoiceEngine {
public:
    FakeEngine(FakeEngineLog& log, int failOnLine) : log_(log), failOn_(failOnLine) {
        std::lock_guard l(log_.mutex);
        ++log_.alive;
    }
    ~FakeEngine() override {
        std::lock_guard l(log_.mutex);
        --log_.alive;
    }
    int sampleRate() const override { return 44100; }
    announcer::Result<std::vector<float>> synthesize(const std::string& text,
                                                     const LocalVoiceSettings& settings) override {
        std::lock_guard l(log_.mutex);
        log_.settings.push_back(settings);
        log_.spoken.push_back(text);
        if (int(log_.spoken.size()) == failOn_) return std::unexpected(announcer::SupertonicError::unsupportedLanguage("xx"));
        std::vector<float> s(22050);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 0.25f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 44100.0));
        return s;
    }

private:
    FakeEngineLog& log_;
    int failOn_;
};

LocalVoice fakeVoice(FakeEngineLog& log, int failOnLine = 0) {
    return [&log, failOnLine](const std::filesystem::path& folder)
               -> announcer::Result<std::unique_ptr<LocalVoiceEngine>> {
        {
            std::lock_guard l(log.mutex);
            ++log.made;
            log.folder = folder;
            log.madeOn = std::this_thread::get_id();
        }
        return std::make_unique<FakeEngine>(log, failOnLine);
    };
}

TEST(TutorialNarration, LocalVoiceWritesOneClipPerSpokenStep) {
    TempDir work("qf-work");
    FakeEngineLog log;
    const Lines lines{"Say one.", std::nullopt, "Say three.", ""};
    auto r = run(supertonicNarration(lines, "M1", "en", 1.2, work.path(), fakeVoice(log)));
    ASSERT_TRUE(r) << r.error().description();
    ASSERT_EQ(r->size(), 4u);
    ASSERT_TRUE((*r)[0]);
    EXPECT_FALSE((*r)[1]);
    ASSERT_TRUE((*r)[2]);
    EXPECT_FALSE((*r)[3]);
    EXPECT_EQ((*r)[0]->url, work.path() / "voice-0.wav");
    EXPECT_EQ((*r)[2]->url, work.path() / "voice-2.wav");
    EXPECT_DOUBLE_EQ((*r)[0]->seconds, 0.5);
    EXPECT_DOUBLE_EQ((*r)[2]->seconds, 0.5);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "voice-1.wav"));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "voice-3.wav"));

    const Mono clip = readBack(work.path() / "voice-2.wav");
    EXPECT_EQ(clip.rate, 44100);
    EXPECT_EQ(clip.samples.size(), 22050u);
    float peak = 0;
    for (float s : clip.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.7f, 1e-6);

    EXPECT_EQ(log.made, 1);
    EXPECT_NE(log.madeOn, std::this_thread::get_id());
    EXPECT_EQ(log.folder, localModelFolder());
    EXPECT_EQ(localModelFolder().filename(), "Supertonic 3");
    EXPECT_EQ(localModelFolder().parent_path().filename(), "Models");
    EXPECT_EQ(log.spoken, (std::vector<std::string>{"Say one.", "Say three."}));
    ASSERT_EQ(log.settings.size(), 2u);
    EXPECT_EQ(log.settings[0], (LocalVoiceSettings{"M1", "en", 1.2, 16}));
    EXPECT_EQ(log.alive, 0); // released with the task
}

TEST(TutorialNarration, LocalEngineErrorEndsItAndKeepsEarlierClips) {
    TempDir work("qf-work");
    FakeEngineLog log;
    auto r = run(supertonicNarration({"one", "two", "three"}, "F1", "xx", 1.0, work.path(), fakeVoice(log, 2)));
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().engineError());
    EXPECT_TRUE(*r.error().engineError() == announcer::SupertonicError::unsupportedLanguage("xx"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "voice-0.wav"));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "voice-1.wav"));
    EXPECT_EQ(log.spoken.size(), 2u);
}

TEST(TutorialNarration, LocalWriteFailureEndsIt) {
    TempDir work("qf-work");
    FakeEngineLog log;
    auto r = run(supertonicNarration({"one"}, "F1", "en", 1.0, work.path() / "gone", fakeVoice(log)));
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().description().empty());
}

TEST(TutorialNarration, TheRealEngineWithoutItsModelGivesItsOwnError) {
    ASSERT_FALSE(std::filesystem::exists(localModelFolder())); // the test process's own data folder
    TempDir work("qf-work");
    auto r = run(supertonicNarration({"Welcome to the lesson."}, "F1", "en", 1.0, work.path()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), announcer::SupertonicError::notInstalled.description());
    EXPECT_FALSE(std::filesystem::exists(work.path() / "voice-0.wav"));
}

// ---- cloud narration ----

// A 44.1 kHz stereo 16-bit WAV: a sine on the left, silence on the right.
std::string stereoWAV(double seconds = 0.2) {
    const auto frames = std::uint32_t(44100 * seconds);
    std::string b = "RIFF";
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i))); };
    auto put16 = [&](std::uint16_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); };
    put32(36 + frames * 4);
    b += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    b += "data";
    put32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        put16(std::uint16_t(std::int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * 440.0 * i / 44100.0)))));
        put16(0);
    }
    return b;
}

class CloudNarration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net::Session::available()) GTEST_SKIP() << "built without libcurl";
    }

    Result<Narration> narrate(const Lines& lines, std::optional<std::string> key = "sk-secret-123",
                              double speed = 1.0) {
        auto cache = announcer::SpeechCache::make(cacheDir.path() / "voice-cache");
        EXPECT_TRUE(cache);
        return run(elevenLabsNarration(lines, "voice42", std::move(key), announcer::ElevenLabsModel::flashV25, speed,
                                       *cache, work.path(), CloudVoiceAccess{http.get(), server.url(), &keyring}));
    }

    std::string output;
    Result<Narration> narrateCapturing(const Lines& lines, std::optional<std::string> key = "sk-secret-123",
                                       double speed = 1.0) {
        ::testing::internal::CaptureStdout();
        auto r = narrate(lines, std::move(key), speed);
        output = ::testing::internal::GetCapturedStdout();
        return r;
    }

    TempDir work{"qf-work"};
    TempDir cacheDir{"qf-out"};
    secrets::MemorySecretStore keyring;
    std::unique_ptr<net::HttpClient> http = net::makeClient({2000, 20000, 64u << 20});
    test::LocalHttpServer server{[](const test::ServedRequest&) { return test::ServerReply::ok(stereoWAV()); }};
};

TEST_F(CloudNarration, CountsRendersOnceAndWritesTheLeftChannel) {
    log::TestSink sink;
    auto r = narrateCapturing({"Hello", std::nullopt, " Hello"});
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(output, "TUTORIAL ElevenLabs: 2 new line(s), 11 characters to render\n");
    ASSERT_EQ(server.count(), 1u); // the second line is a cache hit on the same key
    const auto req = server.requests()[0];
    EXPECT_EQ(req.path, "/v1/text-to-speech/voice42");
    ASSERT_TRUE(req.header("xi-api-key"));
    EXPECT_EQ(*req.header("xi-api-key"), "sk-secret-123");
    EXPECT_EQ(req.body, R"({"model_id":"eleven_flash_v2_5","text":"Hello","voice_settings":)"
                        R"({"similarity_boost":0.8,"stability":0.5,"style":0.15,"use_speaker_boost":true}})");

    ASSERT_EQ(r->size(), 3u);
    ASSERT_TRUE((*r)[0] && (*r)[2]);
    EXPECT_FALSE((*r)[1]);
    for (std::size_t i : {0u, 2u}) {
        const Mono clip = readBack(work.path() / ("voice-" + std::to_string(i) + ".wav"));
        EXPECT_EQ(clip.rate, 44100);
        EXPECT_EQ(clip.samples.size(), 8820u);
        EXPECT_DOUBLE_EQ((*r)[i]->seconds, 0.2);
        float peak = 0;
        for (float s : clip.samples) peak = std::max(peak, std::fabs(s));
        EXPECT_NEAR(peak, 0.7f, 1e-6); // the silent right channel would have stayed at 0
    }

    // Again into the same cache: nothing new, nothing sent.
    r = narrateCapturing({"Hello", std::nullopt, " Hello"});
    ASSERT_TRUE(r);
    EXPECT_EQ(output, "TUTORIAL ElevenLabs: 0 new line(s), 0 characters to render\n");
    EXPECT_EQ(server.count(), 1u);

    // Another speed is another key for every line.
    r = narrateCapturing({"Hello", std::nullopt, " Hello"}, "sk-secret-123", 1.1);
    ASSERT_TRUE(r);
    EXPECT_EQ(output, "TUTORIAL ElevenLabs: 2 new line(s), 11 characters to render\n");
    ASSERT_EQ(server.count(), 2u);
    EXPECT_NE(server.requests()[1].body.find(R"("speed":1.1)"), std::string::npos) << server.requests()[1].body;

    for (const auto& line : sink.lines()) EXPECT_EQ(line.message.find("sk-secret"), std::string::npos) << line.message;
}

TEST_F(CloudNarration, TheKeyFromTheKeyringOrItsAbsence) {
    auto r = narrateCapturing({"Hello"}, std::nullopt);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().tutorialError());
    EXPECT_EQ(*r.error().tutorialError(), TutorialError::noElevenLabsKey(secrets::kItemNotFound));
    EXPECT_EQ(output, "");
    EXPECT_EQ(server.count(), 0u);

    keyring.failWith(secrets::kNoKeyring);
    r = narrateCapturing({"Hello"}, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(*r.error().tutorialError(), TutorialError::noElevenLabsKey(secrets::kNoKeyring));
    keyring.failWith(0);

    ASSERT_TRUE(announcer::APIKeyStore::save("sk-stored-9", announcer::APIKeyStore::service, keyring));
    r = narrateCapturing({"Hello"}, std::nullopt);
    ASSERT_TRUE(r) << r.error().description();
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(*server.requests()[0].header("xi-api-key"), "sk-stored-9");
    EXPECT_EQ(output.find("sk-stored"), std::string::npos);
}

TEST_F(CloudNarration, SilentLessonsBlankLinesAndCharacters) {
    auto r = narrateCapturing({std::nullopt, "", std::nullopt});
    ASSERT_TRUE(r);
    EXPECT_EQ(output, "TUTORIAL ElevenLabs: 0 new line(s), 0 characters to render\n");
    EXPECT_EQ(*r, Narration(3));
    EXPECT_EQ(server.count(), 0u);

    r = narrateCapturing({"Hi", "  \t"});
    ASSERT_FALSE(r);
    EXPECT_EQ(output, "TUTORIAL ElevenLabs: 2 new line(s), 5 characters to render\n");
    EXPECT_EQ(r.error().description(), "Type something for the announcer to say.");
    EXPECT_EQ(server.count(), 1u);
    EXPECT_TRUE(std::filesystem::exists(work.path() / "voice-0.wav"));

    EXPECT_EQ(characterCount("e\u0301"), 1);
    EXPECT_EQ(characterCount("\u00E9 a"), 3);
    EXPECT_EQ(characterCount(""), 0);
}

TEST_F(CloudNarration, AServiceErrorEndsIt) {
    test::LocalHttpServer refusing{[](const test::ServedRequest&) {
        return test::ServerReply{402, {}, R"({"detail":{"message":"0 left"}})"};
    }};
    auto cache = announcer::SpeechCache::make(cacheDir.path() / "voice-cache");
    ::testing::internal::CaptureStdout();
    auto r = run(elevenLabsNarration({"Hello"}, "voice42", "k", announcer::ElevenLabsModel::multilingualV2, 1.0,
                                     *cache, work.path(), CloudVoiceAccess{http.get(), refusing.url(), &keyring}));
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_TRUE(*r.error().engineError() == announcer::ElevenLabsError::quotaExceeded("0 left")) << r.error().description();
}

} // namespace
} // namespace qf::tutorial
