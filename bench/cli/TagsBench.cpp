// tags [FOLDER]: MetadataReader::read time per file, median of 200 reads.
// Without FOLDER it generates one 5-minute MP3 carrying a 500 KB cover (the
// largest tag value, which must not slow the read down much).
#include "BenchCommand.h"
#include "Core/Process.h"

#include "Library/LibraryImporter.h"
#include "Library/MetadataReader.h"

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace TagsBench {

using qf::bench::number;

constexpr int kReads = 200;

// Five minutes of a tone with a title, an artist and a 500 KB cover.
bool makeTaggedMp3(const std::string& path) {
    if (!qf::bench::makeBenchMp3(path, "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=300")) return false;
    TagLib::MPEG::File f(path.c_str());
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    tag->setTitle("Bench Title");
    tag->setArtist("Bench Artist");
    // Noise compresses badly, like a real cover.
    TagLib::ByteVector cover(500 * 1024, '\0');
    std::uint32_t x = 12345;
    for (unsigned i = 0; i < cover.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        cover[i] = char(x >> 24);
    }
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/jpeg");
    picture->setPicture(cover);
    tag->addFrame(picture);
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
}

int tagsCommand(const std::vector<std::string>& args) {
    qf::TempDir dir("qf-bench-tags");
    std::vector<std::string> files;
    if (args.empty()) {
        const std::string path = (dir / "bench.mp3").string();
        if (!makeTaggedMp3(path)) {
            std::fprintf(stderr, "could not generate the test file (is ffmpeg installed?)\n");
            return 1;
        }
        files.push_back(path);
    } else {
        files = qf::LibraryImporter::audioFiles({args[0]});
        if (files.empty()) {
            std::fprintf(stderr, "tags: no audio files in %s\n", args[0].c_str());
            return 1;
        }
    }

    std::vector<double> ms;
    int unreadable = 0;
    for (int i = 0; i < kReads; ++i) {
        const std::string& path = files[std::size_t(i) % files.size()];
        const double start = qf::bench::wallSeconds();
        const auto m = qf::MetadataReader::read(path);
        ms.push_back((qf::bench::wallSeconds() - start) * 1000.0);
        if (!m) ++unreadable;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("files=%zu\nreads=%d\nunreadable=%d\n", files.size(), kReads, unreadable);
    std::printf("tag_read_min_ms=%s\ntag_read_max_ms=%s\n", number(ms.front(), 3).c_str(), number(ms.back(), 3).c_str());
    std::printf("tag_read_ms=%s\n", number(ms[ms.size() / 2], 3).c_str());
    return 0;
}

} // namespace TagsBench
} // namespace

QF_BENCH_COMMAND("tags", "[FOLDER]  median MetadataReader::read time (tag_read_ms)", TagsBench::tagsCommand);
