// quillfen: one main window per data folder. A start on a folder that
// already runs hands over to that instance and exits 0.
#include "Core/Log.h"
#include "Window/QuitSignals.h"
#include "Window/SingleInstance.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Foundation/AppFont.h"
#include "ZentropeUI/Foundation/FontSetup.h"

#include <QApplication>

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
    qf::window::SingleInstance instance(arguments.dataDirectory(), [&delegate] { delegate.reopen(); });
    if (instance.role() == qf::window::SingleInstance::Role::handedOver) return 0;
    qf::window::installQuitSignals();
    // The app model (engine, library, decks) and the theme store come first;
    // the window shows them.
    delegate.model();
    delegate.launch();
    return QApplication::exec();
}
