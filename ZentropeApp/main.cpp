// quillfen: one main window per data folder. A start on a folder that
// already runs hands over to that instance and exits 0.
#include "Core/Log.h"
#include "Window/QuitSignals.h"
#include "Window/SingleInstance.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeApp/LaunchArguments.h"
#include "ZentropeUI/Models/FontSetup.h"
#include "ZentropeUI/Models/ThemeStore.h"

#include <QApplication>

int main(int argc, char** argv) {
    qf::usePinnedFonts(); // before the application reads fontconfig
    // X rather than Wayland: only under X can the window be placed, so its
    // whole frame restores.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillfen Pro"));
    QApplication::setQuitOnLastWindowClosed(true);

    const QString dataFolder = qf::app::libraryFolder(QApplication::arguments());
    qf::app::AppDelegate delegate(qf::UserDefaults::standard());
    qf::window::SingleInstance instance(dataFolder, [&delegate] { delegate.reopen(); });
    if (instance.role() == qf::window::SingleInstance::Role::handedOver) return 0;
    qf::window::installQuitSignals();
    // The saved look is in Theme before the first paint.
    qf::ThemeStore themes(dataFolder + QStringLiteral("/Themes"));
    qf::ThemeStore::setShared(&themes);
    delegate.launch();
    const int status = QApplication::exec();
    qf::ThemeStore::setShared(nullptr);
    return status;
}
