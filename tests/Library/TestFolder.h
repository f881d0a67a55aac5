#pragma once
// A fresh folder under the system temp directory, removed with its contents.
#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace qf::test {

class TestFolder {
public:
    TestFolder() : dir_(QDir::tempPath() + "/qf-library-XXXXXX") {}
    std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()); }
    std::string file(const std::string& name) const { return (path() / name).string(); }

private:
    QTemporaryDir dir_;
};

} // namespace qf::test
