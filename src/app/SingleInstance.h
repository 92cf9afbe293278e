#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <string>
#include <system_error>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace tb {

// One running copy per data folder: the first start holds a lock in the data
// folder itself (whatever the environment says about runtime folders) and
// listens on a local socket in the runtime folder, whose path it leaves beside
// the lock; a later start sends "reopen" there, with its activation token
// when it was given one, and ends once the running copy has answered.
//
// A copy that is quitting answers no more, so a start made in that moment is
// not lost: the newcomer waits for the lock and becomes the running copy.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `unreachable`: a live copy holds the lock but did not answer in time.
    // `runtimeFolderUnusable`: the runtime folder is not private, or cannot
    // be made (`runtimeFolderError` says why when the system said).
    // `noDataFolder`: the data folder could not be made (`dataFolderError`).
    // `lockUnavailable`: the lock cannot be made in the data folder
    // (`lockError` gives the system's reason, such as a read-only folder).
    enum class Role { primary, secondary, unreachable, runtimeFolderUnusable, noDataFolder, lockUnavailable };

    // `runtimeFolder` is made (0700) when missing.
    SingleInstance(const std::filesystem::path& dataFolder, const std::filesystem::path& runtimeFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // The primary takes the lock and listens; a secondary delivers "reopen"
    // and `activationToken` (a startup id or an activation token, may be
    // empty) to the primary. While the lock is held by a copy that does not
    // answer (one that is quitting), it waits up to `patienceMs` for the lock.
    Role claim(int patienceMs = 3000, const std::string& activationToken = {});

    // From now on no start is answered: the quit is under way. Called by
    // itself when the application is about to quit.
    void stopAnswering();

    const std::string& socketPath() const { return socketPath_; }
    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    const std::filesystem::path& runtimeFolder() const { return runtimeFolder_; }
    std::error_code dataFolderError() const { return dataFolderError_; }
    std::error_code lockError() const { return lockError_; }
    std::error_code runtimeFolderError() const { return runtimeFolderError_; }
    // The process that holds the lock, as its lock file says.
    std::optional<long long> holderProcess() const { return holderProcess_; }
    // The folder name part that identifies a data folder.
    static std::string key(const std::filesystem::path& dataFolder);

    // The activation token a start was given: XDG_ACTIVATION_TOKEN (Wayland)
    // or DESKTOP_STARTUP_ID (X11), else empty.
    static std::string activationToken(const std::map<std::string, std::string>& environment);

signals:
    void reopenRequested(const QString& activationToken);
    // The lock was found gone (the data folder deleted) and taken again.
    void lockRestored();

private:
    // Takes the lock at the lock path: true when this copy holds it, false
    // when another does; `lockError_` is set when it cannot be made at all.
    bool takeLock();
    void listen();
    void writeSocketNote();
    bool deliver(const QByteArray& message, int remainingMs);
    void answer(QLocalSocket* peer, const QByteArray& message);
    void watchDataFolder();
    // The data folder or the lock file is gone: both are made again.
    void keepLock();

    std::filesystem::path dataFolder_;
    std::filesystem::path runtimeFolder_;
    std::string socketPath_;
    std::string lockPath_;
    int lockFile_ = -1;
    std::error_code dataFolderError_;
    std::error_code lockError_;
    std::error_code runtimeFolderError_;
    std::optional<long long> holderProcess_;
    QLocalServer* server_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    bool answering_ = false;
};

} // namespace tb
