// Test main for the UI models that measure text: a QGuiApplication (no
// widgets) on the offscreen platform, with the program's pinned fonts.
#include "ZentropeUI/Foundation/FontSetup.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qf::usePinnedFonts();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
