#pragma once
// JACK servers for the integration tests. scripts/test runs one dummy
// server for the whole suite (its name in JACK_DEFAULT_SERVER); a test that
// kills its server starts a private one instead, so tests running beside it
// keep theirs.
#include "Audio/SystemDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qf::test {

// The suite's server is up; skips the test (saying why) otherwise.
#define QF_SKIP_WITHOUT_JACK()                                                                       \
    do {                                                                                             \
        if (!qf::audio::SystemDeviceCatalog::probeJack())                                            \
            GTEST_SKIP() << "No JACK server runs (scripts/test starts a dummy one); PortAudio test " \
                            "skipped";                                                               \
    } while (0)

inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A dummy-driver server of our own: 48 kHz, 256-frame periods, 4 playback
// ports. The process talks to it from construction on (JACK_DEFAULT_SERVER).
class PrivateJackServer {
public:
    PrivateJackServer() {
        name_ = "qf-test-" + std::to_string(getpid());
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        if (previous) previous_ = previous;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        // Real-time first; where the system refuses it, without.
        for (bool realtime : {true, false}) {
            if (spawn(realtime) && waitFor([] { return qf::audio::SystemDeviceCatalog::probeJack().has_value(); }, 5.0))
                return;
            kill();
        }
    }
    ~PrivateJackServer() {
        kill();
        if (previous_) setenv("JACK_DEFAULT_SERVER", previous_->c_str(), 1);
        else unsetenv("JACK_DEFAULT_SERVER");
    }
    bool running() const { return pid_ > 0; }

    // SIGTERM: the server goes the way a crash-free stop goes (a SIGKILL
    // would leave its slot in JACK's shared registry taken, and after a few
    // runs no server could start on the machine).
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    bool spawn(bool realtime) {
        std::vector<std::string> args{"jackd"};
        if (!realtime) args.push_back("--no-realtime");
        for (const char* a : {"-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", "-P", "4", "-C", "2"})
            args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) envStrings.push_back(*e);
        envStrings.push_back("JACK_NO_AUDIO_RESERVATION=1");
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int err = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) return false;
        pid_ = pid;
        return true;
    }

    std::string name_;
    std::optional<std::string> previous_;
    pid_t pid_ = -1;
};

} // namespace qf::test
