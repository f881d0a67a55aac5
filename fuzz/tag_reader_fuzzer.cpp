// Tagged audio files from anywhere: the bytes written as a file under each
// supported extension, then read by the tag reader (the audio probe and the
// TagLib items, the items also on their own, since most inputs fail the
// probe). Damage must give nothing or a partial record, never a crash, a
// hang or unbounded memory.
#include "Library/LibraryImporter.h"
#include "Library/MetadataReader.h"
#include "Media/AudioFileReader.h"
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using qf::fuzz::workFolder;
using qf::fuzz::writeFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Extensions sharing a demuxer share a TagLib file type too: one file each.
    std::set<std::string> demuxers;
    for (std::string_view ext : qf::LibraryImporter::audioExtensions) {
        const char* demuxer = qf::media::AudioFileReader::demuxerForExtension(ext);
        QF_FUZZ_CHECK(demuxer != nullptr);
        if (!demuxers.insert(demuxer).second) continue;
        const auto path = workFolder() / ("input." + std::string(ext));
        if (!writeFile(path, data, size)) std::abort();

        const auto items = qf::MetadataReader::items(path.string());
        qf::ImportedMetadata fromItems("input");
        qf::MetadataReader::fill(fromItems, items);
        if (fromItems.tagBPM) QF_FUZZ_CHECK(*fromItems.tagBPM > 20 && *fromItems.tagBPM < 400);
        if (fromItems.year) QF_FUZZ_CHECK(*fromItems.year >= 1900 && *fromItems.year <= 2100);
        if (fromItems.artwork) QF_FUZZ_CHECK(!fromItems.artwork->empty());

        const auto m = qf::MetadataReader::read(path.string());
        if (!m) continue;
        QF_FUZZ_CHECK(std::isfinite(m->duration) && m->duration >= 0);
        QF_FUZZ_CHECK(m->fileSize == std::int64_t(size));
        // The same file gives the same tags whether or not it is audio.
        qf::ImportedMetadata expected = fromItems;
        expected.duration = m->duration;
        expected.fileSize = m->fileSize;
        QF_FUZZ_CHECK(*m == expected);
    }
    return 0;
}
