// quillfen: one main window per data folder. A start on a folder that
// already runs hands over to that instance and exits 0; a developer run
// there says why it can't and exits 1.
#include "Core/Log.h"
#include "Window/QuitSignals.h"
#include "Window/SingleInstance.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Foundation/AppFont.h"
#include "ZentropeUI/Foundation/FontSetup.h"
#include "ZentropeUI/Harness/HarnessArguments.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    qf::usePinnedFonts(); // before the application reads fontconfig
    // X rather than Wayland: only under X can the window be placed, so its
    // whole frame restores.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillfen Pro"));
    qf::usePinnedApplicationFont();
    QApplication::setQuitOnLastWindowClosed(true);

    const auto arguments = qf::LaunchArguments::ofProcess();
    qf::app::AppDelegate delegate(qf::UserDefaults::standard(), arguments);
    // A developer run's job would silently go to the running window: it
    // needs a folder of its own.
    const bool developerRun = qf::harness::isDeveloperRun(arguments.arguments);
    using qf::window::SingleInstance;
    SingleInstance instance(arguments.dataDirectory(),
                            developerRun ? SingleInstance::HandOver::refuse : SingleInstance::HandOver::ask,
                            [&delegate] { delegate.reopen(); });
    if (instance.role() == SingleInstance::Role::handedOver) {
        if (!developerRun) return 0;
        std::fputs(qf::harness::developerRunRefusal, stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    qf::window::installQuitSignals();
    // The app model (engine, library, decks) and the theme store come first;
    // the window shows them.
    delegate.model();
    delegate.launch();
    return QApplication::exec();
}
