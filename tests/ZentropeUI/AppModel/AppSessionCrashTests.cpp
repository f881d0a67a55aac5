// A real crash, 20 times: the app model in a child process autosaving its
// session is killed with SIGKILL at seeded random moments. After each kill
// the file is a whole snapshot, the last one begun or the one before, and
// the next start offers exactly it and restores the same state.
#include "../../Platform/MediaFixtures.h"
#include "AppTestSupport.h"

#include "Settings/UserDefaults.h"
#include "ZentropeUI/AppModel/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace qf;
using namespace std::chrono_literals;

using qf::test::fileBytes;

// One run of the child, its stdout read line by line.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& configHome, const std::string& logFile,
          const std::string& home = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && (home.empty() || v.rfind("HOME=", 0) != 0)) env.emplace_back(*e);
        }
        env.push_back("XDG_CONFIG_HOME=" + configHome);
        if (!home.empty()) env.push_back("HOME=" + home);
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> a = args;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~Child() {
        kill();
        if (fd_ >= 0) ::close(fd_);
    }
    bool started() const { return pid_ > 0; }

    // The next whole line; none at the end of the output or after a minute
    // (a loaded machine may start the child slowly).
    std::optional<std::string> line() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            if (const auto n = buffer_.find('\n'); n != std::string::npos) {
                std::string l = buffer_.substr(0, n);
                buffer_.erase(0, n + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms || !fill(int(left.count()))) return std::nullopt;
        }
    }
    // Reads until `want`, keeping every line on the way.
    bool until(const std::string& want) {
        while (auto l = line()) {
            lines.push_back(*l);
            if (*l == want) return true;
            if (l->rfind("error ", 0) == 0) return false;
        }
        return false;
    }
    // Reads until a line that starts with `prefix`.
    bool untilPrefix(const std::string& prefix) {
        while (auto l = line()) {
            lines.push_back(*l);
            if (l->rfind(prefix, 0) == 0) return true;
            if (l->rfind("error ", 0) == 0) return false;
        }
        return false;
    }
    // Kills it and reads what it wrote before it died.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
        while (auto l = line()) lines.push_back(*l);
    }
    // Waits for it to end; its exit status (-1 when killed).
    int wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

    std::vector<std::string> lines;

private:
    bool fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, std::size_t(n));
        return true;
    }

    pid_t pid_ = 0;
    int fd_ = -1;
    int status_ = -1;
    std::string buffer_;
};

// The snapshots after each `tag` ("begin", "offer", "restored"), in order.
std::vector<SessionSnapshot> snapshots(const std::vector<std::string>& lines, const std::string& tag) {
    std::vector<SessionSnapshot> found;
    const std::string prefix = tag + " ";
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) {
            auto s = SessionSnapshot::fromJson(std::string_view(l).substr(prefix.size()));
            EXPECT_TRUE(s.has_value()) << l;
            if (s) found.push_back(*s);
        }
    return found;
}

std::string text(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l.substr(0, 200) + "\n";
    return all;
}

struct CrashRig {
    TempDir root{"qf-session-crash"};
    std::string library = (root / "Library").string();
    std::string config = (root / "Config").string();
    std::string music[2] = {(root / "a.wav").string(), (root / "b.wav").string()};
    QString sessionFolder = QDir(QString::fromStdString(library)).filePath(QStringLiteral("Session"));
    QString sessionFile = QDir(sessionFolder).filePath(QStringLiteral("session.json"));

    CrashRig() {
        std::filesystem::create_directories(library);
        std::filesystem::create_directories(config);
        test::writeWav(music[0], test::sinePcm(44100 * 14));
        test::writeWav(music[1], test::sinePcm(44100 * 14));
    }
    std::unique_ptr<Child> start(int round, const char* mode) {
        std::vector<std::string> args = {QF_SESSION_CRASH_CHILD, library, std::to_string(round), music[0], music[1]};
        if (*mode) args.emplace_back(mode);
        return std::make_unique<Child>(args, config, (root / ("child-" + std::to_string(round) + ".log")).string(),
                                       (root / "home").string());
    }
    // The one recording in the home's Music folder.
    std::optional<std::filesystem::path> recording() const {
        const auto folder = root / "home" / "Music" / "Quillfen Recordings";
        std::error_code ec;
        std::optional<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (found) return std::nullopt;
            else found = e.path();
        return found;
    }
    // What the next start reads, from a store of our own on the same files.
    std::optional<bool> runningFlag() const {
        return QFileInfo(QDir(sessionFolder).filePath(SessionStore::runningFlagName)).isFile();
    }
    std::optional<SessionSnapshot> file() const {
        auto defaults = UserDefaults::inMemory();
        return SessionStore(sessionFolder, *defaults).load();
    }
};

// The start's offer is the file found, and the restored decks hold it.
void expectOfferedAndRestored(const Child& child, const std::optional<SessionSnapshot>& found) {
    const auto offers = snapshots(child.lines, "offer");
    const auto restored = snapshots(child.lines, "restored");
    ASSERT_EQ(offers.size(), 1u) << text(child.lines);
    ASSERT_EQ(restored.size(), 1u) << text(child.lines);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(offers[0], *found);
    EXPECT_TRUE(restored[0].sameState(offers[0])) << "offered " << *offers[0].toJson() << "\nrestored "
                                                  << *restored[0].toJson();
}

TEST(SessionCrash, AKilledRunAlwaysLeavesAWholeSnapshotAndTheNextStartRestoresIt) {
    CrashRig rig;
    unsigned seed = 43;
    if (const char* s = std::getenv("QF_SESSION_CRASH_SEED")) seed = unsigned(std::strtoul(s, nullptr, 10));
    std::printf("session crash seed %u (QF_SESSION_CRASH_SEED)\n", seed);
    RecordProperty("seed", int(seed));
    std::mt19937 random(seed);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const bool early = round % 5 == 4;
        const QByteArray foundBytes = fileBytes(rig.sessionFile);
        const auto found = rig.file();
        ASSERT_EQ(found.has_value(), round > 0);

        auto child = rig.start(round, early ? "--hold" : "");
        ASSERT_TRUE(child->started());
        if (early) {
            ASSERT_TRUE(child->until("constructed")) << text(child->lines);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 900)(random)));
        } else {
            ASSERT_TRUE(child->until("ready")) << text(child->lines);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        }
        child->kill();

        EXPECT_EQ(rig.runningFlag(), std::optional(true));
        const auto now = rig.file();
        ASSERT_TRUE(now.has_value());
        ASSERT_EQ(now->decks.size(), 2u);
        if (early) {
            EXPECT_EQ(fileBytes(rig.sessionFile), foundBytes);
            continue;
        }
        if (round > 0) expectOfferedAndRestored(*child, found);
        const auto begun = snapshots(child->lines, "begin");
        ASSERT_FALSE(begun.empty());
        const bool last = now->sameState(begun.back());
        const bool before = begun.size() > 1 && now->sameState(begun[begun.size() - 2]);
        EXPECT_TRUE(last || before) << "file " << *now->toJson() << "\nlast begun " << *begun.back().toJson();
    }

    // One more start after the last kill, which then quits in order.
    const auto found = rig.file();
    auto child = rig.start(20, "--quit");
    ASSERT_TRUE(child->started());
    ASSERT_TRUE(child->until("quit")) << text(child->lines);
    EXPECT_EQ(child->wait(), 0);
    expectOfferedAndRestored(*child, found);
    EXPECT_EQ(QDir(rig.sessionFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("session.json")});
    EXPECT_EQ(rig.runningFlag(), std::optional(false));
    ASSERT_TRUE(rig.file().has_value());
    EXPECT_TRUE(rig.file()->sameState(snapshots(child->lines, "restored").at(0)));
}

// "Restore Decks" answered, then killed while the restored decks still
// decode: the autosave must not have replaced the crashed run's decks, so
// the next start offers every one of them again with its saved position.
TEST(SessionCrash, AKillWhileRestoredDecksLoadKeepsTheirEntries) {
    CrashRig rig;
    {
        auto child = rig.start(0, "");
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->until("ready")) << text(child->lines);
        child->kill();
    }
    const auto crashed = rig.file();
    ASSERT_TRUE(crashed.has_value());
    ASSERT_EQ(crashed->decks.size(), 2u);

    int round = 1;
    for (const int ms : {0, 100, 500, 1000, 2900}) {
        SCOPED_TRACE("killed " + std::to_string(ms) + " ms after the answer");
        auto child = rig.start(round++, "--loading");
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->until("answered")) << text(child->lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        child->kill();
        const auto offers = snapshots(child->lines, "offer");
        ASSERT_EQ(offers.size(), 1u) << text(child->lines);
        EXPECT_EQ(offers[0].decks, crashed->decks);
        const auto now = rig.file();
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->decks, crashed->decks) << *now->toJson();
        EXPECT_EQ(rig.runningFlag(), std::optional(true));
    }
}

struct ProbeResult {
    int status = -1;
    QString out, err;
};

ProbeResult ffprobe(const std::filesystem::path& file, const QStringList& what) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("warning")} + what +
                                           QStringList{QString::fromStdString(file.string())});
    ProbeResult r;
    if (!p.waitForFinished(30000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

double probedNumber(const QString& out, const QString& key) {
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1).toDouble();
    return -1;
}

double secondsSaid(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (l.rfind("recording ", 0) == 0) return std::strtod(l.c_str() + 10, nullptr);
    return -1;
}

// A recording killed 10 s in plays up to within a second of the kill; one
// stopped in order has its whole length and a clean container.
TEST(SessionCrash, AKilledRecordingStillPlaysAndAStoppedOneIsWhole) {
    {
        CrashRig rig;
        auto child = rig.start(0, "--record");
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->untilPrefix("recording ")) << text(child->lines);
        const double said = secondsSaid(child->lines);
        // Ten seconds pumped; the tap's block in progress (at most 1024
        // frames) may not have reached the recorder yet.
        ASSERT_GE(said, 10 - 1024 / 48000.0);
        child->kill();
        const auto file = rig.recording();
        ASSERT_TRUE(file.has_value());
        const auto stream = ffprobe(*file, {QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name:format=duration"),
                                            QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1")});
        ASSERT_EQ(stream.status, 0) << stream.err.toStdString();
        EXPECT_TRUE(stream.out.contains(QStringLiteral("codec_name=aac"))) << stream.out.toStdString();
        EXPECT_NEAR(probedNumber(stream.out, QStringLiteral("duration")), said, 1.0) << stream.out.toStdString();
    }
    {
        CrashRig rig;
        auto child = rig.start(0, "--record-stop");
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->untilPrefix("stopped ")) << text(child->lines);
        EXPECT_EQ(child->wait(), 0);
        const double said = secondsSaid(child->lines);
        const auto file = rig.recording();
        ASSERT_TRUE(file.has_value()) << text(child->lines);
        const auto format = ffprobe(*file, {QStringLiteral("-show_format")});
        ASSERT_EQ(format.status, 0);
        EXPECT_EQ(format.err, QString()) << "warnings";
        // Whole: nothing said is missing. On top may come the tap's block in
        // progress when the length was said (1024 frames) and the AAC
        // encoder's priming and last-frame padding (2048 at most).
        const double duration = probedNumber(format.out, QStringLiteral("duration"));
        EXPECT_GE(duration, said - 0.001) << format.out.toStdString();
        EXPECT_LE(duration, said + (1024 + 2048) / 48000.0 + 0.001) << format.out.toStdString();
    }
}

} // namespace

