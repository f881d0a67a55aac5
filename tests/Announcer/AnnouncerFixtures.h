#pragma once
// Measures of rendered speech, and a helper program's output for reading
// written files back independently (sox).
#include "Announcer/AudioBuffers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qf::test {

// Runs args[0] from PATH (no shell) and returns what it wrote to stdout and
// stderr; nothing when it could not start or failed.
inline std::optional<std::string> programOutput(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    int status = -1;
    if (rc == 0) {
        char chunk[512];
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// The number after `label` on its line of a sox report ("RMS     amplitude:   0.08").
inline std::optional<double> soxField(const std::string& report, const std::string& label) {
    const auto at = report.find(label);
    if (at == std::string::npos) return std::nullopt;
    const auto colon = report.find(':', at);
    if (colon == std::string::npos) return std::nullopt;
    try {
        return std::stod(report.substr(colon + 1));
    } catch (...) {
        return std::nullopt;
    }
}

inline double rmsOf(const announcer::PcmBuffer& b, std::uint32_t channel = 0) {
    double sum = 0;
    const float* x = b.floatChannel(channel);
    for (std::uint32_t i = 0; i < b.frameLength(); ++i) sum += double(x[i]) * x[i];
    return b.frameLength() ? std::sqrt(sum / b.frameLength()) : 0.0;
}

inline double dbfs(double amplitude) { return 20 * std::log10(amplitude); }

// The median fundamental in Hz: for each 40 ms frame whose RMS is above 0.05,
// the lag of the normalised autocorrelation's highest peak within 60…400 Hz.
inline double medianFundamental(const announcer::PcmBuffer& b) {
    const double rate = b.format().sampleRate;
    const auto frame = std::uint32_t(std::lround(0.040 * rate));
    const auto minLag = std::uint32_t(rate / 400), maxLag = std::uint32_t(rate / 60);
    const float* x = b.floatChannel(0);
    std::vector<double> f0;
    for (std::uint32_t start = 0; start + frame + maxLag <= b.frameLength(); start += frame) {
        double energy = 0;
        for (std::uint32_t i = 0; i < frame; ++i) energy += double(x[start + i]) * x[start + i];
        if (std::sqrt(energy / frame) <= 0.05) continue;
        double best = 0;
        std::uint32_t bestLag = 0;
        for (std::uint32_t lag = minLag; lag <= maxLag; ++lag) {
            double r = 0, e2 = 0;
            for (std::uint32_t i = 0; i < frame; ++i) {
                r += double(x[start + i]) * x[start + i + lag];
                e2 += double(x[start + i + lag]) * x[start + i + lag];
            }
            const double n = r / std::sqrt(energy * e2 + 1e-12);
            if (n > best) {
                best = n;
                bestLag = lag;
            }
        }
        if (bestLag) f0.push_back(rate / bestLag);
    }
    if (f0.empty()) return 0;
    std::nth_element(f0.begin(), f0.begin() + f0.size() / 2, f0.end());
    return f0[f0.size() / 2];
}

} // namespace qf::test
