#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <string>

namespace tb {

class AppEnvironment;
class PortalFileChooser;

// The folder panel of a history-folder row.
struct FolderPanelRequest {
    QString prompt;                             // the accept button's label
    QString title;                              // the help text of the kind
    std::optional<std::filesystem::path> start; // the folder it opens at, when there is one
};

// The desktop's open and save panels. Both run modally and answer only when
// the user is done; nothing means cancelled.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual std::optional<QUrl> chooseFolder(const FolderPanelRequest& request) = 0;
    // A CSV file, proposing `proposedName` in the panel's own default folder;
    // `title` names the panel's window.
    virtual std::optional<QUrl> chooseSaveFile(const QString& title, const QString& proposedName) = 0;
};

// Shows an item in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Selects exactly `item` (which need not exist yet) in a file-manager window.
    virtual void reveal(const std::filesystem::path& item) = 0;
};

// What the settings and onboarding windows ask of the application shell
// beyond the application state's own operations: applying settings to the
// running services, the login item, the windows and the uninstall.
class ShellOperations : public QObject {
    Q_OBJECT

public:
    ~ShellOperations() override = default;
    virtual void applySettings() = 0;
    virtual void applyLaunchAtLoginPreference() = 0;
    virtual void applyDockIconPolicy() = 0;
    virtual void applyEnabledProviders() = 0;
    virtual void performUninstall() = 0;
    // The reason the last login-item registration failed; nothing after a
    // success or before any attempt.
    virtual std::optional<std::string> lastLaunchAtLoginError() const = 0;
    virtual void showWindow(const std::string& identifier) = 0;
    // Closes the window of that identifier when one exists.
    virtual void closeWindow(const std::string& identifier) = 0;

signals:
    void launchAtLoginErrorChanged();
};

// The platform pieces the settings and onboarding view models use. The
// application installs the real ones at start; tests install their own.
struct SettingsPlatform {
    std::shared_ptr<FilePanels> panels;
    std::shared_ptr<FileRevealer> revealer;
    std::shared_ptr<ShellOperations> shell;

    // The installed pieces; the desktop's panels and file manager and the
    // application's own shell until replaced.
    static SettingsPlatform& current();
    static void install(SettingsPlatform platform);
};

// The running application: its state's operations and its window manager.
class ApplicationShell final : public ShellOperations {
public:
    // Over `environment`, or the process's shared state when none is given.
    explicit ApplicationShell(AppEnvironment* environment = nullptr);
    void applySettings() override;
    void applyLaunchAtLoginPreference() override;
    void applyDockIconPolicy() override;
    void applyEnabledProviders() override;
    // Starts the real uninstall (nothing in QA mode); the state quits the
    // application when it is done.
    void performUninstall() override;
    std::optional<std::string> lastLaunchAtLoginError() const override;
    void showWindow(const std::string& identifier) override;
    void closeWindow(const std::string& identifier) override;

private:
    AppEnvironment& environment() const;
    AppEnvironment* environment_;
};

// The desktop's folder and save dialogs: the desktop portal's file chooser
// where the session offers one, else Qt's dialog in the application's
// language and the window's appearance. Only local files come back.
class DesktopFilePanels final : public FilePanels {
public:
    explicit DesktopFilePanels(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopFilePanels() override;
    std::optional<QUrl> chooseFolder(const FolderPanelRequest& request) override;
    std::optional<QUrl> chooseSaveFile(const QString& title, const QString& proposedName) override;

private:
    std::unique_ptr<PortalFileChooser> portal_;
};

// org.freedesktop.FileManager1.ShowItems on the session bus; without a file
// manager there, the folder (or the item's folder) is opened instead.
class DesktopFileRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& item) override;
    // The ShowItems call alone; false when no file manager answered.
    static bool showItems(const QUrl& item);
};

} // namespace tb
