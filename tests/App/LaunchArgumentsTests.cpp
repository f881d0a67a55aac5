#include "Library/LibraryRepository.h"
#include "ZentropeApp/LaunchArguments.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(LaunchArguments, LibraryFolderIsTheValueAfterTheFirstFlag) {
    const QString standard = QString::fromStdString(qf::LibraryRepository::appSupportDirectory().string());
    struct Case {
        QStringList args;
        QString folder;
    };
    const Case cases[] = {
        {{"quillfen", "--library", "/tmp/A"}, "/tmp/A"},
        {{"quillfen", "--library", "/tmp/A", "--library", "/tmp/B"}, "/tmp/A"},
        // A relative folder is taken from the working directory.
        {{"quillfen", "--tab", "x", "--library", "--library"}, QDir::current().absoluteFilePath("--library")},
        {{"quillfen", "--library", "music/F"}, QDir::current().absoluteFilePath("music/F")},
        {{"quillfen", "--library"}, standard},
        {{"quillfen"}, standard},
        {{"quillfen", "--library=/tmp/A"}, standard},
        // An empty value (an unset variable in a script) is no folder at all.
        {{"quillfen", "--library", ""}, standard},
        {{"quillfen", "--library", "", "--library", "/tmp/B"}, standard},
    };
    for (const auto& c : cases) EXPECT_EQ(qf::app::libraryFolder(c.args), c.folder) << c.args.join(' ').toStdString();
}

} // namespace
