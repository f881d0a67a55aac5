// Cover images from anywhere (as found in tags): any bytes to the thumbnail
// maker. It must write an upright JPEG of at most 160 pixels a side, or
// return false and leave no file; never crash or exhaust memory (Qt's image
// allocation limit bounds a decompression bomb).
#include "Library/ArtworkStore.h"
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include <QImageReader>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

const qf::ArtworkStore& store() {
    static const qf::ArtworkStore s((qf::fuzz::workFolder() / "Artwork").string());
    return s;
}

} // namespace

// Image plugins warn on every damaged input; printing that would be most of each run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qf::ArtworkStore& s = store();
    const std::string path = s.url(1);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    const bool saved = s.save(qf::Bytes(data, data + size), 1);
    QF_FUZZ_CHECK(saved == std::filesystem::exists(path));
    if (!saved) return 0;
    QImageReader reader(QString::fromStdString(path));
    QF_FUZZ_CHECK(reader.format() == "jpeg");
    const QSize thumb = reader.size();
    QF_FUZZ_CHECK(thumb.width() >= 1 && thumb.height() >= 1);
    QF_FUZZ_CHECK(thumb.width() <= qf::ArtworkStore::thumbnailSize && thumb.height() <= qf::ArtworkStore::thumbnailSize);
    return 0;
}
