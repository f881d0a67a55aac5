/*
 * Runs one benchmark chosen by name and supplies the clocks, option parsing and number formatting
 * that benchmarks share. Benchmarks must be in the list behind commands() before main sorts it.
 * The chosen one gets the arguments after its name, and its return value becomes the exit status.
 */
#include "BenchCommand.h"
#include "Core/Process.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace qf::bench {

// A function-local static is built on first call, so a registration during static initialization
// finds a live list whatever the link order.
std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long long peakRssBytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in units of 1024 bytes.
    return (long long)ru.ru_maxrss * 1024;
}

bool makeBenchMp3(const std::string& path, const std::string& lavfiExpression) {
    std::fprintf(stderr, "generating an MP3 with ffmpeg…\n");
    return qf::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", lavfiExpression, "-c:a",
                       "libmp3lame", "-b:a", "192k", path}) == 0;
}

std::string number(double v, int decimals) {
    char buf[64];
    // Unlike printf, to_chars ignores the locale, so the decimal separator is a point: 12.5 with 2
    // decimals gives 12.50.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

long option(const std::vector<std::string>& args, const char* name, long fallback) {
    // The first match wins. Text that is not a number reads as 0, not as the fallback.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return std::strtol(args[i + 1].c_str(), nullptr, 10);
    return fallback;
}

long positiveOption(const std::vector<std::string>& args, const char* name, long fallback, const char* command) {
    const long value = option(args, name, fallback);
    // The bad value is still returned after the message, so the caller must test it and stop.
    if (value < 1) std::fprintf(stderr, "%s: %s needs a positive count\n", command, name);
    return value;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank, with p as a fraction: for five values, 0.5 gives int(2.5) = index 2 and 0.95
    // gives int(4.3) = index 4.
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace qf::bench

int main(int argc, char** argv) {
    auto& cmds = qf::bench::commands();
    // Registration follows the order the build links the files in, which
    // unity batching changes; list by file name, each file's in its own order.
    const auto fileName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    std::stable_sort(cmds.begin(), cmds.end(),
                     [&](const auto& a, const auto& b) { return fileName(a.file) < fileName(b.file); });
    if (argc >= 2) {
        const std::string name = argv[1];
        for (auto& c : cmds)
            if (c.name == name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "usage: quillfen-bench COMMAND [ARGS]\ncommands:\n");
    for (auto& c : cmds) std::fprintf(stderr, "  %s %s\n", c.name.c_str(), c.usage.c_str());
    // An unknown command exits with 2; asking for the list with no arguments is a success.
    return argc >= 2 ? 2 : 0;
}
