#include "Window/SingleInstance.h"

#include "Core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace qf::window {

namespace {
constexpr char showRequest[] = "show\n";

// Tries for a few seconds: the holder may have taken its lock and not be
// listening yet.
bool askToShow(const QString& name) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(1000)) {
            socket.write(showRequest);
            const bool sent = socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
            if (sent) return true;
        }
        QThread::msleep(100);
    }
    return false;
}
} // namespace

QString SingleInstance::serverName(const QString& dataFolder) {
    QString path = QFileInfo(dataFolder).canonicalFilePath();
    if (path.isEmpty()) path = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // Per user too: the socket lives in the shared temporary folder.
    return QStringLiteral("quillfen-") + QString::number(::getuid()) + u'-' + QString::fromLatin1(digest);
}

SingleInstance::SingleInstance(const QString& dataFolder, std::function<void()> onReopen, QObject* parent)
    : SingleInstance(dataFolder, HandOver::ask, std::move(onReopen), parent) {}

SingleInstance::SingleInstance(const QString& dataFolder, HandOver handOver, std::function<void()> onReopen,
                               QObject* parent)
    : QObject(parent), onReopen_(std::move(onReopen)) {
    QDir().mkpath(dataFolder);
    lock_ = std::make_unique<QLockFile>(QDir(dataFolder).filePath(QStringLiteral("quillfen.lock")));
    // Never stale by age: only a holder that is no longer running frees it.
    lock_->setStaleLockTime(0);
    const QString name = serverName(dataFolder);
    if (lock_->tryLock(0)) {
        role_ = Role::primary;
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left behind by a crashed holder would block listening.
        QLocalServer::removeServer(name);
        if (!server_->listen(name))
            log::error(log::Category::App, "Couldn\u2019t listen for later starts: " + server_->errorString().toStdString());
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        return;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        // The folder is not writable: run alone rather than refuse to start.
        log::error(log::Category::App, std::string_view("Couldn\u2019t take the data folder\u2019s lock; running anyway"));
        role_ = Role::primary;
        return;
    }
    if (handOver == HandOver::refuse) return;
    if (!askToShow(name)) log::error(log::Category::App, std::string_view("The running instance did not answer"));
    log::notice(log::Category::App, std::string_view("Another instance runs on this data folder; handed over"));
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == showRequest && onReopen_) onReopen_();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The asking start may have written and gone already.
        readRequests();
    }
}

} // namespace qf::window
