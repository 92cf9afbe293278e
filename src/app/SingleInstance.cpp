#include "app/SingleInstance.h"

#include "core/env/PrivateFile.h"
#include "core/env/SettingsDomain.h"
#include "services/platform/TerminationSignal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <sys/file.h>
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
    stopAnswering();
    // The lock file stays: closing it is what lets the next copy take it.
    if (lockFile_ >= 0) {
        ::close(lockFile_);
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
// made it first. An error code when the system refused; an empty one with
// false when it exists but is not private.
bool privateFolder(const std::filesystem::path& folder, std::error_code& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The holder's process id: the first line of its lock file.
std::optional<long long> holderOf(const std::string& lockPath) {
    QFile file(QString::fromStdString(lockPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const long long pid = file.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional(pid) : std::nullopt;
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
constexpr int lockRestoreDelayMs = 250;

// A token travels as one line of printable ASCII, or not at all.
std::string lineSafe(const std::string& token) {
    const bool safe = token.size() < longestMessage - 8 &&
                      std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
    return safe ? token : std::string();
}
} // namespace

bool SingleInstance::takeLock() {
    // The kernel's lock goes with the process, so a copy that died leaves
    // nothing stale; the file is never removed, so no copy can delete a lock
    // that another one holds. Copies that lock with QLockFile take the same
    // flock and read the same first lines.
    const int file = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        lockError_.assign(errno, std::generic_category());
        return false;
    }
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(file);
        if (error == EWOULDBLOCK) {
            holderProcess_ = holderOf(lockPath_);
        } else {
            lockError_.assign(error, std::generic_category());
        }
        return false;
    }
    const QByteArray content = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n' +
                               QCoreApplication::applicationName().toUtf8() + '\n' +
                               QByteArray(QSysInfo::machineHostName().toUtf8()) + '\n';
    // The content only names the holder: a disk too full for it still holds
    // the lock.
    if (::ftruncate(file, 0) == 0) {
        [[maybe_unused]] const auto written = ::write(file, content.constData(), content.size());
    }
    lockFile_ = file;
    holderProcess_.reset();
    return true;
}

SingleInstance::Role SingleInstance::claim(int patienceMs, const std::string& activationToken) {
    std::error_code error;
    std::filesystem::create_directories(runtimeFolder_.parent_path(), error);
    if (!privateFolder(runtimeFolder_, runtimeFolderError_)) {
        return Role::runtimeFolderUnusable;
    }
    // The lock may be the first thing in a new home: the data folder and
    // its missing parents are owner-only, as the database makes them.
    PrivateFile::createPrivateDirectories(dataFolder_, dataFolderError_);
    if (dataFolderError_) {
        return Role::noDataFolder;
    }
    const std::string token = lineSafe(activationToken);
    const QByteArray message = token.empty() ? QByteArray("reopen\n") : "reopen " + QByteArray::fromStdString(token) + '\n';
    // The first copy may still be starting, or be quitting: try until it
    // answers, or until its lock is free.
    QDeadlineTimer deadline(patienceMs);
    for (;;) {
        if (takeLock()) {
            listen();
            writeSocketNote();
            watchDataFolder();
            return Role::primary;
        }
        if (lockError_) {
            return Role::lockUnavailable;
        }
        if (deliver(message, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) {
            return Role::secondary;
        }
        if (deadline.hasExpired()) {
            return Role::unreachable;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::deliver(const QByteArray& message, int remainingMs) {
    QString path = QString::fromStdString(socketPath_);
    // A later start may see other runtime folders: the note says where the
    // running copy listens.
    QFile note(QString::fromStdString((dataFolder_ / socketNoteName).string()));
    if (note.open(QIODevice::ReadOnly)) {
        const QString noted = QString::fromUtf8(note.readLine(4096)).trimmed();
        if (!noted.isEmpty()) {
            path = noted;
        }
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(std::min(200, std::max(remainingMs, 1)))) {
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(1000)) {
        return false;
    }
    // Delivered only once the running copy says so: one that is quitting
    // closes without a word.
    QDeadlineTimer deadline(std::max(remainingMs, 1000));
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        socket.waitForReadyRead(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
    }
    return socket.canReadLine() && socket.readLine(16).trimmed() == "ok";
}

void SingleInstance::listen() {
    QLocalServer::removeServer(QString::fromStdString(socketPath_));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->canReadLine() || peer->bytesAvailable() >= longestMessage) {
                    answer(peer, peer->readLine(longestMessage).trimmed());
                }
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    server_->listen(QString::fromStdString(socketPath_));
    answering_ = true;
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopAnswering);
    }
}

void SingleInstance::answer(QLocalSocket* peer, const QByteArray& message) {
    const bool reopen = message == "reopen" || message.startsWith("reopen ");
    if (!reopen || !answering_ || TerminationSignal::requested()) {
        peer->abort();
        return;
    }
    // The answer waits for the next turn of the event loop: a quit asked for
    // in this turn ends the loop first, and the start is then not answered.
    QPointer<QLocalSocket> guarded(peer);
    QMetaObject::invokeMethod(
        this,
        [this, guarded, message] {
            if (!guarded) {
                return;
            }
            if (!answering_ || TerminationSignal::requested()) {
                guarded->abort();
                return;
            }
            guarded->write("ok\n");
            guarded->flush();
            guarded->disconnectFromServer();
            emit reopenRequested(
                message.size() > 7 ? QString::fromStdString(lineSafe(message.mid(7).trimmed().toStdString()))
                                   : QString());
        },
        Qt::QueuedConnection);
}

void SingleInstance::stopAnswering() {
    answering_ = false;
    if (server_) {
        server_->close();
    }
}

void SingleInstance::writeSocketNote() {
    QSaveFile note(QString::fromStdString((dataFolder_ / socketNoteName).string()));
    if (note.open(QIODevice::WriteOnly)) {
        note.write(QByteArray::fromStdString(socketPath_) + '\n');
        note.commit();
    }
}

void SingleInstance::watchDataFolder() {
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        auto* settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(lockRestoreDelayMs);
        // Whoever deletes the folder gets to finish before it is made again.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
        connect(watcher_, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
        connect(settle, &QTimer::timeout, this, &SingleInstance::keepLock);
    }
    for (const auto& path : {dataFolder_.string(), lockPath_}) {
        const QString watched = QString::fromStdString(path);
        if (!watcher_->files().contains(watched) && !watcher_->directories().contains(watched)) {
            watcher_->addPath(watched);
        }
    }
}

void SingleInstance::keepLock() {
    if (lockFile_ < 0 || !answering_) {
        return;
    }
    struct stat atPath {};
    struct stat held {};
    const bool ours =
        ::stat(lockPath_.c_str(), &atPath) == 0 && ::fstat(lockFile_, &held) == 0 && sameFile(atPath, held);
    // The uninstall removes the folder on purpose and nothing may make it again.
    if (!ours && !SettingsDomain::isPersistenceStopped()) {
        std::error_code error;
        PrivateFile::createPrivateDirectories(dataFolder_, error);
        const int previous = lockFile_;
        lockFile_ = -1;
        if (!error && takeLock()) {
            ::close(previous);
            writeSocketNote();
            emit lockRestored();
        } else {
            lockFile_ = previous;
            lockError_.clear();
        }
    } else if (ours && !std::filesystem::exists(dataFolder_ / socketNoteName)) {
        writeSocketNote();
    }
    watchDataFolder();
}

} // namespace tb
