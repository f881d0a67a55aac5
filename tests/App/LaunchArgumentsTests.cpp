#include "Library/LibraryRepository.h"
#include "ZentropeApp/LaunchArguments.h"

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
        {{"quillfen", "--tab", "x", "--library", "--library"}, "--library"},
        {{"quillfen", "--library"}, standard},
        {{"quillfen"}, standard},
        {{"quillfen", "--library=/tmp/A"}, standard},
    };
    for (const auto& c : cases) EXPECT_EQ(qf::app::libraryFolder(c.args), c.folder) << c.args.join(' ').toStdString();
}

} // namespace
