/*
 * Creates folders and words file failures for the user.
 */
#include "Announcer/Folders.h"

namespace qf::announcer {

qf::Error fileError(const char* verb, const std::filesystem::path& path, std::error_code ec) {
    // "a/b/" has an empty filename(), so the name "b" comes from its parent path.
    const std::string name = path.filename().empty() ? path.parent_path().filename().string() : path.filename().string();
    return qf::Error{ec.value(), std::string("Couldn\u2019t ") + verb + " \u201C" + name + "\u201D: " + ec.message()};
}

qf::Result<void> makeFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists sets no error.
    if (ec) return std::unexpected(fileError("create the folder", folder, ec));
    return {};
}

} // namespace qf::announcer
