// quillfen-bench import [--files N] [--tracks T]: imports N generated
// ten-second tagged MP3 files, each with a 600×600 JPEG cover, into a
// library of T tracks (defaults 500 and 100,000) through the library model's
// import pipeline: tags, rows and thumbnails four files at a time, then one
// reload. Prints the main-thread pause of the closing reload (with the
// result built after it) as import_reload_ms and, last, the files per second
// from the call to its result. Analysis is left out: the tracks of the
// library are stored as analysed and the jobs the import queues are cancelled.
#include "BenchCommand.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"

#include "Library/ArtworkStore.h"
#include "Library/LibraryRepository.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace ImportBench {

namespace fs = std::filesystem;
using qf::bench::number;
using qf::bench::option;

// Reads tags as the program does; analyses nothing.
class ImportOnlyWork : public qf::LibraryFileWork {
public:
    std::expected<qf::TrackAnalysis, qf::AnalysisError> analyze(const std::string&, qf::BPMRange, qf::TempoStyle) override {
        return std::unexpected(qf::AnalysisError::unreadable("not analysed in the benchmark"));
    }
    std::expected<qf::StructureFeatures, qf::AnalysisError> structureFeatures(const std::string&) override {
        return std::unexpected(qf::AnalysisError::unreadable("not analysed in the benchmark"));
    }
    std::optional<qf::ImportedMetadata> readMetadata(const std::string& path) override {
        return system_->readMetadata(path);
    }
    std::expected<std::vector<std::string>, qf::MusicAppLibrary::Failure> musicLibraryFiles() override { return {}; }

private:
    std::shared_ptr<qf::LibraryFileWork> system_ = qf::LibraryFileWork::system();
};

TagLib::ByteVector coverJpeg() {
    QImage image(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return TagLib::ByteVector(buffer.data().constData(), unsigned(buffer.data().size()));
}

bool tagCopy(const fs::path& path, long i, const TagLib::ByteVector& cover) {
    TagLib::MPEG::File f(path.c_str());
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    tag->setTitle(TagLib::String("Import " + std::to_string(i), TagLib::String::UTF8));
    tag->setArtist(TagLib::String("Artist " + std::to_string(i % 37), TagLib::String::UTF8));
    tag->setGenre("House");
    auto* bpm = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
    bpm->setText(TagLib::String(std::to_string(118 + i % 12), TagLib::String::UTF8));
    tag->addFrame(bpm);
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/jpeg");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(cover);
    tag->addFrame(picture);
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
}

int importBench(const std::vector<std::string>& args) {
    const long files = option(args, "--files", 500);
    const long tracks = option(args, "--tracks", 100000);
    if (files < 1 || tracks < 0) {
        std::fprintf(stderr, "import: --files needs a positive count, --tracks one of 0 or more\n");
        return 2;
    }
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true);

    qf::TempDir dir("qf-bench-import");
    const fs::path source = dir / "source.mp3";
    if (!qf::bench::makeBenchMp3(source.string(), "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=10")) {
        std::fprintf(stderr, "import: could not generate the source file (is ffmpeg installed?)\n");
        return 1;
    }
    const TagLib::ByteVector cover = coverJpeg();
    const fs::path music = dir / "Music";
    fs::create_directories(music);
    for (long i = 0; i < files; ++i) {
        const fs::path copy = music / ("Import " + std::to_string(i) + ".mp3");
        std::error_code ec;
        fs::copy_file(source, copy, ec);
        if (ec || !tagCopy(copy, i, cover)) {
            std::fprintf(stderr, "import: could not make %s\n", copy.c_str());
            return 1;
        }
    }

    auto repository = qf::LibraryRepository::open(std::nullopt); // in memory: a quick set-up
    if (!repository) {
        std::fprintf(stderr, "import: %s\n", repository.error().description().c_str());
        return 1;
    }
    std::fprintf(stderr, "import: storing %ld analysed tracks…\n", tracks);
    // With features, so the start-up catch-up finds nothing to do.
    const std::vector<std::uint8_t> plane(8, 100);
    qf::TrackAnalysis analysed(240, qf::BeatGrid(124, 0.1, 4), 5, std::nullopt, 0, 6,
                               qf::StructureFeatures(plane, plane, plane, plane, plane));
    for (long i = 0; i < tracks; ++i) {
        qf::ImportedMetadata m("Track " + std::to_string(i));
        m.artist = "Artist " + std::to_string(i % 997);
        m.duration = 240;
        auto t = (*repository)->insert("/home/dj/Music/Library/" + std::to_string(i) + ".mp3", m,
                                       qf::dateFromSecondsSince1970(1.6e9 + double(i)));
        if (!t || !(*repository)->saveAnalysis(analysed, t->id)) {
            std::fprintf(stderr, "import: could not store track %ld\n", i);
            return 1;
        }
    }

    auto defaults = qf::UserDefaults::inMemory();
    qf::LibraryViewModel model(std::move(*repository), *defaults, nullptr, nullptr,
                               std::make_unique<qf::ArtworkStore>((dir / "Artwork").string()),
                               std::make_shared<ImportOnlyWork>());

    // The status line goes absent just before the closing reload, and the
    // result follows it in the same main-thread turn.
    std::optional<std::size_t> imported;
    double statusCleared = 0, resultAt = 0;
    model.importStatus.setRule([&] {
        if (!model.importStatus()) statusCleared = qf::bench::wallSeconds();
    });
    const double start = qf::bench::wallSeconds();
    model.importFiles({music.string()}, false, [&](std::vector<qf::LibraryTrack> r) {
        resultAt = qf::bench::wallSeconds();
        imported = r.size();
        model.cancelAnalysis();
    });
    while (!imported)
        if (qf::MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double seconds = resultAt - start;
    const double reloadPause = resultAt - statusCleared;
    long withArtwork = 0;
    for (const auto& t : model.tracks()) withArtwork += t.hasArtwork;
    qf::Tasks::setProcessorCountForTesting(0); // the running analysis jobs end before the folder goes
    qf::MainQueue::resetForTesting();
    if (long(*imported) != files || withArtwork != files) {
        std::fprintf(stderr, "import: %zu of %ld files imported, %ld with artwork\n", *imported, files, withArtwork);
        return 1;
    }
    std::printf("files=%ld tracks=%ld seconds=%s\n", files, tracks, number(seconds, 3).c_str());
    std::printf("import_reload_ms=%s\n", number(reloadPause * 1e3, 1).c_str());
    std::printf("import_files_per_second=%s\n", number(double(files) / seconds, 1).c_str());
    return 0;
}

} // namespace ImportBench
} // namespace

QF_BENCH_COMMAND("import", "[--files N] [--tracks T]  (defaults 500, 100000; target: import_files_per_second >= 100)",
                 ImportBench::importBench);
