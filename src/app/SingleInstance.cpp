#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder,
                               const std::filesystem::path& runtimeFolder, QObject* parent)
    : QObject(parent), runtimeFolder_(runtimeFolder) {
    const std::string name = "instance-" + key(dataFolder);
    socketPath_ = (runtimeFolder_ / (name + ".sock")).string();
    lockPath_ = (runtimeFolder_ / (name + ".lock")).string();
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

std::string SingleInstance::key(const std::filesystem::path& dataFolder) {
    const auto normal = std::filesystem::absolute(dataFolder).lexically_normal().string();
    return QCryptographicHash::hash(QByteArray::fromStdString(normal), QCryptographicHash::Sha256)
        .toHex()
        .left(16)
        .toStdString();
}

namespace {
// The folder must be ours alone: in a shared /tmp another user could have
// made it first.
bool privateFolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}
} // namespace

SingleInstance::Role SingleInstance::claim(int patienceMs) {
    std::error_code error;
    std::filesystem::create_directories(runtimeFolder_.parent_path(), error);
    if (!privateFolder(runtimeFolder_)) {
        return Role::unreachable;
    }

    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath_));
    // A lock is stale only when its process is gone, never by age.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        QLocalServer::removeServer(QString::fromStdString(socketPath_));
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (peer->canReadLine() || peer->bytesAvailable() >= 6) {
                        const QByteArray message = peer->readLine(64).trimmed();
                        peer->disconnectFromServer();
                        peer->deleteLater();
                        if (message == "reopen") {
                            emit reopenRequested();
                        }
                    }
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        server_->listen(QString::fromStdString(socketPath_));
        return Role::primary;
    }
    // The first copy may still be starting: try until it listens.
    QDeadlineTimer deadline(patienceMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath_));
        if (socket.waitForConnected(200)) {
            socket.write("reopen\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return Role::secondary;
        }
        QThread::msleep(50);
    }
    return Role::unreachable;
}

} // namespace tb
