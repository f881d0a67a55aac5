#include "ZentropeUI/Foundation/FontSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <string>
#include <system_error>

namespace qf {

namespace {

// An installed program reads the copy installed beside it (<prefix>/bin and
// <prefix>/share/quillfen); one run from the build tree reads the source copy.
std::string configFile() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = exe.parent_path().parent_path() / "share" / "quillfen" / "fonts.conf";
        if (std::filesystem::is_regular_file(installed, error)) return installed.string();
    }
    return QF_FONTCONFIG_FILE;
}

} // namespace

const char* pinnedFontConfigFile() {
    static const std::string file = configFile();
    return file.c_str();
}

void usePinnedFonts() {
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", QByteArray(pinnedFontConfigFile()));
}

} // namespace qf
