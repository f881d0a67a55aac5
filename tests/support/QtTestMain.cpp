#include "Core/MainQueue.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests drain the main queue themselves; nothing runs behind their back.
class ResetMainQueue : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { qf::MainQueue::resetForTesting(); }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetMainQueue);
    return RUN_ALL_TESTS();
}
