#pragma once
// The widget benchmarks' process: config, data and cache folders of its own
// (no saved frame, no user settings), the pinned fonts, the offscreen
// platform, and the one QApplication.
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "ZentropeUI/Foundation/FontSetup.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qf::bench {

class OffscreenApp {
public:
    explicit OffscreenApp(const char* folderName) : home_(folderName) {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const auto dir = home_.path() / var;
            std::filesystem::create_directories(dir);
            setenv(var, dir.c_str(), 1);
        }
        usePinnedFonts();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    QApplication& app() { return *app_; }

private:
    TempDir home_;
    int argc_ = 1;
    char name_[16] = "quillfen-bench";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// What the main queue and Qt hold, run `passes` times over.
inline void settle(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
        MainQueue::drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace qf::bench
