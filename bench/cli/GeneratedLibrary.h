#pragma once
// One generated library for the benchmarks (a fixed seed): every track has a
// tempo of 70–180 BPM, a key, an energy and one of 20 genres; one song in ten
// is there two or three times, the copies' titles differing by a noise
// bracket, letter case, accents, full-width letters or a leading track
// number, their durations within 3 s; a fifth of the artists' names are not
// ASCII. Ids run 1, 2, 3 …; dates added lie within 3,000 days before benchNow.
#include "Library/LibraryTrack.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qf::bench {

inline const LibraryDate benchNow = dateFromSecondsSince1970(1'800'000'000);

// The value of "--tracks N" (100,000 without one); below 1 reports on stderr and gives that.
long trackCount(const std::vector<std::string>& args, const char* command);
std::vector<LibraryTrack> generatedLibrary(long count);
// The generated library written as a library file at `file`, every track
// stored as analysed; false, reported on stderr under `command`, on failure.
bool writeGeneratedLibrary(const std::filesystem::path& file, long count, const char* command);

} // namespace qf::bench
