// quillfen-bench cloth: the cloth renderer on the X display's OpenGL (run
// it under scripts/run-xvfb; without a display it says so and fails).
// Prints the GL renderer, the median of 20 stills at 600 × 300
// (cloth_still_ms), then, last, the median of 100 live frames of a 560 × 420
// view, render and read-back (cloth_frame_ms; target ≤ 4 on a GPU).
#include "BenchCommand.h"

#include "ZentropeUI/Skins/FlagRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
namespace ClothBench {

using namespace qf;

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

int runCloth(const std::vector<std::string>&) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "cloth: needs an X display; run it under scripts/run-xvfb\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    FlagRenderer* renderer = FlagRenderer::shared();
    if (!renderer) {
        std::fprintf(stderr, "cloth: no OpenGL 3.3 context on this display\n");
        return 1;
    }
    std::printf("cloth_renderer=%s\n", renderer->rendererName().toUtf8().constData());
    std::fflush(stdout);

    const std::array<float, 4> tint = clothTint(u"#16181D", 0.5);
    QElapsedTimer timer;
    std::vector<double> still;
    for (int i = 0; i < 20; ++i) {
        timer.start();
        const QImage image = renderer->renderImage({600, 300}, 1.9, {0, 1.0}, nullptr, tint);
        still.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (image.isNull()) {
            std::fprintf(stderr, "cloth: the still failed\n");
            return 1;
        }
    }
    std::printf("cloth_still_ms=%s\n", bench::number(median(still), 3).c_str());

    // A live view's frames: its own target, the uniforms of each moment.
    auto target = renderer->makeTarget({560, 420});
    if (!target) {
        std::fprintf(stderr, "cloth: no 560 x 420 target\n");
        return 1;
    }
    std::vector<double> frames;
    for (int i = 0; i < 100; ++i) {
        timer.start();
        renderer->encode(*target, clothUniforms(i / 30.0, renderer->imageAspect(), 560.0f / 420.0f, 1.0, tint),
                         nullptr);
        renderer->readBack(*target);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("cloth_frame_ms=%s\n", bench::number(median(frames), 3).c_str());
    return 0;
}

} // namespace ClothBench
} // namespace

QF_BENCH_COMMAND("cloth", "cloth: the cloth renderer's stills and live frames on the X display's OpenGL",
                 ClothBench::runCloth);
