#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <QObject>
#include <string>

class QLocalServer;
class QLockFile;

namespace tb {

// One running copy per data folder: the first start holds a lock and listens
// on a local socket beside it; a later start sends "reopen" there and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, unreachable };

    // `runtimeFolder` is made (0700) when missing.
    SingleInstance(const std::filesystem::path& dataFolder, const std::filesystem::path& runtimeFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // The primary takes the lock and listens; a secondary delivers "reopen"
    // to the primary (waiting up to `patienceMs` for it to answer).
    Role claim(int patienceMs = 3000);

    const std::string& socketPath() const { return socketPath_; }
    // The folder name part that identifies a data folder.
    static std::string key(const std::filesystem::path& dataFolder);

signals:
    void reopenRequested();

private:
    std::filesystem::path runtimeFolder_;
    std::string socketPath_;
    std::string lockPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tb
