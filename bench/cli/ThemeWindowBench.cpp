// quillfen-bench theme: the real delegate on the X display (run it under
// scripts/run-xvfb) with the flag on deck A and the "Themes & Skins" window
// open. Steps deck A's strength slider 100 times and, per step, times until
// the preview and deck A's cloth have both repainted. Prints, last, the
// median as theme_step_ms (target ≤ 16 on a GPU).
#include "BenchCommand.h"

#include "Audio/NullOutput.h"
#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/FontSetup.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/DeckSkinView.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/SkinEditor.h"
#include "ZentropeUI/Skins/ThemeEditorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {
namespace ThemeWindowBench {

using namespace qf;

// Counts the paint events of whatever widget it is installed on, and returns false so that the
// widget still gets them. The benchmark starts the app in a private environment, puts a flag skin
// on deck A, and attaches one counter to the editor's preview and one to the deck's cloth. Each
// slider step notes both counts, changes the value and runs the event loop until both have risen.
// Environment variables have to be set before QApplication exists, and the counters go on only
// after the windows have settled.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

int runTheme(const std::vector<std::string>&) {
    // Checked before QApplication is created, because Qt aborts the process when its xcb platform
    // can't connect to a display.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "theme: needs an X display; run it under scripts/run-xvfb\n");
        return 1;
    }
    // Folders of its own: no saved frame, theme or settings of the user's.
    TempDir home("qf-bench-theme");
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto dir = home.path() / var;
        std::filesystem::create_directories(dir);
        // setenv copies the value, so the path may go out of scope after each pass.
        setenv(var, dir.c_str(), 1);
    }
    usePinnedFonts();
    // QApplication reads this while it is being constructed; setting it later would have no
    // effect.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (!FlagRenderer::shared()) {
        std::fprintf(stderr, "theme: no OpenGL 3.3 context on this display\n");
        return 1;
    }
    auto defaults = UserDefaults::inMemory();
    defaults->setBool("tour.completed", true);
    app::AppDelegate delegate(*defaults);
    delegate.adjustServices = [](AppModel::Services& services) {
        // The null output at real-time pace takes the place of a sound device.
        services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    };
    delegate.launch();
    delegate.window()->resize(1440, 900);
    (void)QTest::qWaitForWindowExposed(delegate.window(), 5000);
    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    // Index 0 is deck A here, in panels[0] and in skinEditor(0); all three must name the same
    // deck, or the loop would wait on the wrong cloth.
    ThemeStore::shared().setSkin(0, flag);
    ThemeWindow::show();
    ThemeEditorView* window = ThemeWindow::window();
    (void)QTest::qWaitForWindowExposed(window, 5000);
    // Runs the event loop for 300 ms, so paints left over from opening the windows are handled
    // before the counters go on.
    QTest::qWait(300);

    ClothView* cloth = nullptr;
    // Searches all descendants of the panel; if several skins have a cloth, the last one found is
    // used.
    for (QWidget* w : delegate.views().panels[0]->findChildren<QWidget*>())
        if (auto* skin = dynamic_cast<DeckSkinView*>(w); skin && skin->clothView()) cloth = skin->clothView();
    if (!cloth) {
        std::fprintf(stderr, "theme: deck A shows no cloth\n");
        return 1;
    }
    SkinEditor* editor = window->skinEditor(0);
    PaintCount previewPaints, clothPaints;
    editor->preview()->installEventFilter(&previewPaints);
    cloth->installEventFilter(&clothPaints);
    std::printf("theme_renderer=%s\n", FlagRenderer::shared()->rendererName().toUtf8().constData());
    // Pushes the renderer's name out before the timed loop, as stdout to a pipe or file is
    // buffered in blocks.
    std::fflush(stdout);

    std::vector<double> ms;
    QElapsedTimer timer;
    QSlider* slider = editor->strengthSlider();
    for (int i = 0; i < 100; ++i) {
        // Both counts are noted before the slider moves, so a repaint triggered straight from
        // setValue counts too.
        const int preview0 = previewPaints.paints, cloth0 = clothPaints.paints;
        timer.start();
        // Wraps to stay within 0 to the maximum: with a maximum of 100, a value of 95 goes to 102
        // % 101 = 1.
        slider->setValue((slider->value() + 7) % (slider->maximum() + 1));
        // Waits for the slower of the two repaints. Paint events are delivered inside
        // processEvents, so the painting itself has finished when the counts are checked again.
        // After 2 s the wait gives up, and the step is recorded at about 2,000 ms rather than
        // ending the run.
        while ((previewPaints.paints == preview0 || clothPaints.paints == cloth0) && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Only the middle element has to be in its sorted place: index 50 of 100, the upper of the two
    // middle values.
    std::nth_element(ms.begin(), ms.begin() + long(ms.size() / 2), ms.end());
    std::printf("theme_step_ms=%s\n", bench::number(ms[ms.size() / 2], 2).c_str());
    return 0;
}

} // namespace ThemeWindowBench
} // namespace

QF_BENCH_COMMAND("theme", "theme: deck A's strength slider in the open theme window; step to both repaints",
                 ThemeWindowBench::runTheme);
