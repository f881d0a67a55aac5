#pragma once
// The real main window for the widget benchmarks: its own offscreen process
// (OffscreenApp), in-memory settings, the null output at real-time pace, at
// 1440 × 900 and exposed, the welcome tour taken as seen.
#include "OffscreenApp.h"

#include "Audio/NullOutput.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace qf::bench {

class LaunchedWindow {
public:
    explicit LaunchedWindow(const char* folderName) : offscreen_(folderName), delegate_(*defaults_) {
        // No welcome tour: its animated overlay repaints the whole window.
        defaults_->setBool(QStringLiteral("tour.completed"), true);
        delegate_.adjustServices = [](AppModel::Services& services) {
            services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
        };
        delegate_.launch();
        delegate_.window()->resize(1440, 900);
        (void)QTest::qWaitForWindowExposed(delegate_.window(), 5000);
        QTest::qWait(200);
    }
    app::AppDelegate& delegate() { return delegate_; }
    AppModel& model() { return delegate_.model(); }

private:
    OffscreenApp offscreen_;
    std::unique_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
    app::AppDelegate delegate_;
};

// 1000 crossfader moves, each followed by a turn of the event loop (where the
// coalesced change runs); after each, `refresh` is timed on its own. The
// median, in µs.
inline double medianCrossfaderRefreshUs(AppModel& model, const std::function<void()>& refresh) {
    std::vector<double> us;
    us.reserve(1000);
    QElapsedTimer timer;
    for (int i = 0; i < 1000; ++i) {
        model.crossfader = (i % 200) / 100.0 - 1;
        QCoreApplication::processEvents();
        timer.start();
        refresh();
        us.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    QCoreApplication::processEvents();
    std::nth_element(us.begin(), us.begin() + long(us.size() / 2), us.end());
    return us[us.size() / 2];
}

} // namespace qf::bench
