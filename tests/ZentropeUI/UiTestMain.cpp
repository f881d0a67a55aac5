// Test main for the UI: the offscreen platform with the pinned fonts; a
// QApplication for widget tests (QF_TEST_WIDGETS), else a QGuiApplication.
#include "ZentropeUI/Models/FontSetup.h"

#include <gtest/gtest.h>
#ifdef QF_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qf::usePinnedFonts();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
