#pragma once
// One running instance per data folder. The first start on a folder takes a
// lock file in it and listens on a local socket named after the folder;
// a later start on the same folder finds the lock taken, asks the first to
// show its main window over that socket and should then exit with status 0.
// Other folders run on their own. Main thread.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace qf::window {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, handedOver };

    // What a later start does when the folder is held: ask the holder to
    // show its window, or leave it alone (a run whose job must not go to it).
    enum class HandOver { ask, refuse };

    // Takes the folder's lock (creating the folder) or hands over to the
    // instance holding it. `onReopen` runs in the primary whenever another
    // start asks for the window.
    SingleInstance(const QString& dataFolder, std::function<void()> onReopen, QObject* parent = nullptr);
    // With HandOver::refuse a held folder gives Role::handedOver without
    // asking anything of the holder.
    SingleInstance(const QString& dataFolder, HandOver handOver, std::function<void()> onReopen,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    Role role() const { return role_; }
    // The socket name for a folder: the same for every spelling of its path.
    static QString serverName(const QString& dataFolder);

private:
    void acceptConnections();

    std::function<void()> onReopen_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    Role role_ = Role::handedOver;
};

} // namespace qf::window
