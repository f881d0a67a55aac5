// The mix recorder: an AAC file from the graph's tap, rate changes, write
// and finish failures, and never replacing a file.
#include "AudioEngine/MixRecorder.h"

#include "../Platform/AudioTestSupport.h"
#include "../Platform/MediaFixtures.h"
#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/PeakLimiterNode.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>

using namespace qf;
using namespace qf::audio;
using Status = MixRecorder::Recording::Status;

namespace {

// Runs ffprobe with an argument vector and returns its key=value lines.
std::map<std::string, std::string> probe(const std::filesystem::path& file) {
    // Passing separate arguments avoids a shell, so a file name with spaces reaches ffprobe as one
    // argument. The noprint_wrappers option drops the section headers and leaves bare lines such
    // as codec_name=aac for the parser below.
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", "a:0",
                                     "-show_entries", "stream=codec_name,channels,sample_rate,bit_rate,duration",
                                     "-of", "default=noprint_wrappers=1", file.string()};
    // These pointers refer into the strings of args, so args must stay alive and unchanged until
    // the spawn. The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // A failed pipe or spawn gives an empty map. Looking up a field then yields an empty string,
    // which fails the caller's expectation instead of crashing.
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end before reading. A pipe reports end of file only
    // when no write end is open, so the read loop would otherwise never finish.
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char chunk[512];
        // The pipe is emptied before waitpid, because a child blocked on a full pipe would never
        // exit.
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline still counts: its end becomes the end of the text, and the
        // next start then lies past it, which stops the loop.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// from_chars leaves v alone when it finds no number, so an empty or non-numeric field comes back
// as -1, far from the values the tests expect.
double number(const std::string& s) {
    double v = -1;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Deterministic noise, so the encoder has to spend its whole bit rate.
std::shared_ptr<SourceNode> noiseSource() {
    // The generator state sits behind a shared pointer so the sequence carries on from one render
    // call to the next. It advances frame by frame and then channel by channel, so the signal does
    // not depend on the block size.
    auto state = std::make_shared<std::uint32_t>(12345);
    return std::make_shared<SourceNode>([state](std::uint64_t, std::uint32_t n, const BufferList& out) {
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < out.channelCount; ++c) {
                *state = *state * 1664525u + 1013904223u;
                // The shift keeps 24 bits, which a float holds exactly. Dividing by 2^24 gives 0
                // up to but not including 1, so the samples run from -0.2 to just under 0.2.
                out.channels[c][i] = 0.4f * (float(*state >> 8) / float(1 << 24) - 0.5f);
            }
        return 0;
    });
}

// The phase step is fixed per frame whatever the rate, so buffers made for 48000 and 44100 Hz hold
// equal samples and differ only in their format.
std::unique_ptr<PCMBuffer> toneBuffer(double rate, std::uint32_t channels = 2, std::uint32_t frames = 1024) {
    auto b = std::make_unique<PCMBuffer>(Format::standard(rate, channels), frames);
    b->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i) b->channel(c)[i] = 0.25f * std::sin(0.05f * float(i + c));
    return b;
}

// A real writer whose writes and finish fail as scripted.
struct FailureScript {
    // Indices start at 0. With 3 and 6 the writes 3, 4 and 5 fail, while the default pair of -1
    // matches no index.
    int failFrom = -1, failTo = -1; // write indices [from, to) fail
    bool failFinish = false;
    // Counts every attempt that reaches the writer, failed ones included.
    int writes = 0;
};

// The recorder owns the writer, so the script is shared: a test can still read the write count
// after the writer has been handed over.
class ScriptedWriter final : public media::AudioWriter {
public:
    ScriptedWriter(std::unique_ptr<media::AudioWriter> real, std::shared_ptr<FailureScript> script)
        : real_(std::move(real)), script_(std::move(script)) {}
    Result<void> write(const float* const* planes, std::uint32_t frames) override {
        // The index is taken before the check, so failed attempts use up indices too. A scripted
        // failure never reaches the real writer, and those frames are missing from the file.
        const int i = script_->writes++;
        if (i >= script_->failFrom && i < script_->failTo) return makeError(-5, "Input/output error");
        return real_->write(planes, frames);
    }
    Result<void> finish() override {
        // The real file is finished even when a failure is scripted. Only the result the recorder
        // sees is replaced.
        auto r = real_->finish();
        if (script_->failFinish) return makeError(-28, "No space left on device");
        return r;
    }

private:
    std::unique_ptr<media::AudioWriter> real_;
    std::shared_ptr<FailureScript> script_;
};

// The script is captured once, so the write count would run on across several recordings made with
// one factory.
MixRecorder::WriterFactory scriptedFactory(std::shared_ptr<FailureScript> script) {
    return [script](const std::filesystem::path& path,
                    double rate) -> Result<std::unique_ptr<media::AudioWriter>> {
        auto w = media::AacFileWriter::create(path, {rate, 2, MixRecorder::kBitRate});
        if (!w) return std::unexpected(w.error());
        return std::unique_ptr<media::AudioWriter>(std::make_unique<ScriptedWriter>(std::move(*w), script));
    };
}

} // namespace

TEST(MixRecorder, TwoSecondsFromTheLimiterTapGiveA256kStereoAacFile) {
    qf::test::TempDir dir;
    auto backend = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::manual);
    // The engine takes ownership of the backend, so this plain pointer is good only while the
    // engine lives.
    NullOutputBackend* null = backend.get();
    Engine engine(std::move(backend));
    auto source = noiseSource();
    auto limiter = std::make_shared<PeakLimiterNode>();
    auto masterOut = std::make_shared<MixerNode>();
    engine.attach(source);
    engine.attach(limiter);
    engine.attach(masterOut);
    const Format f = Format::standard(48000, 2);
    ASSERT_TRUE(engine.connect(*source, 0, *limiter, 0, f));
    ASSERT_TRUE(engine.connect(*limiter, 0, *masterOut, 0, f));
    ASSERT_TRUE(engine.connect(*masterOut, 0, *engine.outputNode(), 0, f));
    masterOut->setOutputVolume(0.1f); // the recording is taken before the master volume

    MixRecorder recorder;
    EXPECT_EQ(recorder.duration(), 0);
    // The tap callback holds a reference to the recorder, which is destroyed before the engine.
    // The tap therefore has to be removed before the recorder goes away.
    engine.installTap(*limiter, 0, 1024, [&](const PCMBuffer& b, std::uint64_t) { recorder.write(b); });
    // The test does not create the parent folder, so a successful start also shows that a missing
    // folder is made.
    const auto file = dir / "Quillfen Recordings" / "Mix 2024-05-01 21.30.00.m4a";
    log::TestSink sink;
    ASSERT_TRUE(recorder.start(file, engine.sampleRate()));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(sink.contains("Recorder", "Recording to Mix 2024-05-01 21.30.00.m4a"));

    ASSERT_TRUE(engine.start());
    const std::uint32_t total = 96000, chunk = 4096;
    // 96000 is no multiple of 4096: 23 full chunks make 94208 frames and the last pump renders the
    // other 1792.
    for (std::uint32_t done = 0; done < total; done += chunk) {
        null->pump(std::min(chunk, total - done), 0);
        // Let the tap keep up, so its ring never drops a block.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits until the recorder is less than one tap buffer behind the frames rendered before
        // this chunk. With done at 4096, 3072 recorded frames keep it waiting and 4096 let it go
        // on. The deadline turns a stalled tap into a failed expectation instead of a hang.
        while (recorder.duration() * 48000 + 1024 <= double(done) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // 96000 frames hold 93 full buffers of 1024, or 95232 frames. The other 768 never fill a
    // buffer, so waiting for the full two seconds would run into the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.duration() < 93 * 1024 / 48000.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.removeTap(*limiter, 0);
    EXPECT_EQ(engine.droppedTapBlocks(*limiter, 0), 0u);
    EXPECT_DOUBLE_EQ(recorder.duration(), 93 * 1024 / 48000.0) << "whole tap buffers only";

    auto saved = recorder.stop();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, Status::saved);
    EXPECT_EQ(saved->path, file);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(sink.contains("Recorder", "Recording saved: Mix 2024-05-01 21.30.00.m4a"));

    auto fields = probe(file);
    EXPECT_EQ(fields["codec_name"], "aac");
    EXPECT_EQ(fields["channels"], "2");
    EXPECT_EQ(fields["sample_rate"], "48000");
    // The recorded audio lasts 95232 / 48000 = 1.984 s, so the tolerance has to cover the unfilled
    // last buffer.
    EXPECT_NEAR(number(fields["duration"]), 2.0, 0.05);
    EXPECT_NEAR(number(fields["bit_rate"]), 256000, 25600);

    EXPECT_FALSE(recorder.stop()) << "a second stop has nothing to report";
}

TEST(MixRecorder, StopWithoutARecordingReturnsNothingAndLogsNothing) {
    MixRecorder recorder;
    log::TestSink sink;
    EXPECT_FALSE(recorder.stop());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.duration(), 0);
    EXPECT_TRUE(sink.lines().empty());
}

TEST(MixRecorder, BuffersAtAnotherRateAreDroppedAndLoggedOncePerRecording) {
    qf::test::TempDir dir;
    MixRecorder recorder;
    log::TestSink sink;
    const std::string paused = "Recording paused: the output sample rate changed";
    ASSERT_TRUE(recorder.start(dir / "a.m4a", 48000));
    // Each odd buffer differs from the recording in one respect: at44 only in rate, mono only in
    // channel count. Both must be dropped.
    auto at48 = toneBuffer(48000), at44 = toneBuffer(44100), mono = toneBuffer(48000, 1);
    for (int i = 0; i < 10; ++i) recorder.write(*at48);
    const double before = recorder.duration();
    EXPECT_DOUBLE_EQ(before, 10 * 1024 / 48000.0);
    for (int i = 0; i < 5; ++i) recorder.write(*at44);
    recorder.write(*mono);
    EXPECT_EQ(recorder.duration(), before) << "dropped buffers do not count";
    // Six buffers were dropped, five for their rate and one for its channels, yet they share one
    // message.
    EXPECT_EQ(sink.count("Recorder", paused), 1);
    for (int i = 0; i < 10; ++i) recorder.write(*at48);
    EXPECT_DOUBLE_EQ(recorder.duration(), 20 * 1024 / 48000.0) << "the pause ends by itself";
    for (int i = 0; i < 3; ++i) recorder.write(*at44);
    EXPECT_EQ(sink.count("Recorder", paused), 1) << "once per recording";
    auto r = recorder.stop();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, Status::saved) << "a rate pause is not a failure";

    ASSERT_TRUE(recorder.start(dir / "b.m4a", 48000));
    recorder.write(*at44);
    // The sink keeps the lines of both recordings, so two means one for each.
    EXPECT_EQ(sink.count("Recorder", paused), 2) << "a new recording warns again";
    recorder.stop();
}

TEST(MixRecorder, StartingWhileRecordingClosesTheOldFileQuietly) {
    qf::test::TempDir dir;
    MixRecorder recorder;
    log::TestSink sink;
    auto b = toneBuffer(48000);
    ASSERT_TRUE(recorder.start(dir / "first.m4a", 48000));
    for (int i = 0; i < 20; ++i) recorder.write(*b);
    ASSERT_TRUE(recorder.start(dir / "second.m4a", 48000));
    EXPECT_EQ(recorder.duration(), 0);
    EXPECT_FALSE(sink.containsPrefix("Recorder", "Recording saved"));
    // The first file is probed while the second recording is still running, so it must have been
    // finished inside start and not by the later stop.
    EXPECT_NEAR(number(probe(dir / "first.m4a")["duration"]), 20 * 1024 / 48000.0, 0.03) << "closed and complete";
    auto r = recorder.stop();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, dir / "second.m4a");
}

TEST(MixRecorder, AnExistingPathIsNeverOverwritten) {
    qf::test::TempDir dir;
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // The dangling link is the subtle row: a plain exists() follows the link and reports that
    // nothing is there, although the name is taken.
    const std::vector<Row> rows = {
        {"a file", [](const std::filesystem::path& p) { std::ofstream(p) << "last night's set"; }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"a dangling link", [&](const std::filesystem::path& p) { std::filesystem::create_symlink(dir / "nowhere", p); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir / (std::string(row.name) + ".m4a");
        row.make(path);
        MixRecorder recorder;
        auto r = recorder.start(path, 48000);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().description().find("already exists"), std::string::npos) << r.error().description();
        EXPECT_FALSE(recorder.isRecording());
        // Opening the path through the link would create its target, so the target must still be
        // absent.
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "a link is never followed";
    }
    std::string kept;
    std::getline(std::ifstream(dir / "a file.m4a"), kept);
    EXPECT_EQ(kept, "last night's set");

    // A taken name while recording leaves the running recording alone.
    MixRecorder recorder;
    ASSERT_TRUE(recorder.start(dir / "running.m4a", 48000));
    auto b = toneBuffer(48000);
    recorder.write(*b);
    // Unlike a start that succeeds, a refused one must not close the running file, so the name has
    // to be claimed before the old recording is ended.
    EXPECT_FALSE(recorder.start(dir / "a file.m4a", 48000));
    EXPECT_TRUE(recorder.isRecording());
    recorder.write(*b);
    EXPECT_DOUBLE_EQ(recorder.duration(), 2048 / 48000.0);
    auto stopped = recorder.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->path, dir / "running.m4a");
}

TEST(MixRecorder, FailuresAreReportedAndNeverAsSaved) {
    qf::test::TempDir dir;
    struct Row {
        const char* name;
        FailureScript script;
        int buffers;
        Status status;
        std::uint64_t failedWrites;
    };
    // With three failed writes, 17 of 20 buffers are kept, about 0.363 s, and the recording is
    // incomplete. In the last row 18 are kept, but the failed finish outweighs the lost writes and
    // the status is failed.
    const std::vector<Row> rows = {
        {"no failure", {}, 20, Status::saved, 0},
        {"three failed writes", {3, 6, false, 0}, 20, Status::incomplete, 3},
        {"finish fails", {-1, -1, true, 0}, 20, Status::failed, 0},
        {"writes fail and finish fails", {0, 2, true, 0}, 20, Status::failed, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on its own copy, since the writer changes the count and the rows are
        // constant.
        auto script = std::make_shared<FailureScript>(row.script);
        MixRecorder recorder(scriptedFactory(script));
        log::TestSink sink;
        const auto path = dir / (std::string(row.name) + ".m4a");
        ASSERT_TRUE(recorder.start(path, 48000));
        auto b = toneBuffer(48000);
        for (int i = 0; i < row.buffers; ++i) recorder.write(*b);
        EXPECT_EQ(recorder.failedWrites(), row.failedWrites);
        // Write failures are logged one by one, unlike the rate pause, which is logged once per
        // recording.
        EXPECT_EQ(sink.count("Recorder", "Recording write failed: Input/output error"), int(row.failedWrites));
        auto r = recorder.stop();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->failedWrites, row.failedWrites);
        EXPECT_DOUBLE_EQ(r->duration, double(row.buffers - int(row.failedWrites)) * 1024 / 48000.0);
        // Lost writes alone leave the error empty. An incomplete recording shows them only through
        // its status and failedWrites.
        EXPECT_EQ(r->error.has_value(), row.status == Status::failed);
        EXPECT_EQ(sink.contains("Recorder", "Recording saved: " + path.filename().string()),
                  row.status == Status::saved);
        if (row.status == Status::failed) {
            EXPECT_TRUE(sink.contains("Recorder", "Recording failed: " + path.filename().string() +
                                                      " \u2014 No space left on device"));
        }
    }
}

TEST(MixRecorder, ASecondOfFailedWritesClosesTheFileAndTellsTheMainThread) {
    qf::test::TempDir dir;
    // Writes 0 to 4 succeed, so the failed recording still has a duration to report. The upper
    // bound lies far beyond the writes made here.
    auto script = std::make_shared<FailureScript>(FailureScript{5, 1000, false, 0});
    MixRecorder recorder(scriptedFactory(script));
    std::vector<MixRecorder::Recording> told;
    recorder.onFailure = [&](const MixRecorder::Recording& r) { told.push_back(r); };
    ASSERT_TRUE(recorder.start(dir / "failing.m4a", 48000));
    auto b = toneBuffer(48000);
    // 47 buffers of 1024 frames are the first to cover a second at 48 kHz.
    std::thread tap([&] {
        // The 46 failed buffers cover 47104 frames, just short of the 48000 in a second. The next
        // write brings them to 48128 and closes the file.
        for (int i = 0; i < 5 + 46; ++i) recorder.write(*b);
    });
    tap.join();
    EXPECT_TRUE(recorder.isRecording()) << "not yet a second";
    std::thread([&] { recorder.write(*b); }).join();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(told.empty()) << "the main thread hears it on the main queue";
    std::thread([&] { recorder.write(*b); }).join(); // a closed recorder ignores the tap
    // Five good and 47 failed writes make 52. The call made after closing never reached the
    // writer.
    EXPECT_EQ(script->writes, 52);
    // Draining runs the queued callback on this thread, so told is touched by one thread only and
    // needs no lock.
    qf::MainQueue::drain();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].status, Status::failed);
    EXPECT_EQ(told[0].failedWrites, 47u);
    EXPECT_TRUE(told[0].error);
    auto r = recorder.stop();
    ASSERT_TRUE(r) << "stop reports the failed recording";
    EXPECT_EQ(r->status, Status::failed);
    EXPECT_DOUBLE_EQ(r->duration, 5 * 1024 / 48000.0);
    EXPECT_FALSE(recorder.stop()) << "once";
}

TEST(AacFileWriter, ADiskThatStopsTakingDataFailsTheWritesAndTheFinish) {
    qf::test::TempDir dir;
    auto w = media::AacFileWriter::create(dir / "full.m4a", {48000, 2, 256000});
    ASSERT_TRUE(w);
    // A file-size limit makes the disk refuse data as a full one would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. With the hard limit unchanged, the process may raise the
    // soft one again afterwards. Since the signal is ignored, a write past 8 KiB returns an error
    // instead of ending the process.
    small.rlim_cur = 8 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto b = toneBuffer(48000);
    int failed = 0, firstFailure = -1;
    for (int i = 0; i < 100; ++i)
        if (!(*w)->write(b->floatChannelData(), 1024)) {
            ++failed;
            if (firstFailure < 0) firstFailure = i;
        }
    // The file is finished while the limit still holds, so closing it meets the same refusal as
    // the writes.
    auto finished = (*w)->finish();
    // The limit covers the whole process, so it is put back before the expectations, which may
    // print or end the test.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_GT(failed, 0);
    // If write 30 were the first to fail, 70 failures would be expected, so no later write may
    // succeed.
    EXPECT_EQ(failed, 100 - firstFailure) << "an I/O error stays";
    EXPECT_FALSE(finished);
}

TEST(AacFileWriter, RefusesRatesAacCannotCarryAndLeavesNoFile) {
    qf::test::TempDir dir;
    auto w = media::AacFileWriter::create(dir / "odd.m4a", {47000, 2, 256000});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().description(), "AAC cannot record at 47000 Hz");
    EXPECT_FALSE(std::filesystem::exists(dir / "odd.m4a"));
}

TEST(MixRecorder, AGivenUpRecordingIsFinishedOffTheTapThread) {
    // Every write fails and finishing blocks until released: the tap's write
    // that gives up must return without waiting for the finish.
    struct Gate {
        // The mutex guards both flags. The writer sets finishing when its finish begins, and the
        // test sets released to let it return.
        std::mutex mutex;
        std::condition_variable changed;
        bool finishing = false, released = false;
    };
    auto gate = std::make_shared<Gate>();
    class BlockedFinish final : public media::AudioWriter {
    public:
        explicit BlockedFinish(std::shared_ptr<Gate> g) : gate_(std::move(g)) {}
        Result<void> write(const float* const*, std::uint32_t) override { return makeError(-5, "Input/output error"); }
        Result<void> finish() override {
            std::unique_lock lock(gate_->mutex);
            gate_->finishing = true;
            gate_->changed.notify_all();
            // The predicate covers a release that comes before the wait as well as spurious
            // wakeups.
            gate_->changed.wait(lock, [&] { return gate_->released; });
            return {};
        }

    private:
        std::shared_ptr<Gate> gate_;
    };
    qf::test::TempDir dir;
    // An optional lets the test destroy the recorder at a chosen point, after the gate has been
    // opened.
    std::optional<MixRecorder> recorder;
    recorder.emplace([gate](const std::filesystem::path&, double) -> Result<std::unique_ptr<media::AudioWriter>> {
        return std::unique_ptr<media::AudioWriter>(std::make_unique<BlockedFinish>(gate));
    });
    int told = 0;
    recorder->onFailure = [&](const MixRecorder::Recording&) { ++told; };
    ASSERT_TRUE(recorder->start(dir / "stuck.m4a", 48000));
    auto b = toneBuffer(48000);
    std::atomic<bool> tapDone{false};
    std::thread tap([&] {
        // The 47th failed buffer is the one that makes the recorder give up, so tapDone becomes
        // true only if that very call returns.
        for (int i = 0; i < 47; ++i) recorder->write(*b);
        tapDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polling with a deadline replaces a plain join, which would hang for good if the tap were
    // stuck in finish.
    while (!tapDone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(tapDone) << "the tap waited for the file to be finished";
    // Opening the gate on failure lets a stuck tap return, so the join below ends and the failure
    // is reported.
    if (!tapDone) {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
        gate->changed.notify_all();
    }
    tap.join();
    EXPECT_FALSE(recorder->isRecording());
    {
        std::unique_lock lock(gate->mutex);
        // The predicate is checked first, so a finish that began before this point is not missed.
        EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->finishing; }))
            << "the file is being finished elsewhere";
    }
    qf::MainQueue::drain();
    EXPECT_EQ(told, 1) << "the main thread is told without waiting for the finish";
    {
        // The gate must open before the recorder is destroyed, or the join would wait on a finish
        // that cannot return. The inner scope gives the mutex back, which the waiting finish needs
        // to wake up.
        std::lock_guard lock(gate->mutex);
        gate->released = true;
        gate->changed.notify_all();
    }
    recorder.reset(); // joins the finishing thread
    EXPECT_TRUE(gate->finishing);
}
