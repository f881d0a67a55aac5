// The theme file: any bytes read as a file or as nothing; a file read writes
// back to a text that reads the same.
#include "ZentropeUI/Foundation/ThemeTemplate.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = qf::ThemeFile::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!file) return 0;
    // Read numbers are finite and texts valid UTF-8, so it can always be written.
    const auto written = file->write();
    QF_FUZZ_CHECK(written.has_value());
    QF_FUZZ_CHECK(qf::ThemeFile::read(QByteArray::fromStdString(*written)) == file);
    for (const auto& skin : file->current.skins)
        QF_FUZZ_CHECK(!skin.imageFile || qf::isBareFileName(*skin.imageFile));
    return 0;
}
