#pragma once
// Subcommands of quillfen-bench. Each file in bench/cli registers one with
// QF_BENCH_COMMAND; main() dispatches on the first argument.
// Every subcommand prints its headline figure last, as name=value.
// The files are unity-built together, so each keeps its private names in a
// namespace named after the file.
#include <functional>
#include <string>
#include <vector>

namespace qf::bench {

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct Command {
    std::string name;
    std::string usage;
    CommandFn run;
    std::string file; // where it is registered; commands are listed in file order
};

std::vector<Command>& commands();

struct Registrar {
    Registrar(std::string name, std::string usage, CommandFn fn, const char* file) {
        commands().push_back({std::move(name), std::move(usage), std::move(fn), file});
    }
};

// CPU time of the calling thread, in seconds.
double threadCpuSeconds();
// Wall clock, in seconds.
double wallSeconds();
// Peak resident set size of the process, in bytes.
long long peakRssBytes();
// Encodes a 44.1 kHz MP3 from an ffmpeg lavfi expression ("aevalsrc=…",
// which gives its length) into path; false when ffmpeg failed.
bool makeBenchMp3(const std::string& path, const std::string& lavfiExpression);
// A number as text without the C library's locale.
std::string number(double v, int decimals = 6);
// The value after `name` in args ("--files 500"), or the fallback.
long option(const std::vector<std::string>& args, const char* name, long fallback);
// option(), with a value below 1 reported on stderr under `command`.
long positiveOption(const std::vector<std::string>& args, const char* name, long fallback, const char* command);
// The nearest-rank p-th quantile (0…1) of v; 0 for none.
double percentile(std::vector<double> v, double p);

} // namespace qf::bench

#define QF_BENCH_CAT2(a, b) a##b
#define QF_BENCH_CAT(a, b) QF_BENCH_CAT2(a, b)
// __COUNTER__, not __LINE__: files batched into one unity file share a scope.
#define QF_BENCH_COMMAND(name, usage, fn) \
    static ::qf::bench::Registrar QF_BENCH_CAT(qfBenchRegistrar_, __COUNTER__)(name, usage, fn, __FILE__)
