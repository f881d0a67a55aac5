#pragma once
// Folder and file helpers with the texts the user reads.
#include "Core/Error.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace qf::announcer {

// Makes the folder with every missing parent; "Couldn’t create the folder
// “name”: " + the system's text.
qf::Result<void> makeFolders(const std::filesystem::path& folder);

// "Couldn’t <verb> “name”: " + the system's text, code the errno.
qf::Error fileError(const char* verb, const std::filesystem::path& path, std::error_code ec);

} // namespace qf::announcer
