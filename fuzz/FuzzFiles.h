#pragma once
// Fuzz targets whose code under test reads files: a scratch folder for the
// whole run (removed at exit) and writing an input into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qf::fuzz {

// Made on first use; never destroyed, so the exit handler that removes it
// can still read it.
inline const std::filesystem::path& workFolder() {
    static const std::filesystem::path* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qf-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto* p = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workFolder(), ignored);
        });
        return p;
    }();
    return *folder;
}

inline bool writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace qf::fuzz
