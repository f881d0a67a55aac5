// The keyring for real and the killed download, each in qf_announcer_child
// with a home, data, config and runtime folder inside the test's own folder
// and no display or session bus of the developer's.
#include "Announcer/Supertonic.h"
#include "Core/Process.h"
#include "Net/HttpClient.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qf::announcer {
namespace {

// Walks the PATH entries by hand. With "/a:/b" the entries end at 2 and 5, and the next start, 6,
// is past the size and stops the loop. The <= lets an empty last entry be looked at too, and an
// empty entry means the current folder. Only existence is tested, not the execute bit.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t at = 0; at <= rest.size();) {
        const auto end = std::min(rest.find(':', at), rest.size());
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(rest.substr(at, end - at)) / program, ec)) return true;
        at = end + 1;
    }
    return false;
}

// Owns one spawned process from construction to reaping. If an assertion leaves the test early,
// the destructor kills and reaps the child, so it neither outlives the test nor stays a zombie.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& home, std::vector<std::string> args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            // Without these a child could reach the developer's display, session bus or home. The
            // folders are set again below, but the bus address and displays stay unset.
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
                name == "HOME" || name.starts_with("XDG_"))
                continue;
            env.push_back(var);
        }
        // The XDG rules want the runtime folder open to its owner only, hence the mode 0700 that
        // follows.
        for (const char* dir : {"data", "config", "cache", "runtime"}) std::filesystem::create_directories(home / dir);
        ::chmod((home / "runtime").c_str(), 0700);
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        // These arrays point into the strings of args and env, so both vectors must be complete by
        // now: a later push_back could move the strings and leave the pointers dangling.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The pid is unspecified after a failed spawn, so it is put back to -1, which started()
        // and the destructor test for.
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~ChildProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    // The exit status, or -1 for a signal.
    int wait() {
        int status = 0;
        // Set before waiting, so that the destructor does not signal a pid that has been reaped
        // and may belong to another process.
        waited_ = true;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Only sends the signal. wait() must follow to reap the child, and it then returns -1.
    void kill() { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

// Searches the raw bytes of each regular file below dir. A folder that cannot be opened gives an
// end iterator, and so false.
bool anyFileHolds(const std::filesystem::path& dir, const std::string& needle) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != decltype(it)(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(AnnouncerChild, NoKeyringWithoutABusOrWithoutTheService) {
    TempDir dir("qf-keyring");
    {
        ChildProcess child(dir.path(), {QF_ANNOUNCER_CHILD, "no-keyring"});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0);
    }
    if (onPath("dbus-run-session")) {
        const auto config = dir / "bus.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the bus reads it. The configuration names no service folders, so the
        // bus has no Secret Service it could start on demand.
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" << dir.path().string() << R"(</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)";
        ChildProcess child(dir.path(),
                           {"dbus-run-session", "--config-file=" + config.string(), "--", QF_ANNOUNCER_CHILD, "no-keyring"});
        ASSERT_TRUE(child.started());
        // dbus-run-session exits with the status of the program it ran, so 0 here still means that
        // every check in the child held.
        EXPECT_EQ(child.wait(), 0);
    }
    // The child tried to save this key in both runs. Finding it in a file would mean that a failed
    // save had fallen back to plain text on disk.
    EXPECT_FALSE(anyFileHolds(dir.path(), "k-123"));
}

TEST(AnnouncerChild, RealKeyringSavesLoadsAndReplaces) {
#ifndef QF_HAVE_LIBSECRET
    GTEST_SKIP() << "built without libsecret";
#endif
    if (!onPath("dbus-run-session") || !onPath("gnome-keyring-daemon")) GTEST_SKIP() << "no gnome-keyring";
    TempDir dir("qf-keyring");
    ChildProcess child(dir.path(), {"dbus-run-session", "--", QF_ANNOUNCER_CHILD, "keyring"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
}

TEST(AnnouncerChild, KilledMidFileLeavesNoModelFile) {
    if (!net::Session::available()) GTEST_SKIP() << "built without libcurl";
    const std::string estimator = "onnx/vector_estimator.onnx";
    const std::string prefix = "/" + std::string(SupertonicCatalog::repository) + "/resolve/" +
                               std::string(SupertonicCatalog::revision) + "/";
    test::LocalHttpServer server([&](const test::ServedRequest& r) {
        // Only this file is sent slowly, so the kill can land in the middle of it. The others
        // arrive at once.
        if (r.path.ends_with(estimator)) {
            auto drip = test::ServerReply::misbehaving(test::ServerReply::Mode::drip, std::string(4096, 'v'));
            drip.dripInterval = std::chrono::milliseconds(1);
            return drip;
        }
        return test::ServerReply::ok("bytes of " + r.path);
    });
    TempDir dir("qf-supertonic-kill");
    const auto model = dir / "Supertonic 3";
    {
        ChildProcess child(dir.path(), {QF_ANNOUNCER_CHILD, "download", model.string(), server.url()});
        ASSERT_TRUE(child.started());
        // The four files before it, then 2 KiB of it.
        std::size_t before = 0;
        // The bodies served for these files are "bytes of " and the request path, so their sizes
        // can be summed here without asking the server.
        for (int i = 0; i < 4; ++i) before += ("bytes of " + prefix + SupertonicCatalog::files()[i].path).size();
        // The deadline keeps a child that never gets this far from hanging the test. The kill is
        // sent either way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.bodyBytesSent() < before + 2048 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        child.kill();
        // An exit status of 0 or 1 would mean that the download had ended by itself before the
        // signal.
        EXPECT_EQ(child.wait(), -1);
    }
    SupertonicModelStore store(model);
    EXPECT_FALSE(std::filesystem::exists(model / estimator));
    EXPECT_FALSE(store.isInstalled());

    // A second download into the same folder must cope with whatever the killed one left, finish
    // the slow file at its full 4096 bytes and leave no partial file behind.
    auto http = net::makeClient({});
    ASSERT_TRUE(store.download(*http, nullptr, CancellationToken(), SupertonicCatalog::files(), server.url()));
    EXPECT_TRUE(store.isInstalled());
    EXPECT_EQ(std::filesystem::file_size(model / estimator), 4096u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(model))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

} // namespace
} // namespace qf::announcer
