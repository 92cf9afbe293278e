#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <QObject>
#include <string>
#include <system_error>

class QLocalServer;
class QLockFile;

namespace tb {

// One running copy per data folder: the first start holds a lock in the data
// folder itself (whatever the environment says about runtime folders) and
// listens on a local socket in the runtime folder, whose path it leaves beside
// the lock; a later start sends "reopen" there, with its activation token
// when it was given one, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `noDataFolder`: the data folder could not be made (`dataFolderError`
    // says why); no copy can hold it, so none is asked.
    enum class Role { primary, secondary, unreachable, noDataFolder };

    // `runtimeFolder` is made (0700) when missing.
    SingleInstance(const std::filesystem::path& dataFolder, const std::filesystem::path& runtimeFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // The primary takes the lock and listens; a secondary delivers "reopen"
    // and `activationToken` (a startup id or an activation token, may be
    // empty) to the primary, waiting up to `patienceMs` for it to answer.
    Role claim(int patienceMs = 3000, const std::string& activationToken = {});

    const std::string& socketPath() const { return socketPath_; }
    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    std::error_code dataFolderError() const { return dataFolderError_; }
    // The folder name part that identifies a data folder.
    static std::string key(const std::filesystem::path& dataFolder);

    // The activation token a start was given: XDG_ACTIVATION_TOKEN (Wayland)
    // or DESKTOP_STARTUP_ID (X11), else empty.
    static std::string activationToken(const std::map<std::string, std::string>& environment);

signals:
    void reopenRequested(const QString& activationToken);

private:
    std::filesystem::path dataFolder_;
    std::filesystem::path runtimeFolder_;
    std::string socketPath_;
    std::string lockPath_;
    std::unique_ptr<QLockFile> lock_;
    std::error_code dataFolderError_;
    QLocalServer* server_ = nullptr;
};

} // namespace tb
