#include "app/SingleInstance.h"

#include "core/env/PrivateFile.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder,
                               const std::filesystem::path& runtimeFolder, QObject* parent)
    : QObject(parent), dataFolder_(dataFolder), runtimeFolder_(runtimeFolder) {
    const std::string name = "instance-" + key(dataFolder);
    socketPath_ = (runtimeFolder_ / (name + ".sock")).string();
    lockPath_ = (dataFolder_ / "instance.lock").string();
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

std::string SingleInstance::activationToken(const std::map<std::string, std::string>& environment) {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const auto found = environment.find(name); found != environment.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return {};
}

namespace {
constexpr const char* socketNoteName = "instance.socket";
constexpr int longestMessage = 512;

// A token travels as one line of printable ASCII, or not at all.
std::string lineSafe(const std::string& token) {
    const bool safe = token.size() < longestMessage - 8 &&
                      std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
    return safe ? token : std::string();
}
} // namespace

SingleInstance::Role SingleInstance::claim(int patienceMs, const std::string& activationToken) {
    std::error_code error;
    std::filesystem::create_directories(runtimeFolder_.parent_path(), error);
    if (!privateFolder(runtimeFolder_)) {
        return Role::unreachable;
    }
    // The lock may be the first thing in a new home: the data folder and
    // its missing parents are owner-only, as the database makes them.
    PrivateFile::createPrivateDirectories(dataFolder_, dataFolderError_);
    if (dataFolderError_) {
        return Role::noDataFolder;
    }
    const QString socketNote = QString::fromStdString((dataFolder_ / socketNoteName).string());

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
                    if (peer->canReadLine() || peer->bytesAvailable() >= longestMessage) {
                        const QByteArray message = peer->readLine(longestMessage).trimmed();
                        peer->disconnectFromServer();
                        peer->deleteLater();
                        if (message == "reopen") {
                            emit reopenRequested({});
                        } else if (message.startsWith("reopen ")) {
                            emit reopenRequested(QString::fromStdString(
                                lineSafe(message.mid(7).trimmed().toStdString())));
                        }
                    }
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        server_->listen(QString::fromStdString(socketPath_));
        // A later start may see other runtime folders: it finds the socket here.
        QSaveFile note(socketNote);
        if (note.open(QIODevice::WriteOnly)) {
            note.write(QByteArray::fromStdString(socketPath_) + '\n');
            note.commit();
        }
        return Role::primary;
    }
    const std::string token = lineSafe(activationToken);
    const QByteArray message = token.empty() ? QByteArray("reopen\n") : "reopen " + QByteArray::fromStdString(token) + '\n';
    // The first copy may still be starting: try until it listens.
    QDeadlineTimer deadline(patienceMs);
    while (!deadline.hasExpired()) {
        QString path = QString::fromStdString(socketPath_);
        QFile note(socketNote);
        if (note.open(QIODevice::ReadOnly)) {
            const QString noted = QString::fromUtf8(note.readLine(4096)).trimmed();
            if (!noted.isEmpty()) {
                path = noted;
            }
        }
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(200)) {
            socket.write(message);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return Role::secondary;
        }
        QThread::msleep(50);
    }
    return Role::unreachable;
}

} // namespace tb
