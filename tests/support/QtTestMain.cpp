#include "Core/MainQueue.h"
#include "Core/Process.h"

#ifdef QF_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef QF_TEST_GUI
#include <dlfcn.h>
#include <link.h>

// Mesa unloads its GL driver when the X connection closes, before
// LeakSanitizer looks at what the driver kept: its frames would have no
// module, and scripts/lsan.supp could not name them. Pinned, they keep it.
static void pinGLDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

// Tests drain the main queue themselves; nothing runs behind their back.
class ResetMainQueue : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { qf::MainQueue::resetForTesting(); }
};

int main(int argc, char** argv) {
    // Offscreen unless the runner chose a platform (the Xvfb view runs: xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test process gets its own config, data and cache folders, so
    // settings and files never reach the user's and parallel tests never
    // share them.
    qf::TempDir home("qf-test-home");
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto dir = home.path() / var;
        std::filesystem::create_directories(dir);
        setenv(var, dir.c_str(), 1);
    }
#ifdef QF_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    qf::MainQueue::setManualForTesting(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetMainQueue);
    const int result = RUN_ALL_TESTS();
#ifdef QF_TEST_GUI
    pinGLDrivers();
#endif
    return result;
}
